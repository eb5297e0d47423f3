// The set-up program's window on the offscreen platform against the built GigE driver and
// emulated cameras on two adapters, each camera in a network namespace of its own.
// Before any Qt header: the simulation's records have a field that Qt's keyword macros rename.
#include "wek/tq5_api/tq5_sim.h"
// Then the rest.
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QtTest/QTest>
#include <QEventLoop>
#include <QGroupBox>
#include <QMessageBox>
#include <QTimer>
#include <memory>

#include "gui/main_window.h"
#include "wek/ifdrv/driver_harness.h"
#include "wek/testsupport/netns_harness.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"
#include "window_helpers.h"

namespace wek::ipsetup {
namespace {

using testsupport::NetnsHarness;

const std::string kEmulator = std::string(WEK_BIN_DIR) + "/wek_gige_camera";

class IpsetupWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform_ = new testsupport::ScopedEnv("QT_QPA_PLATFORM", "offscreen");
    env_ = new testsupport::IsolatedEnvironment;
    static int argc = 1;
    static char name[] = "ipsetup_window_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
    driver_ = new ifdrv::testing::DriverHarness;
    ASSERT_TRUE(driver_->load(testsupport::bin_dir() / "tq5_gvlink.so")) << driver_->error();
    api_.getDeviceList = driver_->function<decltype(api_.getDeviceList)>("Get_Device_List");
    api_.forceDeviceIp = driver_->function<decltype(api_.forceDeviceIp)>("Force_Device_IP");
    api_.getVersion = driver_->function<decltype(api_.getVersion)>("WEK_GetVersionTQ5_Gvlink");
    ASSERT_TRUE(api_.getDeviceList && api_.forceDeviceIp && api_.getVersion);
  }
  static void TearDownTestSuite() {
    driver_->unload();
    delete driver_;
    delete app_;
    delete env_;
    delete platform_;
  }

  void SetUp() override {
    if (auto why = testsupport::netnsUnavailableReason()) GTEST_SKIP() << *why;
    harness_ = std::make_unique<NetnsHarness>();
    camerasStarted_ = 0;
    std::filesystem::remove(settingsPath());
  }

  static std::filesystem::path settingsPath() { return env_->wek_folder() / "tq5_gvlink_param.ini"; }
  static std::string settingsText() { return testsupport::read_text(settingsPath()); }

  void addCamera(int adapter, const char* address, const char* mac, const char* serial,
                 std::vector<std::string> more = {}, int prefix = 24) {
    NetnsHarness::Camera c;
    c.prefix = prefix;
    c.program = kEmulator;
    c.adapters = {adapter};
    c.addresses = {address};
    c.arguments = {"--mac", mac, "--serial", serial};
    c.arguments.insert(c.arguments.end(), more.begin(), more.end());
    harness_->addCamera(c);
    ++camerasStarted_;
  }

