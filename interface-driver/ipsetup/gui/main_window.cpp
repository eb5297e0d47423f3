/*
 * Runs the operator's main window: a scan bar, a view with one block per adapter holding its
 * cameras, and a test bar once cameras were found. rescan reads the device list on a worker thread
 * through a copy of the driver API, takeScan stores the grouped result, and buildContent discards
 * the old central widget and builds a new one, rebuilding every per-adapter map with it. With one
 * adapter its block is a group box; with several each is a CollapsibleSectionWidget whose opening
 * is checked against the screen height. Sync boxes write a flag into each adapter's settings
 * section and keep the tristate "Sync all" box and its stored setting in step.
 */
#include "main_window.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <cstring>

namespace wek::ipsetup {
namespace {

const char kNoDeviceText[] =
    "\nNo device responds to the discovery broadcast.\n\nCheck the connection and power state of your wek "
    "camera.\n\"Rescan\" updates the device list of all network adapters.\n";
const char kSyncTip[] =
    "Synchronize cameras durring concurrent image tranfser.      \nConcurrent image transfer with "
    "non-synchronized cameras may lead to packet collisions, resends and image loss.";

// Lays out the widget's children, innermost first, then the widget itself. A widget shown or
// hidden changes the preferred sizes above it only one posted layout request per level; each
// layout laid out here tells the one above it at once, so the window's preferred size is that
// of what it shows now.
void layOutInnermostFirst(QWidget* widget) {
  for (QObject* child : widget->children())
    if (auto* w = qobject_cast<QWidget*>(child); w && !w->isWindow() && !w->isHidden()) layOutInnermostFirst(w);
  if (QLayout* layout = widget->layout()) layout->activate();
}

}  // namespace

MainWindow::MainWindow(const DriverApi& api, const DriverSettings& settings, QWidget* parent)
    : QMainWindow(parent), api_(api), settings_(settings) {
  // A direct connection in one thread: each emit lays out and resizes the window before returning.
  connect(this, &MainWindow::sizeAdjust, this, &MainWindow::sizeAdjusted);
  if (api_.getVersion) {
    int a = 0, b = 0, c = 0, d = 0;
    api_.getVersion(&a, &b, &c, &d);
  }
  buildContent(true);
}

MainWindow::~MainWindow() {
  // The scan task touches nothing of the window, but the caller may unload the driver
  // once the window is gone.
  if (scan_) scan_->waitForFinished();
}

void MainWindow::sizeAdjusted() {
  layOutInnermostFirst(this);
  adjustSize();
}

void MainWindow::buildContent(bool first) {
  if (QWidget* old = centralWidget()) {
    // The click that led here may still be running inside one of the old widgets.
    takeCentralWidget();
    old->hide();
    old->deleteLater();
  }
  // These maps point into the old view, which is going away; kept, they would lead later calls to
  // deleted widgets.
  adapterTables_.clear();
  adapterSections_.clear();
  syncCheckBoxes_.clear();
  packetDelayWidgets_.clear();
  estimateEdits_.clear();
  testResultWidgets_.clear();
  syncAllCheckBox_ = nullptr;

  auto* central = new QWidget;
  auto* layout = new QVBoxLayout(central);
  scanBar_ = createScanBar(first);
  layout->addWidget(scanBar_);
  if (first) {
    content_ = new QLabel(tr("\nClick \"Scan\" to find all connected wek cameras in the network.\n"), central);
  } else {
    content_ = createAdapterView();
  }
  layout->addWidget(content_);
  // The test bar appears only after a scan that found cameras; otherwise testBar_ is null and
  // rescan skips it.
  testBar_ = (!first && !adapterDevs_.empty()) ? createTestBar() : nullptr;
  if (testBar_) layout->addWidget(testBar_);
  setCentralWidget(central);
  // Shown now rather than from the event loop, so that the window's size follows it at once.
  if (isVisible()) central->show();
  emit sizeAdjust();
  // A scan that ends while the window is minimised brings it back to the front.
  setWindowState(windowState() & ~Qt::WindowMinimized);
  activateWindow();
}

QWidget* MainWindow::createScanBar(bool first) {
  auto* bar = new QWidget;
  auto* layout = new QHBoxLayout(bar);
  auto* button = new QPushButton(first ? tr("Scan") : tr("&Rescan"), bar);
  button->setObjectName("rescan_button");
  button->setToolTip(tr("Update device list and current network settings"));
  // F5 anywhere in the window clicks the button, so it takes the same path as a mouse click.
  auto* shortcut = new QShortcut(QKeySequence("F5"), button);
  shortcut->setContext(Qt::WindowShortcut);
  connect(shortcut, &QShortcut::activated, button, &QPushButton::click);
  connect(button, &QPushButton::clicked, this, [this] {
    rescan();
    startSpinning();
  });
  spinner_ = new WaitingSpinnerWidget(bar, false, true);
  spinner_->setRoundness(70.0);
  spinner_->setMinimumTrailOpacity(15.0);
  spinner_->setTrailFadePercentage(70.0);
  spinner_->setNumberOfLines(12);
  spinner_->setLineLength(7);
  spinner_->setLineWidth(4);
  spinner_->setInnerRadius(9);
  spinner_->setRevolutionsPerSecond(1);
  spinner_->setColor(QColor(81, 4, 71));
  layout->addWidget(button);
  layout->addWidget(spinner_);
  layout->addStretch(1);
  return bar;
}

void MainWindow::rescan() {
  // One scan at a time: a click while one runs starts nothing new.
  if (scan_) return;
  // Nothing the view shows may be used while the scan runs; the result replaces it whole.
  if (content_) content_->setEnabled(false);
  if (testBar_) testBar_->setEnabled(false);
  scan_ = new QFutureWatcher<AdapterDevices>(this);
  connect(scan_, &QFutureWatcher<AdapterDevices>::finished, this, [this] {
    // Runs in the GUI thread when the worker is done; the spinner is stopped before buildContent
    // replaces it with a new one, and scan_ is cleared so the next rescan can start.
    takeScan(scan_->result());
    scan_->deleteLater();
    scan_ = nullptr;
    spinner_->stop();
    buildContent(false);
    emit scanFinished();
  });
  // The worker gets its own copy of the function pointers and never reads the window.
  const DriverApi api = api_;
  scan_->setFuture(QtConcurrent::run([api] { return groupByAdapter(readDeviceList(api)); }));
}

QWidget* MainWindow::createTestBar() {
  auto* bar = new QWidget;
  auto* layout = new QHBoxLayout(bar);
  layout->addStretch(1);
  auto* configure = new QPushButton(tr("Configure Test ..."), bar);
  configure->setToolTip(tr("Configure test setup"));
  configure->setObjectName("configure_button");
  // Both buttons work on testAdapterDevs_, which takeScan resets to every camera found.
  connect(configure, &QPushButton::clicked, this, [this] { execConfigureDialog(testAdapterDevs_); });
  auto* test = new QPushButton(tr("Run &Test"), bar);
  test->setToolTip(tr("Test image acquisition with multiple cameras"));
  test->setObjectName("test_button");
  connect(test, &QPushButton::clicked, this, [this] { execTestDialog(testAdapterDevs_); });
  auto* shortcut = new QShortcut(QKeySequence("Ctrl+Return"), test);
  shortcut->setContext(Qt::WindowShortcut);
  connect(shortcut, &QShortcut::activated, test, &QPushButton::click);
  layout->addWidget(configure);
  layout->addWidget(test);
  return bar;
}

void MainWindow::takeScan(AdapterDevices devices) {
  adapterDevs_ = std::move(devices);
  // Every camera found takes part in the next test until the operator chooses otherwise.
  testAdapterDevs_ = adapterDevs_;
}

QWidget* MainWindow::createAdapterView() {
  auto* view = new QWidget(this);
  auto* layout = new QVBoxLayout(view);
  // An empty scan shows only the explanation; no sections or sync boxes exist and syncAllCheckBox_
  // stays null.
  if (adapterDevs_.empty()) {
    layout->addWidget(new QLabel(tr(kNoDeviceText), view));
    return view;
  }
  for (const auto& [key, cameras] : adapterDevs_) addAdapter(layout, QString::fromStdString(key), cameras);
  syncAllCheckBox_ = new QCheckBox(tr("Sync all Cameras"), view);
  syncAllCheckBox_->setObjectName("sync_all_box");
  syncAllCheckBox_->setTristate(true);
  connect(syncAllCheckBox_, &QCheckBox::clicked, this, &MainWindow::clickedGlobalSyncState);
  updateSyncAllState();
  layout->addSpacing(4);
  layout->addWidget(syncAllCheckBox_);
  // With one adapter the Sync-all box would only repeat that adapter's box.
  if (adapterDevs_.size() == 1) syncAllCheckBox_->hide();
  return view;
}

QWidget* MainWindow::createAddressCell(const DeviceInfo& camera, const QString& tip) {
  auto* cell = new QWidget;
  auto* layout = new QHBoxLayout(cell);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* tipHolder = new QWidget(cell);
  tipHolder->setToolTip(tip);
  layout->addWidget(tipHolder);
  auto* inner = new QWidget(cell);
  auto* innerLayout = new QHBoxLayout(inner);
  innerLayout->setContentsMargins(0, 0, 0, 0);
  auto* field = new QLineEdit(QString::fromStdString(dottedAddress(camera.deviceAddress) + " / " +
                                                     std::to_string(prefixLength(camera.deviceMask))),
                              inner);
  field->setObjectName("address_field");
  field->setReadOnly(true);
  field->setFrame(false);
  // Disabled so it takes no focus; the palette keeps it black on white instead of greyed.
  field->setEnabled(false);
  QPalette palette = field->palette();
  palette.setColor(QPalette::All, QPalette::Base, Qt::white);
  palette.setColor(QPalette::All, QPalette::Text, Qt::black);
  field->setPalette(palette);
  field->setFixedWidth(field->fontMetrics().horizontalAdvance("000.000.000.000 / 00 000"));
  if (outsideAdapterNetwork(camera)) field->setStyleSheet("background-color:red;");
  auto* set = new QPushButton(tr("Set"), inner);
  set->setObjectName("set_address_button");
  set->setToolTip(tr("Change network configuration of camera"));
  // camera is captured by value, so the dialog gets the record as it was when the view was built.
  connect(set, &QPushButton::clicked, this, [this, camera] { execIPDialog(camera); });
  innerLayout->addWidget(field);
  innerLayout->addWidget(set);
  layout->addWidget(inner);
  return cell;
}

void MainWindow::addAdapter(QVBoxLayout* view, const QString& key, const std::vector<DeviceInfo>& cameras) {
  // front() needs at least one camera in every adapter group.
  const DeviceInfo& first = cameras.front();
  const QString title = QString::fromStdString(adapterTitle(first));
  // single counts adapters, not cameras.
  const bool single = adapterDevs_.size() == 1;
  QWidget* container = nullptr;
  CollapsibleSectionWidget* section = nullptr;
  if (single) {
    container = new QGroupBox(title);
  } else {
    section = new CollapsibleSectionWidget(title, 100, false);
    adapterSections_[key] = section;
    container = section;
  }
  auto* contentLayout = new QHBoxLayout;
  auto* left = new QWidget(container);
  auto* leftLayout = new QVBoxLayout(left);
  auto* right = new QWidget(container);
  auto* rightLayout = new QVBoxLayout(right);
  auto* row = new QWidget(container);
  auto* rowLayout = new QHBoxLayout(row);

  auto* table = new ScalingTableWidget(int(cameras.size()), 3, container);
  adapterTables_[key] = table;
  table->setStyleSheet("QTableWidget::item{ selection-background-color: rgb(255,255,255)}");
  table->setHorizontalHeaderLabels({tr("Serial No."), tr("Type"), tr("Device IP")});
  for (int i = 0; i < int(cameras.size()); ++i) {
    const DeviceInfo& camera = cameras[std::size_t(i)];
    const QString tip = "Camera MAC: " + QString::fromStdString(cameraMacText(camera));
    auto* serial = new QTableWidgetItem(QString::number(camera.serial));
    serial->setFlags(Qt::NoItemFlags);
    serial->setToolTip(tip);
    table->setItem(i, 0, serial);
    auto* type = new QTableWidgetItem(QString::fromStdString(cameraTypeName(camera.type, camera.subtype)));
    type->setFlags(Qt::ItemIsEnabled);
    type->setToolTip(tip);
    table->setItem(i, 1, type);
    table->setCellWidget(i, 2, createAddressCell(camera, tip));
    // A slow link raises a modal warning while the view is still being built, for each such camera
    // at every rebuild.
    checkLinkSpeed(camera);
  }
  table->resizeColumnsToContents();
  table->resizeRowsToContents();
  table->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  table->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
  ScalingTableWidget::fitMaximumSize(table);

  const std::string section_name = key.toStdString();
  // The driver's heartbeat time is set to the program's own at every view, whatever was stored.
  settings_.writeInt(section_name, kKeyHeartbeat, kDefaultHeartbeatMs);
  settings_.readInt(section_name, kKeyResendPercent, kDefaultResendPercent);

  auto* sync = new QCheckBox(tr("Sync Cameras"), row);
  sync->setObjectName("sync_box");
  syncCheckBoxes_[key] = sync;
  sync->setToolTip(tr(kSyncTip));
  const bool multiSync = settings_.readBool(kSectionCamSync, kKeyMultiCameraSync, true);
  // The default flags follow the stored multi-camera sync setting, which updateSyncAllState writes
  // as whether every adapter was synced.
  const std::uint32_t flags = settings_.readFlags(section_name, kKeyFlags, multiSync ? 17 : 1);
  sync->setChecked((flags & kFlagSynchronised) != 0);
  // A lone camera has nothing to synchronise with; its box is hidden though its flag is still
  // read.
  if (cameras.size() == 1) sync->hide();
  connect(sync, &QCheckBox::clicked, this, [this, key](bool checked) { clickedSyncState(key, checked); });

  auto* result = new TestResultWidget(container);
  testResultWidgets_[key] = result;
  // stateChanged also fires on programmatic setChecked, so Sync all clears the results too.
  connect(sync, &QCheckBox::stateChanged, result, &TestResultWidget::reset);

  // The slowest link limits the adapter; the MTU shown is that of the first camera on that speed,
  // else the first camera's.
  const std::uint32_t speed = slowestLink(cameras);
  std::uint32_t mtu = first.nic.mtu;
  for (const auto& c : cameras)
    if (c.nic.speedMbit == speed) {
      mtu = c.nic.mtu;
      break;
    }
  auto* bandwidth = new QLabel(QString::fromStdString(bandwidthText(speed)), right);
  bandwidth->setAlignment(Qt::AlignRight);
  auto* mtuLabel = new QLabel(QString("MTU: %1 Bytes").arg(mtu), right);
  mtuLabel->setAlignment(Qt::AlignRight);
  if (isJumboMtu(mtu)) {
    mtuLabel->setStyleSheet("QLabel { color : orange; }");
    mtuLabel->setToolTip(tr("Better performance is achieved with disabled jumbo packets"));
  }
  auto* estimate = new LabledLineEdit(tr("effective throughput\n(estimated) :"), " - ", Qt::AlignLeft, Qt::Vertical, right);
  QLineEdit* estimateEdit = estimate->lineEdit();
  estimateEdit->setObjectName("estimate_edit");
  estimateEdit->setReadOnly(true);
  estimateEdit->setFrame(false);
  estimateEdit->setAlignment(Qt::AlignLeft);
  estimateEdits_[key] = estimateEdit;

  auto* delay = new PacketDelayWidget(settings_, key, cameras, sync, estimateEdit, row);
  packetDelayWidgets_[key] = delay;
  connect(delay, &PacketDelayWidget::packetDelayChanged, result, &TestResultWidget::reset);
  delay->setLinkSpeed(speed);
  delay->update();

  rowLayout->addWidget(sync);
  rowLayout->addWidget(delay);
  leftLayout->addWidget(table);
  leftLayout->addWidget(row);
  rightLayout->addWidget(bandwidth);
  rightLayout->addWidget(mtuLabel);
  rightLayout->addWidget(estimate);
  rightLayout->addWidget(result);
  contentLayout->addWidget(left);
  contentLayout->addWidget(right);
  if (single) {
    container->setLayout(contentLayout);
  } else {
    // Keeps the section as wide as its content needs when open, even while closed.
    section->setMinimumWidth(right->sizeHint().width() + left->sizeHint().width());
    section->setContentLayout(contentLayout);
    // The button's click reaches the section through toggleSection, which may close another
    // section first.
    connect(section->toggleButton(), &QToolButton::clicked, this, [this, key] { toggleSection(key); });
    // The window follows its sections once they have slid open or closed.
    connect(section->toggleAnimation(), &QAbstractAnimation::finished, this, &MainWindow::sizeAdjust);
    // And a section that grew with what its content shows later (the test's result).
    connect(section, &CollapsibleSectionWidget::contentResized, this, &MainWindow::sizeAdjust);
    // Opened by a click once the view is in the window, so that the screen test of the click
    // counts the sections opened before it.
    QMetaObject::invokeMethod(section->toggleButton(), &QToolButton::click, Qt::QueuedConnection);
  }
  view->addWidget(container);
  result->hide();
}

int MainWindow::preferredHeight() const {
  // The window holds nothing but its central widget. A section that is sliding holds its
  // height between the two it slides between; count the one it is going to.
  int height = centralWidget() ? centralWidget()->sizeHint().height() : sizeHint().height();
  for (const auto& [key, section] : adapterSections_) {
    const int target = section->sizeHint().height();
    // Example: a section sliding open towards 150 whose limits are still 80 adds 70; one at rest
    // adds 0, its limits equalling its target.
    height += target - qBound(section->minimumHeight(), target, section->maximumHeight());
  }
  return height;
}

void MainWindow::toggleSection(const QString& key) {
  CollapsibleSectionWidget* s = adapterSections_.at(key);
  // With no screen at the window's position the primary screen decides.
  QScreen* screen = QApplication::screenAt(pos());
  if (!screen) screen = QApplication::primaryScreen();
  // With no screen at all, the height stays 0 and the check below is skipped.
  const int screenHeight = screen ? screen->size().height() : 0;
  // Example: screen 1080, preferred 900, content 250: 1150 exceeds 1080, so the first open section
  // in the map closes before this one opens; at most one is closed.
  if (s->isCollapsed() && screen && screenHeight < preferredHeight() + s->contentHeight()) {
    for (auto& [otherKey, other] : adapterSections_)
      if (!other->isCollapsed()) {
        other->toggle();
        other->adjustSize();
        break;
      }
  }
  s->toggle();
  s->adjustSize();
  if (centralWidget()) centralWidget()->adjustSize();
}

void MainWindow::checkLinkSpeed(const DeviceInfo& record) {
  const auto warning = slowLinkWarning(record);
  if (!warning) return;
  QMessageBox box(QMessageBox::Warning, tr("Critical NIC speed"), QString::fromStdString(*warning));
  box.addButton(tr("OK"), QMessageBox::AcceptRole);
  box.exec();
}

void MainWindow::setSyncFlag(const QString& key, bool on) {
  const std::string section = key.toStdString();
  // Missing flags start from 1; only kFlagSynchronised changes and the other bits are written
  // back.
  const std::uint32_t flags = settings_.readFlags(section, kKeyFlags, 1);
  settings_.writeULong(section, kKeyFlags, on ? (flags | kFlagSynchronised) : (flags & ~kFlagSynchronised));
}

void MainWindow::clickedSyncState(const QString& id, bool checked) {
  setSyncFlag(id, checked);
  // Also reached by the box's own click, where setChecked changes nothing.
  if (auto it = syncCheckBoxes_.find(id); it != syncCheckBoxes_.end()) it->second->setChecked(checked);
  updateSyncAllState();
}

void MainWindow::clickedGlobalSyncState(bool) {
  if (!syncAllCheckBox_) return;
  // A click on the tristate box may leave it partially checked; every state but unchecked counts
  // as on, and updateSyncAllState then shows the true state.
  const bool on = syncAllCheckBox_->checkState() != Qt::Unchecked;
  for (auto& [key, box] : syncCheckBoxes_) {
    box->setChecked(on);
    setSyncFlag(key, on);
  }
  updateSyncAllState();
}

void MainWindow::updateSyncAllState() {
  if (adapterDevs_.empty() || !syncAllCheckBox_) return;
  std::size_t synced = 0;
  for (const auto& [key, cameras] : adapterDevs_) {
    auto it = syncCheckBoxes_.find(QString::fromStdString(key));
    if (it != syncCheckBoxes_.end() && it->second->isChecked()) ++synced;
  }
  const bool all = synced == adapterDevs_.size();
  // Example: two of three adapters synced gives PartiallyChecked and stores false.
  syncAllCheckBox_->setCheckState(all ? Qt::Checked : synced ? Qt::PartiallyChecked : Qt::Unchecked);
  settings_.writeBool(kSectionCamSync, kKeyMultiCameraSync, all);
}

}  // namespace wek::ipsetup
