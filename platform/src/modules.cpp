#include "wek/platform/modules.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>
#include <fstream>

#include "wek/platform/paths.h"

namespace wek::platform {
namespace {

template <typename T>
bool read_at(const std::string& file, std::uint64_t offset, T& out) {
  if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
  std::memcpy(&out, file.data() + offset, sizeof(T));
  return true;
}

int collect(dl_phdr_info* info, size_t, void* data) {
  auto* list = static_cast<std::vector<LoadedModule>*>(data);
  std::filesystem::path path;
  if (info->dlpi_name && *info->dlpi_name) {
    path = info->dlpi_name;
  } else if (list->empty()) {
    std::error_code ec;
    path = std::filesystem::read_symlink("/proc/self/exe", ec);  // the program itself
  }
  if (!path.empty() && path.string().find("linux-vdso") == std::string::npos) list->push_back({path, {}});
  return 0;
}

}  // namespace

std::vector<std::string> exported_functions_of(const std::filesystem::path& elf_file) {
  std::vector<std::string> names;
  auto content = read_file(elf_file);
  if (!content) return names;
  const std::string& f = *content;
  Elf64_Ehdr eh{};
  if (!read_at(f, 0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_shentsize != sizeof(Elf64_Shdr))
    return names;
  for (std::uint32_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh{};
    if (!read_at(f, eh.e_shoff + std::uint64_t{i} * sizeof(Elf64_Shdr), sh)) return names;
    if (sh.sh_type != SHT_DYNSYM || sh.sh_entsize != sizeof(Elf64_Sym)) continue;
    Elf64_Shdr strtab{};
    if (sh.sh_link >= eh.e_shnum || !read_at(f, eh.e_shoff + std::uint64_t{sh.sh_link} * sizeof(Elf64_Shdr), strtab))
      return names;
    if (strtab.sh_offset > f.size() || f.size() - strtab.sh_offset < strtab.sh_size) return names;
    const std::uint64_t count = sh.sh_size / sizeof(Elf64_Sym);
    for (std::uint64_t s = 0; s < count; ++s) {
      Elf64_Sym sym{};
      if (!read_at(f, sh.sh_offset + s * sizeof(Elf64_Sym), sym)) break;
      const int bind = ELF64_ST_BIND(sym.st_info);
      if (sym.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(sym.st_info) != STT_FUNC ||
          (bind != STB_GLOBAL && bind != STB_WEAK) || ELF64_ST_VISIBILITY(sym.st_other) != STV_DEFAULT ||
          sym.st_name >= strtab.sh_size)
        continue;
      const char* start = f.data() + strtab.sh_offset + sym.st_name;
      const std::size_t max = strtab.sh_size - sym.st_name;
      names.emplace_back(start, strnlen(start, max));
    }
  }
  return names;
}

std::vector<LoadedModule> loaded_modules() {
  std::vector<LoadedModule> list;
  dl_iterate_phdr(collect, &list);
  for (auto& m : list) m.exported_functions = exported_functions_of(m.path);
  return list;
}

void* find_exported(const LoadedModule& module, const char* name) {
  // RTLD_NOLOAD: only a module that is already loaded is found; nothing new is loaded.
  void* h = dlopen(module.path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (!h) return nullptr;
  void* sym = dlsym(h, name);
  dlclose(h);
  return sym;
}

}  // namespace wek::platform
