// The segmented time edit: its model's values, steps and carries from tables, and the edit as
// a user drives it with QTest keys and clicks, reporting to a recording parent.
#include "../time_edit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "recording_parent.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::controls {
namespace {

using test::RecordingParent;
using win::test::on_gui;

// min:s:ms:us as the timing pages define it, value in microseconds.
void define_time(TimeEditModel& m) {
  // The first member is the field's digit count, the third its minimum and the fourth its count of
  // values. Microseconds and milliseconds take 0 to 999, seconds and minutes 0 to 59. Only the top
  // segment has false in the fifth member.
  m.SetSegment(0, {3, 1, 0, 1000, true, "us"});
  m.SetSegment(1, {3, 1000, 0, 1000, true, "ms"});
  m.SetSegment(2, {3, 1000000, 0, 60, true, "s"});
  m.SetSegment(3, {3, 60000000, 0, 60, false, "min"});
  // 4294967295 splits into 71 min 34 s 967 ms 295 us. Minutes hold at most 59, so the model keeps
  // 59 min 34 s 967 ms 295 us, 3574967295, as the table expects.
  m.SetMaximum(4294967295);
}

TEST(TimeEditModelTest, ValuesSplitIntoSegmentsAndBack) {
  struct Case {
    std::int64_t value;
    const char* text;
    std::int64_t read_back;
  } cases[] = {
      {0, "000:000:000:000", 0},
      {1250000, "000:001:250:000", 1250000},
      {61001001, "001:001:001:001", 61001001},
      {4294967295, "059:034:967:295", 3574967295},  // the top segment keeps at most count - 1
      {-5, "000:000:000:000", 0},
      {5000000000, "059:034:967:295", 3574967295},  // above the maximum: the maximum
  };
  // A fresh model per case, so no value is left over from the last one. Here -5 reads 0, and
  // 5000000000 is first held to the maximum.
  for (const Case& c : cases) {
    TimeEditModel m;
    define_time(m);
    m.SetValue(c.value);
    EXPECT_EQ(m.GetText(), c.text) << c.value;
    EXPECT_EQ(m.GetValue(), c.read_back) << c.value;
  }

  // Every segment here has 1 as its second member, yet 1234567 still splits into 1, 234 and 567.
  // The split follows the lower segments' counts of 1000, and the top segment, which does not
  // carry, keeps the rest.
  TimeEditModel three;
  for (int i = 0; i < 3; ++i) three.SetSegment(i, {3, 1, 0, 1000, true, "x"});
  three.SetSegment(2, {3, 1, 0, 1000, false, "x"});
  three.SetValue(1234567);
  EXPECT_EQ(three.GetSegmentValue(2), 1);
  EXPECT_EQ(three.GetSegmentValue(1), 234);
  EXPECT_EQ(three.GetSegmentValue(0), 567);
}

TEST(TimeEditModelTest, TextIsParsedFromTheRightAndSaturates) {
  struct Case {
    const char* text;
    std::int32_t seg[4];
  } cases[] = {
      {"1:2", {2, 1, 7, 7}},                      // higher segments keep their values
      {"001:002:003:004", {4, 3, 2, 1}},
      {"1:2:123456", {456, 2, 1, 7}},              // only the last digits of a long field
      {"7:7:-5:x", {0, 0, 7, 7}},                  // negative and empty fields read 0
      {"7:7:7:99999999999999999999", {999, 7, 7, 7}},
      {"", {0, 7, 7, 7}},
  };
  for (const Case& c : cases) {
    TimeEditModel m;
    define_time(m);
    // Sevens everywhere show which segments a text leaves alone. Fields match from the right:
    // "1:2" fills us and ms, "123456" keeps its last three digits, 456, a non-number reads 0, and
    // "" clears only us.
    for (int i = 0; i < 4; ++i) m.SetSegmentValue(i, 7);
    m.SetText(c.text);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.GetSegmentValue(i), c.seg[i]) << c.text << " segment " << i;
  }
  TimeEditModel m;
  define_time(m);
  // 71 minutes exceed the top segment's 60 values, so the text saturates to 59. SetText returns 59
  // * 60000000 = 3540000000 as an unsigned 32-bit value, and last_value keeps the same.
  EXPECT_EQ(m.SetText("071:000:000:000"), static_cast<std::uint32_t>(59 * 60000000LL));
  EXPECT_EQ(m.last_value(), 59 * 60000000LL);
}

