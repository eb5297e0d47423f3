// Those parts of the per-module log that are pure functions of their input: the control-file
// reader, the level rule, the version text and the fixed texts of the log and hint files.
// Kept apart so they can be checked on their own; the module state lives in modlog.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "wek/platform/clock.h"

namespace wek::legacylog::detail {

// What a control file sets; a key that is missing (or switched off by a ';' right before
// it) leaves the value as it was.
struct ControlSettings {
  std::optional<std::uint32_t> logging;
  std::optional<int> flush;
  std::optional<int> preserve;
  std::optional<int> usethread;
};

// Reads the keys from the control file text (lower-cased first). For each key the first of
// its spellings that occurs anywhere in the text decides, even when it is switched off.
ControlSettings parse_control_text(std::string text);

// An entry of `level` is written when all its bits are in `mask`; level 0 always is.
constexpr bool level_passes(std::uint32_t level, std::uint32_t mask) {
  return (level & mask) == level;
}

// The four numbers of a product version "a,b,c,d" or "a.b.c.d"; missing numbers are 0.
std::array<int, 4> parse_version(const char* text);

// Lower-cases ASCII letters.
std::string to_lower(std::string_view text);

// Lines written at the start of a session.
std::string append_banner(const char* header);     // header text, or the session banner
std::string per_start_banner(const char* header);  // header text, or two "~" lines
std::string thread_line();
std::string append_version_line(std::string_view module, const std::array<int, 4>& version,
                                const wek::platform::LocalTime& now);
std::string per_start_version_line(std::string_view module, const std::array<int, 4>& version,
                                   const wek::platform::LocalTime& now);

// Entry lines.
std::string time_stamp_line(const wek::platform::LocalTime& now);
std::string error_line(std::uint32_t code);

// The name an old per-start log is kept under: module, month, day, hour, minute and second
// without leading zeros ("m_1225_93015.log"); attempt n > 0 adds "_n" before ".log" so an
// older log of the same name is never overwritten.
std::string preserved_name(std::string_view module, const wek::platform::LocalTime& now,
                           int attempt = 0);

// Text of the "<module>.txt" file that tells the user how to switch logging on.
std::string hint_text(std::string_view module);

// Replaces the local-time source (nullptr restores the real clock); for tests.
using ClockFunction = wek::platform::LocalTime (*)();
void set_clock_for_testing(ClockFunction clock);
wek::platform::LocalTime now();

// Closes the module and clears the switches that otherwise live as long as the process
// (flush, preserve, thread mode); for tests.
void reset_module_for_testing();

}  // namespace wek::legacylog::detail
