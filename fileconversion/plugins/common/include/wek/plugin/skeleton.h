// The skeleton every file format plug-in shares: information text and masks, the settings
// record, the option list with its HTML fragment, the host name and the version query.
//
// A plug-in describes itself with a PluginDescription, keeps one Plugin object for the life of the
// library and exports the entry points with WEK_PLUGIN_EXPORTS. The format work (save, load,
// file information) is the plug-in's own and is reached through the description's function pointers.
#pragma once

#include <cstdint>
#include <string>

#include "wek/platform/export.h"
#include "wek/plugin/contract.h"

namespace wek::plugin {

enum class OptionKind {
  kNone,
  kBoolean,    // a yes/no choice with two fixed HTML fragments
  kSeparator,  // a choice of one of `label_count` values, offered as an HTML select
};

struct OptionDescription {
  OptionKind kind = OptionKind::kNone;
  const char* name = nullptr;
  const char* help = nullptr;
  const char* const* labels = nullptr;
  int label_count = 0;
  const char* html_off = nullptr;   // boolean: fragment when false
  const char* html_on = nullptr;    // boolean: fragment when true
  const char* html_lead = nullptr;  // separator: text before the options
};

// What a save gets: the caller's record and pixels, and the caller's flags (0 when none).
using SaveFunction = std::uint32_t (*)(Bild* record, int format, void* pixels, const char* file,
                                       std::uint32_t flags);
using LoadFunction = PFN_WEK_Plug_LoadFile;
using FileInfoFunction = PFN_WEK_Plug_GetFileInfo;

struct PluginDescription {
  const char* info_text;  // extension, TAB, description
  std::int32_t save_mask;
  std::int32_t load_mask;
  std::int32_t settings_size;     // 4 or 8
  std::int32_t settings_default;  // value set by every WEK_Plug_GetPlugInfo (size 8 only)
  OptionDescription option;
  const char* initial_host_name;  // null: the plug-in keeps no host name
  const char* version_text;       // "major,minor,0,build"
  SaveFunction save;
  LoadFunction load;           // null: the plug-in cannot read files
  FileInfoFunction file_info;  // null: the plug-in cannot read files
  bool load_clears_out;        // write-only LoadFile sets its int output to 0
  std::uint32_t save_failure;  // result when a save fails for want of memory
  void (*release_cache)();     // called by WEK_Plug_HandleCapList without create (may be null)
};

inline constexpr std::size_t kHostNameSize = 50;
inline constexpr std::size_t kFragmentSize = 500;

class Plugin {
 public:
  explicit Plugin(const PluginDescription& description);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  // The entry points of the contract.
  std::uint32_t GetPlugInfo(char* text, int text_size, int* save_mask, int* load_mask,
                            PLUGIN_SETTINGS** settings);
  std::uint32_t GetFileInfo(Bild* record, const char* file, void* reserved, int* reserved_out);
  std::uint32_t SetFileDllInfo(const char* host_name);
  std::uint32_t SaveFile(Bild* record, int format, void* pixels, const char* file,
                         std::uint32_t* flags);
  std::uint32_t LoadFile(Bild* record, int format, void* pixels, const char* file,
                         void* reserved, int* reserved_out);
  std::uint32_t GetDialogData(char** html, int* count);
  std::uint32_t SetDialogData(char* html, int length);
  std::uint32_t GetCapList(CapList** list);
  std::uint32_t HandleCapList(char create, char release);
  std::uint32_t GetVersionInfo(char* name, int name_size, char* folder, int folder_size,
                               int* major, int* minor, int* build) const;

  // For the writers: copies the option into the settings record, as every save does, and
  // returns the value (the settings value alone while no option list exists).
  std::int32_t TakeOptionValue();
  // The creator text for files (empty for plug-ins that keep no host name).
  std::string HostName() const { return host_name_; }

 private:
  void BuildOptionList();
  void ReleaseOptionList();
  std::int32_t OptionValue() const;  // as it would go into the settings record
  bool BuildSeparatorFragment();

  const PluginDescription& description_;
  PLUGIN_SETTINGS settings_{};
  char host_name_[kHostNameSize]{};
  CapList* list_ = nullptr;
  PLUGIN_CAPS* caps_ = nullptr;
  char fragment_[kFragmentSize]{};
};

// Runs `f`; an exception becomes `failure`, since nothing may leave an exported function.
template <typename F>
std::uint32_t guarded(std::uint32_t failure, F&& f) noexcept {
  try {
    return f();
  } catch (...) {
    return failure;
  }
}

}  // namespace wek::plugin