// Steps carry like an odometer: 999 us plus 1 gives 1 ms. They never pass the top segment; a carry
// that would lift minutes above 59 leaves them at 59 and the stepped segment at 0. Steps below
// zero stop at zero.
TEST(TimeEditModelTest, StepsCarryLikeAnOdometer) {
  struct Case {
    const char* before;
    int segment;
    std::int32_t delta;
    const char* after;
  } cases[] = {
      {"000:000:000:999", 0, 1, "000:000:001:000"},
      {"000:000:001:000", 0, -1, "000:000:000:999"},
      {"000:059:999:999", 0, 1, "001:000:000:000"},
      {"059:059:000:000", 2, 1, "059:000:000:000"},  // the top stays, the lower one was reset
      {"059:000:000:000", 3, 5, "059:000:000:000"},
      {"000:000:000:000", 0, -1, "000:000:000:000"},  // nothing below the bottom
      {"000:000:000:005", 0, -11, "000:000:000:000"},
      {"000:000:002:500", 0, 1111, "000:000:003:000"},  // the excess is dropped
      {"000:000:002:500", 0, -1111, "000:000:001:889"},
      {"000:000:000:500", 1, -1, "000:000:000:500"},  // borrowing below the top segment's bottom
  };
  for (const Case& c : cases) {
    TimeEditModel m;
    define_time(m);
    m.SetText(c.before);
    m.StepSegment(c.segment, c.delta);
    EXPECT_EQ(m.GetText(), c.after) << c.before << " step " << c.segment << " by " << c.delta;
  }
}

TEST(TimeEditModelTest, MisconfiguredSegmentsNeverDivideByZeroOrCarryIntoNothing) {
  // Segment 0 has no values, so it reads 0 whatever is set or stepped. Segment 1 has nothing above
  // to carry into, so 12345 and +150 stop at its top of 99, and -500 stops at 0.
  TimeEditModel m;
  m.SetSegment(0, {2, 1, 0, 0, true, "a"});  // no values
  m.SetSegment(1, {2, 100, 0, 100, true, "b"});  // carries, but nothing is defined above
  m.SetValue(12345);
  EXPECT_EQ(m.GetSegmentValue(0), 0);
  EXPECT_EQ(m.GetSegmentValue(1), 99);
  m.StepSegment(0, 5);
  EXPECT_EQ(m.GetSegmentValue(0), 0);
  m.StepSegment(1, 150);
  EXPECT_EQ(m.GetSegmentValue(1), 99);
  m.StepSegment(1, -500);
  EXPECT_EQ(m.GetSegmentValue(1), 0);
  m.SetSegment(7, {2, 1, 0, 10, false, "c"});  // ignored
  EXPECT_EQ(m.StepSegment(-1, 1), 0);
}

TEST(TimeEditModelTest, SegmentsByPositionAndTheirMarkup) {
  TimeEditModel m;
  define_time(m);
  // In the 15-character "000:000:000:000" each separator belongs to the segment on its left.
  // Positions past the end, 15 and 16, still give the lowest segment.
  const int expected[] = {3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0, 0};
  for (int pos = 0; pos < 17; ++pos) EXPECT_EQ(m.SegmentAtPosition(pos), expected[pos]) << pos;
  EXPECT_EQ(m.Markup(1), "min:s:<u><font color=\"#0000FF\"><b>ms</b></font></u>:us");
  // The markup is built from the separator member at call time, so changing it changes the next
  // markup.
  m.m_chSeparator = L'.';
  EXPECT_EQ(m.Markup(0), "min.s.ms.<u><font color=\"#0000FF\"><b>us</b></font></u>");
}

TEST(TimeEditModelTest, HeldKeysStepInGrowingDecades) {
  std::int32_t repeat = 0;
  std::vector<std::int32_t> steps;
  // KeyStep counts its calls in the repeat argument. Over 200 calls it gives 1 fifty-one times,
  // then 11, 111 and 1111, and the steps never fall. With true the first step is -1, and the edit
  // passes true for Up.
  for (int i = 0; i < 200; ++i) steps.push_back(TimeEditModel::KeyStep(repeat, false));
  EXPECT_EQ(std::count(steps.begin(), steps.end(), 1), 51);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), 11), 49);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), 111), 50);
  EXPECT_EQ(std::count(steps.begin(), steps.end(), 1111), 50);
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end()));
  repeat = 0;
  EXPECT_EQ(TimeEditModel::KeyStep(repeat, true), -1);
}