  // Runs a scan and waits for the view built from it (bounded; the discovery takes about
  // a second per adapter). On a loaded machine a camera's answer may come after the scan has
  // ended: as an operator would, it scans again (at most five scans) while the view lists
  // fewer cameras than the test started.
  static void scan(MainWindow& window) {
    for (int scans = 0; scans < 5; ++scans) {
      scanOnce(window);
      std::size_t listed = 0;
      for (const auto& [key, cameras] : window.adapterDevices()) listed += cameras.size();
      if (::testing::Test::HasFatalFailure() || listed >= camerasStarted_) return;
    }
  }
  static void scanOnce(MainWindow& window) {
    QEventLoop loop;
    QObject::connect(&window, &MainWindow::scanFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(testsupport::kWaitLimit, &loop, &QEventLoop::quit);
    window.rescan();
    window.startSpinning();
    // Nothing of the view may be used while the scan runs.
    EXPECT_FALSE(window.centralWidget()->findChild<QPushButton*>("rescan_button")->isEnabled());
    loop.exec();
    ASSERT_FALSE(window.isScanning()) << "waited " << testsupport::kWaitLimit.count() << " ms for the scan to finish";
    QCoreApplication::processEvents();  // the old content's deferred deletion
  }

  inline static std::size_t camerasStarted_ = 0;
  static testsupport::ScopedEnv* platform_;
  static testsupport::IsolatedEnvironment* env_;
  static QApplication* app_;
  static ifdrv::testing::DriverHarness* driver_;
  static DriverApi api_;
  std::unique_ptr<NetnsHarness> harness_;
};

testsupport::ScopedEnv* IpsetupWindow::platform_ = nullptr;
testsupport::IsolatedEnvironment* IpsetupWindow::env_ = nullptr;
QApplication* IpsetupWindow::app_ = nullptr;
ifdrv::testing::DriverHarness* IpsetupWindow::driver_ = nullptr;
DriverApi IpsetupWindow::api_;

TEST_F(IpsetupWindow, ListsCamerasOfTwoAdaptersAndEditsTheirSettings) {
  const int a = harness_->addAdapter({"192.0.2.1", 24, 1500});
  const int b = harness_->addAdapter({"198.51.100.1", 24, 1500});
  addCamera(a, "192.0.2.10", "00:0b:2a:00:00:03", "30");
  // A camera mask wider than the adapter's gives another network part.
  addCamera(a, "192.0.2.11", "00:0b:2a:00:00:02", "20", {}, 16);
  addCamera(b, "198.51.100.10", "00:0b:2a:00:00:01", "10", {"--type", "0x1020"});
  // An operator's own heartbeat time stays.
  DriverSettings settings(driverSettingsPath());
  MainWindow window(api_, settings);
  window.show();
  scan(window);

  // Both adapters, in key order, in collapsible sections; the cameras by serial number.
  const auto& devs = window.adapterDevices();
  ASSERT_EQ(devs.size(), 2u);
  ASSERT_EQ(window.adapterSections().size(), 2u);
  std::vector<std::uint32_t> serials;
  std::vector<std::size_t> counts;
  for (const auto& [key, cameras] : devs) {
    counts.push_back(cameras.size());
    EXPECT_EQ(key, gvlink::adapterKeyText(cameras.front().nic.mac));
    for (const auto& c : cameras) serials.push_back(c.serial);
  }
  EXPECT_TRUE(std::is_sorted(devs.begin(), devs.end(), [](auto& x, auto& y) { return x.first < y.first; }));
  const QString keyA = QString::fromStdString(gvlink::adapterKeyText(devs.begin()->second.front().nic.mac));
  const bool aFirst = devs.begin()->second.size() == 2;
  const QString twoCameraKey = aFirst ? keyA : QString::fromStdString(std::prev(devs.end())->first);
  const QString oneCameraKey = aFirst ? QString::fromStdString(std::prev(devs.end())->first) : keyA;
  EXPECT_EQ(window.adapterTables().at(twoCameraKey)->rowCount(), 2);
  EXPECT_EQ(window.adapterTables().at(twoCameraKey)->item(0, 0)->text(), "20");
  EXPECT_EQ(window.adapterTables().at(twoCameraKey)->item(1, 0)->text(), "30");
  EXPECT_EQ(window.adapterTables().at(oneCameraKey)->item(0, 1)->text(), "wek.tarvel cs");

  // The camera whose network differs from its adapter's is marked red.
  auto* table = window.adapterTables().at(twoCameraKey);
  const auto outside = table->cellWidget(0, 2)->findChild<QLineEdit*>("address_field");
  const auto inside = table->cellWidget(1, 2)->findChild<QLineEdit*>("address_field");
  EXPECT_EQ(outside->text().toStdString(), "192.0.2.11 / 16");
  EXPECT_EQ(inside->text().toStdString(), "192.0.2.10 / 24");
  EXPECT_EQ(outside->styleSheet(), "background-color:red;");
  EXPECT_EQ(inside->styleSheet(), "");

  // Synchronised by default: the estimate is one camera's load at delay 40 on a veth link
  // (10000 Mbit/s), and the sync box of the one-camera adapter is hidden.
  EXPECT_TRUE(window.syncCheckBoxes().at(twoCameraKey)->isChecked());
  EXPECT_TRUE(window.syncCheckBoxes().at(oneCameraKey)->isHidden());
  EXPECT_EQ(window.estimateEdits().at(twoCameraKey)->text(), "26.60 MBytes/s");
  EXPECT_EQ(window.estimateEdits().at(oneCameraKey)->text(), "33.20 MBytes/s");
  EXPECT_EQ(window.syncAllCheckBox()->checkState(), Qt::Checked);
  const std::string section = "[" + twoCameraKey.toStdString() + "]";
  EXPECT_NE(settingsText().find(section), std::string::npos);
  EXPECT_NE(settingsText().find("EthernetHeartbeatTimoutMs=12000"), std::string::npos);
  EXPECT_NE(settingsText().find("EthernetResendPercent=30"), std::string::npos);

  // Unsynchronising one adapter: its flags lose bit 4, "Sync all" turns partial.
  window.syncCheckBoxes().at(twoCameraKey)->click();
  EXPECT_EQ(settings.readFlags(twoCameraKey.toStdString(), kKeyFlags, 99), 1u);
  EXPECT_EQ(window.syncAllCheckBox()->checkState(), Qt::PartiallyChecked);
  EXPECT_FALSE(settings.readBool(kSectionCamSync, kKeyMultiCameraSync, true));
  EXPECT_EQ(window.estimateEdits().at(twoCameraKey)->text(), "53.20 MBytes/s");
  // "Sync all" from partial synchronises every adapter.
  window.syncAllCheckBox()->click();
  EXPECT_EQ(window.syncAllCheckBox()->checkState(), Qt::Checked);
  EXPECT_EQ(settings.readFlags(twoCameraKey.toStdString(), kKeyFlags, 99), 17u);
  EXPECT_TRUE(settings.readBool(kSectionCamSync, kKeyMultiCameraSync, false));

  // Each key typed into the packet delay entry is stored at once, as the estimate shows it.
  QLineEdit* delay = window.packetDelayWidgets().at(twoCameraKey)->delayEdit();
  QTest::keyClick(delay, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(delay, "5");
  EXPECT_EQ(settings.readInt(twoCameraKey.toStdString(), kKeyPacketDelay, 0), 500);
  QTest::keyClicks(delay, "0");
  EXPECT_EQ(settings.readInt(twoCameraKey.toStdString(), kKeyPacketDelay, 0), 5000);
  EXPECT_EQ(window.estimateEdits().at(twoCameraKey)->text(), "23.00 MBytes/s");
  QTest::keyClick(delay, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(delay, Qt::Key_Backspace);
  EXPECT_EQ(delay->text(), "0");
  EXPECT_EQ(settings.readInt(twoCameraKey.toStdString(), kKeyPacketDelay, 99), 0);

  // A picture of the window for a person to look at.
  window.grab().save(QString::fromStdString(std::string(WEK_TEST_DIR) + "/ipsetup_main_window.png"));

  // A rescan shows what was stored, and the heartbeat time is the program's again.
  settings.writeInt(twoCameraKey.toStdString(), kKeyHeartbeat, 5000);
  scan(window);
  EXPECT_EQ(window.packetDelayWidgets().at(twoCameraKey)->delayEdit()->text(), "0");
  EXPECT_EQ(settings.readInt(twoCameraKey.toStdString(), kKeyHeartbeat, 0), 12000);
}

TEST_F(IpsetupWindow, OneAdapterInAGroupBoxAndNoCameraGivesTheNoDeviceText) {
  DriverSettings settings(driverSettingsPath());
  MainWindow window(api_, settings);
  window.show();
  EXPECT_EQ(window.centralWidget()->findChild<QPushButton*>("rescan_button")->text(), "Scan");
  scan(window);
  EXPECT_TRUE(window.adapterDevices().empty());
  EXPECT_EQ(window.syncAllCheckBox(), nullptr);
  EXPECT_EQ(window.centralWidget()->findChild<QPushButton*>("test_button"), nullptr);
  bool shown = false;
  for (auto* label : window.centralWidget()->findChildren<QLabel*>())
    shown |= label->text().contains("No device responds to the discovery broadcast.");
  EXPECT_TRUE(shown);

  const int a = harness_->addAdapter({"192.0.2.1", 24, 9000});
  addCamera(a, "192.0.2.10", "00:0b:2a:00:00:07", "7");
  scan(window);
  EXPECT_EQ(window.centralWidget()->findChild<QPushButton*>("rescan_button")->text(), "&Rescan");
  ASSERT_EQ(window.adapterDevices().size(), 1u);
  EXPECT_TRUE(window.adapterSections().empty());
  EXPECT_EQ(window.centralWidget()->findChildren<QGroupBox*>().size(), 1);
  EXPECT_TRUE(window.syncAllCheckBox()->isHidden());
  EXPECT_NE(window.centralWidget()->findChild<QPushButton*>("test_button"), nullptr);
  bool jumbo = false;
  for (auto* label : window.centralWidget()->findChildren<QLabel*>())
    jumbo |= label->text() == "MTU: 9000 Bytes" && label->styleSheet().contains("orange");
  EXPECT_TRUE(jumbo);
}

}  // namespace
}  // namespace wek::ipsetup

namespace wek::ipsetup {
namespace {

TEST_F(IpsetupWindow, ClosingTheWindowDuringAScanWaitsForIt) {
  const int a = harness_->addAdapter({"192.0.2.1", 24, 1500});
  addCamera(a, "192.0.2.10", "00:0b:2a:00:00:08", "8");
  for (int i = 0; i < 3; ++i) {
    auto window = std::make_unique<MainWindow>(api_, DriverSettings(driverSettingsPath()));
    window->show();
    window->rescan();
    window->rescan();  // a second request while one runs is not a second scan
    EXPECT_TRUE(window->isScanning());
    window.reset();
    QCoreApplication::processEvents();
  }
  // The driver is still usable afterwards.
  DriverSettings settings(driverSettingsPath());
  MainWindow window(api_, settings);
  scan(window);
  EXPECT_EQ(window.adapterDevices().size(), 1u);
}

}  // namespace
}  // namespace wek::ipsetup

namespace wek::ipsetup {
namespace {

// Veth links always report 10000 Mbit/s, so a slow adapter comes from a driver stand-in
// that lists two cameras behind a 100 Mbit/s link.
std::uint32_t slowLinkDeviceList(void* list, std::uint64_t* size) {
  const std::uint64_t all = 2 * gvlink::kDeviceInfoSize;
  if (list && *size >= all) {
    auto* records = static_cast<DeviceInfo*>(list);
    for (std::uint32_t i = 0; i < 2; ++i) {
      records[i] = DeviceInfo{};
      records[i].nic.speedMbit = 100;
      records[i].nic.mac = 0x0C0B0A211B00;
      records[i].serial = i + 1;
      records[i].deviceAddress = inet_addr(i ? "192.0.2.11" : "192.0.2.10");
    }
  }
  const bool fits = list && *size >= all;
  *size = all;
  return fits ? 0 : kMoreData;
}

TEST_F(IpsetupWindow, ASlowLinkIsReportedOncePerCameraInABoxAnsweredHere) {
  DriverApi api;
  api.getDeviceList = &slowLinkDeviceList;
  MainWindow window(api, DriverSettings(driverSettingsPath()));
  // Answers every warning box as the operator would, and keeps its text.
  QStringList shown;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      shown << box->windowTitle() + "|" + box->text();
      box->buttons().front()->click();
    }
  });
  answer.start(10);
  scan(window);
  answer.stop();
  ASSERT_EQ(shown.size(), 2);
  EXPECT_EQ(shown[0].toStdString(),
            "Critical NIC speed|Camera with IP: 192.0.2.10\nNIC connection established with 100 MBit/s");
  EXPECT_TRUE(shown[1].contains("192.0.2.11"));
  bool bandwidth = false;
  for (auto* label : window.centralWidget()->findChildren<QLabel*>())
    bandwidth |= label->text() == "Bandwidth: 100 Mb/s";
  EXPECT_TRUE(bandwidth);
  // Two cameras at delay 40, synchronised, on a 100 Mbit/s link: 26.6 MB/s exceeds it.
  const auto* estimate = window.estimateEdits().begin()->second;
  EXPECT_EQ(estimate->text(), "26.60 MBytes/s");
  EXPECT_EQ(estimate->palette().color(QPalette::Base), QColor(Qt::red));
}

}  // namespace
}  // namespace wek::ipsetup

