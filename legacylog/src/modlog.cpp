// The per-module log: process-wide state of one module, its log file and the optional
// writer thread that takes entries through the module's logging slot.
//
// Locking: one timed mutex serialises every entry and guards the file handle, the slot
// client and the writer object; open, close and the thread controls take it too. The writer
// thread never takes it: it owns the slot server and the block buffer while it runs and
// reports a failure only through the atomic "logging on" flag.

#include "wek/legacylog/modlog.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "logging_slot.h"
#include "modlog_detail.h"
#include "wek/platform/event.h"
#include "wek/platform/paths.h"

#ifndef WEK_LEGACYLOG_PRODUCT_VERSION
#define WEK_LEGACYLOG_PRODUCT_VERSION "0.0.0.0"
#endif

// Default product version; a library that links this module defines its own (see modlog.h).
extern "C" __attribute__((weak)) const char* wek_legacylog_product_version() {
  return WEK_LEGACYLOG_PRODUCT_VERSION;
}

namespace wek::legacylog {
namespace {

namespace fs = std::filesystem;
namespace pf = wek::platform;

constexpr std::uint32_t kNoTimeStamp = 0xFFFFFFFFu;
constexpr std::size_t kMaxText = 4096;    // longer texts are cut to kMaxText - 1 characters
constexpr std::size_t kBlockSize = 4096;  // the writer thread's block buffer
constexpr auto kMutexWait = std::chrono::milliseconds(2000);
constexpr std::uint32_t kReadyWaitMs = 20000;
constexpr std::uint32_t kStopWaitMs = 20000;
constexpr std::uint32_t kFailedClientStopWaitMs = 500;
constexpr std::uint32_t kCloseWaitMs = 500;

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(int fd, const std::string& text) { return write_all(fd, text.data(), text.size()); }

// Opens an existing file for appending; -1 when it is missing or cannot be opened.
int open_existing_for_append(const fs::path& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd >= 0) modlog_grant_everyone(path.c_str());
  return fd;
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool path_exists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

// Moves an old per-start log to its dated name, never over an existing file.
bool preserve_old_log(const fs::path& from, const fs::path& folder, std::string_view module,
                      const pf::LocalTime& now) {
  constexpr int kMaxAttempts = 10000;
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    fs::path to = folder / detail::preserved_name(module, now, attempt);
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
      return true;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // File system without no-replace renames: check, then rename.
    if (path_exists(to)) continue;
    return ::rename(from.c_str(), to.c_str()) == 0;
  }
  return false;
}

// The writer thread: takes the entries from the slot into its block buffer and appends the
// block to the log file when it is full, when a flush is asked for and when it stops.
class Writer {
 public:
  Writer(fs::path log_path, std::string slot_name, std::atomic<bool>& logging_on)
      : path_(std::move(log_path)), slot_name_(std::move(slot_name)), logging_on_(logging_on) {}

  ~Writer() {
    stop(false, 0);
    for (HANDLE h : {wake_, ready_, done_})
      if (h) pf::close_event(h);
  }

  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  bool start() {
    wake_ = pf::create_event(false, false);
    ready_ = pf::create_event(false, false);
    done_ = pf::create_event(true, false);
    if (!wake_ || !ready_ || !done_) return false;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      return false;
    }
    return true;
  }

  // Waits for the thread to report; true when it serves the slot.
  bool wait_ready(std::uint32_t timeout_ms) {
    return pf::wait_for(ready_, timeout_ms) == pf::WaitResult::signaled && ready_mark_.load();
  }

  void wake() { pf::set_event(wake_); }

  void request_flush() {
    flush_asked_.store(true);
    pf::set_event(wake_);
  }

  // Tells the thread to stop and joins it. With `wait` the result is that of waiting up to
  // `timeout_ms` for it to finish (0 or the time-out code); the thread is joined either way,
  // and it does not block once told to stop.
  std::uint32_t stop(bool wait, std::uint32_t timeout_ms) {
    if (!thread_.joinable()) return 0;
    run_.store(false);
    pf::set_event(wake_);
    std::uint32_t result = 0;
    if (wait) result = static_cast<std::uint32_t>(pf::wait_for(done_, timeout_ms));
    thread_.join();
    return result;
  }

