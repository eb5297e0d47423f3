// The modules (program and shared objects) loaded in this process, with the names of the
// functions each exports. Used by the version queries that list the project's own modules.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "wek/platform/export.h"

namespace wek::platform {

struct LoadedModule {
  std::filesystem::path path;                   // as the loader knows it
  std::vector<std::string> exported_functions;  // defined, visible function symbols
};

// Every loaded module that has a file (the vdso and unnamed entries are left out).
WEK_EXPORT std::vector<LoadedModule> loaded_modules();
// Exported function names of one ELF file, read from its dynamic symbol table; empty when the
// file is not a readable 64-bit ELF object.
WEK_EXPORT std::vector<std::string> exported_functions_of(const std::filesystem::path& elf_file);
// Address of an exported symbol of a loaded module (without loading anything new), or nullptr.
WEK_EXPORT void* find_exported(const LoadedModule& module, const char* name);

}  // namespace wek::platform
