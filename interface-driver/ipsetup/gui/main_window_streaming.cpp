// The main window's streaming test: choosing the cameras, running the test with its
// progress dialog, and showing each adapter's result.
#include <QMessageBox>
#include <QScopeGuard>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

#include "gui/main_window.h"
#include "gui/test_dialog.h"
#include "gui/test_setup_dialog.h"
#include "model/camera_route.h"
#include "model/test_selection.h"

namespace wek::ipsetup {

void MainWindow::execConfigureDialog(AdapterDevices& test_adapter_devs) {
  TestSetupDialog dialog(adapterDevs_, test_adapter_devs, this);
  if (dialog.exec() != QDialog::Accepted) return;
  dialog.applySelection(test_adapter_devs);
  markUntestedRows();
}

void MainWindow::markUntestedRows() {
  for (const auto& [key, cameras] : adapterDevs_) {
    const auto table = adapterTables_.find(QString::fromStdString(key));
    if (table == adapterTables_.end()) continue;
    for (int r = 0; r < int(cameras.size()) && r < table->second->rowCount(); ++r) {
      // Rows stand in the order of the discovered cameras; the device key tells them apart.
      const bool tested = isSelected(testAdapterDevs_, key, cameras[std::size_t(r)].key);
      for (int c = 0; c < 2; ++c)
        if (QTableWidgetItem* item = table->second->item(r, c))
          item->setBackground(QBrush(tested ? Qt::NoBrush : Qt::Dense6Pattern));
    }
  }
}

namespace {

// "camera <address> on adapter <adapter title>": where an adapter's test failed; for a
// camera, also the driver the camera library opened it through.
QString failedRoutine(const std::vector<DeviceInfo>& cameras, std::uint32_t failedCamera) {
  if (cameras.empty()) return QString();
  std::string where = "adapter " + adapterTitle(cameras.front());
  if (failedCamera != 0)
    where = "camera " + dottedAddress(failedCamera) + " on " + where + "\n" + cameraRouteText(gigeCameraRoute());
  return QString::fromStdString(where);
}

}  // namespace

void MainWindow::showTestFailure(std::uint32_t code, const QString& routine) {
  QString message;
  if (!routine.isEmpty()) message = tr("Test failed at: ") + routine + "\n\n";
  message += QString::fromStdString(libraryErrorText(code));
  QMessageBox box(QMessageBox::Critical, tr("Failed Test Routine"), message, QMessageBox::NoButton, this);
  box.addButton(tr("OK"), QMessageBox::AcceptRole);
  box.exec();
}

void MainWindow::hideTestResults(const std::vector<std::string>& keys) {
  bool shown = false;
  for (const std::string& key : keys)
    if (const auto w = testResultWidgets_.find(QString::fromStdString(key)); w != testResultWidgets_.end()) {
      shown |= !w->second->isHidden();
      w->second->hide();
    }
  // Without them the window would keep the height they took, its content spread over it.
  if (shown) emit sizeAdjust();
}

void MainWindow::showEstimate(const std::string& key) {
  if (const auto d = packetDelayWidgets_.find(QString::fromStdString(key)); d != packetDelayWidgets_.end())
    d->second->update();
}

void MainWindow::execTestDialog(AdapterDevices adapter_devs) {
  // An adapter without a chosen camera is not tested: it has no progress in the dialog and no
  // result afterwards, neither a failure of this run nor a figure of an earlier one.
  std::vector<std::string> leftOut;
  for (const auto& [key, cameras] : adapter_devs)
    if (cameras.empty()) leftOut.push_back(key);
  std::erase_if(adapter_devs, [](const auto& adapter) { return adapter.second.empty(); });
  std::vector<std::string> tested;
  for (const auto& [key, cameras] : adapter_devs) tested.push_back(key);

  // The test holds a thread of the global pool for its whole run, and Qt paints the windows
  // with tasks on that same pool: with one processor the pool has one thread, and the dialog
  // (its Cancel button too) would freeze until the test ends. One more thread while it runs.
  QThreadPool* pool = QThreadPool::globalInstance();
  pool->setMaxThreadCount(pool->maxThreadCount() + 1);
  const auto restorePool = qScopeGuard([pool] { pool->setMaxThreadCount(pool->maxThreadCount() - 1); });
  TestDialog dialog(adapter_devs, testDurationSeconds_, this);
  QFutureWatcher<TestResults> watcher;
  connect(&dialog, &QDialog::rejected, &watcher, &QFutureWatcher<TestResults>::cancel);
  connect(&watcher, &QFutureWatcher<TestResults>::finished, &dialog, &QDialog::accept);
  dialog.connectProgress(&watcher);
  QFuture<TestResults> future = QtConcurrent::run(&TestDialog::runTest, adapter_devs, dialog.durationSeconds());
  watcher.setFuture(future);

  const bool accepted = dialog.exec() == QDialog::Accepted;
  hideTestResults(leftOut);
  if (accepted && future.resultCount() > 0) {
    const TestResults results = future.result();
    for (const auto& [key, result] : results) {
      const QString id = QString::fromStdString(key);
      TestResultWidget* widget = testResultWidgets_.count(id) ? testResultWidgets_.at(id) : nullptr;
      if (result.errorCode != 0) {
        // Later adapters are not shown: neither may a figure of an earlier run stand beside
        // this failure, so every adapter of this run from here on shows no result.
        hideTestResults({std::lower_bound(tested.begin(), tested.end(), key), tested.end()});
        showTestFailure(result.errorCode, failedRoutine(adapter_devs[key], result.failedCamera));
        break;
      }
      if (widget) widget->setResult(adapter_devs[key].size(), adapterDevs_[key].size(), result);
      if (const auto edit = estimateEdits_.find(id); edit != estimateEdits_.end()) setReadOnlyLook(edit->second);
    }
  } else {
    hideTestResults(tested);
    for (const std::string& key : tested) showEstimate(key);
  }
  for (const std::string& key : leftOut) showEstimate(key);
  watcher.disconnect();
  future.cancel();
  future.waitForFinished();
}

}  // namespace wek::ipsetup