namespace wek::ipsetup {
namespace {

TEST_F(IpsetupWindow, AddressChangeEndToEndAndACameraThatKeepsItsAddress) {
  const int a = harness_->addAdapter({"192.0.2.1", 24, 1500});
  addCamera(a, "192.0.2.10", "00:0b:2a:00:00:0a", "10");
  // This one acknowledges the change but keeps its address.
  addCamera(a, "192.0.2.11", "00:0b:2a:00:00:0b", "11", {"--forceip-takes-address", "0"});
  MainWindow window(api_, DriverSettings(driverSettingsPath()));
  window.show();
  scan(window);
  ASSERT_EQ(window.adapterDevices().size(), 1u);
  const std::string key = window.adapterDevices().begin()->first;
  struct Case {
    int row;
    const char* address;
    const char* shown;
    const char* box;  // "" when none
  } cases[] = {
      {0, "192.0.2.20", "192.0.2.20 / 24", ""},
      {1, "192.0.2.21", "192.0.2.11 / 24",
       "Failed: Force IP|Set new IP failed. The camera did not take the new address 192.0.2.21 / 24.\nIt reports "
       "192.0.2.11 / 24."},
  };
  for (const auto& c : cases) {
    testing::ModalScript script({testing::enterAddress(c.address, "255.255.255.0")});
    testing::setAddressButton(window, key, c.row)->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(script.finished()) << c.address;
    EXPECT_EQ(script.unexpected().join(",").toStdString(), c.box) << c.address;
    // The view is built from the driver's scan after the change.
    EXPECT_EQ(testing::addressShown(window, key, c.row), c.shown) << c.address;
  }
  // A rescan agrees with what the view showed.
  scan(window);
  EXPECT_EQ(testing::addressShown(window, key, 0), "192.0.2.20 / 24");
  EXPECT_EQ(testing::addressShown(window, key, 1), "192.0.2.11 / 24");
}

}  // namespace
}  // namespace wek::ipsetup

