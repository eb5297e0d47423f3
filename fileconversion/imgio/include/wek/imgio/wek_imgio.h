// The image file library as an application sees it: the class CWEKImgio for multi-image files
// and single images, the plug-in record PLUGIN, and the plain exported functions that start
// and stop the plug-in host.
//
// An application links wek_imgio.so, calls WEK_Imgio_PlugInit once (the library then binds
// every plug-in "wek_f*.so" of its own folder), creates CWEKImgio objects and calls
// WEK_Imgio_PlugUnInit at the end. The plug-in lists and caches are process-wide and not
// locked: callers serialise initialisation, object creation and deletion and routed calls.
#pragma once

#include <cstdint>
#include <string>

#include "wek/imgio/bild.h"
#include "wek/platform/export.h"
#include "wek/plugin/contract.h"

namespace wek::imgio {
class CMMFileReader;
class CMMFileSaver;
struct CMMInputFileInfo;
struct CMMFileInfo;
class CImageExpander;
namespace video {
class VideoJob;
}
namespace host {
class Access;
}

// Result codes of the library (0 is success). ReadMulti also passes on the container error
// numbers 1 to 42 of the reader unchanged.
inline constexpr int kImgioBadArgument = static_cast<int>(0xA0120001u);  // or no handler
inline constexpr int kImgioNoMemory = static_cast<int>(0xA0120003u);
inline constexpr int kImgioTypeList = static_cast<int>(0xA0123001u);     // no direction / buffer small
inline constexpr int kImgioWriterNoMemory = static_cast<int>(0xA0123003u);
inline constexpr int kImgioFailed = static_cast<int>(0xA0123004u);       // or no disk space
inline constexpr int kImgioDiskFull = static_cast<int>(0xA0123008u);     // during a recording
inline constexpr int kImgioNoPlugin = static_cast<int>(0x80123004u);
inline constexpr int kImgioVersionFailed = static_cast<int>(0xA0113003u);

// Flags.
inline constexpr std::uint32_t kOpenRead = 0x80000000u;        // OpenMulti: read, else write
inline constexpr std::uint32_t kOpenRingSize = 0x4000;         // OpenMulti: buffer count = ring
inline constexpr std::uint32_t kHeaderOnly = 0x200;            // ReadMulti, LoadFile
inline constexpr std::uint32_t kSaveNoRecord = 0x1000000;      // SaveMulti

// Modes of GetFileTypes.
inline constexpr int kTypesSave = 0x1;
inline constexpr int kTypesLoad = 0x2;
inline constexpr int kTypesSaveOnly = 0x4;
inline constexpr int kTypesSingleOnly = 0x10;
inline constexpr int kTypesCrLf = 0x20;
inline constexpr int kTypesFiltered = 0x40;
inline constexpr int kTypesNumbered = 0x80;

// Job kinds of a CWEKImgio.
inline constexpr int kJobNone = 0;
inline constexpr int kJobTiff = 3;
inline constexpr int kJobWekraw = 12;
}  // namespace wek::imgio

// The host's record of one loaded plug-in.
struct PLUGIN {
  void* module;          // the loaded library
  char file[78];         // its file name as found (no folder)
  std::uint16_t number;  // 2 for the first plug-in bound, then 3, 4, ...
  char extension[8];     // three characters as the plug-in wrote them, or "xyz"
  char description[40];  // or "unknown"
  std::int32_t saveMask;
  std::int32_t loadMask;
  PLUGIN_SETTINGS* settings;
  PFN_WEK_Plug_GetPlugInfo GetPlugInfo;
  PFN_WEK_Plug_GetFileInfo GetFileInfo;
  PFN_WEK_Plug_SetFileDllInfo SetFileDllInfo;
  PFN_WEK_Plug_SaveFile SaveFile;
  PFN_WEK_Plug_LoadFile LoadFile;
  PFN_WEK_Plug_GetDialogData GetDialogData;
  PFN_WEK_Plug_SetDialogData SetDialogData;
  PFN_WEK_Plug_GetCapList GetCapList;
  PFN_WEK_Plug_HandleCapList HandleCapList;
  PFN_WEK_Plug_MultiOpen MultiOpen;  // the four multi-image entry points: all or none
  PFN_WEK_Plug_MultiRead MultiRead;
  PFN_WEK_Plug_MultiSave MultiSave;
  PFN_WEK_Plug_MultiClose MultiClose;
};

