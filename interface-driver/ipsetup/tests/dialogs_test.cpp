// The set-up program's dialogs on the offscreen platform: the address entry and its checks,
// the address change with what the driver answers, the test set-up, and the streaming test
// with its results. The driver is a stand-in that lists cameras and records the address
// change; the cameras of the streaming test are the camera library's simulated ones.
// Before any Qt header: the simulation's records have a field that Qt's keyword macros rename.
#include "sim_cameras.h"
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QIntValidator>

#include "gui/camera_network_dialog.h"
#include "gui/main_window.h"
#include "gui/test_dialog.h"
#include "gui/test_setup_dialog.h"
#include "modal_script.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::ipsetup {
namespace {

using testing::answerBox;
using testing::ModalScript;
using testing::queueClick;

constexpr std::uint64_t kAdapterA = 0x0C0B0A211B00, kAdapterB = 0x0D0B0A211B00;

// The driver stand-in: a device list, and the address changes it was asked for.
struct FakeDriver {
  std::vector<DeviceInfo> devices;
  struct Change {
    std::uint64_t key;
    std::uint32_t address, mask, gateway;
  };
  std::vector<Change> changes;
  std::uint32_t forceResult = 0;
  bool cameraTakesAddress = true;
};
FakeDriver driver;

std::uint32_t fakeDeviceList(void* list, std::uint64_t* size) {
  const std::uint64_t all = driver.devices.size() * gvlink::kDeviceInfoSize;
  const bool fits = list && *size >= all;
  if (fits) std::copy(driver.devices.begin(), driver.devices.end(), static_cast<DeviceInfo*>(list));
  *size = all;
  return fits || all == 0 ? 0 : kMoreData;
}

std::uint32_t fakeForceIp(std::uint64_t key, std::uint32_t address, std::uint32_t mask, std::uint32_t gateway) {
  driver.changes.push_back({key, address, mask, gateway});
  if (driver.forceResult == 0 && driver.cameraTakesAddress)
    for (DeviceInfo& d : driver.devices)
      if (d.key == key) {
        d.deviceAddress = address;
        d.deviceMask = mask;
      }
  return driver.forceResult;
}

DeviceInfo listed(std::uint64_t adapterMac, const char* adapter, const char* address, std::uint32_t serial) {
  DeviceInfo d;
  d.key = 0x1000 + serial;
  d.serial = serial;
  d.type = 0x0100;
  d.nic.mac = adapterMac;
  d.adapterAddress = inet_addr(adapter);
  d.adapterMask = inet_addr("255.255.255.0");
  d.deviceAddress = inet_addr(address);
  d.deviceMask = inet_addr("255.255.255.0");
  return d;
}

class IpsetupDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    platform_ = new testsupport::ScopedEnv("QT_QPA_PLATFORM", "offscreen");
    env_ = new testsupport::IsolatedEnvironment;
    static int argc = 1;
    static char name[] = "ipsetup_dialog_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }
  static void TearDownTestSuite() {
    delete app_;
    delete env_;
    delete platform_;
  }
  void SetUp() override {
    driver = FakeDriver{};
    WEK_Sim_Reset();
    WEK_Sim_ClearCameras();
  }
  void TearDown() override { WEK_Sim_Reset(); }

  static DriverApi api() {
    DriverApi a;
    a.getDeviceList = &fakeDeviceList;
    a.forceDeviceIp = &fakeForceIp;
    return a;
  }
  // Runs a scan and waits for the view built from it.
  static void scan(MainWindow& window) {
    QEventLoop loop;
    QObject::connect(&window, &MainWindow::scanFinished, &loop, &QEventLoop::quit);
    window.rescan();
    loop.exec();
    QCoreApplication::processEvents();
  }
  static std::string key(std::uint64_t mac) { return gvlink::adapterKeyText(mac); }
  // The "Set" button of a camera row.
  static QPushButton* setButton(MainWindow& window, std::uint64_t mac, int row) {
    return window.adapterTables().at(QString::fromStdString(key(mac)))->cellWidget(row, 2)->findChild<QPushButton*>(
        "set_address_button");
  }
  static QString addressShown(MainWindow& window, std::uint64_t mac, int row) {
    return window.adapterTables()
        .at(QString::fromStdString(key(mac)))
        ->cellWidget(row, 2)
        ->findChild<QLineEdit*>("address_field")
        ->text();
  }

  static testsupport::ScopedEnv* platform_;
  static testsupport::IsolatedEnvironment* env_;
  static QApplication* app_;
};

testsupport::ScopedEnv* IpsetupDialogs::platform_ = nullptr;
testsupport::IsolatedEnvironment* IpsetupDialogs::env_ = nullptr;
QApplication* IpsetupDialogs::app_ = nullptr;

