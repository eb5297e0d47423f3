// The codec dialog model: presets, rate label, data checks, list selection, timer and the
// calls it makes to the video writer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_mcl.h"
#include "wek/imgio/video/codec_dialog.h"
#include "wek/platform/prompt.h"

using wek::imgio::video::CAviMpegDlg;
using wek::imgio::video::CodecDialogHost;
using wek::imgio::video::set_codec_dialog_host;
using wek::imgio::video::VideoLibrary;

namespace {

// Each test starts from a cleared fake video library bound as the complete function table, so
// dialogs built by make() talk to the fake writer and record their calls there.
class CodecDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_mcl::reset();
    // bind() refuses an incomplete table; asserting here stops the test before any dialog reaches
    // a missing entry.
    ASSERT_TRUE(library.bind(fake_mcl::table()));
  }
  // Clears any host a test installed, so later tests see DoModal without a host.
  void TearDown() override { set_codec_dialog_host({}); }

  // Without a writer the dialog gets no handle, which the ControlsEnabledPerKind case uses to show
  // that no writer calls are made and the codec button stays disabled.
  CAviMpegDlg make(CAviMpegDlg::Kind kind, bool with_writer = true) {
    CAviMpegDlg dlg(&library, kind);
    if (with_writer) dlg.m_writer = fake_mcl::writer_handle();
    return dlg;
  }
  // The calls the fake recorded, in order, as text such as "SetFormat 800 600 24".
  static const std::vector<std::string>& calls() { return fake_mcl::state().calls; }

  VideoLibrary library;
};

}  // namespace

TEST_F(CodecDialog, ResolutionEntrySelectsItsPreset) {
  struct Case {
    const char* x;
    const char* y;
    const char* shown;
  };
  // Exact pairs select their preset; one pixel off, a zero side or an out-of-range width stays
  // Custom, while "720x" still reads as 720 and picks DVD.
  const Case cases[] = {{"352", "288", "VCD"},   {"480", "576", "SVCD"}, {"720", "576", "DVD"},
                        {"1920", "1080", "HDTV"}, {"721", "576", "Custom"}, {"720", "0", "Custom"},
                        {"99999999999", "576", "Custom"}, {"720x", "576", "DVD"}};
  for (const Case& c : cases) {
    CAviMpegDlg dlg = make(CAviMpegDlg::kAvi);
    // Each case starts from a fresh, initialised dialog; each text change is followed by its
    // handler, as a user's edit would be.
    dlg.OnInitDialog();
    dlg.SetDlgItemText(CAviMpegDlg::IDC_XRES, c.x);
    dlg.OnChangeXRes();
    dlg.SetDlgItemText(CAviMpegDlg::IDC_YRES, c.y);
    dlg.OnChangeYRes();
    EXPECT_EQ(dlg.GetDlgItemText(CAviMpegDlg::IDC_RESOLUTION), c.shown) << c.x << " x " << c.y;
  }
}

TEST_F(CodecDialog, PresetSetsTheResolutionAndTheRateLabel) {
  CAviMpegDlg dlg = make(CAviMpegDlg::kAvi);
  dlg.m_fps = 25;
  dlg.OnInitDialog();
  // Uses the 800 x 600 starting size at 25 fps.
  EXPECT_EQ(dlg.GetDlgItemText(CAviMpegDlg::IDC_RATE_LABEL), "> 3000 kbit/s");  // 800 x 25 x 600 / 4000
  dlg.SetCurSel(CAviMpegDlg::IDC_RESOLUTION, 3);  // DVD
  dlg.OnSelChangeResolution();
  EXPECT_EQ(dlg.m_xRes, 720);
  EXPECT_EQ(dlg.m_yRes, 576);
  EXPECT_EQ(dlg.GetDlgItemText(CAviMpegDlg::IDC_XRES), "720");
  EXPECT_EQ(dlg.GetDlgItemText(CAviMpegDlg::IDC_YRES), "576");
  // 720 x 576 x 25 / 4000 = 2592; the label follows the preset at once.
  EXPECT_EQ(dlg.GetDlgItemText(CAviMpegDlg::IDC_RATE_LABEL), "> 2592 kbit/s");
  // A new frame rate in the edit reaches the label when the edit loses the focus.
  dlg.SetDlgItemText(CAviMpegDlg::IDC_FPS, "50");
  dlg.OnKillFocusFps();
  // Doubling the rate to 50 fps doubles the hint: 720 x 576 x 50 / 4000 = 5184.
  EXPECT_EQ(dlg.GetDlgItemText(CAviMpegDlg::IDC_RATE_LABEL), "> 5184 kbit/s");
}

