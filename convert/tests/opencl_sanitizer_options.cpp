// The OpenCL runtime's own allocations, which it keeps for the life of the process: those of
// the runtime itself and of its compiler (LLVM). Nothing of this library or of the tests is
// suppressed.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libpocl.so\n"
         "leak:libLLVM\n";
}
