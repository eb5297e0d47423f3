// The log writer: shared block, log file, line building and the writer thread.

#include "wek/logging/logging.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "log_file.h"
#include "log_internal.h"
#include "wek/platform/clock.h"
#include "wek/platform/event.h"
#include "wek/platform/paths.h"

// ---- Process-wide state (one set per module that links the library) -------------------

std::atomic<std::uint32_t> log_bits{1};
std::uint32_t log_flushlines = 2000;
std::uint32_t log_filelen = 0x400000;
std::uint32_t log_thread_enable = 1;
char log_folder_override[LOG_MAX_PATH] = {};
char log_version_line[LOG_MAX_PATH] = {};
char log_description_line[LOG_MAX_PATH] = {};
// The mapping object exists from init_logging to exit_logging only. A plain pointer needs no
// construction or destruction of its own, so a component's load and unload code may call in
// before or after this file's static objects are set up or torn down.
wek::platform::SharedMemory* hlogMem = nullptr;
void* lplogAddrMem = nullptr;
LogGlobalPar* gl_LogGlobalPar = nullptr;
constinit std::mutex log_crisec;
HANDLE copy_event = nullptr;
HANDLE flush_event = nullptr;
HANDLE end_event = nullptr;
int init_count = 0;

namespace {

// Components open and close cameras on threads of their own: the writer thread's user count,
// its start and its stop are one step each.
constinit std::mutex writer_control;

constexpr char kLibraryVersion[] = "1,1,0,20";
// What the event traces report for a named event that already existed in the process.
constexpr int kErrorAlreadyExists = 183;
constexpr std::uint32_t kWriterWaitMs = 30000;

using wek_logging_detail::append_whole;
using wek_logging_detail::SharedFileLock;

// Read by lines of any thread while init_logging sets them.
std::atomic<std::int64_t> performance_frequency{wek::platform::kPerformanceFrequency};
std::atomic<int (*)()> processor_number{nullptr};
// The process's own handle to the log file; -1 = logging to a file is off. It is published
// only once the file is set up (start block and header written), so a line of another
// thread never comes before them.
std::atomic<int> log_file{-1};
// Previous-line value used for the interval prefix before a block is mapped.
std::atomic<std::int64_t> local_previous_line{0};

static_assert(std::atomic_ref<std::int64_t>::required_alignment <= 8);
static_assert(offsetof(LogGlobalPar, previous_line) % 8 == 0);

// The block's counters are shared by every process of the module: all updates are atomic.
std::atomic_ref<std::uint32_t> shared(std::uint32_t& field) {
  return std::atomic_ref<std::uint32_t>(field);
}
std::atomic_ref<std::int64_t> shared_previous_line(LogGlobalPar* par) {
  // The block is packed to its fixed layout, so the field is reached through its offset; the
  // mapping is page-aligned and the offset a multiple of 8.
  auto* field = reinterpret_cast<std::int64_t*>(reinterpret_cast<char*>(par) +
                                                offsetof(LogGlobalPar, previous_line));
  return std::atomic_ref<std::int64_t>(*field);
}

// The block pointer is read by lines of any thread while init_logging and exit_logging set it.
LogGlobalPar* block() {
  return std::atomic_ref<LogGlobalPar*>(gl_LogGlobalPar).load(std::memory_order_acquire);
}
void publish_block(LogGlobalPar* par) {
  std::atomic_ref<LogGlobalPar*>(gl_LogGlobalPar).store(par, std::memory_order_release);
}

HANDLE load_event(HANDLE& event) { return std::atomic_ref<HANDLE>(event).load(); }
void store_event(HANDLE& event, HANDLE value) { std::atomic_ref<HANDLE>(event).store(value); }

unsigned handle_value(const void* handle) {
  return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(handle));
}

// 64-bit Linux processes have no 32-bit emulation layer of that kind.
bool running_on_wow64() { return false; }

void add_copylen(std::size_t length) {
  if (LogGlobalPar* par = block())
    shared(par->copylen).fetch_add(static_cast<std::uint32_t>(length), std::memory_order_relaxed);
}

// Appends a text whole or not at all and counts what was written; the caller holds
// log_crisec and the shared file lock.
void append_counted(int fd, const char* text, std::size_t length) {
  add_copylen(append_whole(fd, text, length));
}

