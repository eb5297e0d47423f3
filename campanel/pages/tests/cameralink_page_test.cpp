// The Camera Link page on the offscreen platform with an open simulated camera: a corrected
// transfer block goes to the camera unless the dialog edits the record only, a block the
// camera accepts stays unsent, and the controls change only their own bits. Each page is
// grabbed to a PNG file.
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QTest>
#include <filesystem>

#include "page_fixture.h"
#include "pages/cameralink_page.h"
#include "wek/campanel/tq5_campanel.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::pages {
namespace {

using namespace test;
using P = COptionsDlgCameralink;

// Each case opens a simulated camera whose own transfer block differs from the record, so the test
// can see whether the page sent its block.
class CameraLinkPageTest : public test::PageFixture<P> {
 protected:
  // On the GUI thread: an open camera of `profile` whose own block has 38400 baud, and the
  // page on its record changed by `change`.
  void make(const char* profile, std::uint32_t flags, const std::function<void(tq5::CameraSettingsRecord&)>& change) {
    // Resets the simulator so a previous case leaves no camera behind.
    WEK_Sim_Reset();
    camera_ = campanel::test::open_described_camera(profile);
    ASSERT_EQ(WEK_CopyCameraSettingsRecord(camera_, &record_, sizeof record_), 0u);
    // 38400 differs from the record's 9600, so camera_baud() reveals whether the page overwrote
    // the camera's block.
    camera_block_ = block_of(38400);
    // 20 bytes are the five 32-bit words of the block.
    ASSERT_EQ(WEK_SetTransferParameter(camera_, camera_block_.data(), 20), 0u);
    rec_set<std::uint32_t>(record_, cl::transmit, 0x600);
    rec_set<std::uint32_t>(record_, cl::dataFormat, 1);
    rec_set<std::uint32_t>(record_, cl::baudRate, 9600);
    rec_set<std::uint32_t>(record_, cl::clockFrequency, 40000000);
    // `change` runs after the defaults, so a case overrides them before the page is shown.
    change(record_);
    show_page(record_, [](PageHost* host) { return new P(host); }, flags, camera_);
  }
  void TearDown() override {
    test::PageFixture<P>::TearDown();
    WEK_Sim_Reset();
  }
  // Baud rate is the first word; camera_baud() reads it back.
  static std::array<std::uint32_t, 5> block_of(std::uint32_t baud) { return {baud, 40000000, 0, 1, 0x600}; }
  std::uint32_t camera_baud() const {
    std::array<std::uint32_t, 5> b{};
    EXPECT_EQ(WEK_GetTransferParameter(camera_, b.data(), 20), 0u);
    return b[0];
  }

  HANDLE camera_ = nullptr;
  std::array<std::uint32_t, 5> camera_block_{};
};

TEST_F(CameraLinkPageTest, ACorrectedBlockGoesToTheCameraUnlessOnlyTheRecordIsEdited) {
  struct Case {
    const char* what;
    std::uint32_t flags, baud, format;
    std::uint32_t want_camera_baud;
  };
  const Case cases[] = {
      {"9600 is offered: nothing is sent", 0, 9600, 1, 38400},
      {"an unknown rate is corrected and sent", 0, 12345, 1, 9600},
      {"data format 0 is sent", 0, 9600, 0, 9600},
      {"record only: the camera is left alone", DLGFLAG_EDIT_RECORD_ONLY, 12345, 1, 38400},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    on_gui([&] {
      make("cl_ram_mono14", c.flags, [&](tq5::CameraSettingsRecord& r) {
        rec_set<std::uint32_t>(r, cl::baudRate, c.baud);
        rec_set<std::uint32_t>(r, cl::dataFormat, c.format);
      });
      // Whatever the case, the page leaves 9600 in the record and shows it, with a leading space,
      // in the baud combo box.
      EXPECT_EQ(rec_get<std::uint32_t>(record_, cl::baudRate), 9600u);
      EXPECT_EQ(win::find_control_as<QComboBox>(page_, P::kBaud)->currentText(), " 9600");
      EXPECT_EQ(rec_get<std::uint32_t>(record_, cl::dataFormat), c.format);
      // 38400 means the page sent no block; 9600 means the corrected block reached the camera.
      EXPECT_EQ(camera_baud(), c.want_camera_baud);
      // Correcting the block reports no change to the host.
      EXPECT_TRUE(host_->changes.empty());
      // Dropping the host ends this case's page before the next make.
      host_.reset();
    });
  }
}

TEST_F(CameraLinkPageTest, ControlsChangeOnlyTheirOwnSettings) {
  on_gui([this] {
    // Starts with the CC line bits at 0x5, so each click can be seen to flip only its own bit.
    make("cl_ram_mono14", 0, [](tq5::CameraSettingsRecord& r) { rec_set<std::uint32_t>(r, cl::ccLines, 0x5); });
    click(P::kCc2);
    // kCc2 sets a bit, giving 0x7; kCc1 then clears one, giving 0x6.
    EXPECT_EQ(rec_get<std::uint32_t>(record_, cl::ccLines), 0x7u);
    click(P::kCc1);
    EXPECT_EQ(rec_get<std::uint32_t>(record_, cl::ccLines), 0x6u);
    click(P::kContinuous);
    EXPECT_EQ(rec_get<std::uint32_t>(record_, cl::transmit), 0x601u);
    auto* baud = win::find_control_as<QComboBox>(page_, P::kBaud);
    ASSERT_EQ(baud->count(), 3);
    baud->setCurrentIndex(2);
    // setCurrentIndex alone does not reach the page, so the selection message is sent by hand.
    page_->on_message(win::WM_COMMAND, win::MAKEWPARAM(P::kBaud, win::CBN_SELCHANGE), 0);
    EXPECT_EQ(rec_get<std::uint32_t>(record_, cl::baudRate), 38400u);
    // Each CC click reports {6, 3}, the continuous mode {6, 5}, and the baud rate {6, 1}.
    EXPECT_EQ(host_->changes, (Changes{{6, 3}, {6, 3}, {6, 5}, {6, 1}}));
  });
}

// Each profile gets its own page and PNG.
TEST_F(CameraLinkPageTest, EveryCameraLinkCameraIsGrabbed) {
  for (const char* profile : {"cl_ram_mono14", "cl_fast_mono16"}) {
    SCOPED_TRACE(profile);
    on_gui([&] {
      make(profile, 0, [](tq5::CameraSettingsRecord&) {});
      grab_to_png(std::string("cameralink_page_") + profile);
      host_.reset();
    });
  }
}

}  // namespace
}  // namespace wek::campanel::pages