// Defines the exported entry points of a plug-in over its Plugin object. WORD names the
// version query: WEK_GetVersionInfoWEK_<WORD>.
#define WEK_PLUGIN_EXPORTS(PLUGIN, WORD)                                                      \
  WEK_API std::uint32_t WEK_Plug_GetPlugInfo(char* text, int text_size, int* save_mask,       \
                                             int* load_mask, PLUGIN_SETTINGS** settings) {    \
    return ::wek::plugin::guarded(::wek::plugin::kErrBadParameter, [&] {                      \
      return (PLUGIN).GetPlugInfo(text, text_size, save_mask, load_mask, settings);           \
    });                                                                                       \
  }                                                                                           \
  WEK_API std::uint32_t WEK_Plug_GetFileInfo(::wek::imgio::Bild* record, const char* file,    \
                                             void* reserved, int* reserved_out) {             \
    return ::wek::plugin::guarded(::wek::plugin::kErrBadParameter, [&] {                      \
      return (PLUGIN).GetFileInfo(record, file, reserved, reserved_out);                      \
    });                                                                                       \
  }                                                                                           \
  WEK_API std::uint32_t WEK_Plug_SetFileDllInfo(const char* host_name) {                      \
    return ::wek::plugin::guarded(::wek::plugin::kErrBadParameter,                            \
                                  [&] { return (PLUGIN).SetFileDllInfo(host_name); });        \
  }                                                                                           \
  WEK_API std::uint32_t WEK_Plug_SaveFile(::wek::imgio::Bild* record, int format,             \
                                          void* pixels, const char* file,                     \
                                          std::uint32_t* flags, void*, int) {                 \
    return ::wek::plugin::guarded(::wek::plugin::kErrWrite, [&] {                             \
      return (PLUGIN).SaveFile(record, format, pixels, file, flags);                          \
    });                                                                                       \
  }                                                                                           \
  WEK_API std::uint32_t WEK_Plug_LoadFile(::wek::imgio::Bild* record, int format,             \
                                          void* pixels, const char* file, void* reserved,     \
                                          int* reserved_out) {                                \
    return ::wek::plugin::guarded(::wek::plugin::kErrBadParameter, [&] {                      \
      return (PLUGIN).LoadFile(record, format, pixels, file, reserved, reserved_out);         \
    });                                                                                       \
  }                                                                                           \
  WEK_API std::uint32_t WEK_Plug_GetDialogData(char** html, int* count) {                     \
    return ::wek::plugin::guarded(::wek::plugin::kErrFormatText,                              \
                                  [&] { return (PLUGIN).GetDialogData(html, count); });       \
  }                                                                                           \
  WEK_API std::uint32_t WEK_Plug_SetDialogData(char* html, int length) {                      \
    return ::wek::plugin::guarded(::wek::plugin::kErrBadParameter,                            \
                                  [&] { return (PLUGIN).SetDialogData(html, length); });      \
  }                                                                                           \
  WEK_API std::uint32_t WEK_Plug_GetCapList(CapList** list) {                                 \
    return ::wek::plugin::guarded(::wek::plugin::kErrBadParameter,                            \
                                  [&] { return (PLUGIN).GetCapList(list); });                 \
  }                                                                                           \
  WEK_API std::uint32_t WEK_Plug_HandleCapList(char create, char release) {                   \
    return ::wek::plugin::guarded(::wek::plugin::kErrBadParameter,                            \
                                  [&] { return (PLUGIN).HandleCapList(create, release); });   \
  }                                                                                           \
  WEK_API std::uint32_t WEK_GetVersionInfoWEK_##WORD(char* name, int name_size, char* folder, \
                                                     int folder_size, int* major, int* minor, \
                                                     int* build) {                            \
    return ::wek::plugin::guarded(::wek::plugin::kErrBadParameter, [&] {                      \
      return (PLUGIN).GetVersionInfo(name, name_size, folder, folder_size, major, minor,      \
                                     build);                                                  \
    });                                                                                       \
  }                                                                                           \
  static_assert(true, "")