TEST_F(IpsetupDialogs, AddressEntryOctetsAndMaskChecks) {
  IpAddressWidget address("IP Cam:", inet_addr("192.0.2.10"));
  EXPECT_EQ(address.addressText(), "192.0.2.10");
  EXPECT_EQ(address.address(), inet_addr("192.0.2.10"));
  // An emptied octet takes its default at once; the last octet goes up to 254 only.
  address.octet(0)->setText("");
  EXPECT_EQ(address.octet(0)->text(), "192");
  EXPECT_EQ(qobject_cast<const QIntValidator*>(address.octet(3)->validator())->top(), 254);
  EXPECT_EQ(qobject_cast<const QIntValidator*>(address.octet(2)->validator())->top(), 255);
  address.makeReadOnly();
  EXPECT_TRUE(address.octet(1)->isReadOnly());
  EXPECT_EQ(address.octet(1)->palette().color(QPalette::Base), QColor("#f0f0f0"));

  // A mask octet that is no run of 1 bits from the top is refused when it loses the focus.
  IpAddressWidget mask("Subnet mask Cam:", inet_addr("255.255.255.0"));
  installMaskFilters(&mask);
  struct Case {
    int octet;
    const char* entered;
    const char* after;
    bool warned;
  } cases[] = {{1, "253", "255", true}, {3, "7", "0", true}, {2, "248", "248", false}, {3, "252", "252", false}};
  for (const auto& c : cases) {
    QStringList shown;
    ModalScript script({});
    mask.octet(c.octet)->setText(c.entered);
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(mask.octet(c.octet), &out);
    EXPECT_EQ(mask.octet(c.octet)->text(), c.after) << c.entered;
    ASSERT_EQ(script.unexpected().size(), c.warned ? 1 : 0) << c.entered;
    if (c.warned) {
      EXPECT_EQ(script.unexpected().front(),
                "UDP/IP: Invalid subnet mask|You entered an invalid subnet mask. The subnet mask has to be "
                "contiguous. Please enter a valid mask.");
    }
  }
}

TEST_F(IpsetupDialogs, ProgressDialogStepsAndClosesOnlyWhenFinished) {
  struct Case {
    const char* version;
    int stepMs;
  } cases[] = {{"GigE Gen2 / USB 2.0", 25}, {"GigE Gen3", 5}, {"", 5}};
  for (const auto& c : cases) {
    DeviceInfo d;
    std::snprintf(d.version, sizeof d.version, "%s", c.version);
    ProgressBarDialog progress(d, nullptr);
    progress.startProgress(isOlderGeneration(d) ? 25000 : 5000);
    EXPECT_EQ(progress.stepMs(), c.stepMs) << c.version;
  }
  DeviceInfo d;
  ProgressBarDialog progress(d, nullptr);
  progress.startProgress(5000);
  // Escape and the close button do nothing; the end of the change closes it.
  QTimer::singleShot(0, &progress, [&] {
    progress.reject();
    progress.close();
    QTimer::singleShot(0, &progress, &ProgressBarDialog::finish);
  });
  EXPECT_EQ(progress.exec(), QDialog::Accepted);
  EXPECT_EQ(progress.bar()->value(), 1000);
}

TEST_F(IpsetupDialogs, AddressChangeIsCheckedSentWithoutGatewayAndVerified) {
  struct Case {
    const char* what;
    std::uint32_t result;
    bool takes;
    const char* box;  // the start of the box after the change, "" for none
    const char* shown;
  } cases[] = {
      {"opened camera", 0x80322032, true, "Failed: Force IP|Set new IP failed. WEK Error (0x80322032): ",
       "192.0.2.10 / 24"},
      {"kept its address", 0, false,
       "Failed: Force IP|Set new IP failed. The camera did not take the new address 192.0.2.20 / 24.\nIt reports "
       "192.0.2.10 / 24.",
       "192.0.2.10 / 24"},
      {"took it", 0, true, "", "192.0.2.20 / 24"},
  };
  for (const auto& c : cases) {
    driver = FakeDriver{};
    driver.devices = {listed(kAdapterA, "192.0.2.1", "192.0.2.10", 1), listed(kAdapterA, "192.0.2.1", "192.0.2.11", 2)};
    driver.forceResult = c.result;
    driver.cameraTakesAddress = c.takes;
    MainWindow window(api(), DriverSettings(driverSettingsPath()));
    window.show();
    scan(window);
    auto dialogStep = [](const char* address, const char* mask) {
      return [address, mask](QWidget* w) {
        auto* dialog = qobject_cast<CameraNetworkDialog*>(w);
        if (!dialog) return false;
        const QStringList a = QString(address).split('.'), m = QString(mask).split('.');
        for (int i = 0; i < 4; ++i) {
          dialog->cameraAddress()->octet(i)->setText(a[i]);
          dialog->cameraMask()->octet(i)->setText(m[i]);
        }
        queueClick(dialog->setButton());
        return true;
      };
    };
    QStringList refusals;
    ModalScript script({dialogStep("192.0.2.20", "255.0.255.0"), answerBox("UDP/IP: Invalid subnet mask", &refusals),
                        dialogStep("192.0.2.11", "255.255.255.0"), answerBox("UDP/IP: Invalid IP address", &refusals),
                        dialogStep("192.0.2.20", "255.255.255.0")});
    setButton(window, kAdapterA, 0)->click();
    QCoreApplication::processEvents();
    EXPECT_TRUE(script.finished()) << c.what;
    ASSERT_EQ(refusals.size(), 2) << c.what;
    EXPECT_TRUE(refusals[1].contains("already used by the camera with serial number 2")) << c.what;
    // Only the valid entry reached the driver, without a gateway.
    ASSERT_EQ(driver.changes.size(), 1u) << c.what;
    EXPECT_EQ(driver.changes[0].key, 0x1001u);
    EXPECT_EQ(driver.changes[0].address, inet_addr("192.0.2.20"));
    EXPECT_EQ(driver.changes[0].mask, inet_addr("255.255.255.0"));
    EXPECT_EQ(driver.changes[0].gateway, 0u);
    if (*c.box) {
      ASSERT_EQ(script.unexpected().size(), 1) << c.what;
      EXPECT_TRUE(script.unexpected().front().startsWith(c.box)) << c.what << ": "
                                                                  << script.unexpected().front().toStdString();
    } else {
      EXPECT_TRUE(script.unexpected().isEmpty()) << c.what << ": " << script.unexpected().join(",").toStdString();
    }
    // The view is rebuilt from the scan after the change in every case.
    EXPECT_EQ(addressShown(window, kAdapterA, 0), c.shown) << c.what;
  }
}

}  // namespace
}  // namespace wek::ipsetup
