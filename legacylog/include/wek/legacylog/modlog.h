// The per-module log of the conversion and dialog libraries.
//
// Logging is off until the user creates "<module>_a.log" (appended across sessions) or
// "<module>.log" (recreated at every start) in the folder "wek" below the common
// application-data folder; "<module>.ini" there sets the level mask and the switches
// flush, preserve and usethread. A static library: every library that links it has its own
// state.
#pragma once

#include <cstdint>

// The product version the module reports in the log header ("a.b.c.d" or "a,b,c,d"; the
// first, second and fourth numbers are shown). This module's own definition is weak and gives
// the compile definition WEK_LEGACYLOG_PRODUCT_VERSION of this library ("0.0.0.0" unless set).
// A library that links the module reports its own version by defining the function, for
// example from a compile definition of its own:
//   extern "C" const char* wek_legacylog_product_version() { return WEK_DEVELOP_VERSION; }
extern "C" const char* wek_legacylog_product_version();

namespace wek::legacylog {

// Starts logging for the module (name lower-cased). `header` may be null. With
// `write_hint` set and no log file present, a hint file "<module>.txt" is written once.
int modlog_open(const char* module, const char* header, int write_hint);
// As modlog_open, with the control file named instead of "<module>.ini".
int modlog_open_ini(const char* module, const char* header, int write_hint,
                    const char* control_file);
// One entry: time-stamp line (unless code is 0xFFFFFFFF), "ERROR %0X:" line (when code is not
// 0), then the text. Written only when every bit of `level` is in the mask (level 0 always).
void modlog_write(std::uint32_t code, const char* text, std::uint32_t level);
void modlog_write_code(std::uint32_t code, const char* text);
// Ends logging; terminate 1 ends the writer thread at once, otherwise waits up to 500 ms for
// it and returns 0 or the time-out code (0x102) of that wait. Nothing logged is lost either way.
int modlog_close(int terminate);
// With usethread set: starts the writer thread and sends entries to it from now on.
void modlog_start_thread();
// With usethread set: stops the writer thread (its block is written); entries go to the file
// directly until the next one starts the thread again.
void modlog_stop_thread();
// With usethread set: asks the writer thread to write what it holds to the file now.
void modlog_flush();
// Kept for callers of the module's interface: the files keep the rights they were created with
// (owner read and write, the rest as the umask allows). A log or control file writable by
// every user would let any local user forge entries or switch logging on for others.
void modlog_grant_everyone(const char* path);

}  // namespace wek::legacylog
