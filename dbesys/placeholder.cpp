// dbesys
