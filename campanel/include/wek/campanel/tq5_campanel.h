// The camera settings dialog library (tq5_campanel.so): a modeless settings dialog per camera
// handle of the camera library, opened, driven and closed through these six exports. The
// dialog tells the caller's window (a window sink, wek/platform/window_sink.h) what the user
// did with messages whose numbers the caller chooses at the open; every message is posted.
//
// A dialog handle stays valid until the dialog closes (by WEK_CloseDialogCam or by the user);
// after that every export refuses it. A handle is never given out twice.
#pragma once

#include <cstdint>

#include "wek/platform/export.h"
#include "wek/platform/types.h"

using DialogHandle = void*;

// Open flags.
inline constexpr std::uint32_t DLGFLAG_EDIT_RECORD_ONLY = 0x1;        // no setter calls
inline constexpr std::uint32_t DLGFLAG_KEEP_RAM_SEGMENTS = 0x2;
inline constexpr std::uint32_t DLGFLAG_RECORDER_MODE_WITHOUT_RAM = 0x4;
inline constexpr std::uint32_t DLGFLAG_NO_WAIT = 0x100;          // return once the window is asked for
inline constexpr std::uint32_t DLGFLAG_NO_MESSAGE_PUMP = 0x200;  // see WEK_OpenDialogCam
inline constexpr std::uint32_t DLGFLAG_NO_HEALTH_CHECK = 0x10000;

// Dialog status word.
inline constexpr std::uint32_t DLGSTATUS_OPEN = 0x1;
inline constexpr std::uint32_t DLGSTATUS_ENABLED = 0x2;
inline constexpr std::uint32_t DLGSTATUS_CHANGED = 0x4;        // the Accept button shows
inline constexpr std::uint32_t DLGSTATUS_RELOADING = 0x10000;  // pages refreshed after a set

// Result codes (0 = success).
inline constexpr std::uint32_t WEK_ERROR_DLG_INVALID_HANDLE = 0xA00A3002;
inline constexpr std::uint32_t WEK_ERROR_DLG_WRONG_RECORD = 0x800A3002;
inline constexpr std::uint32_t WEK_ERROR_DLG_ALREADY_OPEN = 0x800A3009;
inline constexpr std::uint32_t WEK_ERROR_DLG_TIMEOUT = 0xA00A3005;

// Messages posted to the caller's window:
//   accept message, wParam dialog handle, lParam 0: the user accepted pending changes;
//   change message, wParam dialog handle, lParam (category << 8) | item: a setting changed;
//   change message, lParam 0xFFFFFFFF: the dialog closed;
//   WM_KEYDOWN then WM_KEYUP (0x100, 0x101) with VK_ESCAPE (27) or VK_RETURN (13).

// Opens the dialog of `camera` and writes its handle to *dialog. `parent` is the caller's
// window sink or null. x and y place the dialog (negative: where it was last). `title` is
// UTF-8; null gives "Camera Control Dialog", "" keeps "Camera Control Center", and "UNI"
// followed, after its terminating zero, by a zero-terminated UTF-16 string gives that string.
// Unless DLGFLAG_NO_WAIT is given the call waits up to 2.5 s for the window; after that it
// returns WEK_ERROR_DLG_TIMEOUT with *dialog written: the window is still being built and the
// dialog stays open until it is closed (a program that opened it on its main thread and ends
// meanwhile has it built and closed first thing in its exit). Callers have no
// message queue to be pumped here, so DLGFLAG_NO_MESSAGE_PUMP changes nothing; an open called
// on the dialog library's GUI thread makes the window at once.
WEK_API std::uint32_t WEK_OpenDialogCam(DialogHandle* dialog, HANDLE camera, HANDLE parent,
                                        std::uint32_t flags, std::uint32_t accept_message,
                                        std::uint32_t change_message, std::int32_t x,
                                        std::int32_t y, const char* title);
// Closes the dialog and waits up to 5 s for it to be gone. Enable, set and status wait up to
// 2.5 s for the dialog's answer and return WEK_ERROR_DLG_TIMEOUT after that; the caller's
// memory is never written once its call has returned.
WEK_API std::uint32_t WEK_CloseDialogCam(DialogHandle dialog);
// Non-zero enables all pages, 0 disables them.
WEK_API std::uint32_t WEK_EnableDialogCam(DialogHandle dialog, std::uint8_t enable);
// Takes `record` (any of its three forms; null: the camera's current record) into the dialog.
WEK_API std::uint32_t WEK_SetDialogCam(DialogHandle dialog, const void* record);
// The status word; bits above 0xFFFF are reported once. A null `status` is allowed.
WEK_API std::uint32_t WEK_GetStatusDialogCam(DialogHandle dialog, std::uint32_t* status);
// Copies the dialog's record into `record` in the form its first 16-bit word names. The copy
// is taken on the dialog's GUI thread: WEK_ERROR_DLG_TIMEOUT when it does not answer in 2.5 s.
WEK_API std::uint32_t WEK_GetDialogCam(DialogHandle dialog, void* record);
