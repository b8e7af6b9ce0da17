// The reference host library.
