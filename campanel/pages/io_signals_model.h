// The rules of the I/O signals page without its window: what each connector offers (names,
// types, filters, polarities, timing), read within the record's fields, and the signal record
// values the page keeps inside those offers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "wek/tq5_api/camera_settings_record.h"

namespace wek::campanel::pages {

inline constexpr int kSignalRows = 4;

enum class SignalColumn { type, filter, polarity };

// The names of the bits of a column (null for bits without a name).
const std::vector<const char*>& column_names(SignalColumn column);

struct ConnectorOffer {
  std::vector<std::string> names;  // up to the first empty one
  bool switchable = false;
  std::uint16_t timing_flags = 0;  // bits 0x10 << n: timing for name n
  std::uint16_t sets[3] = {};      // offered bits by column
  std::uint16_t set(SignalColumn c) const { return sets[static_cast<int>(c)]; }
};

// Connectors the page shows: the record's count, at most four.
int connector_count(const tq5::CameraSettingsRecord& record);
ConnectorOffer connector_offer(const tq5::CameraSettingsRecord& record, int k);

// Signal record fields of connector k.
std::size_t signal_field(int k, std::size_t offset_in_record);
std::uint16_t column_value(const tq5::CameraSettingsRecord& record, int k, SignalColumn column);
void set_column_value(tq5::CameraSettingsRecord& record, int k, SignalColumn column, std::uint16_t bit);

// Puts a column value outside the offered set on the first offered bit (0 with none), and a
// selected name beyond the names on 0.
void correct_signal(tq5::CameraSettingsRecord& record, int k, const ConnectorOffer& offer);

// The selected name of connector k when the offer has it; -1 otherwise.
int selected_name(const tq5::CameraSettingsRecord& record, int k, const ConnectorOffer& offer);
// The selected name offers a choice of timing (checked against the offer on every call).
bool timing_selectable(const tq5::CameraSettingsRecord& record, int k, const ConnectorOffer& offer);
// The timing value of the selected name; 0 without one.
std::uint32_t timing_value(const tq5::CameraSettingsRecord& record, int k, const ConnectorOffer& offer);
// Stores `value` (1..4) as the selected name's timing: false, leaving the record, when the
// selected name is not one the offer has.
bool store_timing(tq5::CameraSettingsRecord& record, int k, const ConnectorOffer& offer, std::uint32_t value);

// The lowest set bit of `v`, or 0.
std::uint16_t lowest_bit(std::uint16_t v);

}  // namespace wek::campanel::pages
