// The main window with many cameras on a 1024 x 768 screen: every control it shows lies on the
// screen, and an adapter's long camera table scrolls instead of growing the window.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QtTest/QTest>

#include "gui/main_window.h"
#include "offscreen_app.h"
#include "wek/testsupport/bounded_wait.h"

namespace wek::ipsetup {
namespace {

class MainWindowOnScreen : public testing::OffscreenApp {};

// The cameras the fake device-list call hands out. Each case of the test below replaces the list
// before it builds its window, so every window scans only that case's cameras.
std::vector<DeviceInfo> listedCameras;

// Answers the driver's device-list call from listedCameras in two rounds. A call with a null or
// short buffer only learns the size through *size and gets kMoreData. A call with room for all of
// them gets the copy and 0. For example, 50 cameras and a null list give *size = 50 *
// kDeviceInfoSize and kMoreData.
std::uint32_t listCameras(void* list, std::uint64_t* size) {
  const std::uint64_t all = listedCameras.size() * gvlink::kDeviceInfoSize;
  const bool fits = list && *size >= all;
  if (fits) std::copy(listedCameras.begin(), listedCameras.end(), static_cast<DeviceInfo*>(list));
  *size = all;
  // An empty list is a success even with no buffer, so a scan that finds nothing does not ask
  // again.
  return fits || all == 0 ? 0 : kMoreData;
}

// `count` cameras on each of `adapters` adapters.
std::vector<DeviceInfo> cameras(int adapters, int count) {
  std::vector<DeviceInfo> all;
  for (int a = 0; a < adapters; ++a)
    for (int i = 0; i < count; ++i) {
      DeviceInfo d;
      // Serials are unique across adapters: adapter 0 gets 1000 to 1049 and adapter 1 gets 2000 to
      // 2049. The key is offset from the serial, so it is unique too.
      d.serial = std::uint32_t(1000 * (a + 1) + i);
      d.key = 0x1000 + d.serial;
      d.type = 0x0100;
      // One value per adapter: every camera of adapter a carries that adapter's MAC.
      d.nic.mac = 0x0C0B0A211B00 + std::uint64_t(a);
      // Adapter a sits at 192.0.(2 + a).1 / 24 and its cameras start at .10. Fifty cameras
      // therefore take .10 to .59, all inside the /24. inet_addr yields network byte order.
      const std::string net = "192.0." + std::to_string(2 + a) + ".";
      d.adapterAddress = inet_addr((net + "1").c_str());
      d.adapterMask = d.deviceMask = inet_addr("255.255.255.0");
      d.deviceAddress = inet_addr((net + std::to_string(10 + i)).c_str());
      all.push_back(d);
    }
  return all;
}

// A control shows on the screen when any of it is visible; what a scroll area has scrolled out
// of view shows nothing.
QStringList controlsOffScreen(const QWidget& window, const QRect& screen) {
  QStringList off;
  // The frame geometry includes the window's decoration, so the title bar must fit on the screen
  // as well.
  if (!screen.contains(window.frameGeometry())) off << "the window itself";
  for (const QWidget* w : window.findChildren<QWidget*>()) {
    // Hidden widgets, and widgets whose visible region is empty (covered, or scrolled out of a
    // scroll area), cannot stand off the screen.
    if (!w->isVisible() || w->visibleRegion().isEmpty()) continue;
    // The visible region is in the widget's own coordinates. Its bounding box is moved to global
    // coordinates so it can be compared with the screen.
    const QRect shown = w->visibleRegion().boundingRect().translated(w->mapToGlobal(QPoint(0, 0)));
    if (!screen.contains(shown))
      off << QString("%1 \"%2\" at %3,%4 %5x%6")
                 .arg(w->metaObject()->className(), w->objectName())
                 .arg(shown.x())
                 .arg(shown.y())
                 .arg(shown.width())
                 .arg(shown.height());
  }
  return off;
}

TEST_F(MainWindowOnScreen, FiftyCamerasOnAnAdapterKeepEveryControlOnScreen) {
  struct Case {
    const char* name;
    int adapters, camerasEach;
  } cases[] = {{"one_adapter", 1, 50}, {"two_adapters", 2, 50}};
  for (const Case& c : cases) {
    // Set before the window is built and before the scan button asks the fake device-list call.
    listedCameras = cameras(c.adapters, c.camerasEach);
    DriverApi api;
    api.getDeviceList = &listCameras;
    MainWindow window(api, DriverSettings(driverSettingsPath()));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.name;
    QPushButton* scan = window.findChild<QPushButton*>("rescan_button");
    ASSERT_NE(scan, nullptr);
    QTest::mouseClick(scan, Qt::LeftButton);
    ASSERT_TRUE(testsupport::eventually(
        [&] {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
          const auto* test = window.findChild<QPushButton*>("test_button");
          // Sections open by a click from the event loop and then slide open.
          bool animating = false, open = window.adapterSections().empty();
          for (const auto& [key, section] : window.adapterSections()) {
            animating |= section->toggleAnimation()->state() == QAbstractAnimation::Running;
            open |= !section->isCollapsed();
          }
          return !window.isScanning() && test && test->isVisible() && open && !animating;
        },
        "the scan's view with its test bar and an open adapter"))
        << c.name;
    // One more round of events after the wait, so that pending layout work has run before geometry
    // is read.
    QCoreApplication::processEvents();
    const QRect screen = window.screen()->geometry();
    // Every check below depends on this screen size. A different size stops the case here.
    ASSERT_EQ(screen.size(), QSize(1024, 768));
    window.grab().save(QString("%1/ipsetup_screen_fit_%2.png").arg(WEK_TEST_DIR, c.name));

    // Joining the list into one string puts each off-screen control on its own line of the failure
    // message.
    EXPECT_EQ(controlsOffScreen(window, screen).join("\n").toStdString(), "") << c.name;
    for (const char* button : {"rescan_button", "configure_button", "test_button"}) {
      const auto* b = window.findChild<QPushButton*>(button);
      ASSERT_NE(b, nullptr) << button;
      EXPECT_TRUE(b->isVisible() && !b->visibleRegion().isEmpty()) << c.name << ": " << button;
    }
    // An open adapter's table shows part of its cameras and scrolls to the rest.
    int open = 0;
    for (const auto& [key, table] : window.adapterTables()) {
      if (!table->isVisible() || table->visibleRegion().isEmpty()) continue;
      ++open;
      // Below its maximum means the table did not grow to all its rows. At or above its minimum
      // hint means it still shows some of them.
      EXPECT_LT(table->height(), table->maximumHeight()) << c.name;
      EXPECT_GE(table->height(), table->minimumSizeHint().height()) << c.name;
      EXPECT_TRUE(table->verticalScrollBar()->isVisible()) << c.name;
      EXPECT_EQ(table->verticalScrollBar()->maximum() > 0, true) << c.name;
    }
    EXPECT_GE(open, 1) << c.name << ": no adapter's table is open";
  }
}

}  // namespace
}  // namespace wek::ipsetup
