// The contract between the image file library and its file format plug-ins.
//
// A plug-in is a shared library "wek_f<word>.so" in the image library's folder; the host binds
// its entry points by name. Everything that crosses the boundary is declared here with a fixed
// layout, since host and plug-ins are built apart from each other.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wek/imgio/bild.h"
#include "wek/plugin/clistch.h"

// A plug-in's persistent settings record, a static of the plug-in lent to the host. The host
// keeps its bytes in the registry store when `size` is above 4.
struct PLUGIN_SETTINGS {
  std::int32_t size;   // bytes of the record, 4 or 8, this field included
  std::int32_t value;  // present when size is 8
};
static_assert(sizeof(PLUGIN_SETTINGS) == 8);
static_assert(offsetof(PLUGIN_SETTINGS, size) == 0);
static_assert(offsetof(PLUGIN_SETTINGS, value) == 4);

// Value types of CAP_VALUE.
inline constexpr std::uint16_t kCapTypeInt32 = 3;     // intValue
inline constexpr std::uint16_t kCapTypeBool = 11;     // boolValue: -1 true, 0 false
inline constexpr std::uint16_t kCapTypeString = 30;   // string, owned, malloc'ed
inline constexpr std::uint16_t kCapTypeWString = 31;  // wideString (UTF-16), owned, malloc'ed

// The current value of an option: a 16-byte typed value laid out like a variant.
struct CAP_VALUE {
  std::uint16_t type;
  std::uint16_t reserved1;
  std::uint16_t reserved2;
  std::uint16_t reserved3;
  union {
    std::int32_t intValue;
    std::int16_t boolValue;
    char* string;
    char16_t* wideString;
    std::int64_t raw;
  };
};
static_assert(sizeof(CAP_VALUE) == 16);
static_assert(offsetof(CAP_VALUE, type) == 0);
static_assert(offsetof(CAP_VALUE, intValue) == 8);

inline constexpr std::size_t kCapNameSize = 100;
inline constexpr std::size_t kCapHelpSize = 100;
inline constexpr std::size_t kCapLabelCount = 100;
inline constexpr std::size_t kCapLabelSize = 50;

// One option of a plug-in.
struct PLUGIN_CAPS {
  char name[kCapNameSize];
  char help[kCapHelpSize];
  char labels[kCapLabelCount][kCapLabelSize];  // the labels of a choice, one per slot
  std::int32_t labelCount;
  CAP_VALUE* value;
  std::uint64_t reserved[2];  // always 0
};
static_assert(offsetof(PLUGIN_CAPS, help) == 100);
static_assert(offsetof(PLUGIN_CAPS, labels) == 200);
static_assert(offsetof(PLUGIN_CAPS, labelCount) == 5200);
static_assert(offsetof(PLUGIN_CAPS, value) == 5208);
static_assert(offsetof(PLUGIN_CAPS, reserved) == 5216);
static_assert(sizeof(PLUGIN_CAPS) == 5232);

// The option list a plug-in lends through WEK_Plug_GetCapList.
using CapList = CListCh<PLUGIN_CAPS*>;

namespace wek::plugin {

using wek::imgio::Bild;

// Result codes of the plug-ins.
inline constexpr std::uint32_t kOk = 0;
inline constexpr std::uint32_t kErrBadParameter = 0xA0120001;   // bad argument or format code
inline constexpr std::uint32_t kErrCannotCreate = 0xA0120004;   // file cannot be created / BMP write
inline constexpr std::uint32_t kErrWrite = 0xA0124004;          // writing the file failed
inline constexpr std::uint32_t kErrFitsWrite = 0xA0123004;      // FITS file cannot be written
inline constexpr std::uint32_t kErrNotSupported = 0x80123004;   // operation not in this plug-in
inline constexpr std::uint32_t kErrFormatText = 0xA0123006;     // option fragment formatting

// Image format codes (and mask bits) shared with the image library and the recorder.
inline constexpr std::int32_t kFormatGrey8 = 0x1;
inline constexpr std::int32_t kFormatGrey16 = 0x2;
inline constexpr std::int32_t kFormatColour24 = 0x100;
inline constexpr std::int32_t kFormatColour32 = 0x200;
inline constexpr std::int32_t kFormatColour48 = 0x400;
inline constexpr std::int32_t kMaskTypeListFilter = 0x10000;

// Save flags.
inline constexpr std::uint32_t kFlagNoRecord = 0x1000000;
// Rows are top-down, unpadded and red-green-blue instead of bottom-up, padded to 4 bytes and
// blue-green-red.
inline constexpr std::uint32_t kFlagTopDownRgb = 0x4000000;

}  // namespace wek::plugin

// Entry points of a plug-in, as the host binds them by name. Windows "unsigned long" is 32 bits.
using PFN_WEK_Plug_GetPlugInfo = std::uint32_t (*)(char* text, int text_size, int* save_mask,
                                                   int* load_mask, PLUGIN_SETTINGS** settings);
using PFN_WEK_Plug_GetFileInfo = std::uint32_t (*)(wek::imgio::Bild* record, const char* file,
                                                   void* reserved, int* reserved_out);
using PFN_WEK_Plug_SetFileDllInfo = std::uint32_t (*)(const char* host_name);
using PFN_WEK_Plug_SaveFile = std::uint32_t (*)(wek::imgio::Bild* record, int format,
                                                void* pixels, const char* file,
                                                std::uint32_t* flags, void* reserved,
                                                int reserved2);
using PFN_WEK_Plug_LoadFile = std::uint32_t (*)(wek::imgio::Bild* record, int format,
                                                void* pixels, const char* file, void* reserved,
                                                int* reserved_out);
using PFN_WEK_Plug_GetDialogData = std::uint32_t (*)(char** html, int* count);
using PFN_WEK_Plug_SetDialogData = std::uint32_t (*)(char* html, int length);
using PFN_WEK_Plug_GetCapList = std::uint32_t (*)(CapList** list);
using PFN_WEK_Plug_HandleCapList = std::uint32_t (*)(char create, char release);
using PFN_WEK_GetVersionInfo = std::uint32_t (*)(char* name, int name_size, char* folder,
                                                 int folder_size, int* major, int* minor,
                                                 int* build);

// Optional multi-image entry points; a plug-in offers all four or none.
using PFN_WEK_Plug_MultiOpen = std::uint32_t (*)(void** session, const char* file,
                                                 wek::imgio::Bild* record, int format,
                                                 char* type, std::uint32_t flags,
                                                 std::uint32_t* flags_out, int buffer_count,
                                                 int* image_count, void* reserved,
                                                 int* reserved_out);
using PFN_WEK_Plug_MultiRead = std::uint32_t (*)(void* session, wek::imgio::Bild* record,
                                                 std::uint16_t* buffer, std::uint32_t flags,
                                                 std::uint32_t* flags_out, int arg,
                                                 int* arg_out, void* reserved, int* reserved_out);
using PFN_WEK_Plug_MultiSave = std::uint32_t (*)(void* session, wek::imgio::Bild* record,
                                                 std::uint16_t* image, std::uint32_t flags,
                                                 std::uint32_t* flags_out, int arg,
                                                 std::uint16_t arg2, void* reserved,
                                                 int reserved2);
using PFN_WEK_Plug_MultiClose = std::uint32_t (*)(void* session);
