// Linked into every test program of the sanitizer builds.
//
// The runtimes' tracking of dynamic TLS is off. When a dynamic TLS block starts 16 bytes into a
// page, that tracking takes the 16 bytes before it for a header naming the block's bounds; the
// C library allocates these blocks from the sanitizer's own heap, so those bytes belong to a heap
// chunk, the "bounds" start near address 0, and the leak check at exit crashes while scanning
// them (the thread checker would reset its shadow over them). Without the tracking nothing is
// lost: the blocks stay reachable through the thread's block vector and count as the loader's
// allocations, and the thread checker's allocator resets a block's shadow when it is allocated.
// Options given in ASAN_OPTIONS or TSAN_OPTIONS still apply on top of these.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}

extern "C" const char* __tsan_default_options() {
  return "intercept_tls_get_addr=0";
}
