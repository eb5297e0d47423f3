// The configurable log writer linked into the interface drivers and the recorder.
//
// One text log per module ("<common app data>/wek/<module>.log"), written only when the user
// has created that file. A 32-bit level mask (`log_bits`, key LOGGING) selects which messages
// pass and which prefixes a line carries. Every process that loads the same module shares one
// parameter block in named shared memory ("<module>_logmem"), so they append to one file and
// rotate it together; an optional writer thread per process flushes and rotates the file.
//
// This is a static library: every shared library that links it gets its own copy of the state
// below (the symbols are hidden), one set per loaded module.
//
// Calling order: set_log_version, get_logparam, init_logging at load; init_logthread /
// exit_logthread_t around each camera or recorder; exit_logging at unload. log_printf may be
// called from any thread between init_logging and exit_logging (before init_logging it writes
// nothing to a file).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "wek/platform/shared_memory.h"
#include "wek/platform/types.h"

// Message flags (first argument of log_printf) and bits of log_bits the library interprets.
inline constexpr std::uint32_t LOG_FLAG_ERROR = 0x1;            // "ERROR: " on the line
inline constexpr std::uint32_t LOG_FLAG_INFO = 0x2;
inline constexpr std::uint32_t LOG_PREFIX_HANDLE = 0x800;       // "0x%04x "
inline constexpr std::uint32_t LOG_PREFIX_TIME = 0x1000;        // "%02d:%02d:%02d.%03d "
inline constexpr std::uint32_t LOG_PREFIX_INTERVAL = 0x2000;    // "%6d.%03dms "
inline constexpr std::uint32_t LOG_PREFIX_THREAD = 0x4000;      // "0x%04x "
inline constexpr std::uint32_t LOG_PREFIX_PROCESSOR = 0x8000;   // "%02d "
inline constexpr std::uint32_t LOG_FLAG_TRACE = 0x100000;       // the library's own trace lines
inline constexpr std::uint32_t LOG_PREFIX_PRIORITY = 0x200000;  // "0x%04x+%02d "
inline constexpr std::uint32_t LOG_FLAG_ECHO = 0x1000000;       // also print to standard output

// get_logparam's result when the file cannot be opened or read whole.
inline constexpr std::uint32_t LOG_PARAM_READ_FAILED = 0xA0000004u;

inline constexpr std::size_t LOG_MAX_PATH = 260;
inline constexpr std::size_t LOG_LINE_SIZE = 1000;

// The parameter block shared by every process of one module. Its layout is fixed: processes
// built at different times meet in it.
#pragma pack(push, 4)
struct LogGlobalPar {
  std::uint32_t Log_Opened;         // init_logging calls not yet matched by exit_logging
  std::uint32_t lines;              // lines written since the last flush signal
  std::uint32_t copylen;            // bytes written since the file was last rotated
  std::uint32_t reserved0;
  std::int64_t previous_line;       // counter value of the last line with the interval prefix
  char log_path[LOG_MAX_PATH];      // folder, "/", module, ".log"
  char base_folder[LOG_MAX_PATH];   // common app data folder + "/wek"
  char module[LOG_MAX_PATH];
  std::uint8_t reserved[24];        // never written
};
#pragma pack(pop)

static_assert(sizeof(LogGlobalPar) == 828);
static_assert(offsetof(LogGlobalPar, Log_Opened) == 0);
static_assert(offsetof(LogGlobalPar, lines) == 4);
static_assert(offsetof(LogGlobalPar, copylen) == 8);
static_assert(offsetof(LogGlobalPar, reserved0) == 12);
static_assert(offsetof(LogGlobalPar, previous_line) == 16);
static_assert(offsetof(LogGlobalPar, log_path) == 24);
static_assert(offsetof(LogGlobalPar, base_folder) == 284);
static_assert(offsetof(LogGlobalPar, module) == 544);
static_assert(offsetof(LogGlobalPar, reserved) == 804);
// The creator zeroes everything before the trailing reserved bytes.
inline constexpr std::size_t LOG_GLOBAL_PAR_CLEARED = offsetof(LogGlobalPar, reserved);

// Process-wide state of this module's copy of the library.
extern std::atomic<std::uint32_t> log_bits;   // key LOGGING, default 1
extern std::uint32_t log_flushlines;          // key FLUSHLINES, default 2000
extern std::uint32_t log_filelen;             // key LOGFILELEN, default 0x400000
extern std::uint32_t log_thread_enable;       // key LOGTHREAD, default 1
extern char log_folder_override[LOG_MAX_PATH];  // key LOGFILEPATH, empty = base folder
extern char log_version_line[LOG_MAX_PATH];     // from set_log_version
extern char log_description_line[LOG_MAX_PATH];
extern wek::platform::SharedMemory* hlogMem;   // the mapping of "<module>_logmem"
extern void* lplogAddrMem;                    // its view
extern LogGlobalPar* gl_LogGlobalPar;         // the same view, typed
extern std::mutex log_crisec;                 // serialises this process's writes to the file
extern HANDLE copy_event;
extern HANDLE flush_event;
extern HANDLE end_event;
extern int init_count;                        // users of the writer thread in this process

// Remembers the header texts "<module> Version: <version> created <date>" and
// "Description: <description>".
void set_log_version(const char* module, const char* version, const char* description,
                     const char* build_date);
// Reads LOGGING, LOGTHREAD, FLUSHLINES, LOGFILELEN and LOGFILEPATH from a text file.
// Returns 0, or LOG_PARAM_READ_FAILED.
std::uint32_t get_logparam(const char* path);
// Joins or creates the shared block and opens the log file when it exists.
void init_logging(const char* module);
void set_log_bits(std::uint32_t mask);
// Counts a user of the writer thread; the first creates the events and starts the thread.
void init_logthread(int number);
// Writes one line (at most 1000 bytes with CR LF) when the flags pass log_bits.
void log_printf(std::uint32_t flags, std::uint32_t handle, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Releases one user of the writer thread; the last stops it, waiting about `milliseconds`.
void exit_logthread_t(int milliseconds);
// Leaves the shared block; the last holder over all processes writes the end line.
void exit_logging();
// Appends the header lines (library version, remembered version and description lines).
void write_log_header();
// Formats into a 260-byte destination. Returns the length, or -1 when formatting fails or
// the text does not fit (the destination then holds the cut text).
int format_max_path(char* destination, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