 private:
  void run() {
    server_ = LoggingSlot::open_server(slot_name_, kBlockSize);
    if (!server_) {
      pf::set_event(ready_);  // wakes the waiting entry at once; the ready mark stays clear
      pf::set_event(done_);
      return;
    }
    ready_mark_.store(true);
    pf::set_event(ready_);
    for (;;) {
      pf::wait_for(wake_, pf::kInfinite);
      const bool stopping = !run_.load();
      bool ok = take_messages();
      if (ok && (flush_asked_.exchange(false) || stopping)) ok = append_block();
      if (!ok) {
        logging_on_.store(false);
        break;
      }
      if (stopping) break;
    }
    ready_mark_.store(false);
    server_.reset();
    pf::set_event(done_);
  }

  // Moves the waiting messages into the block, appending the block first whenever the next
  // message would overflow it, and again once it is full.
  bool take_messages() {
    for (const std::string& message : server_->read_all()) {
      if (fill_ + message.size() > kBlockSize - 1 && !append_block()) return false;
      std::memcpy(block_.data() + fill_, message.data(), message.size());
      fill_ += message.size();
      if (fill_ > kBlockSize - 1 && !append_block()) return false;
    }
    return true;
  }

  bool append_block() {
    if (fill_ == 0) return true;
    int fd = open_existing_for_append(path_);
    if (fd < 0) return false;
    bool ok = write_all(fd, block_.data(), fill_);
    ::close(fd);
    fill_ = 0;
    return ok;
  }

  const fs::path path_;
  const std::string slot_name_;
  std::atomic<bool>& logging_on_;
  HANDLE wake_ = nullptr;   // data or stop
  HANDLE ready_ = nullptr;  // the thread started (or failed to)
  HANDLE done_ = nullptr;   // the thread ended
  std::atomic<bool> run_{true};
  std::atomic<bool> ready_mark_{false};
  std::atomic<bool> flush_asked_{false};
  std::unique_ptr<LoggingSlot::Server> server_;
  std::array<char, kBlockSize> block_{};
  std::size_t fill_ = 0;
  std::thread thread_;
};

// A mutex whose timed wait is made of plain try_lock calls. std::timed_mutex waits in
// pthread_mutex_clocklock, which ThreadSanitizer cannot see, so every program under it that
// logs would report false races; the log is rarely contended, so polling costs nothing.
class PolledTimedMutex {
 public:
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }
  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    while (!mutex_.try_lock()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
  }

 private:
  std::mutex mutex_;
};

struct Module {
  PolledTimedMutex mutex;
  bool opened = false;
  std::atomic<bool> logging_on{false};
  std::atomic<std::uint32_t> mask{0};
  int flush = 0;             // kept across close and open
  int preserve = 0;          // kept across close and open
  bool thread_mode = false;  // once on, on for the process
  std::string module;
  std::string control_file;  // set by modlog_open_ini for the next open
  fs::path log_path;
  int fd = -1;
  std::unique_ptr<Writer> writer;
  std::unique_ptr<LoggingSlot::Client> client;
};

Module& state() {
  static Module* m = new Module;  // entries may come in during static teardown
  return *m;
}

void switch_off(Module& m) { m.logging_on.store(false); }

void end_writer(Module& m, std::uint32_t wait_ms) {
  if (m.writer) m.writer->stop(true, wait_ms);
  m.writer.reset();
  m.client.reset();
}

bool start_writer(Module& m) {
  auto writer = std::make_unique<Writer>(m.log_path, LoggingSlot::name_for(m.module), m.logging_on);
  if (!writer->start()) {
    writer.reset();
    switch_off(m);
    return false;
  }
  m.writer = std::move(writer);
  return true;
}

