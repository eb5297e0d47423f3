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
#include <QScopeGuard>
#include <QThreadPool>
#include <QtTest/QTest>

#include "gui/camera_network_dialog.h"
#include "gui/main_window.h"
#include "gui/test_dialog.h"
#include "gui/test_setup_dialog.h"
#include "offscreen_app.h"
#include "window_helpers.h"
#include "wek/testsupport/bounded_wait.h"
#include "wek/testsupport/scoped_env.h"

namespace wek::ipsetup {
namespace {

using testing::addressShown;
using testing::answerBox;
using testing::enterAddress;
using testing::setAddressButton;
using testing::ModalScript;
using testing::queueClick;

constexpr std::uint64_t kAdapterA = 0x0C0B0A211B00, kAdapterB = 0x0D0B0A211B00, kAdapterC = 0x0E0B0A211B00;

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
  // One application for every suite of the program: animations (a section sliding open) are
  // driven by a timer of the first application's event loop, which a second one never runs.
  static void SetUpTestSuite() {
    if (app_) return;
    env_ = new testsupport::IsolatedEnvironment;
    // A screen tall enough for three open adapters with their results.
    platform_ = new testsupport::ScopedEnv("QT_QPA_PLATFORM", testing::offscreenPlatform(env_->root(), 1600, 1200));
    static int argc = 1;
    static char name[] = "ipsetup_dialog_tests";
    static char* argv[] = {name, nullptr};
    app_ = new QApplication(argc, argv);
  }

 public:
  static void tearDownApplication() {
    delete app_;
    delete platform_;
    delete env_;
    app_ = nullptr;
  }

 protected:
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
  // Runs a scan and waits (bounded) for the view built from it.
  static void scan(MainWindow& window) {
    QEventLoop loop;
    QObject::connect(&window, &MainWindow::scanFinished, &loop, &QEventLoop::quit);
    QTimer::singleShot(testsupport::kWaitLimit, &loop, &QEventLoop::quit);
    window.rescan();
    loop.exec();
    ASSERT_FALSE(window.isScanning()) << "waited " << testsupport::kWaitLimit.count() << " ms for the scan to finish";
    QCoreApplication::processEvents();
  }
  static std::string key(std::uint64_t mac) { return gvlink::adapterKeyText(mac); }
  static testsupport::ScopedEnv* platform_;
  static testsupport::IsolatedEnvironment* env_;
  static QApplication* app_;
};

testsupport::ScopedEnv* IpsetupDialogs::platform_ = nullptr;
testsupport::IsolatedEnvironment* IpsetupDialogs::env_ = nullptr;
QApplication* IpsetupDialogs::app_ = nullptr;

// Ends the application once every suite has run.
class DialogsApplication : public ::testing::Environment {
 public:
  void TearDown() override { IpsetupDialogs::tearDownApplication(); }
};
const auto* const kDialogsApplication = ::testing::AddGlobalTestEnvironment(new DialogsApplication);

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
  // Only the dialog itself ends this exec(): one that ignores finish() would keep it for ever.
  QTimer::singleShot(testsupport::kWaitLimit, &progress,
                     [] { testsupport::abort_hung("the progress dialog to close after finish()"); });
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
    QStringList refusals;
    ModalScript script({enterAddress("192.0.2.20", "255.0.255.0"), answerBox("UDP/IP: Invalid subnet mask", &refusals),
                        enterAddress("192.0.2.11", "255.255.255.0"), answerBox("UDP/IP: Invalid IP address", &refusals),
                        enterAddress("192.0.2.20", "255.255.255.0")});
    setAddressButton(window, key(kAdapterA), 0)->click();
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
    EXPECT_EQ(addressShown(window, key(kAdapterA), 0), c.shown) << c.what;
  }
}

std::vector<std::uint64_t> keysOf(const std::vector<DeviceInfo>& cameras) {
  std::vector<std::uint64_t> keys;
  for (const auto& c : cameras) keys.push_back(c.key);
  return keys;
}