namespace wek::ipsetup {
namespace {

TEST_F(IpsetupWindow, RunTestShowsTheVerdictOfEmulatedCamerasThroughTheCameraLibrary) {
  const int a = harness_->addAdapter({"192.0.2.1", 24, 1500});
  for (const char* n : {"0", "1"})
    addCamera(a, (std::string("192.0.2.1") + n).c_str(), (std::string("00:0b:2a:00:00:2") + n).c_str(),
              (std::string("2") + n).c_str(), {"--width", "160", "--height", "120"});
  WEK_Sim_Reset();  // GigE opens go to the GigE driver, as the camera library has it by default
  MainWindow window(api_, DriverSettings(driverSettingsPath()));
  window.setTestDurationSeconds(1);
  window.show();
  scan(window);
  testing::ModalScript script({});
  window.centralWidget()->findChild<QPushButton*>("test_button")->click();
  EXPECT_TRUE(script.unexpected().isEmpty()) << script.unexpected().join(",").toStdString();
  ASSERT_EQ(window.testResultWidgets().size(), 1u);
  const TestResultWidget* result = window.testResultWidgets().begin()->second;
  EXPECT_TRUE(result->isVisible());
  EXPECT_EQ(result->verdictLabel()->text(), "   Test succeed.");
  EXPECT_EQ(testing::frameColour(const_cast<TestResultWidget*>(result)), QColor("green"));
  EXPECT_EQ(result->lostImagesEdit()->text(), "0");
  EXPECT_NE(result->throughputEdit()->text(), "0.00 MBytes/s");
  window.grab().save(QString::fromStdString(std::string(WEK_TEST_DIR) + "/ipsetup_test_result.png"));
  WEK_Sim_Reset();
}

}  // namespace
}  // namespace wek::ipsetup
