/*
 * Test fixtures that undo themselves: a temporary directory removed with its contents, an
 * environment variable restored or unset, and an isolated environment pointing PROGRAMDATA and
 * XDG_CONFIG_HOME into its own directory.
 */
#include "wek/testsupport/scoped_env.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace wek::testsupport {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "wek_test_XXXXXX").string();
  // mkdtemp replaces the XXXXXX in place and creates the directory.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Errors are dropped so the destructor never throws.
  std::filesystem::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const std::string& name, const std::string& value) : name_(name) {
  // An empty old value is kept apart from an unset one, so the destructor restores exactly.
  if (const char* v = std::getenv(name.c_str())) old_ = v;
  setenv(name.c_str(), value.c_str(), 1);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

// dir_ must be constructed before the two variables, which use its path.
IsolatedEnvironment::IsolatedEnvironment()
    : programdata_("PROGRAMDATA", (dir_.path() / "programdata").string()),
      config_("XDG_CONFIG_HOME", (dir_.path() / "config").string()) {
  std::filesystem::create_directories(programdata());
  std::filesystem::create_directories(config_home());
}

std::filesystem::path bin_dir() {
  const char* v = std::getenv("WEK_BIN_DIR");
  // Without WEK_BIN_DIR, a current directory of /build/tests gives /build/bin.
  return v ? std::filesystem::path(v) : std::filesystem::current_path().parent_path() / "bin";
}

std::string read_text(const std::filesystem::path& file) {
  // A file that cannot be opened yields an empty string.
  std::ifstream in(file, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace wek::testsupport
