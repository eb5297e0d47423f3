// Test helpers: a temporary folder removed at the end of the test, and environment
// variables set for the test and restored afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace wek::testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class ScopedEnv {
 public:
  ScopedEnv(const std::string& name, const std::string& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// A fresh $PROGRAMDATA and $XDG_CONFIG_HOME for one test, so settings, logs and the
// registry store never touch the machine's own folders.
class IsolatedEnvironment {
 public:
  IsolatedEnvironment();
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path programdata() const { return dir_.path() / "programdata"; }
  std::filesystem::path wek_folder() const { return programdata() / "wek"; }
  std::filesystem::path config_home() const { return dir_.path() / "config"; }

 private:
  TempDir dir_;
  ScopedEnv programdata_;
  ScopedEnv config_;
};

// Folder of the built deliverables (build/bin), from $WEK_BIN_DIR set by CTest.
std::filesystem::path bin_dir();

// Reads a whole file as text; empty when it cannot be read.
std::string read_text(const std::filesystem::path& file);

}  // namespace wek::testsupport
