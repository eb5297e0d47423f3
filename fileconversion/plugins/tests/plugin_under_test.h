// Test helpers: a plug-in loaded from the build's bin folder by absolute path with its entry
// points bound by name, as the image library does, and the independent readers the files are
// checked with.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "wek/plugin/contract.h"

namespace plugin_test {

struct PluginUnderTest {
  std::string file;  // "wek_ffts.so"
  std::string word;  // "FFTS"
  void* handle = nullptr;
  PFN_WEK_Plug_GetPlugInfo GetPlugInfo = nullptr;
  PFN_WEK_Plug_GetFileInfo GetFileInfo = nullptr;
  PFN_WEK_Plug_SetFileDllInfo SetFileDllInfo = nullptr;
  PFN_WEK_Plug_SaveFile SaveFile = nullptr;
  PFN_WEK_Plug_LoadFile LoadFile = nullptr;
  PFN_WEK_Plug_GetDialogData GetDialogData = nullptr;
  PFN_WEK_Plug_SetDialogData SetDialogData = nullptr;
  PFN_WEK_Plug_GetCapList GetCapList = nullptr;
  PFN_WEK_Plug_HandleCapList HandleCapList = nullptr;
  PFN_WEK_GetVersionInfo GetVersionInfo = nullptr;
  PLUGIN_SETTINGS* settings = nullptr;

  // Binds every entry point (the test fails when one is missing) and brings the plug-in into
  // the state the host leaves it in after initialisation: information read, host name as
  // given (or the plug-in's own when null), option list built.
  static PluginUnderTest& Open(const std::string& word, const char* host_name = nullptr);
  // Saves with a fresh option list whose setting is `option` (the settings value).
  void SetOption(std::int32_t option);
};

// Result of running a program: its exit status and what it wrote to standard output.
struct RunResult {
  int status = -1;
  std::string out;
};
RunResult run(const std::string& command);
std::string quoted(const std::filesystem::path& path);

// A portable any-map decoded from its plain form: samples top row first, channels interleaved.
struct AnyMap {
  int width = 0;
  int height = 0;
  int channels = 0;
  int maxval = 0;
  std::vector<int> samples;
};
// Parses the plain forms P1, P2 and P3; false when the text is not one of them.
bool parse_plain(const std::string& text, AnyMap& map);
// Runs `command` (which writes a PNM or PAM to standard output) through `pamtopnm -plain` and
// parses the result.
bool decode_with(const std::string& command, AnyMap& map);

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file);

}  // namespace plugin_test
