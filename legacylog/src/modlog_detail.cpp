/*
 * Builds the fixed texts of the per-module log and reads its control file. Keys are found in
 * lower-cased text with find_key and read with sscanf, and each line is formatted by a
 * printf-style helper. Every function here is stateless except g_clock, an atomic function pointer
 * that now() reads on each call so tests can replace the time source.
 */
#include "modlog_detail.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace wek::legacylog::detail {
namespace {

// Measures the result with a first snprintf, then writes into a buffer one byte longer for the
// terminator and trims that byte; a format error or an empty result gives an empty string.
template <typename... Args>
std::string format(const char* fmt, Args... args) {
  int n = std::snprintf(nullptr, 0, fmt, args...);
  if (n <= 0) return {};
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt, args...);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// Position of `key` in the text when present and not switched off by a ';' right before
// it; nullopt when it is absent; npos when it is present but switched off.
std::optional<std::size_t> find_key(const std::string& text, const char* key) {
  std::size_t pos = text.find(key);
  if (pos == std::string::npos) return std::nullopt;
  // Only the first occurrence is checked, so "x;flush=1" is reported as present but switched off
  // even if a later uncommented copy follows.
  if (pos > 0 && text[pos - 1] == ';') return std::string::npos;
  return pos;
}

// Reads an int switch spelled "key=" or else "key = ".
std::optional<int> read_switch(const std::string& text, const char* tight, const char* spaced) {
  std::string fmt_tight = std::string(tight) + "%d";
  std::string fmt_spaced = std::string(spaced) + "%d";
  // The tight spelling wins whenever it occurs, even switched off: ";flush=1 flush = 0" gives
  // nullopt, not 0.
  auto pos = find_key(text, tight);
  const std::string* fmt = &fmt_tight;
  if (!pos) {
    pos = find_key(text, spaced);
    fmt = &fmt_spaced;
  }
  if (!pos || *pos == std::string::npos) return std::nullopt;
  int value = 0;
  // sscanf must match the key text again and then a number, so "flush=on" gives nullopt.
  if (std::sscanf(text.c_str() + *pos, fmt->c_str(), &value) != 1) return std::nullopt;
  return value;
}

// Both banners are built from this line of 96 tildes plus CRLF.
const std::string kTildeLine = std::string(96, '~') + "\r\n";

std::atomic<ClockFunction> g_clock{nullptr};

}  // namespace