// The operations of an image file object, in their fixed slot order. "unsigned long" values of
// the interface are 32 bits.
class I_CWEKImgio {
 public:
  using Bild = wek::imgio::Bild;

  virtual int GetFileInfo(Bild* record, const char* file, void* reserved, int* reserved_out) = 0;
  virtual int OpenMulti(const char* file, Bild* record, int format, const char* type,
                        std::uint32_t flags, std::uint32_t* flags_out, int buffer_count,
                        int* image_count, void* reserved, int* reserved_out) = 0;
  virtual int ReadMulti(Bild* record, std::uint16_t* buffer, std::uint32_t flags,
                        std::uint32_t* flags_out, int index, int* image_count, void* reserved,
                        int* reserved_out) = 0;
  virtual int SaveMulti(Bild* record, std::uint16_t* image, std::uint32_t flags,
                        std::uint32_t* flags_out, int wait, std::uint16_t arg, void* reserved,
                        int reserved2) = 0;
  virtual int CloseMulti() = 0;
  virtual int LoadFile(Bild* record, std::uint16_t* buffer, int format, const char* type,
                       int type_length, const char* file, std::uint32_t flags, void* extra,
                       int* check) = 0;
  virtual int SaveFile(Bild* record, void* image, int format, const char* type, int type_length,
                       const char* file, std::uint32_t* flags, void* reserved, int reserved2) = 0;
  virtual int GetDialogData(char** html, int* count, const char* type, int type_length) = 0;
  virtual int SetDialogData(char* html, int length, const char* type, int type_length) = 0;
  // Non-zero on success, 0 when the free space could not be read (not a result code).
  virtual int GetFreeDiskSpace(const char* path, long long* free_bytes, bool delete_files,
                               const char* pattern) = 0;
  virtual int GetFileTypes(char* buffer, int buffer_size, int format_mask, int mode) = 0;
  virtual int GetCapList(CapList** list, const char* type, int type_length) = 0;

 protected:
  ~I_CWEKImgio() = default;
};

class WEK_EXPORT CWEKImgio : public I_CWEKImgio {
 public:
  explicit CWEKImgio(std::uint16_t value = 0, const char* software = nullptr,
                     const char* settings_key = nullptr);
  // A copy takes the value and the two names; an open job stays with the original, so two
  // objects never close or continue one job.
  CWEKImgio(const CWEKImgio& other);
  CWEKImgio& operator=(const CWEKImgio& other);
  // Finishes an open job (a deleted object must not leave its writer thread or an unfinished
  // file behind) and leaves the list of live objects.
  virtual ~CWEKImgio();

  int GetFileInfo(Bild* record, const char* file, void* reserved, int* reserved_out) override;
  int OpenMulti(const char* file, Bild* record, int format, const char* type, std::uint32_t flags,
                std::uint32_t* flags_out, int buffer_count, int* image_count, void* reserved,
                int* reserved_out) override;
  int ReadMulti(Bild* record, std::uint16_t* buffer, std::uint32_t flags,
                std::uint32_t* flags_out, int index, int* image_count, void* reserved,
                int* reserved_out) override;
  int SaveMulti(Bild* record, std::uint16_t* image, std::uint32_t flags,
                std::uint32_t* flags_out, int wait, std::uint16_t arg, void* reserved,
                int reserved2) override;
  int CloseMulti() override;
  int LoadFile(Bild* record, std::uint16_t* buffer, int format, const char* type,
               int type_length, const char* file, std::uint32_t flags, void* extra,
               int* check) override;
  int SaveFile(Bild* record, void* image, int format, const char* type, int type_length,
               const char* file, std::uint32_t* flags, void* reserved, int reserved2) override;
  int GetDialogData(char** html, int* count, const char* type, int type_length) override;
  int SetDialogData(char* html, int length, const char* type, int type_length) override;
  int GetFreeDiskSpace(const char* path, long long* free_bytes, bool delete_files,
                       const char* pattern) override;
  int GetFileTypes(char* buffer, int buffer_size, int format_mask, int mode) override;
  int GetCapList(CapList** list, const char* type, int type_length) override;

