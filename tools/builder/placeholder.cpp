// package builder
