/*
 * Lists the modules loaded in this process and, for each, the functions its ELF file exports, read
 * from the dynamic symbol table on disk. FileReader fetches only the pieces it is asked for;
 * loaded_modules gathers paths through the loader's iteration, then reads each file.
 */
#include "wek/platform/modules.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>


namespace wek::platform {
namespace {

// Reads parts of a file on demand: only the ELF header, the section table and the dynamic
// symbol and string tables are read, never the whole (possibly large) library.
class FileReader {
 public:
  explicit FileReader(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    struct stat st {};
    // size_ stays 0 for an unopened or non-regular file, so every later read of a positive length
    // fails.
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) size_ = static_cast<std::uint64_t>(st.st_size);
  }
  ~FileReader() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  bool read(std::uint64_t offset, void* out, std::uint64_t length) const {
    // Written as a subtraction so offset plus length cannot overflow; with size 1000, offset 990
    // and length 16, 10 < 16 rejects the read.
    if (offset > size_ || size_ - offset < length) return false;
    return pread(fd_, out, length, static_cast<off_t>(offset)) == static_cast<ssize_t>(length);
  }
  template <typename T>
  bool read(std::uint64_t offset, T& out) const {
    return read(offset, &out, sizeof(T));
  }

 private:
  int fd_;
  std::uint64_t size_ = 0;
};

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
  // Returning 0 keeps the iteration going over every loaded object.
  return 0;
}

}  // namespace

std::vector<std::string> exported_functions_of(const std::filesystem::path& elf_file) {
  std::vector<std::string> names;
  FileReader f(elf_file);
  Elf64_Ehdr eh{};
  // Only 64-bit ELF files whose section header size matches Elf64_Shdr are parsed; anything else
  // yields no names.
  if (!f.read(0, eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
      eh.e_shentsize != sizeof(Elf64_Shdr))
    return names;
  for (std::uint32_t i = 0; i < eh.e_shnum; ++i) {
    Elf64_Shdr sh{};
    if (!f.read(eh.e_shoff + std::uint64_t{i} * sizeof(Elf64_Shdr), sh)) return names;
    if (sh.sh_type != SHT_DYNSYM || sh.sh_entsize != sizeof(Elf64_Sym)) continue;
    Elf64_Shdr strtab_header{};
    // sh_link is the index of the string table's section; it is bounds-checked before that header
    // is read.
    if (sh.sh_link >= eh.e_shnum ||
        !f.read(eh.e_shoff + std::uint64_t{sh.sh_link} * sizeof(Elf64_Shdr), strtab_header))
      return names;
    std::string strtab(strtab_header.sh_size, '\0');
    std::vector<Elf64_Sym> symbols(sh.sh_size / sizeof(Elf64_Sym));
    if (!f.read(strtab_header.sh_offset, strtab.data(), strtab.size()) ||
        !f.read(sh.sh_offset, symbols.data(), symbols.size() * sizeof(Elf64_Sym)))
      return names;
    for (const Elf64_Sym& sym : symbols) {
      const int bind = ELF64_ST_BIND(sym.st_info);
      // Kept are defined, function-typed, global or weak, default-visibility symbols whose name
      // offset lies inside the string table.
      if (sym.st_shndx == SHN_UNDEF || ELF64_ST_TYPE(sym.st_info) != STT_FUNC ||
          (bind != STB_GLOBAL && bind != STB_WEAK) || ELF64_ST_VISIBILITY(sym.st_other) != STV_DEFAULT ||
          sym.st_name >= strtab.size())
        continue;
      const char* start = strtab.data() + sym.st_name;
      // strnlen stops at the table's end, so an unterminated last name cannot run past the buffer.
      names.emplace_back(start, strnlen(start, strtab.size() - sym.st_name));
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
  // Balances the reference taken by the NOLOAD open; the module was loaded before, so dropping
  // this extra reference does not unload it.
  dlclose(h);
  return sym;
}

}  // namespace wek::platform