TEST_F(CodecDialog, DataChecksRefuseValuesOutOfRange) {
  struct Case {
    int control;
    const char* text;
    bool accepted;
    const char* message;
  };
  // Both ends of each range are accepted; text that does not parse gets the plain integer or
  // number message instead of the range one, and a space between the digits counts as unparsable.
  const Case cases[] = {
      {CAviMpegDlg::IDC_BITRATE, "100", false, "Please enter an integer between 500 and 952000."},
      {CAviMpegDlg::IDC_BITRATE, "499", false, "Please enter an integer between 500 and 952000."},
      {CAviMpegDlg::IDC_BITRATE, "500", true, ""},
      {CAviMpegDlg::IDC_BITRATE, "952000", true, ""},
      {CAviMpegDlg::IDC_BITRATE, "952001", false, "Please enter an integer between 500 and 952000."},
      {CAviMpegDlg::IDC_BITRATE, "12x", false, "Please enter an integer."},
      {CAviMpegDlg::IDC_FPS, "0.05", false, "Please enter a number between 0.1 and 1000."},
      {CAviMpegDlg::IDC_FPS, "1000.5", false, "Please enter a number between 0.1 and 1000."},
      {CAviMpegDlg::IDC_FPS, "0.1", true, ""},
      {CAviMpegDlg::IDC_FPS, "fast", false, "Please enter a number."},
      {CAviMpegDlg::IDC_XRES, "8 0", false, "Please enter an integer."},
  };
  std::vector<std::string> prompted;
  // Captures each prompt's text and answers OK, so refused checks run without a real message box.
  auto old = wek::platform::set_prompt_hook([&](const wek::platform::PromptRequest& r) {
    prompted.push_back(r.text);
    return wek::platform::PromptAnswer::ok;
  });
  for (const Case& c : cases) {
    CAviMpegDlg dlg = make(CAviMpegDlg::kAvi);
    dlg.OnInitDialog();
    dlg.SetDlgItemText(c.control, c.text);
    prompted.clear();
    // UpdateData(true) runs the data checks and reports whether they passed; last_message() keeps
    // the refusal text, empty when accepted.
    EXPECT_EQ(dlg.UpdateData(true), c.accepted) << c.text;
    EXPECT_EQ(dlg.last_message(), c.message) << c.text;
    // A refused value keeps the dialog open on OK.
    dlg.OnOK();
    EXPECT_EQ(dlg.ended(), c.accepted) << c.text;
    if (!c.accepted) {
      ASSERT_FALSE(prompted.empty());
      // The first prompt raised must carry the same message the check recorded.
      EXPECT_EQ(prompted.front(), c.message);
    }
  }
  wek::platform::set_prompt_hook(old);
}

// The rate hint follows the rate the list shows, at the start and when the user picks one.
TEST_F(CodecDialog, MpegTakesTheFirstListedRateNotBelowItsFrameRate) {
  struct Case {
    double fps;
    int selection;
    double taken;
    const char* label;  // 800 x 600 x rate / 4000
  };
  // A frame rate that matches an entry keeps it; one between entries rises to the next (26 to
  // 29.97, 23 to 23.98, 59.95 to 59.96); 61, above the last entry, falls to the last, 60. Labels
  // truncate: 800 x 600 x 29.97 / 4000 = 3596.4 shows as 3596.
  const Case cases[] = {{25, 2, 25, "> 3000 kbit/s"},
                        {26, 3, 29.97, "> 3596 kbit/s"},
                        {23, 0, 23.98, "> 2877 kbit/s"},
                        {59.95, 6, 59.96, "> 7195 kbit/s"},
                        {61, 7, 60, "> 7200 kbit/s"}};
  for (const Case& c : cases) {
    CAviMpegDlg dlg = make(CAviMpegDlg::kMpeg);
    dlg.m_fps = c.fps;
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.GetCurSel(CAviMpegDlg::IDC_FPS_LIST), c.selection) << c.fps;
    EXPECT_DOUBLE_EQ(dlg.m_fps, c.taken) << c.fps;
    EXPECT_EQ(dlg.GetDlgItemText(CAviMpegDlg::IDC_RATE_LABEL), c.label) << c.fps;
  }
  struct Pick {
    int selection;
    double fps;
    const char* label;  // 320 x 240 x rate / 4000
  };
  // 320 x 240 x 30 / 4000 = 576; at 23.98 the quotient 460.4 shows as 460; at 50 it is 960.
  const Pick picks[] = {{4, 30, "> 576 kbit/s"}, {0, 23.98, "> 460 kbit/s"}, {5, 50, "> 960 kbit/s"}};
  for (const Pick& p : picks) {
    CAviMpegDlg dlg = make(CAviMpegDlg::kMpeg);
    dlg.m_xRes = 320;
    dlg.m_yRes = 240;
    dlg.OnInitDialog();
    // 320 x 240 x 25 / 4000 = 480 before any pick.
    EXPECT_EQ(dlg.GetDlgItemText(CAviMpegDlg::IDC_RATE_LABEL), "> 480 kbit/s");
    // A bit rate typed and not yet taken stays as typed.
    dlg.SetDlgItemText(CAviMpegDlg::IDC_BITRATE, "2000");
    dlg.SetCurSel(CAviMpegDlg::IDC_FPS_LIST, p.selection);
    dlg.OnSelChangeFpsList();
    EXPECT_DOUBLE_EQ(dlg.m_fps, p.fps);
    EXPECT_EQ(dlg.GetDlgItemText(CAviMpegDlg::IDC_RATE_LABEL), p.label) << p.fps;
    // The label member is kept in step with the control's text.
    EXPECT_EQ(dlg.m_rateLabel, p.label);
    EXPECT_EQ(dlg.GetDlgItemText(CAviMpegDlg::IDC_BITRATE), "2000");
  }
  CAviMpegDlg dlg = make(CAviMpegDlg::kMpeg);
  // An MPEG dialog uses its own resource, which has a rate list and no free frame-rate edit.
  EXPECT_FALSE(dlg.has_control(CAviMpegDlg::IDC_FPS));
  EXPECT_EQ(dlg.resource_id(), CAviMpegDlg::IDD_MPEG);
}

