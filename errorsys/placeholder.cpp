// errorsys
