// The plug-in host: the process-wide set of bound plug-ins, routing by file type string, the
// plug-in settings in the registry store, the type list for file dialogs and the file-name
// list used for discovery. Nothing here is locked; callers serialise (see wek_imgio.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "wek/imgio/wek_imgio.h"

namespace wek::imgio::host {

inline constexpr std::size_t kHostNameSize = 50;

struct HostState {
  CListCh<PLUGIN*> plugins;     // every bound plug-in, in routing order
  CListCh<PLUGIN*> multi;       // those with the four multi-image entry points
  CListCh<CWEKImgio*> created;  // made by WEK_Imgio_CreateObject
  CListCh<CWEKImgio*> live;     // kept by the constructor and destructor of CWEKImgio
  PLUGIN* load_cache = nullptr;
  PLUGIN* save_cache = nullptr;
  PLUGIN* option_cache = nullptr;
  bool initialised = false;
  char host_name[kHostNameSize] = "WEK_Imgio.dll";
  std::filesystem::path folder;  // the library's own folder
};

HostState& state();

// The host's access to the objects it lists.
class Access {
 public:
  static void end_sessions_with(const PLUGIN* plugin);
  // Finishes the open video files before the video library goes.
  static void end_video_jobs();
};

// Folder and full path of this library's own file.
std::filesystem::path own_path();
std::filesystem::path own_folder();

int plug_init(const char* host_name);
int plug_uninit();

// Routing lookup over `list` (Algorithms of the host): the hint when its key equals the
// type, else the first plug-in of the list whose key equals it. Every miss of the walk clears
// the option cache, the hit sets it.
PLUGIN* lookup(CListCh<PLUGIN*>& list, const char* type, PLUGIN* hint);
// Whether `plugin` is still bound (on the plug-in list).
bool is_bound(const PLUGIN* plugin);

// The plug-in's key for the form of `type`: extension, "ext@n" or "ext@?", lower-cased.
std::string key_for(const PLUGIN& plugin, const std::string& lowered_type);
std::string lower(const std::string& text);
bool ends_with_any_handler(const std::string& lowered_type);  // "ext@?"

int file_types(char* buffer, int buffer_size, int format, int mode);

// Names of the files in one folder that match a shell pattern, sorted, each longer than four
// characters; a current index steps through them.
class CFileList {
 public:
  // `pattern` is a folder and a file-name pattern ("/lib/wek_f*.so").
  bool Find(const std::string& pattern);
  bool MoveNext();
  const std::string& Current() const;
  int CurrentLength() const { return static_cast<int>(Current().size()); }
  int Count() const { return static_cast<int>(names_.size()); }
  void Reset();

 private:
  std::vector<std::string> names_;
  int index_ = -1;
};

// Deletes the continuation files "<base>@NNNN<ext>" of `file` (four or more digits, number 1
// or above) that exist in the file's own folder; nothing else. Returns how many went.
int delete_continuation_files(const std::filesystem::path& file);

}  // namespace wek::imgio::host