// The edit in a window, as a page sets it up.
struct EditInWindow {
  RecordingParent* parent = new RecordingParent;
  // Created as the parent's child; the destructor disposes only the parent.
  CTimeEdit* edit = new CTimeEdit(parent);

  EditInWindow() {
    define_time(edit->model());
    edit->SetTextLength(16);
    edit->SetValue(1250000);
    // The widget shows "000:001:250:000", the text the caret and typing tests start from.
    edit->setText(edit->GetText());
    // Non-zero ids let both the unit reports and the spin steps reach the parent.
    edit->m_nLabelId = 77;
    edit->m_nSpinId = 78;
    parent->resize(300, 60);
    edit->setGeometry(10, 10, 200, 24);
    parent->show();
    edit->setFocus();
  }
  ~EditInWindow() { win::dispose(parent); }
};

TEST(TimeEditTest, UpAndDownSendSpinStepsAndAReleaseStartsAgain) {
  on_gui([] {
    EditInWindow w;
    // Without a release the count keeps growing: index 51 is the first 11 and the last step is
    // 1111. The release resets the count, so the Up that follows gives -1.
    for (int i = 0; i < 200; ++i) QTest::keyPress(w.edit, Qt::Key_Down);
    QTest::keyRelease(w.edit, Qt::Key_Down, Qt::NoModifier);
    QTest::keyClick(w.edit, Qt::Key_Up);
    const auto steps = w.parent->of(WM_TIMEEDIT_STEP);
    ASSERT_EQ(steps.size(), 201u);
    EXPECT_EQ(steps[0].updown.iDelta, 1);
    EXPECT_EQ(steps[51].updown.iDelta, 11);
    EXPECT_EQ(steps[100].updown.iDelta, 111);
    EXPECT_EQ(steps[199].updown.iDelta, 1111);
    EXPECT_EQ(steps[200].updown.iDelta, -1);
    EXPECT_EQ(steps[0].updown.hdr.idFrom, 78u);
    EXPECT_EQ(steps[0].updown.hdr.code, win::UDN_DELTAPOS);
    EXPECT_EQ(steps[0].updown.hdr.hwndFrom, w.edit);
    // The lparam is the address of the edit's result slot.
    EXPECT_NE(steps[0].lparam, 0);

    // With spin id 0 the step is built but not sent.
    w.edit->m_nSpinId = 0;
    w.parent->messages.clear();
    QTest::keyClick(w.edit, Qt::Key_Down);
    EXPECT_TRUE(w.parent->of(WM_TIMEEDIT_STEP).empty());
  });
}

TEST(TimeEditTest, AutoRepeatReleasesNeitherResetTheCountNorMoveTheCaret) {
  on_gui([] {
    EditInWindow w;
    w.edit->SetCaretPosition(5);
    for (int i = 0; i < 60; ++i) {
      // Every press after the first, and every release, is marked auto-repeat. keyReleaseEvent
      // returns on those, so the count is never reset (step 51 still jumps to 11) and the caret
      // stays at 5.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), i > 0);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier, QString(), true);
      QApplication::sendEvent(w.edit, &press);
      QApplication::sendEvent(w.edit, &release);
    }
    const auto steps = w.parent->of(WM_TIMEEDIT_STEP);
    ASSERT_EQ(steps.size(), 60u);
    EXPECT_EQ(steps[50].updown.iDelta, 1);
    EXPECT_EQ(steps[51].updown.iDelta, 11);
    EXPECT_EQ(w.edit->caret(), 5);
  });
}

