// A plug-in for the host's tests that lacks a required entry point (WEK_Plug_HandleCapList):
// the host must unload it and go on without it.
#include <cstdint>
#include <cstring>

#include "wek/plugin/contract.h"
#include "wek/platform/export.h"

namespace {
PLUGIN_SETTINGS settings{8, 0};
}

WEK_API std::uint32_t WEK_Plug_GetPlugInfo(char* text, int size, int* save, int* load,
                                           PLUGIN_SETTINGS** s) {
  // At most size - 1 bytes are copied, so the last byte of the caller's buffer is never written by
  // this call.
  if (text != nullptr && size > 0) std::strncpy(text, "BAD\tIncomplete Plug-in", static_cast<std::size_t>(size) - 1);
  if (save != nullptr) *save = 0x2;
  if (load != nullptr) *load = 0x2;
  // The settings live at file scope, so the pointer handed out stays valid after this call returns
  // and as long as the library stays loaded.
  if (s != nullptr) *s = &settings;
  return 0;
}
// Every file gets the same nonzero code, so this plug-in never describes any file.
WEK_API std::uint32_t WEK_Plug_GetFileInfo(wek::imgio::Bild*, const char*, void*, int*) { return 0x80123004u; }
WEK_API std::uint32_t WEK_Plug_SetFileDllInfo(const char*) { return 0; }
WEK_API std::uint32_t WEK_Plug_SaveFile(wek::imgio::Bild*, int, void*, const char*, std::uint32_t*, void*, int) { return 0; }
WEK_API std::uint32_t WEK_Plug_LoadFile(wek::imgio::Bild*, int, void*, const char*, void*, int*) { return 0; }
WEK_API std::uint32_t WEK_Plug_GetDialogData(char**, int*) { return 0; }
WEK_API std::uint32_t WEK_Plug_SetDialogData(char*, int) { return 0; }
// Each of these remaining entry points returns 0 and does nothing else.
WEK_API std::uint32_t WEK_Plug_GetCapList(CapList**) { return 0; }