 protected:
  // Expands a camera-compressed image in place (the record's pixels); 0 or container error 9.
  int Decompress(Bild* record);
  // The routing lookups over the plug-in list and the multi-image list.
  PLUGIN* GetPlug(const char* type, int type_length, PLUGIN* hint);
  PLUGIN* GetMultiPlug(const char* type, int type_length, PLUGIN* hint);

 private:
  friend class wek::imgio::host::Access;
  // Ends a session with `plugin` before the host unloads it.
  void EndSessionWith(const PLUGIN* plugin);
  int ReadMultiImpl(Bild* record, std::uint16_t* buffer, std::uint32_t flags, int index,
                    int* image_count);
  int OpenContainerRead(const char* file, Bild* record, int* image_count);
  int OpenContainerWrite(const char* file, Bild* record, int format, bool wekraw,
                         std::uint32_t flags, int buffer_count);
  bool HasReadJob() const;
  bool HasWriteJob() const;
  // Ends the write job after a failure: the file is closed and `error` is what SaveMulti
  // returns until CloseMulti, which reports it.
  void EndWriteJob(int error);
  void ReleaseContainer();

  wek::imgio::CMMFileReader* reader_ = nullptr;
  wek::imgio::CMMFileSaver* saver_ = nullptr;
  wek::imgio::CMMInputFileInfo* read_info_ = nullptr;
  wek::imgio::CMMFileInfo* write_info_ = nullptr;
  int video_width_ = 0;
  int video_height_ = 0;
  long long images_written_ = 0;
  long long image_limit_ = 0;
  std::uint8_t header_[wek::imgio::kBildHeaderSize] = {};
  std::uint16_t value_ = 0;
  char software_[200] = {};
  char settings_key_[200] = {};
  std::string file_;
  char type_[10] = {};
  int format_ = 0;
  int job_kind_ = wek::imgio::kJobNone;
  wek::imgio::video::VideoJob* video_ = nullptr;
  wek::imgio::CImageExpander* expander_ = nullptr;
  PLUGIN* read_plugin_ = nullptr;   // multi-image plug-in of a read job
  PLUGIN* write_plugin_ = nullptr;  // multi-image plug-in of a write job
  void* session_ = nullptr;         // the plug-in's job handle
  int ended_error_ = 0;             // failure of a write job not yet reported by CloseMulti
};

// Plain exported functions.
WEK_API int WEK_Imgio_PlugInit(const char* host_name);
WEK_API int WEK_Imgio_PlugUnInit();
WEK_API CWEKImgio* WEK_Imgio_CreateObject(int value, char* software, char* settings_key);
WEK_API int WEK_Imgio_DeleteObject(CWEKImgio* object);
WEK_API int WEK_Imgio_PlugIsInit(int* object_count);
WEK_API int WEK_GetVersionInfoWEK_IMGIO(char* name, int name_size, char* folder,
                                        int folder_size, int* major, int* minor, int* build);

// Signatures for callers that bind the library at run time.
using PFN_WEK_Imgio_PlugInit = int (*)(const char*);
using PFN_WEK_Imgio_PlugUnInit = int (*)();
using PFN_WEK_Imgio_CreateObject = CWEKImgio* (*)(int, char*, char*);
using PFN_WEK_Imgio_DeleteObject = int (*)(CWEKImgio*);
using PFN_WEK_Imgio_PlugIsInit = int (*)(int*);