// Sets the check boxes of the set-up dialog (by serial number) and presses OK or Cancel.
ModalScript::Step chooseCameras(std::map<std::uint32_t, bool> checks, bool ok) {
  return [checks, ok](QWidget* w) {
    auto* dialog = qobject_cast<TestSetupDialog*>(w);
    if (!dialog) return false;
    for (DeviceEntry* e : dialog->entries())
      if (auto it = checks.find(e->deviceInfo()->serial); it != checks.end()) e->checkBox()->setChecked(it->second);
    queueClick(dialog->buttons()->button(ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel));
    return true;
  };
}

TEST_F(IpsetupDialogs, TestSetUpNarrowsTheSelectionAndMarksTheRowsLeftOut) {
  for (std::uint32_t s = 1; s <= 5; ++s)
    driver.devices.push_back(listed(kAdapterA, "192.0.2.1", ("192.0.2." + std::to_string(10 + s)).c_str(), s));
  driver.devices.push_back(listed(kAdapterB, "198.51.100.1", "198.51.100.10", 9));
  MainWindow window(api(), DriverSettings(driverSettingsPath()));
  window.show();
  scan(window);
  const std::string a = key(kAdapterA), b = key(kAdapterB);
  auto* configure = window.centralWidget()->findChild<QPushButton*>("configure_button");
  auto marked = [&](const std::string& k) {
    std::vector<bool> rows;
    auto* table = window.adapterTables().at(QString::fromStdString(k));
    for (int r = 0; r < table->rowCount(); ++r) {
      const bool m0 = table->item(r, 0)->background().style() == Qt::Dense6Pattern;
      EXPECT_EQ(m0, table->item(r, 1)->background().style() == Qt::Dense6Pattern) << r;
      rows.push_back(m0);
    }
    return rows;
  };

  // Two of five unchecked, the other adapter's only camera too.
  {
    ModalScript script({chooseCameras({{2, false}, {4, false}, {9, false}}, true)});
    configure->click();
    EXPECT_TRUE(script.finished());
  }
  EXPECT_EQ(keysOf(window.testSelection().at(a)), (std::vector<std::uint64_t>{0x1001, 0x1003, 0x1005}));
  EXPECT_TRUE(window.testSelection().at(b).empty());
  EXPECT_EQ(marked(a), (std::vector<bool>{false, true, false, true, false}));
  EXPECT_EQ(marked(b), (std::vector<bool>{true}));

  // Cancel changes nothing, whatever the boxes showed.
  {
    ModalScript script({chooseCameras({{1, false}, {2, true}, {9, true}}, false)});
    configure->click();
    EXPECT_TRUE(script.finished());
  }
  EXPECT_EQ(keysOf(window.testSelection().at(a)), (std::vector<std::uint64_t>{0x1001, 0x1003, 0x1005}));
  EXPECT_EQ(marked(b), (std::vector<bool>{true}));

  // The emptied adapter's group is still there, its entry unchecked; re-checked cameras go last.
  bool emptyGroupShown = false;
  ModalScript script({[&](QWidget* w) {
    auto* dialog = qobject_cast<TestSetupDialog*>(w);
    if (!dialog) return false;
    emptyGroupShown = dialog->groups().count(b) == 1;
    for (DeviceEntry* e : dialog->entries()) {
      if (e->adapterKey() == b) {
        EXPECT_FALSE(e->isChecked());
      }
      if (e->deviceInfo()->serial == 2 || e->deviceInfo()->serial == 9) e->checkBox()->setChecked(true);
    }
    queueClick(dialog->buttons()->button(QDialogButtonBox::Ok));
    return true;
  }});
  configure->click();
  EXPECT_TRUE(emptyGroupShown);
  EXPECT_EQ(keysOf(window.testSelection().at(a)), (std::vector<std::uint64_t>{0x1001, 0x1003, 0x1005, 0x1002}));
  EXPECT_EQ(marked(a), (std::vector<bool>{false, false, false, true, false}));
  EXPECT_EQ(marked(b), (std::vector<bool>{false}));
}

// The colour the result frame is drawn with, in the middle of its left border.

