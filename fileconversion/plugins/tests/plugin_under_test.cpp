/*
 * Loads each plug-in library once per word and caches it in a static map, binds its exports by
 * name, and replays the host's start-up calls on every Open so each test begins with fresh
 * options. Tests then call the plug-in through the bound function pointers. Besides this, it runs
 * shell commands under a shared time limit and parses plain PNM output into an AnyMap, so pixels
 * decoded by outside tools can be compared with the plug-in's.
 */
#include "plugin_under_test.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>

#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

namespace plugin_test {

namespace {

template <typename F>
void bind(void* handle, const char* name, F& out) {
  // ASSERT_NE returns only from this helper, so the other exports are still bound and the test
  // reports each one that is missing.
  out = reinterpret_cast<F>(dlsym(handle, name));
  ASSERT_NE(out, nullptr) << "missing export " << name;
}

}  // namespace

PluginUnderTest& PluginUnderTest::Open(const std::string& word, const char* host_name) {
  // Libraries stay loaded for the whole process; a failed load stays cached with a null handle,
  // and later Opens return it without binding.
  static std::map<std::string, std::unique_ptr<PluginUnderTest>> loaded;
  auto& slot = loaded[word];
  if (!slot) {
    slot = std::make_unique<PluginUnderTest>();
    std::string lower = word;
    // The file name uses the lower-case word, so "FQ16" opens wek_fq16.so.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    slot->file = "wek_" + lower + ".so";
    slot->word = word;
    const std::filesystem::path path = wek::testsupport::bin_dir() / slot->file;
    slot->handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    // EXPECT rather than ASSERT, because this function must still return a reference.
    EXPECT_NE(slot->handle, nullptr) << dlerror();
  }
  PluginUnderTest& p = *slot;
  if (p.handle == nullptr) return p;
  bind(p.handle, "WEK_Plug_GetPlugInfo", p.GetPlugInfo);
  bind(p.handle, "WEK_Plug_GetFileInfo", p.GetFileInfo);
  bind(p.handle, "WEK_Plug_SetFileDllInfo", p.SetFileDllInfo);
  bind(p.handle, "WEK_Plug_SaveFile", p.SaveFile);
  bind(p.handle, "WEK_Plug_LoadFile", p.LoadFile);
  bind(p.handle, "WEK_Plug_GetDialogData", p.GetDialogData);
  bind(p.handle, "WEK_Plug_SetDialogData", p.SetDialogData);
  bind(p.handle, "WEK_Plug_GetCapList", p.GetCapList);
  bind(p.handle, "WEK_Plug_HandleCapList", p.HandleCapList);
  // The version export's name carries the word as given, without lower-casing.
  bind(p.handle, ("WEK_GetVersionInfoWEK_" + word).c_str(), p.GetVersionInfo);
  // Without the information export there is no settings record, so the start-up calls are skipped.
  if (p.GetPlugInfo == nullptr) return p;

  // The host's start-up order: information, host name, option list. A fresh start each time:
  // an option list left from an earlier test is released first.
  p.HandleCapList(0, 1);
  char text[100];
  int save = 0, load = 0;
  // The settings pointer obtained here is what SetOption writes through.
  p.GetPlugInfo(text, sizeof text, &save, &load, &p.settings);
  if (host_name != nullptr) p.SetFileDllInfo(host_name);
  p.HandleCapList(1, 0);
  return p;
}

// Releases the option list, stores the value, then rebuilds the list so the plug-in sees the new
// option; Open must have set settings first.
void PluginUnderTest::SetOption(std::int32_t option) {
  HandleCapList(0, 1);
  settings->value = option;
  HandleCapList(1, 0);
}

// The command gets the shared deadline: timeout(1) kills it then, and the test fails saying
// which command it waited for, so reading its output never waits for longer.
RunResult run(const std::string& command) {
  RunResult r;
  std::string quoted = "'";
  // Each single quote becomes '\'' so the whole command reaches sh -c as one argument.
  for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  // The limit is converted from milliseconds to whole seconds; -k 5 kills the command 5 seconds
  // after the first signal if it is still running.
  const std::string limited = "timeout -k 5 " +
                              std::to_string(wek::testsupport::kWaitLimit.count() / 1000) +
                              " sh -c " + quoted;
  FILE* pipe = popen(limited.c_str(), "r");
  if (pipe == nullptr) return r;
  char buffer[65536];
  std::size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
  const int status = pclose(pipe);
  // A command stopped by a signal gives -1.
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // timeout(1) exits with 124 when the limit hits and 137 when it had to kill.
  if (r.status == 124 || r.status == 137)
    ADD_FAILURE() << "waited " << wek::testsupport::kWaitLimit.count() << " ms for \"" << command
                  << "\" to finish; it was killed; saw: " << r.out;
  return r;
}

std::string quoted(const std::filesystem::path& path) {
  std::string q(1, '\'');
  q += path.string();
  q += '\'';
  return q;
}

bool parse_plain(const std::string& text, AnyMap& map) {
  // Comments run from '#' to the end of the line.
  std::string clean;
  bool comment = false;
  for (char c : text) {
    if (c == '#') comment = true;
    if (c == '\n') comment = false;
    // Comment characters become spaces so tokens on both sides stay apart; the newline is kept
    // because the flag clears before it is appended.
    clean += comment ? ' ' : c;
  }
  std::istringstream in(clean);
  std::string magic;
  in >> magic;
  if (magic == "P1") {
    map.channels = 1;
    map.maxval = 1;
  } else if (magic == "P2") {
    map.channels = 1;
  } else if (magic == "P3") {
    map.channels = 3;
  } else {
    return false;
  }
  in >> map.width >> map.height;
  // Bitmaps carry no maxval field.
  if (magic != "P1") in >> map.maxval;
  if (!in || map.width <= 0 || map.height <= 0) return false;
  const std::size_t count = static_cast<std::size_t>(map.width) * map.height * map.channels;
  map.samples.clear();
  map.samples.reserve(count);
  if (magic == "P1") {
    // Bits may be written without blanks between them.
    char c;
    while (map.samples.size() < count && in >> c) {
      // Stored inverted so samples read as brightness with maxval 1.
      if (c == '0' || c == '1') map.samples.push_back(c == '1' ? 0 : 1);  // 1 is black
    }
    map.maxval = 1;
  } else {
    int v;
    while (map.samples.size() < count && in >> v) map.samples.push_back(v);
  }
  // Too few samples counts as a failed decode.
  return map.samples.size() == count;
}

bool decode_with(const std::string& command, AnyMap& map) {
  // Any decoder output is turned into plain ASCII PNM, the only form parse_plain reads.
  const RunResult r = run(command + " | pamtopnm -plain");
  return r.status == 0 && parse_plain(r.out, map);
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace plugin_test
