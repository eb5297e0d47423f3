/*
 * Opens the denoiser library with dlopen and fills a FunctionTable through its single exported
 * query symbol; load_function_table chains the two.
 */
#include "cuda/optix_library.h"

#include <dlfcn.h>

namespace wek::develop::cuda::optix {

// RTLD_NOW resolves every symbol at open, so an incomplete library fails here; RTLD_LOCAL keeps
// its symbols out of later lookups.
void* open_optix_library(const char* file) { return dlopen(file, RTLD_NOW | RTLD_LOCAL); }

OptixResult query_function_table(void* library, FunctionTable& table) {
  if (!library) return kErrorLibraryNotFound;
  void* symbol = dlsym(library, kEntrySymbol);
  if (!symbol) return kErrorEntrySymbolNotFound;
  auto query = reinterpret_cast<QueryFunctionTable>(symbol);
  table.entries[0] = nullptr;
  table.entries[1] = nullptr;
  return query(kAbiVersion, 0, nullptr, nullptr, table.entries.data(), sizeof table.entries);
}

OptixResult load_function_table(FunctionTable& table) {
  return query_function_table(open_optix_library(kLibraryFile), table);
}

}  // namespace wek::develop::cuda::optix