TEST_F(CodecDialog, ControlsEnabledPerKind) {
  struct Case {
    CAviMpegDlg::Kind kind;
    bool writer;
    bool quality;
    bool codec_button;
    const char* rates;  // what the writer gets at the start
  };
  // AVI and MPEG hand the writer the same bit rate three times, while WMV passes it once followed
  // by zeros. Among these cases only MPEG enables the quality box, and only AVI with a writer
  // enables the codec button.
  const Case cases[] = {{CAviMpegDlg::kAvi, true, false, true, "SetBitRate 1100 1100 1100"},
                        {CAviMpegDlg::kAvi, false, false, false, nullptr},
                        {CAviMpegDlg::kMpeg, true, true, false, "SetBitRate 1100 1100 1100"},
                        {CAviMpegDlg::kWmv, true, false, false, "SetBitRate 1100 0 0"}};
  for (const Case& c : cases) {
    fake_mcl::reset();
    CAviMpegDlg dlg = make(c.kind, c.writer);
    dlg.OnInitDialog();
    EXPECT_EQ(dlg.IsEnabled(CAviMpegDlg::IDC_HIGH_QUALITY), c.quality) << c.kind;
    EXPECT_EQ(dlg.IsEnabled(CAviMpegDlg::IDC_CODEC_DLG), c.codec_button) << c.kind;
    if (c.rates) {
      ASSERT_GE(calls().size(), 2u);
      EXPECT_EQ(calls()[0], c.rates);
      // The starting values go out in this order: the rates first, then the 800 x 600, 24-bit
      // format.
      EXPECT_EQ(calls()[1], "SetFormat 800 600 24");
    } else {
      EXPECT_TRUE(calls().empty());
    }
  }
}

TEST_F(CodecDialog, OkHandsTheValuesToTheWriter) {
  CAviMpegDlg dlg = make(CAviMpegDlg::kMpeg);
  dlg.m_highQuality = 1;
  dlg.OnInitDialog();
  // Clearing after initialisation leaves just the calls that OnOK makes.
  fake_mcl::reset();
  dlg.SetDlgItemText(CAviMpegDlg::IDC_BITRATE, "4000");
  dlg.OnOK();
  ASSERT_TRUE(dlg.ended());
  EXPECT_EQ(dlg.result(), CAviMpegDlg::IDOK);
  // The typed 4000 reaches all three rate slots, followed by the size, the quality flag set before
  // the start and the default 25 fps.
  const std::vector<std::string> expected = {"SetBitRate 4000 4000 4000", "SetFormat 800 600 24",
                                             "SetQuality 1", "SetFrameRate 25"};
  EXPECT_EQ(calls(), expected);
}

TEST_F(CodecDialog, CodecButtonTakesTheCodecsRateAtLeast500) {
  struct Case {
    int has_dialog;
    int accepted;
    int codec_rate;
    int bit_rate;
  };
  // A codec rate under 500 is raised to 500; a cancelled codec dialog, or a codec without a
  // dialog, keeps the starting 1100. Both the field and the edit show the result.
  const Case cases[] = {{1, 1, 300, 500}, {1, 1, 2000, 2000}, {1, 0, 2000, 1100}, {0, 1, 2000, 1100}};
  for (const Case& c : cases) {
    fake_mcl::reset();
    fake_mcl::state().has_codec_dlg = c.has_dialog;
    fake_mcl::state().show_codec_dlg_result = c.accepted;
    fake_mcl::state().codec_dlg_rate = c.codec_rate;
    CAviMpegDlg dlg = make(CAviMpegDlg::kAvi);
    dlg.OnInitDialog();
    dlg.OnCodecDlg();
    EXPECT_EQ(dlg.m_bitRate, c.bit_rate);
    EXPECT_EQ(dlg.GetDlgItemText(CAviMpegDlg::IDC_BITRATE), std::to_string(c.bit_rate));
    // The codec button never ends the outer dialog.
    EXPECT_FALSE(dlg.ended());
  }
}