TEST(TimeEditTest, CaretSkipsSeparatorsAndReportsTheUnitOnce) {
  on_gui([] {
    EditInWindow w;
    // The caret enters minutes, so the first report goes out with label id 77 as wparam.
    w.edit->SetCaretPosition(2);
    ASSERT_EQ(w.parent->of(WM_TIMEEDIT_TEXT).size(), 1u);
    EXPECT_EQ(w.parent->of(WM_TIMEEDIT_TEXT)[0].wparam, 77u);
    EXPECT_EQ(w.parent->of(WM_TIMEEDIT_TEXT)[0].text,
              "<u><font color=\"#0000FF\"><b>min</b></font></u>:s:ms:us");

    QTest::keyClick(w.edit, Qt::Key_Right);  // onto the separator: the next lower segment
    // The release takes the caret from 2 to the separator at 3, and UpdateText moves it on to 4,
    // in seconds, which sends a second report.
    EXPECT_EQ(w.edit->caret(), 4);
    EXPECT_EQ(w.edit->selectedText(), "0");
    QTest::keyClick(w.edit, Qt::Key_Right);
    EXPECT_EQ(w.parent->of(WM_TIMEEDIT_TEXT).size(), 2u);  // no second report within a segment
    QTest::keyClick(w.edit, Qt::Key_Left);
    QTest::keyClick(w.edit, Qt::Key_Left);  // onto the separator: the last digit above
    EXPECT_EQ(w.edit->caret(), 2);
    // With reset set, the segment last reported is forgotten, so minutes are reported again: four
    // reports.
    w.edit->UpdateText(false, true);
    EXPECT_EQ(w.parent->of(WM_TIMEEDIT_TEXT).size(), 4u);

    QTest::keyClick(w.edit, Qt::Key_End);
    // End puts the caret on m_nLastPos - 1, the last digit, 14 here.
    EXPECT_EQ(w.edit->caret(), 14);
    EXPECT_EQ(w.parent->of(WM_TIMEEDIT_TEXT).back().text, "min:s:ms:<u><font color=\"#0000FF\"><b>us</b></font></u>");

    // With label id 0, Home still changes segment but sends nothing.
    w.edit->m_nLabelId = 0;
    QTest::keyClick(w.edit, Qt::Key_Home);
    EXPECT_EQ(w.parent->of(WM_TIMEEDIT_TEXT).size(), 5u);
  });
}

TEST(TimeEditTest, DigitsOvertypeAndTheLastDigitKeepsTheCaret) {
  on_gui([] {
    EditInWindow w;
    w.edit->SetCaretPosition(8);
    w.edit->setSelection(8, 1);
    // The "2" of "250" is overtyped and the release moves the caret to 9. Backspace and Delete
    // return in both the press and release handlers, so no digit is lost.
    QTest::keyClick(w.edit, Qt::Key_7);
    EXPECT_EQ(w.edit->text(), "000:001:750:000");
    EXPECT_EQ(w.edit->caret(), 9);
    QTest::keyClick(w.edit, Qt::Key_Backspace);
    QTest::keyClick(w.edit, Qt::Key_Delete);
    EXPECT_EQ(w.edit->text(), "000:001:750:000");

    w.edit->SetCaretPosition(14);
    w.edit->setSelection(14, 1);
    QTest::keyClick(w.edit, Qt::Key_3);
    EXPECT_EQ(w.edit->text(), "000:001:750:003");
    // The release would move past the last digit, but the caret is held at m_nLastPos - 1.
    EXPECT_EQ(w.edit->caret(), 14);
    // 1 s 750 ms 3 us read back as 1750003.
    EXPECT_EQ(w.edit->SetText(w.edit->text()), 1750003u);

    int index = -1;
    double minimum = -1, count = -1;
    w.edit->setSelection(5, 1);
    // The caret is taken from the selection start, 5, which lies in seconds.
    EXPECT_EQ(w.edit->GetCaretSegment(&index, &minimum, &count), 2);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(count, 60);
    EXPECT_EQ(minimum, 0);

    wchar_t small[6];
    // Five characters and the terminating null fit in six.
    EXPECT_EQ(std::wstring(w.edit->GetText(small, 6)), L"000:0");
  });
}

TEST(TimeEditTest, AClickRightOfTheTextTakesTheLastDigit) {
  on_gui([] {
    EditInWindow w;
    // Starting in minutes makes the click's move into microseconds a change of segment, so a
    // report follows.
    w.edit->SetCaretPosition(1);
    // Behind the last digit there is nothing to type over: the click takes the last digit,
    // selected, and the label marks its field.
    QTest::mouseClick(w.edit, Qt::LeftButton, {}, QPoint(w.edit->width() - 4, w.edit->height() / 2));
    EXPECT_EQ(w.edit->caret(), 14);
    EXPECT_EQ(w.edit->selectionStart(), 14);
    EXPECT_EQ(w.edit->selectedText(), "0");
    ASSERT_FALSE(w.parent->of(WM_TIMEEDIT_TEXT).empty());
    EXPECT_EQ(w.parent->of(WM_TIMEEDIT_TEXT).back().text, "min:s:ms:<u><font color=\"#0000FF\"><b>us</b></font></u>");
    QTest::keyClick(w.edit, Qt::Key_7);
    EXPECT_EQ(w.edit->text(), "000:001:250:007");
    EXPECT_EQ(w.edit->caret(), 14);
  });
}

}  // namespace
}  // namespace wek::campanel::controls
