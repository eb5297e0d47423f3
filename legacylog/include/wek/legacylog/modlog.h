// The per-module log of the conversion and dialog libraries.
//
// Logging is off until the user creates "<module>_a.log" (appended across sessions) or
// "<module>.log" (recreated at every start) in the folder "wek" below the common
// application-data folder; "<module>.ini" there sets the level mask and the switches
// flush, preserve and usethread. A static library: every library that links it has its own
// state.
#pragma once

#include <cstdint>

namespace wek::legacylog {

// Starts logging for the module (name lower-cased). `header` may be null. With
// `write_hint` set and no log file present, a hint file "<module>.txt" is written once.
int modlog_open(const char* module, const char* header, int write_hint);
// As modlog_open, with the control file named instead of "<module>.ini".
int modlog_open_ini(const char* module, const char* header, int write_hint, const char* control_file);
// One entry: time-stamp line (unless code is 0xFFFFFFFF), "ERROR %0X:" line (when code is not
// 0), then the text. Written only when every bit of `level` is in the mask (level 0 always).
void modlog_write(std::uint32_t code, const char* text, std::uint32_t level);
void modlog_write_code(std::uint32_t code, const char* text);
// Ends logging; terminate 1 ends the writer thread at once, otherwise waits up to 500 ms.
int modlog_close(int terminate);
void modlog_start_thread();
void modlog_stop_thread();
void modlog_flush();
// Makes the file readable and writable by every user (the Windows "Everyone" entry).
void modlog_grant_everyone(const char* path);

}  // namespace wek::legacylog
