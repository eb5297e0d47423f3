/*
 * Reads what each connector offers from its description block in the record, and keeps its signal
 * block within that offer. connector_offer gathers the names up to the first empty one, the switch
 * and timing bits of the definition word, and the type, filter and polarity masks reduced to named
 * bits. The page reads the offer once and passes it back into the other functions. correct_signal
 * puts stored values back inside the offer, and the timing functions go through selected_name, so
 * a name index beyond the offer never addresses a timing field.
 */
#include "io_signals_model.h"

#include <algorithm>

#include "pages/record_capacity.h"

namespace wek::campanel::pages {
namespace {

namespace rec = tq5::rec;
using tq5::rec_get;
using tq5::rec_set;

// Offsets inside a connector's description block.
constexpr std::size_t kDefinition = 100, kTypes = 102, kPolarities = 104, kFilters = 106;
// Offsets inside a connector's signal block. Name n has a 32-bit timing at 16 + 4n and a function
// at 32 + 4n.
constexpr std::size_t kEnabled = 4, kSelectedName = 12, kTiming = 16, kFunction = 32;
// Indexed by the SignalColumn value, so the order follows the enum and not the offsets.
constexpr std::size_t kColumnOffsets[3] = {6, 10, 8};  // type, filter, polarity
constexpr std::uint32_t kSelectableTiming = 7;

// The description block of connector k lies hwioDescStride bytes after that of k - 1.
std::size_t description(int k) { return rec::signalNames + rec::hwioDescStride * static_cast<std::size_t>(k); }

}  // namespace

const std::vector<const char*>& column_names(SignalColumn column) {
  // Entry b names bit b. Null entries (type bits 4 to 6) are never offered. The lists are static,
  // so the returned references stay valid.
  static const std::vector<const char*> types{"TTL", "High Lev.", "CONTACT", "RS-485", nullptr, nullptr, nullptr, "TTL/GND"};
  static const std::vector<const char*> filters{"off", "medium", "high"};
  static const std::vector<const char*> polarities{"high", "low", "rising", "falling"};
  switch (column) {
    case SignalColumn::type: return types;
    case SignalColumn::filter: return filters;
    default: return polarities;
  }
}

int connector_count(const tq5::CameraSettingsRecord& r) {
  // A record count of 6 shows 4 rows.
  return std::min<int>(rec_get<std::uint16_t>(r, rec::hwioSignalCount), kSignalRows);
}

ConnectorOffer connector_offer(const tq5::CameraSettingsRecord& r, int k) {
  ConnectorOffer o;
  for (std::size_t n = 0; n < 4; ++n) {
    // Up to four fixed-length names are read, stopping at the first empty one, so any names after
    // a gap are dropped.
    const std::string_view name = fixed_text(r, description(k) + rec::signalNameLength * n, rec::signalNameLength);
    if (name.empty()) break;
    o.names.emplace_back(name);
  }
  const std::uint16_t definition = rec_get<std::uint16_t>(r, description(k) + kDefinition);
  // Bit 0 of the definition word makes the signal switchable; bits 4 to 7 give timing for names 0
  // to 3.
  o.switchable = (definition & 0x1) != 0;
  o.timing_flags = definition & 0xF0;
  // Keeps only named bits. A type mask of 0x93 (bits 0, 1, 4, 7) becomes 0x83, because bit 4 has
  // no name; bits beyond the list are dropped too.
  const auto offered = [](std::uint16_t v, SignalColumn c) {
    std::uint16_t out = 0;
    const auto& names = column_names(c);
    for (std::size_t b = 0; b < names.size(); ++b) {
      if (names[b] != nullptr && (v & (1u << b)) != 0) out |= static_cast<std::uint16_t>(1u << b);
    }
    return out;
  };
  o.sets[0] = offered(rec_get<std::uint16_t>(r, description(k) + kTypes), SignalColumn::type);
  o.sets[1] = offered(rec_get<std::uint16_t>(r, description(k) + kFilters), SignalColumn::filter);
  o.sets[2] = offered(rec_get<std::uint16_t>(r, description(k) + kPolarities), SignalColumn::polarity);
  return o;
}

std::size_t signal_field(int k, std::size_t offset) {
  return rec::hwioSignals + rec::hwioSignalSize * static_cast<std::size_t>(k) + offset;
}

std::uint16_t column_value(const tq5::CameraSettingsRecord& r, int k, SignalColumn c) {
  return rec_get<std::uint16_t>(r, signal_field(k, kColumnOffsets[static_cast<int>(c)]));
}

void set_column_value(tq5::CameraSettingsRecord& r, int k, SignalColumn c, std::uint16_t bit) {
  rec_set<std::uint16_t>(r, signal_field(k, kColumnOffsets[static_cast<int>(c)]), bit);
}

// Two's complement keeps only the lowest set bit: 0x0C gives 0x04, and 0 gives 0.
std::uint16_t lowest_bit(std::uint16_t v) { return static_cast<std::uint16_t>(v & (~v + 1)); }

void correct_signal(tq5::CameraSettingsRecord& r, int k, const ConnectorOffer& o) {
  for (SignalColumn c : {SignalColumn::type, SignalColumn::filter, SignalColumn::polarity}) {
    // A stored value that shares any bit with the offer is kept, even with several bits set. One
    // that shares none becomes the lowest offered bit, or 0 when the column offers nothing.
    if ((column_value(r, k, c) & o.set(c)) == 0) set_column_value(r, k, c, lowest_bit(o.set(c)));
  }
  // With no names at all the index becomes 0, which is still beyond the offer, so selected_name
  // gives -1.
  if (rec_get<std::uint16_t>(r, signal_field(k, kSelectedName)) >= o.names.size()) {
    rec_set<std::uint16_t>(r, signal_field(k, kSelectedName), 0);
  }
}

int selected_name(const tq5::CameraSettingsRecord& r, int k, const ConnectorOffer& o) {
  const std::uint16_t n = rec_get<std::uint16_t>(r, signal_field(k, kSelectedName));
  return n < o.names.size() ? n : -1;
}

bool timing_selectable(const tq5::CameraSettingsRecord& r, int k, const ConnectorOffer& o) {
  const int n = selected_name(r, k, o);
  if (n < 0) return false;
  // It needs both the name's flag in the definition and a function value equal to
  // kSelectableTiming.
  return (o.timing_flags & (0x10u << n)) != 0 && rec_get<std::uint32_t>(r, signal_field(k, kFunction + 4 * n)) == kSelectableTiming;
}

std::uint32_t timing_value(const tq5::CameraSettingsRecord& r, int k, const ConnectorOffer& o) {
  const int n = selected_name(r, k, o);
  return n < 0 ? 0 : rec_get<std::uint32_t>(r, signal_field(k, kTiming + 4 * static_cast<std::size_t>(n)));
}

bool store_timing(tq5::CameraSettingsRecord& r, int k, const ConnectorOffer& o, std::uint32_t value) {
  const int n = selected_name(r, k, o);
  // The values 1 to 4 are the four choices of the page's timing menu.
  if (n < 0 || value < 1 || value > 4) return false;
  rec_set<std::uint32_t>(r, signal_field(k, kTiming + 4 * static_cast<std::size_t>(n)), value);
  return true;
}

}  // namespace wek::campanel::pages