// Waits for the started writer thread, opens the slot as a client and gives up the
// direct file handle.
bool switch_to_slot(Module& m) {
  if (!m.writer->wait_ready(kReadyWaitMs)) {
    end_writer(m, kStopWaitMs);
    switch_off(m);
    return false;
  }
  m.client = LoggingSlot::open_client(LoggingSlot::name_for(m.module));
  if (!m.client) {
    end_writer(m, kFailedClientStopWaitMs);
    switch_off(m);
    return false;
  }
  close_fd(m.fd);
  return true;
}

// Writes one chunk of an entry to the current target (one slot message or a file write).
bool emit(Module& m, const std::string& chunk) {
  if (m.client) return m.client->write(chunk);
  return write_all(m.fd, chunk);
}

void close_target(Module& m) {
  if (m.client) {
    m.client.reset();
  } else {
    close_fd(m.fd);
  }
}

void write_entry(Module& m, std::uint32_t code, const char* text) {
  if (m.thread_mode && !m.client) {
    if (!m.writer) {
      if (!start_writer(m)) return;  // this entry still goes to the file
    } else if (!switch_to_slot(m)) {
      return;
    }
  }
  if (!m.client && m.fd < 0) {
    switch_off(m);
    return;
  }

  bool ok = true;
  if (code != kNoTimeStamp) {
    pf::LocalTime now = detail::now();
    ok = emit(m, detail::time_stamp_line(now));
    if (ok && code != 0) ok = emit(m, detail::error_line(code));
  }
  if (ok) {
    std::size_t length = text ? std::strlen(text) : 0;
    if (length > kMaxText) length = kMaxText - 1;
    ok = emit(m, std::string(text ? text : "", length));
    if (ok) ok = emit(m, "\r\n");
  }
  if (!ok) {
    close_target(m);
    switch_off(m);
    return;
  }

  if (m.client) {
    m.writer->wake();
  } else if (m.flush == 0) {
    close_fd(m.fd);
    m.fd = open_existing_for_append(m.log_path);
    if (m.fd < 0) switch_off(m);
  }
}

void read_control_file(Module& m, const fs::path& folder) {
  fs::path control = folder / (m.control_file.empty() ? m.module + ".ini" : m.control_file);
  if (!path_exists(control)) return;
  modlog_grant_everyone(control.c_str());
  auto text = pf::read_file(control);
  if (!text) return;
  detail::ControlSettings s = detail::parse_control_text(std::move(*text));
  if (s.logging) m.mask.store(*s.logging);
  if (s.flush) m.flush = *s.flush;
  if (s.preserve) m.preserve = *s.preserve;
  if (s.usethread && *s.usethread != 0) m.thread_mode = true;
}

// Writes the session start lines; a failed write leaves logging off.
void start_session(Module& m, const std::string& lines) {
  if (write_all(m.fd, lines)) {
    m.logging_on.store(true);
  } else {
    close_fd(m.fd);
  }
}

void open_module(Module& m, const char* module, const char* header, int write_hint) {
  m.opened = true;
  m.module = detail::to_lower(module);
  const auto version = detail::parse_version(wek_legacylog_product_version());
  const fs::path folder = pf::wek_folder(true);
  m.mask.store(0);
  read_control_file(m, folder);

  const fs::path append_log = folder / (m.module + "_a.log");
  const fs::path per_start_log = folder / (m.module + ".log");
  const pf::LocalTime now = detail::now();

  if (path_exists(append_log)) {
    m.log_path = append_log;
    m.fd = open_existing_for_append(append_log);
    if (m.fd < 0) return;
    std::string lines = detail::append_banner(header);
    if (m.thread_mode) lines += detail::thread_line();
    lines += detail::append_version_line(m.module, version, now);
    start_session(m, lines);
    return;
  }

  if (path_exists(per_start_log)) {
    m.log_path = per_start_log;
    if (m.preserve) {
      // An old log the user asked to keep is never overwritten: when it cannot be moved
      // away, logging stays off for this session.
      if (!preserve_old_log(per_start_log, folder, m.module, now)) return;
    } else {
      std::error_code ec;
      fs::remove(per_start_log, ec);
    }
    m.fd = ::open(per_start_log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (m.fd < 0) return;
    modlog_grant_everyone(per_start_log.c_str());
    std::string lines = detail::per_start_banner(header);
    if (m.thread_mode) lines += detail::thread_line();
    lines += detail::per_start_version_line(m.module, version, now);
    start_session(m, lines);
    return;
  }

  if (write_hint) {
    const fs::path hint = folder / (m.module + ".txt");
    int fd = ::open(hint.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      modlog_grant_everyone(hint.c_str());
      write_all(fd, detail::hint_text(m.module));
      ::close(fd);
    }
  }
}

}  // namespace