class IpsetupStreamingWindow : public IpsetupDialogs {
 protected:
  void SetUp() override {
    IpsetupDialogs::SetUp();
    for (std::uint32_t s = 1; s <= 3; ++s) {
      const std::string address = "192.0.2." + std::to_string(10 + s);
      driver.devices.push_back(listed(kAdapterA, "192.0.2.1", address.c_str(), s));
      testing::addSimCamera(address.c_str(), s);
    }
    driver.devices.push_back(listed(kAdapterB, "198.51.100.1", "198.51.100.10", 9));
    testing::addSimCamera("198.51.100.10", 9);
    window_ = std::make_unique<MainWindow>(api(), DriverSettings(driverSettingsPath()));
    window_->setTestDurationSeconds(1);
    window_->show();
    scan(*window_);
  }
  // The cameras of the driver's list with these serial numbers, per adapter.
  static AdapterDevices selection(std::initializer_list<std::uint32_t> serials) {
    AdapterDevices chosen;
    for (std::uint32_t s : serials)
      for (const DeviceInfo& d : driver.devices)
        if (d.serial == s) chosen[key(d.nic.mac)].push_back(d);
    return chosen;
  }
  TestResultWidget* result(std::uint64_t mac) const {
    return window_->testResultWidgets().at(QString::fromStdString(key(mac)));
  }
  QPushButton* button(const char* name) const { return window_->centralWidget()->findChild<QPushButton*>(name); }
  // Clicks a button of the window as the operator does; a script answers what it opens.
  void click(const char* name) const { QTest::mouseClick(button(name), Qt::LeftButton); }
  // Every adapter's section open and at rest.
  ::testing::AssertionResult sectionsOpen() const {
    return testing::processUntil(
        [&] {
          for (const auto& [key, section] : window_->adapterSections())
            if (section->isCollapsed() || section->toggleAnimation()->state() == QAbstractAnimation::Running)
              return false;
          return true;
        },
        "every adapter's section open",
        [&] {
          std::string seen;
          for (const auto& [key, section] : window_->adapterSections())
            seen += key.toStdString() + (section->isCollapsed() ? " closed " : " open ") +
                    std::to_string(section->height()) + " px, animation " +
                    std::to_string(int(section->toggleAnimation()->state())) + " " +
                    std::to_string(section->toggleAnimation()->currentTime()) + " ms; ";
          return seen + "window " + std::to_string(window_->height()) + " px";
        });
  }
  std::unique_ptr<MainWindow> window_;
};

TEST_F(IpsetupStreamingWindow, ResultsOfCamerasOfOneAdapterWithAndWithoutLoss) {
  ModalScript script({});
  window_->execTestDialog(selection({1, 2}));
  EXPECT_TRUE(script.unexpected().isEmpty()) << script.unexpected().join(",").toStdString();
  TestResultWidget* a = result(kAdapterA);
  EXPECT_TRUE(a->isVisible());
  EXPECT_TRUE(result(kAdapterB)->isHidden());
  EXPECT_EQ(a->verdictLabel()->text(), "   Test succeed.");
  EXPECT_EQ(testing::frameColour(a), QColor("orange"));
  EXPECT_EQ(a->noteLabel()->text(), "Just 2 of 3 were tested.");
  EXPECT_EQ(a->lostImagesEdit()->text(), "0");
  EXPECT_TRUE(a->throughputEdit()->text().endsWith(" MBytes/s"));
  EXPECT_EQ(window_->estimateEdits().at(QString::fromStdString(key(kAdapterA)))->palette().color(QPalette::Base),
            QColor("#f0f0f0"));

  // One lost image with every camera of the adapter tested: red, no note.
  testing::whileOpen("192.0.2.12", [](HANDLE h) { EXPECT_EQ(WEK_Sim_FailImage(h, 2, 0), 0u); });
  window_->execTestDialog(selection({1, 2, 3}));
  EXPECT_TRUE(script.unexpected().isEmpty()) << script.unexpected().join(",").toStdString();
  EXPECT_EQ(a->verdictLabel()->text(), "   Test failed.");
  EXPECT_EQ(a->verdictLabel()->styleSheet(), "QLabel { color : red; }");
  EXPECT_EQ(testing::frameColour(a), QColor("red"));
  EXPECT_EQ(a->lostImagesEdit()->text(), "1");
  EXPECT_TRUE(a->noteLabel()->isHidden());
  EXPECT_EQ(a->toolTip(), "Test failed!\nImage loss during streaming.");
}

