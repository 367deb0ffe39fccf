// appsys
