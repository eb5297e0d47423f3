// The Camera Link rules on records made for each case: the values offered and the corrections
// of a transfer block, which decide whether the block goes to the camera.
#include <gtest/gtest.h>

#include "pages/cameralink_model.h"

namespace wek::campanel::pages {
namespace {

using tq5::rec_get;
using tq5::rec_set;

// A value-initialized record offers only 9600 baud. The transmit value 0x601 adds two more rates,
// and camera type 0x260 changes the first offered clock.
TEST(CameraLinkModel, OfferedRates) {
  tq5::CameraSettingsRecord r{};
  EXPECT_EQ(baud_rates(r), (std::vector<std::uint32_t>{9600}));
  rec_set<std::uint32_t>(r, cl::transmit, 0x601);
  EXPECT_EQ(baud_rates(r), (std::vector<std::uint32_t>{9600, 19200, 38400}));
  EXPECT_EQ(transfer_clocks(r), (std::vector<std::uint32_t>{40000000, 66666000, 80000000}));
  rec_set<std::uint16_t>(r, tq5::rec::cameraType, 0x260);
  EXPECT_EQ(transfer_clocks(r).front(), 32000000u);
}

// Each case starts from a fresh record. want_send is what correct_transfer_block returns, and
// want_baud and want_clock are the values it leaves in the record.
TEST(CameraLinkModel, CorrectionsDecideWhetherTheBlockIsSent) {
  struct Case {
    const char* what;
    std::uint16_t type;
    std::uint32_t baud, clock, format;
    bool want_send;
    std::uint32_t want_baud, want_clock;
  };
  const Case cases[] = {
      {"9600 is offered: nothing to send", 0x100, 9600, 40000000, 1, false, 9600, 40000000},
      {"unknown baud rate", 0x100, 12345, 40000000, 1, true, 9600, 40000000},
      {"19200 not offered", 0x100, 19200, 80000000, 2, true, 9600, 80000000},
      {"unknown clock of type 0x260", 0x260, 9600, 50000000, 1, true, 9600, 32000000},
      {"data format 0 is sent every time", 0x100, 9600, 40000000, 0, true, 9600, 40000000},
  };
  for (const Case& c : cases) {
    // Names the failing case in gtest's output.
    SCOPED_TRACE(c.what);
    tq5::CameraSettingsRecord r{};
    rec_set<std::uint16_t>(r, tq5::rec::cameraType, c.type);
    rec_set<std::uint32_t>(r, cl::baudRate, c.baud);
    rec_set<std::uint32_t>(r, cl::clockFrequency, c.clock);
    rec_set<std::uint32_t>(r, cl::dataFormat, c.format);
    EXPECT_EQ(correct_transfer_block(r), c.want_send);
    EXPECT_EQ(rec_get<std::uint32_t>(r, cl::baudRate), c.want_baud);
    EXPECT_EQ(rec_get<std::uint32_t>(r, cl::clockFrequency), c.want_clock);
    // In every case the correction leaves the data format as it was.
    EXPECT_EQ(rec_get<std::uint32_t>(r, cl::dataFormat), c.format);
  }
}

}  // namespace
}  // namespace wek::campanel::pages