std::string to_lower(std::string_view text) {
  std::string out(text);
  // The cast is needed because tolower is undefined for negative char values.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

ControlSettings parse_control_text(std::string text) {
  // Lower-casing first lets keys match in any case; hex digits still parse because %x accepts both
  // cases.
  text = to_lower(text);
  ControlSettings s;

  struct Form {
    const char* key;
    const char* format;
    bool hex;
  };
  // The hex forms come before their decimal forms because "logging=" also occurs inside
  // "logging=0x1f", which %ld would read as 0; in this order the first form matches and %x gives
  // 31.
  static constexpr Form kLoggingForms[] = {
      {"logging=0x", "logging=0x%x", true},
      {"logging=", "logging=%ld", false},
      {"logging = 0x", "logging = 0x%x", true},
      {"logging = ", "logging = %ld", false},
  };
  for (const Form& form : kLoggingForms) {
    auto pos = find_key(text, form.key);
    if (!pos) continue;
    if (*pos != std::string::npos) {
      const char* at = text.c_str() + *pos;
      if (form.hex) {
        unsigned int v = 0;
        if (std::sscanf(at, form.format, &v) == 1) s.logging = v;
      } else {
        long v = 0;
        // A negative value wraps on the cast, so "logging=-1" sets every mask bit.
        if (std::sscanf(at, form.format, &v) == 1) s.logging = static_cast<std::uint32_t>(v);
      }
    }
    // The loop stops at the first form present even when it is switched off or unreadable, so
    // later forms are never consulted.
    break;  // the first form found decides
  }

  s.flush = read_switch(text, "flush=", "flush = ");
  s.preserve = read_switch(text, "preserve=", "preserve = ");
  s.usethread = read_switch(text, "usethread=", "usethread = ");
  return s;
}

std::array<int, 4> parse_version(const char* text) {
  std::array<int, 4> v{0, 0, 0, 0};
  if (!text) return v;
  // A comma anywhere selects the comma form; "5.1" fills two fields and gives {5,1,0,0}, and text
  // with no leading number leaves all zeros.
  const char* fmt = std::strchr(text, ',') ? "%d,%d,%d,%d" : "%d.%d.%d.%d";
  int a = 0, b = 0, c = 0, d = 0;
  int n = std::sscanf(text, fmt, &a, &b, &c, &d);
  if (n >= 1) v[0] = a;
  if (n >= 2) v[1] = b;
  if (n >= 3) v[2] = c;
  if (n >= 4) v[3] = d;
  return v;
}

std::string append_banner(const char* header) {
  // A non-null header replaces the whole banner, not just its middle line.
  if (header) return std::string(header) + "\r\n";
  std::string out;
  for (int i = 0; i < 3; ++i) out += kTildeLine;
  out +=
      "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~ N e w  s e s s i o n ! "
      "~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\r\n";
  for (int i = 0; i < 3; ++i) out += kTildeLine;
  return out;
}

std::string per_start_banner(const char* header) {
  if (header) return std::string(header) + "\r\n";
  return kTildeLine + kTildeLine;
}

std::string thread_line() { return "Logging runs in a thread!\r\n"; }

std::string append_version_line(std::string_view module, const std::array<int, 4>& v,
                                const wek::platform::LocalTime& t) {
  std::string m(module);
  return format(
      "Dravenlok WEK GmbH | %s dll V%d.%d.0.%d (64bit) / %d.%d.%d / %02d:%02d:%02d\r\n\r\n",
      m.c_str(), v[0], v[1], v[3], t.day, t.month, t.year, t.hour, t.minute, t.second);
}

std::string per_start_version_line(std::string_view module, const std::array<int, 4>& v,
                                   const wek::platform::LocalTime& t) {
  std::string m(module);
  return format("Dravenlok WEK GmbH | %s dll V%d.%d.0.%d (64bit) / %d.%d.%d\r\n\r\n", m.c_str(),
                v[0], v[1], v[3], t.day, t.month, t.year);
}

std::string time_stamp_line(const wek::platform::LocalTime& t) {
  // Time comes first with three-digit milliseconds, so 9:05:03 and 7 ms reads "09:05:03.007".
  return format("%02d:%02d:%02d.%03d %02d.%02d.%4d\r\n", t.hour, t.minute, t.second, t.millisecond,
                t.day, t.month, t.year);
}

std::string error_line(std::uint32_t code) {
  // The 0 flag without a width adds no padding: code 0x1f prints as "ERROR 1F:".
  return format("ERROR %0X:\r\n", static_cast<unsigned int>(code));
}

std::string preserved_name(std::string_view module, const wek::platform::LocalTime& t,
                           int attempt) {
  std::string m(module);
  std::string base =
      format("%s_%d%d_%d%d%d", m.c_str(), t.month, t.day, t.hour, t.minute, t.second);
  // Attempt 0 adds nothing, and attempt 3 adds "_3", which is how preserve_old_log steps past
  // names already taken.
  if (attempt > 0) base += format("_%d", attempt);
  return base + ".log";
}

std::string hint_text(std::string_view module) {
  const std::string m(module);
  std::string out;
  out += "Logging info: Rename this file to " + m + ".log, in order to enable logging.\r\n";
  out += "              Logging consumes time and should not be enabled permanently.\r\n";
  out += "              " + m + ".log will be overwritten at startup of a session.\r\n";
  out += "              If you like to have more than one session logged, rename this file\r\n";
  out += "              to " + m + "_a.log. If both exist " + m + "_a.log will be used.\r\n";
  out += "              Create a file " + m + ".ini with the following parameters:\r\n";
  out +=
      "              flush=1     (default=0, avoids a logfile close/open during write "
      "operation\r\n";
  out +=
      "                          This will be faster than flush=0, but the most recent data is\r\n";
  out +=
      "                          still in the cache of the system and thus the file is not "
      "current.\r\n";
  out += "              usethread=1 (default=0, uses a thread to write the logging data\r\n";
  out +=
      "                          This avoids blocking of the thread calling the write "
      "operation.\r\n";
  out +=
      "                          This will be faster than usethread=0, but the most recent data "
      "is\r\n";
  out +=
      "                          still buffered in logging buffers and thus the file is not "
      "current.";
  // The last line has no CRLF, so the file ends without a line break.
  return out;
}

void set_clock_for_testing(ClockFunction clock) { g_clock.store(clock); }

wek::platform::LocalTime now() {
  ClockFunction clock = g_clock.load();
  // A null pointer means no test clock is installed, and the real local time is used.
  return clock ? clock() : wek::platform::local_time_now();
}

}  // namespace wek::legacylog::detail