// With m_openCodecDlg set, DoModal runs the codec dialog first and, once that is accepted,
// confirms with the codec's 3000 as the bit rate.
TEST_F(CodecDialog, OpenAtOnceRunsTheCodecDialogAndConfirms) {
  fake_mcl::state().has_codec_dlg = 1;
  fake_mcl::state().show_codec_dlg_result = 1;
  fake_mcl::state().codec_dlg_rate = 3000;
  CAviMpegDlg dlg = make(CAviMpegDlg::kAvi);
  dlg.m_openCodecDlg = true;
  bool host_called = false;
  set_codec_dialog_host([&](CAviMpegDlg&) { host_called = true; });
  EXPECT_EQ(dlg.DoModal(), CAviMpegDlg::IDOK);
  EXPECT_FALSE(host_called);  // it ended before a host could show it
  EXPECT_EQ(dlg.m_bitRate, 3000);
}

TEST_F(CodecDialog, AutoCloseTimerConfirmsTheDialog) {
  CAviMpegDlg dlg = make(CAviMpegDlg::kWmv);
  dlg.m_autoCloseMs = 1000;
  int interval = -1;
  set_codec_dialog_host([&](CAviMpegDlg& d) {
    // The host reads the requested interval and stands in for the timer by firing it once.
    interval = d.timer_interval_ms();
    d.OnTimer(CAviMpegDlg::kTimerId);  // the host's timer fired after that interval
  });
  EXPECT_EQ(dlg.DoModal(), CAviMpegDlg::IDOK);
  EXPECT_EQ(interval, 1000);
  // Confirming through the timer also stops the timer.
  EXPECT_FALSE(dlg.timer_running());

  // A value the check refuses stops the timer: the dialog waits for the user to correct it
  // instead of repeating the check every second.
  CAviMpegDlg refused = make(CAviMpegDlg::kAvi);
  refused.m_autoCloseMs = 1000;
  refused.m_bitRate = 100;
  refused.OnInitDialog();
  refused.OnTimer(CAviMpegDlg::kTimerId);
  EXPECT_FALSE(refused.ended());
  // The refused control is recorded and the interval drops to 0.
  EXPECT_EQ(refused.failed_control(), CAviMpegDlg::IDC_BITRATE);
  EXPECT_EQ(refused.timer_interval_ms(), 0);

  CAviMpegDlg no_timer = make(CAviMpegDlg::kWmv);
  no_timer.OnInitDialog();
  // Without m_autoCloseMs no timer starts, and a stray OnTimer ends nothing.
  EXPECT_EQ(no_timer.timer_interval_ms(), 0);
  no_timer.OnTimer(CAviMpegDlg::kTimerId);
  EXPECT_FALSE(no_timer.ended());
}

TEST_F(CodecDialog, ModalResultWithAndWithoutHost) {
  struct Case {
    const char* name;
    CodecDialogHost host;
    int result;
  };
  // With no host, DoModal confirms the starting values at once; a host that returns without OnOK
  // or OnCancel counts as a cancel.
  const Case cases[] = {
      {"no host", {}, CAviMpegDlg::IDOK},
      {"user confirms", [](CAviMpegDlg& d) { d.OnOK(); }, CAviMpegDlg::IDOK},
      {"user cancels", [](CAviMpegDlg& d) { d.OnCancel(); }, CAviMpegDlg::IDCANCEL},
      {"host returns early", [](CAviMpegDlg&) {}, CAviMpegDlg::IDCANCEL},
  };
  for (const Case& c : cases) {
    set_codec_dialog_host(c.host);
    CAviMpegDlg dlg = make(CAviMpegDlg::kAvi);
    EXPECT_EQ(dlg.DoModal(), c.result) << c.name;
  }
  // Without a host a value that fails its check cannot be corrected: the dialog cancels.
  set_codec_dialog_host({});
  CAviMpegDlg dlg = make(CAviMpegDlg::kAvi);
  dlg.m_bitRate = 100;
  EXPECT_EQ(dlg.DoModal(), CAviMpegDlg::IDCANCEL);
  // The caption is a fixed class constant.
  EXPECT_STREQ(CAviMpegDlg::title(), "Codec Setup");
}