TEST_F(IpsetupStreamingWindow, ASetUpFailureShowsTheLibraryTextAndHidesTheAdapter) {
  // A run before it that both adapters passed.
  window_->execTestDialog(selection({1, 9}));
  ASSERT_TRUE(result(kAdapterA)->isVisible());
  ASSERT_TRUE(result(kAdapterB)->isVisible());
  ASSERT_EQ(result(kAdapterB)->verdictLabel()->text(), "   Test succeed.");
  // The second camera of the list has no camera behind it.
  AdapterDevices chosen = selection({1, 2, 9});
  chosen[key(kAdapterA)][1].deviceAddress = inet_addr("192.0.2.99");
  QStringList shown;
  ModalScript script({answerBox("Failed Test Routine", &shown)});
  window_->execTestDialog(chosen);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0].toStdString(),
            "Failed Test Routine|Test failed at: camera 192.0.2.99 on adapter 192.0.2.1 / 24 ()\n"
            "Driver: none, GigE cameras open as the camera library's simulated cameras\n\n"
            "WEK Error (0x80003001): Camera library: no camera found for the open parameters.");
  EXPECT_TRUE(result(kAdapterA)->isHidden());
  // The walk stops at the failed adapter: the later one, although it streamed in this run,
  // shows no result, not the one of the run before.
  EXPECT_TRUE(result(kAdapterB)->isHidden());
  EXPECT_TRUE(script.unexpected().isEmpty());
}

TEST_F(IpsetupStreamingWindow, CancelHidesEveryResultAndClosesTheCameras) {
  // With one processor the global pool has one thread, which the test holds while it runs;
  // the dialog must still paint and take the Cancel.
  QThreadPool* pool = QThreadPool::globalInstance();
  const int machinePool = pool->maxThreadCount();
  const auto restorePool = qScopeGuard([&] { pool->setMaxThreadCount(machinePool); });
  for (const int threads : {machinePool, 1}) {
    pool->setMaxThreadCount(threads);
    window_->setTestDurationSeconds(1);
    window_->execTestDialog(selection({1, 9}));
    ASSERT_TRUE(result(kAdapterA)->isVisible()) << threads << " pool threads";
    // Long enough that only the cancel ends it; the first adapter's label shows images once
    // its progress passes the open reports (a few percent of the duration).
    window_->setTestDurationSeconds(60);
    QString secondWhileFirstRuns;
    ModalScript script({[&](QWidget* w) {
      auto* dialog = qobject_cast<TestDialog*>(w);
      if (!dialog || !dialog->labels().at(key(kAdapterA))->text().startsWith("Recorded images")) return false;
      secondWhileFirstRuns = dialog->labels().at(key(kAdapterB))->text();
      queueClick(dialog->buttons()->button(QDialogButtonBox::Cancel));
      return true;
    }});
    window_->execTestDialog(selection({1, 2, 9}));
    EXPECT_TRUE(script.finished()) << threads << " pool threads: the dialog was not cancelled while it ran";
    EXPECT_EQ(secondWhileFirstRuns, "Pending ...") << threads << " pool threads";
    EXPECT_TRUE(result(kAdapterA)->isHidden()) << threads << " pool threads";
    EXPECT_TRUE(result(kAdapterB)->isHidden()) << threads << " pool threads";
    for (const char* address : {"192.0.2.11", "192.0.2.12", "198.51.100.10"}) {
      HANDLE h = nullptr;
      EXPECT_EQ(testing::tryOpenSim(address, &h), 0u) << address;  // not left open
      WEK_CloseCamera(h);
    }
  }
}

