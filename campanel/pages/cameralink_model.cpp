/*
 * Works out which baud rates and transfer clocks a camera offers from its settings record, and
 * puts a transfer block that holds something else back onto the first offered value. The page
 * fills its lists from baud_rates and transfer_clocks and calls correct_transfer_block on each
 * refresh, so the lists and the corrected record hold the same numbers.
 */
#include "cameralink_model.h"

#include <algorithm>

#include "pages/description_fields.h"

namespace wek::campanel::pages {
namespace {

using tq5::rec_get;
using tq5::rec_set;

// Bits of the transmit field, each adding one rate to the 9600 that is always offered.
constexpr std::uint32_t kBaud19200 = 0x200, kBaud38400 = 0x400;

// Writes the first of `offered` when the field holds none of them; true when it did.
bool correct(tq5::CameraSettingsRecord& r, std::size_t offset, const std::vector<std::uint32_t>& offered) {
  // offered.front() needs a non-empty list; both callers here pass lists with at least one entry.
  if (std::find(offered.begin(), offered.end(), rec_get<std::uint32_t>(r, offset)) != offered.end()) return false;
  rec_set<std::uint32_t>(r, offset, offered.front());
  return true;
}

}  // namespace

std::vector<std::uint32_t> baud_rates(const tq5::CameraSettingsRecord& r) {
  const std::uint32_t flags = rec_get<std::uint32_t>(r, cl::transmit);
  std::vector<std::uint32_t> out{9600};
  // Example: transmit 0x600 gives {9600, 19200, 38400}, and 0x200 gives {9600, 19200}.
  if ((flags & kBaud19200) != 0) out.push_back(19200);
  if ((flags & kBaud38400) != 0) out.push_back(38400);
  return out;
}

std::vector<std::uint32_t> transfer_clocks(const tq5::CameraSettingsRecord& r) {
  // One camera type value selects its own three clocks; the first entry of either list is the
  // value a correction writes.
  if (rec_get<std::uint16_t>(r, tq5::rec::cameraType) == 0x260) return {32000000, 64000000, 80000000};
  return {40000000, 66666000, 80000000};
}

const char* baud_text(std::uint32_t baud) {
  switch (baud) {
    case 9600: return " 9600";
    case 19200: return "19200";
    case 38400: return "38400";
    // A rate outside the three gives an empty text.
    default: return "";
  }
}

bool correct_transfer_block(tq5::CameraSettingsRecord& r) {
  // Both corrections run before the results are combined, so the clock is corrected even when the
  // baud rate already was.
  const bool baud = correct(r, cl::baudRate, baud_rates(r));
  const bool clock = correct(r, cl::clockFrequency, transfer_clocks(r));
  return baud || clock || rec_get<std::uint32_t>(r, cl::dataFormat) == 0;
}

void set_flag(tq5::CameraSettingsRecord& r, std::size_t offset, std::uint32_t bit, bool on) {
  const std::uint32_t v = rec_get<std::uint32_t>(r, offset);
  rec_set<std::uint32_t>(r, offset, on ? (v | bit) : (v & ~bit));
}

}  // namespace wek::campanel::pages
