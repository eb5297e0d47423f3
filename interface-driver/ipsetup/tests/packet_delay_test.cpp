// The packet delay entry driven by key presses as an operator types: after every key the
// delay shown, the delay stored in the driver settings file and the estimate agree.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QtTest/QTest>
#include <regex>

#include "gui/packet_delay_widget.h"
#include "offscreen_app.h"

namespace wek::ipsetup {
namespace {

class PacketDelayEntry : public testing::OffscreenApp {};

// The delay as the driver's settings file holds it for the adapter ("" when missing).
std::string storedDelay(const std::string& file, const std::string& section) {
  const std::string text = testsupport::read_text(file);
  const std::regex entry("\\[" + section + "\\][^\\[]*EthernetPacketDelay=([0-9]+)");
  std::smatch m;
  return std::regex_search(text, m, entry) ? m[1].str() : "";
}

TEST_F(PacketDelayEntry, EveryKeyIsLimitedStoredAndEstimatedAtOnce) {
  const DriverSettings settings(driverSettingsPath());
  const std::string key = "0x0-b-2a-0-1-1";
  ASSERT_TRUE(settings.writeULong(key, kKeyPacketDelay, 4000));
  std::vector<DeviceInfo> cameras(2);
  for (auto& c : cameras) c.type = 0x0100;  // the first load column
  QCheckBox sync;  // not synchronised: the cameras' loads add up
  QLineEdit estimate;
  PacketDelayWidget widget(settings, QString::fromStdString(key), cameras, &sync, &estimate);
  widget.setLinkSpeed(1000);
  widget.show();
  QLineEdit* entry = widget.delayEdit();
  ASSERT_EQ(entry->text(), "40");
  EXPECT_EQ(estimate.text(), "53.20 MBytes/s");

  struct Step {
    const char* what;
    std::function<void()> keys;
    const char* shown;
    const char* stored;    // delay * 100 in the file
    const char* estimate;  // twice the table's load at the delay
  } steps[] = {
      {"back to one digit", [&] { QTest::keyClick(entry, Qt::Key_End), QTest::keyClick(entry, Qt::Key_Backspace); },
       "4", "400", "121.08 MBytes/s"},
      {"emptied: 0 at once", [&] { QTest::keyClick(entry, Qt::Key_Backspace); }, "0", "0", "130.20 MBytes/s"},
      {"all selected, 9", [&] { QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier), QTest::keyClicks(entry, "9"); },
       "9", "900", "109.68 MBytes/s"},
      {"99", [&] { QTest::keyClicks(entry, "9"); }, "99", "9900", "25.46 MBytes/s"},
      {"999 is above the range: its top", [&] { QTest::keyClicks(entry, "9"); }, "180", "18000", "14.00 MBytes/s"},
      {"Return keeps the value", [&] { QTest::keyClick(entry, Qt::Key_Return); }, "180", "18000", "14.00 MBytes/s"},
      {"all selected, deleted", [&] { QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier), QTest::keyClick(entry, Qt::Key_Delete); },
       "0", "0", "130.20 MBytes/s"},
      {"a letter is refused", [&] { QTest::keyClicks(entry, "x"); }, "0", "0", "130.20 MBytes/s"},
      {"50 after the 0", [&] { QTest::keyClick(entry, Qt::Key_A, Qt::ControlModifier), QTest::keyClicks(entry, "50"); },
       "50", "5000", "46.00 MBytes/s"},
  };
  const std::string file = driverSettingsPath().string();
  for (const Step& s : steps) {
    s.keys();
    EXPECT_EQ(entry->text().toStdString(), s.shown) << s.what;
    EXPECT_EQ(storedDelay(file, key), s.stored) << s.what;
    EXPECT_EQ(estimate.text().toStdString(), s.estimate) << s.what;
  }
}

}  // namespace
}  // namespace wek::ipsetup
