// The I/O signal rules on records made for each case: offers read within the record's fields,
// corrections of values outside them, and timing that follows the selected name.
#include <gtest/gtest.h>

#include <cstring>

#include "pages/io_signals_model.h"

namespace wek::campanel::pages {
namespace {

namespace rec = tq5::rec;
using tq5::rec_get;
using tq5::rec_set;

void describe(tq5::CameraSettingsRecord& r, int k, std::vector<const char*> names, std::uint16_t definition,
              std::uint16_t types, std::uint16_t filters, std::uint16_t polarities) {
  const std::size_t base = rec::signalNames + rec::hwioDescStride * k;
  for (std::size_t n = 0; n < names.size(); ++n) {
    std::strncpy(reinterpret_cast<char*>(r.bytes + base + 25 * n), names[n], 25);
  }
  rec_set<std::uint16_t>(r, base + 100, definition);
  rec_set<std::uint16_t>(r, base + 102, types);
  rec_set<std::uint16_t>(r, base + 104, polarities);
  rec_set<std::uint16_t>(r, base + 106, filters);
}

TEST(IoSignalsModel, OffersAreReadWithinTheRecord) {
  tq5::CameraSettingsRecord r{};
  rec_set<std::uint16_t>(r, rec::hwioSignalCount, 9);
  EXPECT_EQ(connector_count(r), 4);
  // A name filling all 25 characters without a terminator, then an empty one ending the list.
  describe(r, 1, {"Acquire Enable Input Long", "", "Never"}, 0x21, 0x7F, 0x7, 0xF);
  const ConnectorOffer o = connector_offer(r, 1);
  ASSERT_EQ(o.names.size(), 1u);
  EXPECT_EQ(o.names[0], "Acquire Enable Input Long");
  EXPECT_TRUE(o.switchable);
  EXPECT_EQ(o.timing_flags, 0x20);
  EXPECT_EQ(o.set(SignalColumn::type), 0xF);  // the unnamed bits are not offered
  EXPECT_EQ(o.set(SignalColumn::filter), 0x7);
}

TEST(IoSignalsModel, ValuesOutsideTheOfferAreCorrected) {
  struct Case {
    const char* what;
    std::uint16_t types, record_type, want_type;
    std::uint16_t selected, want_selected;
  };
  const Case cases[] = {
      {"only TTL/GND offered, record 0", 0x80, 0, 0x80, 0, 0},
      {"an offered value stays", 0x3, 0x2, 0x2, 1, 1},
      {"nothing offered gives 0", 0, 0x4, 0, 0, 0},
      {"selected name beyond the names", 0x1, 0x1, 0x1, 3, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tq5::CameraSettingsRecord r{};
    describe(r, 0, {"Trigger", "Busy"}, 0x1, c.types, 0x1, 0x1);
    set_column_value(r, 0, SignalColumn::type, c.record_type);
    rec_set<std::uint16_t>(r, signal_field(0, 12), c.selected);
    correct_signal(r, 0, connector_offer(r, 0));
    EXPECT_EQ(column_value(r, 0, SignalColumn::type), c.want_type);
    EXPECT_EQ(rec_get<std::uint16_t>(r, signal_field(0, 12)), c.want_selected);
  }
}

TEST(IoSignalsModel, TimingFollowsTheSelectedNameAndIsRecheckedEachTime) {
  tq5::CameraSettingsRecord r{};
  describe(r, 2, {"Status Busy", "Status Exposure"}, 0x21, 0x1, 0x1, 0x1);
  const ConnectorOffer o = connector_offer(r, 2);
  rec_set<std::uint16_t>(r, signal_field(2, 12), 1);
  EXPECT_FALSE(timing_selectable(r, 2, o));  // no selectable function code yet
  rec_set<std::uint32_t>(r, signal_field(2, 32 + 4), 7);
  EXPECT_TRUE(timing_selectable(r, 2, o));
  EXPECT_TRUE(store_timing(r, 2, o, 3));
  EXPECT_EQ(rec_get<std::uint32_t>(r, signal_field(2, 16 + 4)), 3u);
  EXPECT_EQ(timing_value(r, 2, o), 3u);
  // A reload that left an index beyond the names: nothing is read or written out of place.
  rec_set<std::uint16_t>(r, signal_field(2, 12), 40);
  EXPECT_FALSE(timing_selectable(r, 2, o));
  EXPECT_EQ(timing_value(r, 2, o), 0u);
  const tq5::CameraSettingsRecord before = r;
  EXPECT_FALSE(store_timing(r, 2, o, 1));
  EXPECT_EQ(std::memcmp(before.bytes, r.bytes, sizeof r.bytes), 0);
}

}  // namespace
}  // namespace wek::campanel::pages