// Results hidden after a failed or cancelled run leave no empty space: the window takes the
// size of what it shows again, as before any test, and the scan bar is back in its place.
TEST_F(IpsetupStreamingWindow, AfterAFailedOrCancelledRunTheWindowShrinksBackToItsContent) {
  struct Case {
    const char* what;
    bool oneAdapter;
    bool cancel;  // else the first camera's buffers are refused
  } cases[] = {
      {"two adapters, set-up failure", false, false},
      {"two adapters, cancel", false, true},
      {"one adapter, set-up failure", true, false},
      {"one adapter, cancel", true, true},
  };
  const std::vector<DeviceInfo> listed = driver.devices;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A window of its own, as the program starts.
    driver.devices = listed;
    if (c.oneAdapter) std::erase_if(driver.devices, [](const DeviceInfo& d) { return d.nic.mac != kAdapterA; });
    window_ = std::make_unique<MainWindow>(api(), DriverSettings(driverSettingsPath()));
    window_->show();
    scan(*window_);
    ASSERT_EQ(window_->adapterSections().size(), c.oneAdapter ? 0u : 2u);
    ASSERT_TRUE(sectionsOpen());
    const int heightBefore = window_->height();
    const auto rescanPlace = [&] {
      const QPoint at = button("rescan_button")->mapTo(window_.get(), QPoint(0, 0));
      return std::make_pair(at.x(), at.y());
    };
    const auto rescanBefore = rescanPlace();
    // A run that passes: the results make the window taller.
    window_->setTestDurationSeconds(1);
    {
      ModalScript script({});
      click("test_button");
      EXPECT_TRUE(script.unexpected().isEmpty()) << script.unexpected().join(",").toStdString();
    }
    ASSERT_TRUE(result(kAdapterA)->isVisible());
    ASSERT_TRUE(testing::processUntil([&] { return window_->height() > heightBefore; },
                                      "the window taller with the results",
                                      [&] { return std::to_string(window_->height()); }));
    window_->grab().save(QString("%1/ipsetup_results_before_%2.png").arg(WEK_TEST_DIR).arg(&c - cases));

    QStringList boxes;
    std::vector<ModalScript::Step> steps;
    if (c.cancel) {
      window_->setTestDurationSeconds(60);  // only the cancel ends it
      steps.push_back([](QWidget* w) {
        auto* dialog = qobject_cast<TestDialog*>(w);
        if (!dialog) return false;
        queueClick(dialog->buttons()->button(QDialogButtonBox::Cancel));
        return true;
      });
    } else {
      WEK_Sim_InjectResult("WEK_AllocateImageBuffer", 0x80003021, 1);
      steps.push_back(answerBox("Failed Test Routine", &boxes));
    }
    ModalScript script(std::move(steps));
    click("test_button");
    EXPECT_TRUE(script.finished());
    EXPECT_TRUE(script.unexpected().isEmpty()) << script.unexpected().join(",").toStdString();
    EXPECT_EQ(boxes.size(), c.cancel ? 0 : 1);
    for (const auto& [key, widget] : window_->testResultWidgets()) EXPECT_TRUE(widget->isHidden()) << key.toStdString();
    EXPECT_TRUE(testing::processUntil([&] { return std::abs(window_->height() - heightBefore) <= 1; },
                                      "the window back at its height before the test",
                                      [&] { return std::to_string(window_->height()) + " px high, " +
                                                   std::to_string(heightBefore) + " before"; }));
    EXPECT_EQ(rescanPlace(), rescanBefore);
    window_->grab().save(QString("%1/ipsetup_results_hidden_%2.png").arg(WEK_TEST_DIR).arg(&c - cases));
  }
}

