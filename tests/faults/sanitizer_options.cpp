// The walk forks a child for every point, and every child starts with the
// parent's memory: under AddressSanitizer mostly its quarantine of freed
// blocks (256 MB by default) and the stacks it keeps for each allocation.
// The walk's program keeps a smaller quarantine and shorter allocation
// stacks, which halves what the forks and page copies cost; a use after free
// is still found for every block freed within the last 16 MB, and the other
// test programs keep the defaults. ASAN_OPTIONS, read after these, can set
// them back.
#ifdef WIRDAN_FAULT_WALK_SANITIZED
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16:malloc_context_size=8"; }
#endif