// Priority prefix "0x%04x+%02d": the Windows priority class of the process and the
// priority of the thread relative to it, derived from the scheduling policy and nice values.
// Real-time policies (FIFO, round robin) count as the real-time class (0x100) with a
// time-critical thread (15); the idle policy as the idle class (0x40) and an idle thread
// (-15). Otherwise the class follows the nice value of the process (its main thread):
// 15 and above idle (0x40), 5 and above below normal (0x4000), above -5 normal (0x20),
// above -15 above normal (0x8000), else high (0x80); the thread's priority is how much lower
// its own nice value is than the process's, limited to -2..2 (lowest .. highest).
void priority_prefix(std::uint32_t& priority_class, int& thread_priority) {
  const int process_policy = sched_getscheduler(getpid());
  const int thread_policy = sched_getscheduler(0);
  errno = 0;
  const int process_nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  const int thread_nice =
      getpriority(PRIO_PROCESS, static_cast<id_t>(wek::platform::current_thread_id()));
  if (process_policy == SCHED_FIFO || process_policy == SCHED_RR)
    priority_class = 0x100;
  else if (process_policy == SCHED_IDLE || process_nice >= 15)
    priority_class = 0x40;
  else if (process_nice >= 5)
    priority_class = 0x4000;
  else if (process_nice > -5)
    priority_class = 0x20;
  else if (process_nice > -15)
    priority_class = 0x8000;
  else
    priority_class = 0x80;
  if (thread_policy == SCHED_FIFO || thread_policy == SCHED_RR)
    thread_priority = 15;
  else if (thread_policy == SCHED_IDLE)
    thread_priority = -15;
  else
    thread_priority = std::clamp(process_nice - thread_nice, -2, 2);
}

// Appends the header lines; the caller holds log_crisec and the shared file lock.
void write_log_header_locked(int fd) {
  if (fd < 0) return;
  std::string header;
  char line[128];
  std::snprintf(line, sizeof line, "Log library Version: %s created %s\r\n", kLibraryVersion,
                __DATE__);
  header += line;
  if (log_version_line[0]) {
    header += log_version_line;
    header += "\r\n";
  }
  header += log_description_line;
  header += "\r\n\r\n";
  append_counted(fd, header.data(), header.size());
}

// ---- Writer thread ---------------------------------------------------------------------

