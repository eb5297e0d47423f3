// The I/O signals page on the offscreen platform for the described simulated cameras with
// hardware signals: rows for the connectors the camera has, corrected values, the balloons of
// a disabled trigger or acquire input, and the timing choice. Each page is grabbed to a PNG.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QTest>
#include <cstring>
#include <filesystem>

#include "controls/balloon_help.h"
#include "page_fixture.h"
#include "pages/io_signals_page.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::pages {
namespace {

using namespace test;
using P = COptionsDlgHWIO;

// Two connectors: a switchable trigger input offering only TTL/GND, and a status output with
// two names whose second has selectable timing.
tq5::CameraSettingsRecord two_connectors(const char* profile) {
  tq5::CameraSettingsRecord r = test::described_record(profile);
  std::memset(r.bytes + rec::signalNames, 0, 4 * rec::hwioDescStride);
  std::memset(r.bytes + rec::hwioSignals, 0, 4 * rec::hwioSignalSize);
  rec_set<std::uint16_t>(r, rec::hwioSignalCount, 2);
  const auto describe = [&](int k, std::vector<const char*> names, std::uint16_t def, std::uint16_t types) {
    const std::size_t base = rec::signalNames + rec::hwioDescStride * k;
    for (std::size_t n = 0; n < names.size(); ++n) std::strncpy(reinterpret_cast<char*>(r.bytes + base + 25 * n), names[n], 25);
    rec_set<std::uint16_t>(r, base + 100, def);
    rec_set<std::uint16_t>(r, base + 102, types);
    rec_set<std::uint16_t>(r, base + 104, 0x3);
    rec_set<std::uint16_t>(r, base + 106, 0x7);
  };
  describe(0, {"Trigger In"}, 0x1, 0x80);
  describe(1, {"Status Busy", "Status Exposure"}, 0x21, 0x1);
  rec_set<std::uint16_t>(r, signal_field(0, 4), 1);
  rec_set<std::uint16_t>(r, signal_field(1, 4), 1);
  rec_set<std::uint16_t>(r, signal_field(1, 12), 1);
  rec_set<std::uint32_t>(r, signal_field(1, 32 + 4), 7);
  return r;
}

class IoSignalsPageTest : public test::PageFixture<P> {
 protected:
  void make(const tq5::CameraSettingsRecord& record) {
    show_page(record, [](PageHost* host) { return new P(host); });
  }
};

TEST_F(IoSignalsPageTest, TwoConnectorsShowTwoRowsWithCorrectedValues) {
  for (const char* profile : {"cl_ram_mono14", "cl_fast_mono16"}) {
    SCOPED_TRACE(profile);
    on_gui([&] {
      make(two_connectors(profile));
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(control(P::kRows[k].type)->isEnabled(), k < 2) << k;
        EXPECT_EQ(control(P::kRows[k].enable)->isVisibleTo(page_), k < 2) << k;
      }
      EXPECT_EQ(win::find_control_as<QCheckBox>(page_, P::kRows[0].enable)->text(), "Trigger In");
      EXPECT_EQ(column_value(record_, 0, SignalColumn::type), 0x80);  // the only type offered
      EXPECT_EQ(win::find_control_as<QComboBox>(page_, P::kRows[0].type)->currentText(), "TTL/GND");
      EXPECT_TRUE(control(P::kRows[1].timing)->isEnabled());
      EXPECT_FALSE(control(P::kRows[0].timing)->isEnabled());
      grab_to_png(std::string("io_signals_page_") + profile);
      host_.reset();
    });
  }
}

TEST_F(IoSignalsPageTest, DisablingTheTriggerInputWarnsOnlyForAnExternalTrigger) {
  struct Case {
    std::uint16_t trigger_mode;
    bool want_balloon;
  };
  for (const Case& c : {Case{0, false}, Case{1, false}, Case{2, true}}) {
    SCOPED_TRACE(c.trigger_mode);
    on_gui([&] {
      tq5::CameraSettingsRecord r = two_connectors("cl_ram_mono14");
      rec_set<std::uint16_t>(r, 10512, c.trigger_mode);
      make(r);
      const std::size_t balloons = controls::CBalloonHelp::registered().size();
      click(P::kRows[0].enable);
      EXPECT_EQ(rec_get<std::uint16_t>(record_, signal_field(0, 4)), 0);
      EXPECT_EQ(host_->changes, (Changes{{7, 1}}));
      EXPECT_EQ(controls::CBalloonHelp::registered().size(), balloons + (c.want_balloon ? 1 : 0));
      host_.reset();
    });
  }
}

TEST_F(IoSignalsPageTest, TheTimingChoiceIsStoredForTheSelectedName) {
  on_gui([this] {
    make(two_connectors("cl_ram_mono14"));
    page_->ChooseTiming(1, 103);
    EXPECT_EQ(rec_get<std::uint32_t>(record_, signal_field(1, 16 + 4)), 3u);
    EXPECT_EQ(host_->changes, (Changes{{7, 2}}));
    // The selected name changed behind the page to one it does not have: nothing is written.
    rec_set<std::uint16_t>(record_, signal_field(1, 12), 7);
    page_->RefreshFromRecord();
    EXPECT_FALSE(control(P::kRows[1].timing)->isEnabled());
    const tq5::CameraSettingsRecord before = record_;
    page_->ChooseTiming(1, 101);
    EXPECT_EQ(std::memcmp(before.bytes, record_.bytes, sizeof record_.bytes), 0);
    EXPECT_EQ(host_->changes.size(), 1u);
  });
}

}  // namespace
}  // namespace wek::campanel::pages
