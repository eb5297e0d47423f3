// Linked into every test program of the AddressSanitizer build.
//
// The runtime's tracking of dynamic TLS is off. When a dynamic TLS block starts 16 bytes into a
// page, that tracking takes the 16 bytes before it for a header naming the block's bounds; the
// C library allocates these blocks from the sanitizer's own heap, so those bytes are a heap chunk
// header, the "bounds" start near address 0, and the leak check at exit crashes while scanning
// them. Without the tracking the blocks are still found: they stay reachable through the thread's
// block vector and count as the loader's allocations. Options given in ASAN_OPTIONS still apply
// on top of these.
extern "C" const char* __asan_default_options() {
  return "intercept_tls_get_addr=0";
}