// Rotation by the writer thread: copy the log away, start it anew with a continuation note
// and the header. The copy and the truncation happen under log_crisec and the lock every
// process sharing the log takes around its writes, so no line of any process falls between
// them; when the copy fails the log is kept as it is.
void rotate_log(int own_file) {
  LOG_TRACE("logthread() copy file");
  LogGlobalPar* par = block();
  if (!par) return;
  if (own_file >= 0) fdatasync(own_file);
  std::lock_guard lock(log_crisec);
  SharedFileLock file_lock(own_file >= 0 ? own_file : log_file.load(std::memory_order_acquire));
  const bool copied = wek_logging_detail::copy_to_rotation_name(par->log_path);
  if (own_file < 0 || !copied) return;
  const auto t = wek::platform::local_time_now();
  char text[LOG_MAX_PATH + 80];
  const int n = std::snprintf(
      text, sizeof text, "%s\r\nlogfile continued at %04d-%02d-%02d %02d:%02d:%02d.%03d\r\n\r\n",
      par->log_path, t.year, t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
  if (ftruncate(own_file, 0) != 0) return;
  if (n > 0) append_counted(own_file, text, static_cast<std::size_t>(n));
  write_log_header_locked(own_file);
  fdatasync(own_file);
}

void logthread() {
  LOG_TRACE("logthread() started id 0x%x", wek::platform::current_thread_id());
  int own_file = -1;
  if (LogGlobalPar* par = block(); par && par->log_path[0])
    own_file = ::open(par->log_path, O_RDWR | O_APPEND | O_CLOEXEC);
  const HANDLE events[3] = {load_event(copy_event), load_event(flush_event),
                            load_event(end_event)};
  for (;;) {
    const auto r = wek::platform::wait_for_any(events, kWriterWaitMs);
    if (r.result == wek::platform::WaitResult::timeout) continue;
    if (r.result != wek::platform::WaitResult::signaled) break;  // events gone
    if (r.index == 0) {
      rotate_log(own_file);
    } else if (r.index == 1) {
      if (own_file >= 0) fdatasync(own_file);
      LOG_TRACE("logthread() flush buffers done");
    } else {
      LOG_TRACE("logthread() end Event");
      break;
    }
  }
  if (own_file >= 0) ::close(own_file);
  LOG_TRACE("logthread() before return");
}

// Owns the writer thread. A thread still running when the module is unloaded without
// exit_logging is stopped and joined here.
struct WriterThread {
  std::thread thread;
  ~WriterThread() {
    if (thread.joinable()) {
      wek::platform::set_event(load_event(end_event));
      thread.join();
    }
  }
};
WriterThread log_thread;

// Stops the writer thread and closes its events. The thread is always joined rather than
// left running after `milliseconds`: it uses the events, the block and log_crisec that the
// callers release next. It only ever waits on its events or copies one bounded file, so the
// join ends promptly once the end event is set.
void stop_writer_thread(int milliseconds) {
  (void)milliseconds;
  if (log_thread.thread.joinable()) {
    wek::platform::set_event(load_event(end_event));
    log_thread.thread.join();
  }
  struct Named {
    const char* name;
    HANDLE* event;
  };
  for (const Named& e : {Named{"copy_event", &copy_event}, Named{"flush_event", &flush_event},
                         Named{"end_event", &end_event}}) {
    HANDLE h = load_event(*e.event);
    if (!h) continue;
    LOG_TRACE("exit_logthread_t() close %s 0x%x", e.name, handle_value(h));
    store_event(*e.event, nullptr);
    wek::platform::close_event(h);
  }
}

// ---- Line building -----------------------------------------------------------------------

// Appends with snprintf semantics, never past the end of the line buffer.
void append(char* line, std::size_t& pos, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
void append(char* line, std::size_t& pos, const char* format, ...) {
  if (pos >= LOG_LINE_SIZE - 1) return;
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(line + pos, LOG_LINE_SIZE - pos, format, ap);
  va_end(ap);
  if (n > 0) pos = std::min(pos + static_cast<std::size_t>(n), LOG_LINE_SIZE - 1);
}

void write_line(std::int64_t now, std::uint32_t f, std::uint32_t bits, std::uint32_t handle,
                int fd, bool check_thresholds, const char* format, va_list ap);

// Writes a line when the flags pass log_bits and there is somewhere to write it.
// `check_thresholds` is false for the lines that report a threshold: they count like any
// line but do not report again (with FLUSHLINES or LOGFILELEN of 0 or 1 they would
// otherwise report themselves without end).
void log_line(std::int64_t now, std::uint32_t flags, std::uint32_t handle, bool check_thresholds,
              const char* format, va_list ap) {
  const std::uint32_t f = flags ? flags : LOG_FLAG_ERROR;
  const std::uint32_t bits = log_bits.load(std::memory_order_relaxed);
  if ((f & bits) == 0) return;
  const int fd = log_file.load(std::memory_order_acquire);
  if (fd < 0 && !(f & LOG_FLAG_ECHO)) return;
  if (!format) return;
  write_line(now, f, bits, handle, fd, check_thresholds, format, ap);
}

void trace_threshold(const char* format, ...) __attribute__((format(printf, 1, 2)));
void trace_threshold(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  log_line(wek::platform::performance_counter(), LOG_FLAG_TRACE, 0, false, format, ap);
  va_end(ap);
}

// The interval prefix's value in thousandths of a millisecond. Whole seconds and the rest
// are scaled apart, so that no idle gap, however long, overflows the product.
std::int64_t interval_micro(std::int64_t ticks, std::int64_t frequency) {
  return ticks / frequency * 1'000'000 + ticks % frequency * 1'000'000 / frequency;
}

__attribute__((noinline)) void write_line(std::int64_t now, std::uint32_t f, std::uint32_t bits,
                                          std::uint32_t handle, int fd, bool check_thresholds,
                                          const char* format, va_list ap) {
  char line[LOG_LINE_SIZE];
  std::size_t pos = 0;
  if (bits & LOG_PREFIX_TIME) {
    const auto t = wek::platform::local_time_now();
    append(line, pos, "%02d:%02d:%02d.%03d ", t.hour, t.minute, t.second, t.millisecond);
  }
  if (bits & LOG_PREFIX_INTERVAL) {
    LogGlobalPar* par = block();
    const std::int64_t previous = par ? shared_previous_line(par).exchange(now)
                                      : local_previous_line.exchange(now);
    const std::int64_t ticks = std::max<std::int64_t>(now - previous, 0);
    const std::int64_t micro =
        interval_micro(ticks, performance_frequency.load(std::memory_order_relaxed));
    append(line, pos, "%6d.%03dms ", static_cast<int>((micro / 1000) % 1000000),
           static_cast<int>(micro % 1000));
  }
  if (bits & LOG_PREFIX_HANDLE) append(line, pos, "0x%04x ", handle & 0xFFFFu);
  if (bits & LOG_PREFIX_THREAD) append(line, pos, "0x%04x ", wek::platform::current_thread_id());
  if (bits & LOG_PREFIX_PROCESSOR) {
    if (auto* number = processor_number.load(std::memory_order_acquire))
      append(line, pos, "%02d ", number());
  }
  if (bits & LOG_PREFIX_PRIORITY) {
    std::uint32_t priority_class = 0;
    int thread_priority = 0;
    priority_prefix(priority_class, thread_priority);
    append(line, pos, "0x%04x+%02d ", priority_class, thread_priority);
  }
  if (f & LOG_FLAG_ERROR) append(line, pos, "ERROR: ");

  // The message fills what is left of the 1000 characters.
  if (pos < LOG_LINE_SIZE - 1) {
    const int n = std::vsnprintf(line + pos, LOG_LINE_SIZE - pos, format, ap);
    if (n > 0) pos = std::min(pos + static_cast<std::size_t>(n), LOG_LINE_SIZE - 1);
  }
  // Room for CR LF and the terminator.
  if (pos >= LOG_LINE_SIZE - 3) pos -= 3;

  if (f & LOG_FLAG_ECHO) {
    line[pos] = '\n';
    std::fwrite(line, 1, pos + 1, stdout);
  }
  if (fd < 0) return;

  line[pos++] = '\r';
  line[pos++] = '\n';
  std::size_t written = 0;
  {
    // O_APPEND: every write lands at the current end; with the shared file lock, lines of
    // several processes interleave whole and never fall between a rotation's copy and its
    // truncation.
    std::lock_guard lock(log_crisec);
    SharedFileLock file_lock(fd);
    written = append_whole(fd, line, pos);
  }
  // A line that could not be written counts for nothing.
  LogGlobalPar* par = block();
  if (written == 0 || !par) return;
  shared(par->copylen).fetch_add(static_cast<std::uint32_t>(written), std::memory_order_relaxed);
  std::uint32_t lines = shared(par->lines).fetch_add(1, std::memory_order_relaxed) + 1;
  if (!check_thresholds) return;

  if (lines >= log_flushlines) {
    if (shared(par->lines).compare_exchange_strong(lines, 0)) {
      trace_threshold("mc>log_flushlines %d", log_flushlines);
      if (HANDLE e = load_event(flush_event)) wek::platform::set_event(e);
    }
  } else {
    std::uint32_t copylen = shared(par->copylen).load(std::memory_order_relaxed);
    if (copylen > log_filelen && shared(par->copylen).compare_exchange_strong(copylen, 0)) {
      trace_threshold("gl_LogGlobalPar->copylen >log_filelen %d", log_filelen);
      if (HANDLE e = load_event(copy_event)) wek::platform::set_event(e);
    }
  }
}

// Opens the existing log, rotates an oversized one (creator only) and writes the start
// block and the header. Nothing of this process reaches the file before the start block:
// the handle is published for the other threads' lines only once both are written.
// False when there is no log file.
bool start_log_file(LogGlobalPar* par, bool creator) {
  // Only an existing file is opened: logging is off until the user creates the log.
  const int fd = ::open(par->log_path, O_RDWR | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  std::lock_guard lock(log_crisec);
  SharedFileLock file_lock(fd);
  if (creator) {
    struct stat st {};
    const std::uint64_t size = fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    shared(par->copylen).store(static_cast<std::uint32_t>(std::min<std::uint64_t>(size, UINT32_MAX)));
    // A log that could not be copied is kept rather than emptied.
    if (size > log_filelen && wek_logging_detail::copy_to_rotation_name(par->log_path) &&
        ftruncate(fd, 0) == 0)
      shared(par->copylen).store(0);
  }

  const auto t = wek::platform::local_time_now();
  char text[LOG_MAX_PATH + 128];
  const int n = std::snprintf(text, sizeof text,
                              "\r\nLogfile: %s\r\nLogging started at %04d-%02d-%02d "
                              "%02d:%02d:%02d.%03d  process_id 0x%0x\r\n\r\n",
                              par->log_path, t.year, t.month, t.day, t.hour, t.minute, t.second,
                              t.millisecond, static_cast<unsigned>(getpid()));
  if (n > 0) append_counted(fd, text, static_cast<std::size_t>(n));
  write_log_header_locked(fd);
  log_file.store(fd, std::memory_order_release);
  return true;
}

}  // namespace

// ---- Exported functions of the library --------------------------------------------------

bool wek_logging_detail::find_processor_number() {
  if (!processor_number.load()) processor_number.store(&sched_getcpu, std::memory_order_release);
  return processor_number.load() != nullptr;
}

int format_max_path(char* destination, const char* format, ...) {
  if (!destination || !format) return -1;
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(destination, LOG_MAX_PATH, format, ap);
  va_end(ap);
  if (n < 0) {
    destination[0] = '\0';
    return -1;
  }
  return n < static_cast<int>(LOG_MAX_PATH) ? n : -1;
}

void set_log_version(const char* module, const char* version, const char* description,
                     const char* build_date) {
  auto filled = [](const char* s) { return s && *s; };
  if (filled(module) && filled(version) && filled(build_date))
    format_max_path(log_version_line, "%s Version: %s created %s", module, version, build_date);
  if (filled(description))
    format_max_path(log_description_line, "Description: %s%s", description,
                    running_on_wow64() ? " running on WoW64" : "");
}

void set_log_bits(std::uint32_t mask) { log_bits.store(mask, std::memory_order_relaxed); }

void write_log_header() {
  const int fd = log_file.load(std::memory_order_acquire);
  std::lock_guard lock(log_crisec);
  SharedFileLock file_lock(fd);
  write_log_header_locked(fd);
}

void log_printf(std::uint32_t flags, std::uint32_t handle, const char* format, ...) {
  const std::int64_t now = wek::platform::performance_counter();
  if (flags == LOG_FLAG_ECHO) {
    std::fputc('\n', stdout);
    return;
  }
  va_list ap;
  va_start(ap, format);
  log_line(now, flags, handle, true, format, ap);
  va_end(ap);
}

void init_logging(const char* module) {
  performance_frequency.store(wek::platform::kPerformanceFrequency, std::memory_order_relaxed);
  if (!module || !*module) return;

  if (lplogAddrMem) LOG_TRACE("init_logging() unmap lplogAddrMem %p", lplogAddrMem);
  if (hlogMem != nullptr && hlogMem->is_open()) {
    LOG_TRACE("init_logging() close hdlMem 0x%x", handle_value(lplogAddrMem));
    publish_block(nullptr);
    lplogAddrMem = nullptr;
    delete std::exchange(hlogMem, nullptr);
  }
  if (!wek_logging_detail::find_processor_number())
    log_bits.fetch_and(~LOG_PREFIX_PROCESSOR, std::memory_order_relaxed);

  if (hlogMem == nullptr) hlogMem = new wek::platform::SharedMemory;
  if (!hlogMem->open(std::string(module) + "_logmem", sizeof(LogGlobalPar))) {
    delete std::exchange(hlogMem, nullptr);
    return;
  }
  const bool creator = hlogMem->created();
  auto* par = static_cast<LogGlobalPar*>(hlogMem->data());
  if (reinterpret_cast<std::uintptr_t>(par) % 8 != 0) {  // never with a page-aligned mapping
    delete std::exchange(hlogMem, nullptr);
    return;
  }
  if (creator) {
    LOG_TRACE("init_logging() hlogMem is 0x%x", handle_value(par));
    std::memset(par, 0, LOG_GLOBAL_PAR_CLEARED);
    const auto base = wek::platform::wek_folder();
    if (format_max_path(par->base_folder, "%s", base.c_str()) < 0) par->base_folder[0] = '\0';
    wek::platform::ensure_folder(base);
    const char* folder = log_folder_override[0] ? log_folder_override : par->base_folder;
    // A path that does not fit stays empty (no log file) rather than naming another file.
    if (!folder[0] || format_max_path(par->log_path, "%s/%s.log", folder, module) < 0)
      par->log_path[0] = '\0';
    shared_previous_line(par).store(wek::platform::performance_counter());
    std::strncpy(par->module + 1, module + 1, LOG_MAX_PATH - 2);
    // The first character last: a process that joins meanwhile waits for it (below).
    std::atomic_ref<char>(par->module[0]).store(module[0], std::memory_order_release);
  } else {
    // A process that joins while the creator is still filling the block waits briefly
    // for the texts.
    for (int i = 0; i < 2000 && std::atomic_ref<char>(par->module[0]).load(
                                    std::memory_order_acquire) == '\0';
         ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  lplogAddrMem = par;
  publish_block(par);

  const std::uint32_t opened = shared(par->Log_Opened).fetch_add(1) + 1;
  LOG_TRACE("init_logging() Log_Opened %d log_crisec 0x%x", opened, handle_value(&log_crisec));

  if (log_file.load() >= 0) return;
  if (!par->log_path[0]) return;
  if (!start_log_file(par, creator)) return;

  log_printf(LOG_FLAG_TRACE | LOG_FLAG_INFO, 0, "log_bits set to 0x%x", log_bits.load());
  log_printf(LOG_FLAG_TRACE | LOG_FLAG_INFO, 0, "log_flushlines set to %d", log_flushlines);
  log_printf(LOG_FLAG_TRACE | LOG_FLAG_INFO, 0, "log_filelen set to %d", log_filelen);
  log_printf(LOG_FLAG_TRACE | LOG_FLAG_INFO, 0, "log_thread_enable set to %d\r\n",
             log_thread_enable);
}

void init_logthread(int number) {
  LogGlobalPar* par = gl_LogGlobalPar;
  if (!log_thread_enable || !par) return;
  std::lock_guard<std::mutex> control(writer_control);
  ++init_count;
  LOG_TRACE("init_logthread() init_count %d copy_event 0x%x", init_count,
            handle_value(load_event(copy_event)));
  if (load_event(copy_event)) return;

  // Processes of one module that pass the same number share the two named events.
  auto create = [&](HANDLE& event, const char* format) {
    char name[LOG_MAX_PATH + 64];
    std::snprintf(name, sizeof name, format, par->module, number);
    bool existed = false;
    HANDLE h = wek::platform::create_event(false, false, name, &existed);
    store_event(event, h);
    LOG_TRACE("init_logthread() Event %s created 0x%x", name, handle_value(h));
    LOG_TRACE("init_logthread() GetLastError returned %d", existed ? kErrorAlreadyExists : 0);
  };
  create(copy_event, "LOG_%s_COPY_EV_%d");
  create(flush_event, "LOG_%s_FLUSH_EV_%d");
  HANDLE end = wek::platform::create_event(false, false);
  store_event(end_event, end);
  LOG_TRACE("init_logthread() Event %s created 0x%x", "end_event", handle_value(end));

  bool started = false;
  if (load_event(copy_event) && load_event(flush_event) && end) {
    try {
      log_thread.thread = std::thread(logthread);
      started = true;
    } catch (const std::system_error&) {
    }
  }
  if (!started) stop_writer_thread(0);  // the writer thread stays off
}

void exit_logthread_t(int milliseconds) {
  if (!gl_LogGlobalPar) return;
  std::lock_guard<std::mutex> control(writer_control);
  if (init_count > 0) --init_count;
  if (init_count > 0) {
    LOG_TRACE("exit_logthread_t() init_count %d return", init_count);
    return;
  }
  stop_writer_thread(milliseconds);
}

void exit_logging() {
  LogGlobalPar* par = gl_LogGlobalPar;
  if (!par) return;
  auto opened = shared(par->Log_Opened);
  std::uint32_t value = opened.load();
  while (value > 0 && !opened.compare_exchange_weak(value, value - 1)) {
  }
  const std::uint32_t remaining = value > 0 ? value - 1 : 0;
  LOG_TRACE("exit_logging() Log_Opened %d", remaining);

  std::unique_lock<std::mutex> control(writer_control);
  if (HANDLE h = load_event(copy_event)) {
    LOG_TRACE("exit_logging() found copy_event 0x%x init_count %d", handle_value(h), init_count);
    init_count = 0;
    stop_writer_thread(20);
  }
  control.unlock();

  // This process's handle is closed in any case; the end line is written by the holder that
  // brings the count to 0.
  const int fd = log_file.exchange(-1);
  if (fd >= 0) {
    if (remaining == 0) {
      const auto t = wek::platform::local_time_now();
      char text[160];
      int n = std::snprintf(text, sizeof text,
                            "\r\nLogging ended at %04d-%02d-%02d %02d:%02d:%02d.%03d\r\n", t.year,
                            t.month, t.day, t.hour, t.minute, t.second, t.millisecond);
      std::string end(text, static_cast<std::size_t>(std::max(n, 0)));
      end.append(72, '-');
      end += "\r\n\r\n";
      std::lock_guard lock(log_crisec);
      SharedFileLock file_lock(fd);
      append_whole(fd, end.data(), end.size());
    }
    ::close(fd);
  }
  publish_block(nullptr);
  lplogAddrMem = nullptr;
  delete std::exchange(hlogMem, nullptr);
}