// An adapter whose cameras were all left out in the test set-up takes no part in the run: no
// progress in the dialog, no result, no failure; the other adapter is tested as chosen.
TEST_F(IpsetupStreamingWindow, AnAdapterWithEveryCameraLeftOutIsNotTested) {
  // A run of every camera first, so that both adapters show a result.
  {
    ModalScript script({});
    click("test_button");
    EXPECT_TRUE(script.unexpected().isEmpty()) << script.unexpected().join(",").toStdString();
  }
  ASSERT_TRUE(result(kAdapterB)->isVisible());
  // The second adapter's only camera unchecked by a key press on its box, then OK.
  ModalScript choose({[](QWidget* w) {
    auto* dialog = qobject_cast<TestSetupDialog*>(w);
    if (!dialog) return false;
    for (DeviceEntry* e : dialog->entries())
      if (e->deviceInfo()->serial == 9) QTest::keyClick(e->checkBox(), Qt::Key_Space);
    queueClick(dialog->buttons()->button(QDialogButtonBox::Ok));
    return true;
  }});
  click("configure_button");
  ASSERT_TRUE(choose.finished());
  ASSERT_TRUE(window_->testSelection().at(key(kAdapterB)).empty());

  std::vector<std::string> inDialog;
  ModalScript script({[&](QWidget* w) {
    auto* dialog = qobject_cast<TestDialog*>(w);
    if (!dialog) return false;
    for (const auto& [k, label] : dialog->labels()) inDialog.push_back(k);
    return true;
  }});
  click("test_button");
  EXPECT_TRUE(script.finished());
  EXPECT_TRUE(script.unexpected().isEmpty()) << script.unexpected().join(",").toStdString();
  EXPECT_EQ(inDialog, std::vector<std::string>{key(kAdapterA)});
  EXPECT_TRUE(result(kAdapterA)->isVisible());
  EXPECT_EQ(result(kAdapterA)->verdictLabel()->text(), "   Test succeed.");
  // Nothing of the left-out adapter: neither a verdict of this run nor one of the run before.
  EXPECT_TRUE(result(kAdapterB)->isHidden());
  EXPECT_NE(result(kAdapterB)->verdictLabel()->text().toStdString(), "   Test failed.");
  EXPECT_FALSE(result(kAdapterB)->noteLabel()->text().startsWith("Just 0 "));
}

// After a run every adapter's result shows whole on screen, in the adapter's section, also
// when the section opened before the result was there.
TEST_F(IpsetupDialogs, EveryAdaptersResultIsWholeOnScreenWithTwoAndThreeAdapters) {
  struct Adapter {
    std::uint64_t mac;
    const char* adapter;
    const char* camera;
  };
  const Adapter all[] = {{kAdapterA, "192.0.2.1", "192.0.2.10"},
                         {kAdapterB, "198.51.100.1", "198.51.100.10"},
                         {kAdapterC, "203.0.113.1", "203.0.113.10"}};
  for (const int adapters : {2, 3}) {
    SCOPED_TRACE(std::to_string(adapters) + " adapters");
    driver = FakeDriver{};
    WEK_Sim_Reset();
    WEK_Sim_ClearCameras();
    for (int i = 0; i < adapters; ++i) {
      driver.devices.push_back(listed(all[i].mac, all[i].adapter, all[i].camera, std::uint32_t(i + 1)));
      testing::addSimCamera(all[i].camera, std::uint32_t(i + 1));
    }
    MainWindow window(api(), DriverSettings(driverSettingsPath()));
    window.setTestDurationSeconds(1);
    window.show();
    scan(window);
    ASSERT_EQ(window.adapterSections().size(), std::size_t(adapters));
    ASSERT_TRUE(testing::processUntil(
        [&] {
          for (const auto& [key, section] : window.adapterSections())
            if (section->isCollapsed() || section->toggleAnimation()->state() == QAbstractAnimation::Running)
              return false;
          return true;
        },
        "every adapter's section open"));

    ModalScript script({});
    window.execTestDialog(window.testSelection());
    EXPECT_TRUE(script.unexpected().isEmpty()) << script.unexpected().join(",").toStdString();
    for (const auto& [key, result] : window.testResultWidgets()) {
      EXPECT_TRUE(testing::shownWhole(result)) << key.toStdString();
      EXPECT_EQ(result->verdictLabel()->text(), "   Test succeed.") << key.toStdString();
      EXPECT_TRUE(result->throughputEdit()->text().endsWith(" MBytes/s")) << key.toStdString();
      // The estimate above it keeps its two-line label too.
      EXPECT_TRUE(testing::shownWhole(window.estimateEdits().at(key)->parentWidget())) << key.toStdString();
    }
    window.grab().save(QString("%1/ipsetup_results_%2_adapters.png").arg(WEK_TEST_DIR).arg(adapters));
  }
}

}  // namespace
}  // namespace wek::ipsetup
