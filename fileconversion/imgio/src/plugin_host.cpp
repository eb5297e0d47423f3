/*
 * Loads every shared object matching wek_f*.so from this library's own folder, binds its entry
 * points, reads its information text and keeps it on a process-wide plug-in list; a plug-in that
 * has all four multi-image entry points also goes on a second list. Routing compares a lower-cased
 * type string ("ext", "ext@n" or "ext@?") with the key each plug-in builds in the same form.
 * plug_init must run before any lookup. plug_uninit handles each plug-in in turn: it ends any
 * session still using it, saves its settings to the registry store and only then unloads it. The
 * same host state also feeds the type list for file dialogs.
 */
#include "plugin_host.h"

#include <dlfcn.h>
#include <fnmatch.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "wek/imgio/video/video_library.h"
#include "wek/platform/library.h"
#include "wek/platform/registry.h"

namespace fs = std::filesystem;

namespace wek::imgio::host {

namespace {

// Size of the buffer handed to GetPlugInfo; parse_info_text reads nothing beyond it.
constexpr int kInfoTextSize = 100;
// Shell pattern for discovery, matched with fnmatch in CFileList::Find against names in the
// library's folder.
constexpr const char* kPluginPattern = "wek_f*.so";
// Each plug-in's settings live under this base plus its file name, so two plug-ins with the same
// extension still keep separate values.
constexpr const char* kRegistryBase = "Software\\WEK\\WEK_Imgio\\";
constexpr const char* kSettingsValue = "Settings";

// Copies `text` into a fixed field, cut to fit, always terminated.
template <std::size_t N>
void copy_field(char (&field)[N], const char* text, std::size_t length) {
  // N - 1 keeps room for the terminator: with a four-byte field and a length of 7, three bytes are
  // copied and the fourth is the NUL.
  const std::size_t n = std::min(length, N - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// dlsym gives null for a symbol the module does not export, so each bound pointer is either a
// callable entry point or null.
template <typename F>
F bind(void* module, const char* name) {
  return reinterpret_cast<F>(dlsym(module, name));
}

// Nine entry points are required and make the bind fail when any is missing; the four multi-image
// ones are bound too but stay optional and are checked by has_multi.
bool bind_entry_points(PLUGIN& p) {
  p.GetPlugInfo = bind<PFN_WEK_Plug_GetPlugInfo>(p.module, "WEK_Plug_GetPlugInfo");
  p.GetFileInfo = bind<PFN_WEK_Plug_GetFileInfo>(p.module, "WEK_Plug_GetFileInfo");
  p.SetFileDllInfo = bind<PFN_WEK_Plug_SetFileDllInfo>(p.module, "WEK_Plug_SetFileDllInfo");
  p.SaveFile = bind<PFN_WEK_Plug_SaveFile>(p.module, "WEK_Plug_SaveFile");
  p.LoadFile = bind<PFN_WEK_Plug_LoadFile>(p.module, "WEK_Plug_LoadFile");
  p.GetDialogData = bind<PFN_WEK_Plug_GetDialogData>(p.module, "WEK_Plug_GetDialogData");
  p.SetDialogData = bind<PFN_WEK_Plug_SetDialogData>(p.module, "WEK_Plug_SetDialogData");
  p.GetCapList = bind<PFN_WEK_Plug_GetCapList>(p.module, "WEK_Plug_GetCapList");
  p.HandleCapList = bind<PFN_WEK_Plug_HandleCapList>(p.module, "WEK_Plug_HandleCapList");
  p.MultiOpen = bind<PFN_WEK_Plug_MultiOpen>(p.module, "WEK_Plug_MultiOpen");
  p.MultiRead = bind<PFN_WEK_Plug_MultiRead>(p.module, "WEK_Plug_MultiRead");
  p.MultiSave = bind<PFN_WEK_Plug_MultiSave>(p.module, "WEK_Plug_MultiSave");
  p.MultiClose = bind<PFN_WEK_Plug_MultiClose>(p.module, "WEK_Plug_MultiClose");
  return p.GetPlugInfo && p.GetFileInfo && p.SetFileDllInfo && p.SaveFile && p.LoadFile &&
         p.GetDialogData && p.SetDialogData && p.GetCapList && p.HandleCapList;
}

// A plug-in with only some of the four multi-image entry points is left off the multi list
// altogether.
bool has_multi(const PLUGIN& p) {
  return p.MultiOpen && p.MultiRead && p.MultiSave && p.MultiClose;
}

// Settings records this host knows: the size field and at most one value.
bool storable_settings(const PLUGIN& p) {
  // The size must be larger than the size field alone and no larger than one PLUGIN_SETTINGS, so
  // settings_bytes copies from inside the plug-in's record.
  return p.settings != nullptr && p.settings->size > 4 &&
         p.settings->size <= static_cast<std::int32_t>(sizeof(PLUGIN_SETTINGS));
}

// Copies exactly settings->size bytes, size field included; callers check storable_settings first.
std::vector<std::uint8_t> settings_bytes(const PLUGIN& p) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(p.settings);
  return std::vector<std::uint8_t>(bytes, bytes + p.settings->size);
}

// If the store holds no value, or one of another size, the plug-in's current record is written
// there first. The value is then read back and copied over the record only when its size still
// matches. When that first write fails, the record keeps the plug-in's own values.
void restore_settings(PLUGIN& p) {
  if (!storable_settings(p)) return;
  platform::RegistryKey key(std::string(kRegistryBase) + p.file);
  const auto stored = key.get_bytes(kSettingsValue);
  const std::size_t size = static_cast<std::size_t>(p.settings->size);
  if (!stored || stored->size() != size) {
    if (!key.set_bytes(kSettingsValue, settings_bytes(p))) return;
  }
  // The record is filled from what the store now holds, not from what was just written.
  const auto now = key.get_bytes(kSettingsValue);
  if (now && now->size() == size) std::memcpy(p.settings, now->data(), size);
}

// Runs at unload, so whatever the plug-in changed in its record since restore_settings is kept for
// the next start.
void store_settings(const PLUGIN& p) {
  if (!storable_settings(p)) return;
  platform::RegistryKey key(std::string(kRegistryBase) + p.file);
  key.set_bytes(kSettingsValue, settings_bytes(p));
}

// Fills extension, description and the marker flag from the information text. The plug-in
// wrote into a buffer of kInfoTextSize bytes; nothing beyond it is read.
bool parse_info_text(PLUGIN& p, char (&text)[kInfoTextSize]) {
  // Forces a terminator so that strlen below stays inside the buffer, whatever the plug-in wrote.
  text[kInfoTextSize - 1] = '\0';
  // The extension is the three characters before the TAB.
  const bool three = std::strlen(text) >= 3 && text[0] != '\t' && text[1] != '\t' &&
                     text[2] != '\t' && (text[3] == '\t' || text[3] == '\0');
  // Cuts the text after three characters before it is copied; the description then starts at
  // offset 4, just past where the TAB stood.
  text[3] = '\0';
  if (three) {
    copy_field(p.extension, text, 3);
  } else {
    copy_field(p.extension, "xyz", 3);
  }
  const char* description = text + 4;
  const std::size_t room = kInfoTextSize - 4;
  // Bounded by the 96 bytes left after offset 4, so a missing NUL gives 96 instead of a read past
  // the buffer.
  const std::size_t length = strnlen(description, room);
  // Descriptions of up to 39 characters are kept; longer ones are replaced by "unknown".
  if (length <= 39) {
    copy_field(p.description, description, length);
  } else {
    copy_field(p.description, "unknown", 7);
  }
  // The marker "wek" follows the description's NUL.
  const std::size_t marker = 4 + length + 1;
  return marker + 3 <= static_cast<std::size_t>(kInfoTextSize) &&
         std::memcmp(text + marker, "wek", 3) == 0;
}

// Returns null when dlopen fails or a required entry point is missing, closing the module in the
// second case. Otherwise the PLUGIN belongs to the plug-in list until plug_uninit deletes it.
PLUGIN* bind_plugin(const fs::path& folder, const std::string& name, std::uint16_t number) {
  const fs::path path = folder / name;
  // RTLD_NOW resolves every symbol at load, so a plug-in with an unresolved dependency fails here
  // and not at its first call. RTLD_LOCAL keeps its symbols from resolving those of later
  // plug-ins.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) return nullptr;
  // Value-initialised, so the optional multi-image pointers and the settings pointer start out
  // null.
  auto* p = new PLUGIN{};
  p->module = module;
  copy_field(p->file, name.c_str(), name.size());
  if (!bind_entry_points(*p)) {
    dlclose(module);
    delete p;
    return nullptr;
  }
  char text[kInfoTextSize] = {};
  // Besides the text, the plug-in fills both masks and may point settings at a record of its own.
  p->GetPlugInfo(text, kInfoTextSize, &p->saveMask, &p->loadMask, &p->settings);
  const bool marker = parse_info_text(*p, text);
  // The number is the n of the "ext@n" keys that key_for builds.
  p->number = number;
  // The host name is set by plug_init before discovery starts, so every plug-in receives the same
  // name.
  p->SetFileDllInfo(state().host_name);

  HostState& s = state();
  // A "tif" plug-in carrying the marker, and any "q16" plug-in, goes to the head so that lookup
  // finds it before others with the same extension. Among several of these, the one bound later
  // stands first.
  if ((std::strcmp(p->extension, "tif") == 0 && marker) || std::strcmp(p->extension, "q16") == 0) {
    s.plugins.AddHead(p);
  } else {
    s.plugins.AddTail(p);
  }
  if (has_multi(*p)) s.multi.AddTail(p);
  // Settings are restored before HandleCapList(1, 0). plug_uninit calls HandleCapList(0, 1) before
  // it stores them, so the two calls bracket the plug-in's time on the list.
  restore_settings(*p);
  p->HandleCapList(1, 0);
  return p;
}

// A plug-in covers a format when every bit of the format is in its mask; bit 30 keeps a
// single-image plug-in out of the list for that direction.
bool covers(std::int32_t mask, int format, bool single) {
  // Format 0x102 with mask 0x103 is covered, since both bits are set; with mask 0x002 it is not. A
  // format of 0 is covered by any mask that passes the bit-30 test.
  if (single && (mask & (1 << 30))) return false;
  return (static_cast<std::uint32_t>(format) & static_cast<std::uint32_t>(mask)) ==
         static_cast<std::uint32_t>(format);
}

// Each mode bit adds one condition. Save-only also drops plug-ins that can load the format, and
// filtered requires bit 0x10000 of the save mask.
bool listed(const PLUGIN& p, int format, int mode, bool single) {
  if ((mode & kTypesLoad) && !covers(p.loadMask, format, single)) return false;
  if ((mode & kTypesSave) && !covers(p.saveMask, format, single)) return false;
  if ((mode & kTypesSave) && (mode & kTypesSaveOnly) && covers(p.loadMask, format, single)) return false;
  if ((mode & kTypesFiltered) && !(p.saveMask & 0x10000)) return false;
  return true;
}

}  // namespace

HostState& state() {
  static HostState* s = new HostState;  // lives as long as the process: objects may outlive statics
  return *s;
}

// The address of plug_init locates the file this code was loaded from.
fs::path own_path() { return platform::module_path_of(reinterpret_cast<const void*>(&plug_init)); }
fs::path own_folder() {
  // Absolute, so the plug-ins are loaded by their full path whatever the working folder.
  std::error_code ec;
  const fs::path folder = platform::module_folder_of(reinterpret_cast<const void*>(&plug_init));
  const fs::path absolute = fs::absolute(folder, ec);
  // When the absolute form cannot be built, the folder is returned as found.
  return ec ? folder : absolute;
}

std::string lower(const std::string& text) {
  std::string out = text;
  // The cast to unsigned char is needed because tolower on a negative char value is undefined;
  // letters outside ASCII are left as they are.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool ends_with_any_handler(const std::string& t) {
  return t.size() >= 2 && t.compare(t.size() - 2, 2, "@?") == 0;
}

// The key takes the form of the type, so comparison is form against form. For a "tif" plug-in
// numbered 3: "tif" gives "tif", "tif@3" gives "tif@3" (a match), "tif@7" also gives "tif@3" (no
// match), and "tif@?" gives "tif@?".
std::string key_for(const PLUGIN& plugin, const std::string& t) {
  // Twenty bytes hold an extension of at most three characters, "@" and any 16-bit number with its
  // terminator.
  char key[20];
  const std::size_t at = t.find('@');
  if (at == std::string::npos) {
    std::snprintf(key, sizeof key, "%s", plugin.extension);
  } else if (ends_with_any_handler(t)) {
    std::snprintf(key, sizeof key, "%s@?", plugin.extension);
  } else {
    std::snprintf(key, sizeof key, "%s@%d", plugin.extension, plugin.number);
  }
  return lower(key);
}

PLUGIN* lookup(CListCh<PLUGIN*>& list, const char* type, PLUGIN* hint) {
  if (type == nullptr) return nullptr;
  const std::string t = lower(type);
  HostState& s = state();
  // The hint passes only when is_bound still finds it, so a pointer kept after plug_uninit is
  // never dereferenced. The hint need not be on `list`, and returning it leaves the option cache
  // unchanged.
  if (hint != nullptr && is_bound(hint) && key_for(*hint, t) == t) return hint;
  // The walk stops at the first match, so the order of `list` decides which of several plug-ins
  // with the same extension serves a plain "ext" or "ext@?".
  for (auto pos = list.GetHeadPosition(); pos; pos.node = pos.node->next) {
    PLUGIN* p = pos.node->data;
    if (key_for(*p, t) == t) {
      s.option_cache = p;
      return p;
    }
    s.option_cache = nullptr;
  }
  return nullptr;
}

// Compares pointers only and never dereferences `plugin`, so a dangling value is answered without
// touching it.
bool is_bound(const PLUGIN* plugin) {
  if (plugin == nullptr) return false;
  for (auto pos = state().plugins.GetHeadPosition(); pos; pos.node = pos.node->next) {
    if (pos.node->data == plugin) return true;
  }
  return false;
}

int plug_init(const char* host_name) {
  HostState& s = state();
  if (host_name != nullptr) {
    const std::size_t n = strnlen(host_name, kHostNameSize);
    // A name of 1 to 49 characters replaces the stored one; an empty or longer name leaves the
    // earlier value in place.
    if (n >= 1 && n <= kHostNameSize - 1) copy_field(s.host_name, host_name, n);
  }
  s.folder = own_folder();
  video::video_library().load(s.folder);

  // Numbering starts at 2, so no plug-in ever has number 1 and "tif@1" or "wekraw@1" never routes
  // to a plug-in. The names come sorted, so the numbers follow name order.
  std::uint16_t number = 2;
  CFileList files;
  if (files.Find((s.folder / kPluginPattern).string())) {
    do {
      // A file that fails to bind uses up no number, so the bound plug-ins are numbered without
      // gaps.
      if (bind_plugin(s.folder, files.Current(), number) != nullptr) ++number;
    } while (files.MoveNext());
  }
  s.initialised = true;
  // Cached pointers from an earlier run could refer to freed plug-ins, so all three are cleared.
  s.load_cache = s.save_cache = s.option_cache = nullptr;
  return 0;
}

int plug_uninit() {
  HostState& s = state();
  while (s.plugins.GetCount() > 0) {
    auto pos = s.plugins.GetHeadPosition();
    PLUGIN* p = s.plugins.RemoveAt(pos);
    // A multi-image session still open with this plug-in ends now, while its code is there.
    if (has_multi(*p)) Access::end_sessions_with(p);
    // This runs before store_settings, so whatever the plug-in writes into its record during this
    // call is also saved.
    p->HandleCapList(0, 1);
    store_settings(*p);
    dlclose(p->module);
    delete p;
  }
  // The multi list holds the same pointers already deleted above; only its nodes are dropped here.
  s.multi.RemoveAll();
  s.initialised = false;
  s.load_cache = s.save_cache = s.option_cache = nullptr;
  // Open video files are finished first, because the video library they use is unloaded right
  // after.
  Access::end_video_jobs();
  video::video_library().unload();
  return 0;
}

// Returns kImgioTypeList when neither load nor save is asked for, or when the buffer is null or
// too small. Returns kImgioNoPlugin when nothing qualifies, and otherwise the number of entries.
// Each entry has the form "description (*.ext)|handler" followed by the separator.
int file_types(char* buffer, int buffer_size, int format, int mode) {
  if (!(mode & (kTypesSave | kTypesLoad))) return kImgioTypeList;
  HostState& s = state();
  const std::string sep = (mode & kTypesCrLf) ? "|\r\n" : "|";
  const bool save_only = (mode & kTypesSave) && (mode & kTypesSaveOnly);
  // Video entries appear only for an unfiltered save-only list, and only while the video library
  // is loaded.
  const bool video = (mode & kTypesSave) && !(mode & kTypesLoad) && !(mode & kTypesFiltered) &&
                     video::video_library().is_loaded();
  std::string out;
  int entries = 0;
  auto add = [&](const std::string& entry) {
    out += entry + sep;
    ++entries;
  };
  auto handler = [&](const PLUGIN& p) {
    char ext[24];
    // In numbered mode the handler is "ext@n", so the entry the user picks routes to that exact
    // plug-in through key_for.
    if (mode & kTypesNumbered) {
      std::snprintf(ext, sizeof ext, "%s@%d", p.extension, p.number);
    } else {
      std::snprintf(ext, sizeof ext, "%s", p.extension);
    }
    return std::string(ext);
  };

  if (!(mode & kTypesSingleOnly)) {
    if ((format & 0x1) && video) {
      add("8bit AVI File #(*.avi)|avi");
      add("8bit MPEG File #(*.mpg)|mpg");
      add("8bit WMV File #(*.wmv)|wmv");
    }
    // These containers are written and read by this library itself, not by plug-ins; they are
    // listed for every request except save-only.
    if ((format & 0x2) && !save_only) {
      add("16bit Multi TIFF File #(*.tif)|tif");
      add("16bit WEKRAW File #(*.wekraw)|wekraw");
    }
    if ((format & 0x100) && video) {
      add("24bit AVI File #(*.avi)|avi");
      add("24bit MPEG File #(*.mpg)|mpg");
      add("24bit WMV File #(*.wmv)|wmv");
    }
    for (auto pos = s.multi.GetHeadPosition(); pos; pos.node = pos.node->next) {
      const PLUGIN& p = *pos.node->data;
      // The multi-image list passes single as false, so bit 30 never hides a plug-in here. Format
      // 0x102 gives the prefix "16bit Multi 24bit Multi ".
      if (!listed(p, format, mode, false)) continue;
      std::string entry;
      if (format & 0x1) entry += "8bit Multi ";
      if (format & 0x2) entry += "16bit Multi ";
      if (format & 0x100) entry += "24bit Multi ";
      if (format & 0x400) entry += "48bit RGB Multi ";
      entry += std::string(p.description) + " #(*." + p.extension + ")|" + handler(p);
      add(entry);
    }
  }
  for (auto pos = s.plugins.GetHeadPosition(); pos; pos.node = pos.node->next) {
    const PLUGIN& p = *pos.node->data;
    if (!listed(p, format, mode, true)) continue;
    add(std::string(p.description) + " (*." + p.extension + ")|" + handler(p));
  }

  if (entries == 0) return kImgioNoPlugin;
  // The size check includes one byte for the terminator; a too-small buffer is left untouched and
  // the needed size is not reported.
  if (buffer == nullptr || buffer_size < 0 || out.size() + 1 > static_cast<std::size_t>(buffer_size)) {
    return kImgioTypeList;
  }
  std::memcpy(buffer, out.c_str(), out.size() + 1);
  return entries;
}

bool CFileList::Find(const std::string& pattern) {
  // Reset comes first, so a Find that matches nothing leaves no current name from an earlier
  // search.
  Reset();
  const fs::path full(pattern);
  const fs::path folder = full.parent_path().empty() ? fs::path(".") : full.parent_path();
  const std::string name_pattern = full.filename().string();
  std::error_code ec;
  // An error while reading the folder stops the walk; names collected up to then are kept.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (!it->is_regular_file(type_ec)) continue;
    const std::string name = it->path().filename().string();
    // Names of four characters or fewer are skipped before matching.
    if (name.size() <= 4) continue;
    // With FNM_PERIOD a leading dot in a name must be matched by a literal dot in the pattern, not
    // by a wildcard.
    if (fnmatch(name_pattern.c_str(), name.c_str(), FNM_PERIOD) == 0) names_.push_back(name);
  }
  // Sorting makes the order, and with it the plug-in numbers, independent of the folder's own
  // listing order.
  std::sort(names_.begin(), names_.end());
  if (!names_.empty()) index_ = 0;
  return !names_.empty();
}

bool CFileList::MoveNext() {
  // Returns false before a successful Find and at the last name; the index then stays where it is.
  if (index_ < 0 || index_ + 1 >= static_cast<int>(names_.size())) return false;
  ++index_;
  return true;
}

const std::string& CFileList::Current() const {
  static const std::string empty;
  // Before a successful Find, Current gives a static empty string instead of indexing names_.
  return index_ >= 0 ? names_[static_cast<std::size_t>(index_)] : empty;
}

void CFileList::Reset() {
  names_.clear();
  index_ = -1;
}

int delete_continuation_files(const fs::path& file) {
  const std::string name = file.filename().string();
  if (name.empty()) return 0;
  // The extension comes from the file name alone, never from a folder with a dot.
  const std::size_t dot = name.find_last_of('.');
  // dot > 0 makes a name such as ".cache" count as having no extension.
  const bool has_ext = dot != std::string::npos && dot > 0;
  const std::string base = has_ext ? name.substr(0, dot) : name;
  const std::string ext = has_ext ? name.substr(dot) : std::string();
  const std::string prefix = base + "@";
  const fs::path folder = file.parent_path().empty() ? fs::path(".") : file.parent_path();

  int deleted = 0;
  std::vector<fs::path> doomed;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string n = it->path().filename().string();
    // A name must hold the prefix, at least four characters and the extension; this also keeps the
    // offsets of both compares within the name.
    if (n.size() < prefix.size() + 4 + ext.size()) continue;
    if (n.compare(0, prefix.size(), prefix) != 0) continue;
    if (n.compare(n.size() - ext.size(), ext.size(), ext) != 0) continue;
    const std::string digits = n.substr(prefix.size(), n.size() - prefix.size() - ext.size());
    if (digits.size() < 4 ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
        digits.find_first_not_of('0') == std::string::npos) {
      continue;
    }
    std::error_code st_ec;
    // symlink_status judges a link by itself and not by its target; std::filesystem::remove then
    // removes the link and not the file it points to.
    const fs::file_status st = it->symlink_status(st_ec);
    if (st_ec || !(fs::is_regular_file(st) || fs::is_symlink(st))) continue;
    doomed.push_back(it->path());
  }
  for (const auto& p : doomed) {
    std::error_code rm_ec;
    // A removal that fails is neither counted nor reported.
    if (fs::remove(p, rm_ec)) ++deleted;
  }
  return deleted;
}

}  // namespace wek::imgio::host