int modlog_open(const char* module, const char* header, int write_hint) {
  if (!module) return 0;
  try {
    Module& m = state();
    std::lock_guard lock(m.mutex);
    if (m.opened) return 0;
    open_module(m, module, header, write_hint);
  } catch (...) {
    // Logging is a side matter for the caller: a failure leaves it off.
  }
  return 0;
}

int modlog_open_ini(const char* module, const char* header, int write_hint,
                    const char* control_file) {
  try {
    Module& m = state();
    {
      std::lock_guard lock(m.mutex);
      if (!m.opened) m.control_file = control_file ? control_file : "";
    }
  } catch (...) {
  }
  return modlog_open(module, header, write_hint);
}

void modlog_write(std::uint32_t code, const char* text, std::uint32_t level) {
  try {
    Module& m = state();
    if (!m.logging_on.load() || !detail::level_passes(level, m.mask.load())) return;
    std::unique_lock lock(m.mutex, std::defer_lock);
    if (!lock.try_lock_for(kMutexWait)) return;  // the entry is dropped
    if (!m.logging_on.load()) return;
    write_entry(m, code, text);
  } catch (...) {
  }
}

void modlog_write_code(std::uint32_t code, const char* text) { modlog_write(code, text, 0); }

int modlog_close(int terminate) {
  std::uint32_t result = 0;
  try {
    Module& m = state();
    std::lock_guard lock(m.mutex);
    if (!m.opened) return 0;
    if (m.writer) result = m.writer->stop(terminate == 0, kCloseWaitMs);
    m.writer.reset();
    m.client.reset();
    close_fd(m.fd);
    m.opened = false;
    m.logging_on.store(false);
    m.control_file.clear();
  } catch (...) {
  }
  return static_cast<int>(result);
}

void modlog_start_thread() {
  try {
    Module& m = state();
    std::lock_guard lock(m.mutex);
    if (!m.thread_mode || !m.logging_on.load() || m.client) return;
    if (!m.writer && !start_writer(m)) return;
    switch_to_slot(m);
  } catch (...) {
  }
}

void modlog_stop_thread() {
  try {
    Module& m = state();
    std::lock_guard lock(m.mutex);
    if (!m.thread_mode || !m.writer) return;
    end_writer(m, kStopWaitMs);
    // Entries go to the file directly again until the next one starts a new thread.
    if (m.logging_on.load() && m.fd < 0) {
      m.fd = open_existing_for_append(m.log_path);
      if (m.fd < 0) switch_off(m);
    }
  } catch (...) {
  }
}

void modlog_flush() {
  try {
    Module& m = state();
    std::lock_guard lock(m.mutex);
    if (m.thread_mode && m.writer && m.client) m.writer->request_flush();
  } catch (...) {
  }
}

void modlog_grant_everyone(const char* /*path*/) {
  // Deliberately leaves the file as created: owner read and write, the rest as the umask
  // allows. A log or control file that every user may write would let any local user
  // forge or fill another user's log.
}

namespace detail {

void reset_module_for_testing() {
  modlog_close(1);
  Module& m = state();
  std::lock_guard lock(m.mutex);
  m.flush = 0;
  m.preserve = 0;
  m.thread_mode = false;
}

}  // namespace detail
}  // namespace wek::legacylog
