// The main window's address change: the network dialog, the change on a worker with its
// progress dialog, and the check of what the camera reports afterwards.
#include <QMessageBox>
#include <QtConcurrent/QtConcurrentRun>

#include "gui/camera_network_dialog.h"
#include "gui/main_window.h"
#include "model/address_rules.h"
#include "model/streaming_test.h"

namespace wek::ipsetup {
namespace {

// Carries the driver's answer and the scan taken after it from the worker to the GUI thread as one
// result, so the finished handler judges both together.
struct ForceIpOutcome {
  std::uint32_t code = 0;
  AdapterDevices devices;  // the scan after the change
};

}  // namespace

void MainWindow::execIPDialog(DeviceInfo dev_info) {
  auto* dialog = new CameraNetworkDialog(
      dev_info, adapterDevs_,
      [this, dev_info](std::uint32_t address, std::uint32_t mask) {
        // execForceIP returns only after its worker has finished, so the content is rebuilt after
        // the change and its rescan.
        execForceIP(address, mask, dev_info);
        buildContent(false);
      },
      this);
  dialog->exec();
  delete dialog;
}

void MainWindow::execForceIP(std::uint32_t addr, std::uint32_t subnet, DeviceInfo dev_info) {
  const DriverApi api = api_;
  const std::uint64_t key = dev_info.key;
  // The worker captures a copy of the API and plain values, never this, and rescans right after
  // sending so the check below sees the camera's state after the change.
  QFuture<ForceIpOutcome> future = QtConcurrent::run([api, key, addr, subnet] {
    ForceIpOutcome outcome;
    outcome.code = api.forceDeviceIp ? api.forceDeviceIp(key, addr, subnet, kNoGateway) : kResultNotInitialised;
    outcome.devices = groupByAdapter(readDeviceList(api));
    return outcome;
  });

  ProgressBarDialog progress(dev_info, this);
  QFutureWatcher<ForceIpOutcome> watcher;
  // Captures locals by reference, which holds because this function does not return before
  // waitForFinished below.
  connect(&watcher, &QFutureWatcher<ForceIpOutcome>::finished, this, [&] {
    ForceIpOutcome outcome = watcher.result();
    if (outcome.code != 0) {
      QMessageBox box(QMessageBox::Critical, tr("Failed: Force IP"),
                      tr("Set new IP failed. ") + QString::fromStdString(libraryErrorText(outcome.code)),
                      QMessageBox::NoButton, this);
      box.addButton(tr("OK"), QMessageBox::AcceptRole);
      box.exec();
    } else if (const auto wrong = verifyAddressChange(key, addr, subnet, outcome.devices)) {
      // The driver answers 0 also when the camera kept its address.
      QMessageBox box(QMessageBox::Warning, tr("Failed: Force IP"),
                      tr("Set new IP failed. ") + QString::fromStdString(*wrong), QMessageBox::NoButton, this);
      box.addButton(tr("OK"), QMessageBox::AcceptRole);
      box.exec();
    }
    // The new scan is taken whether or not the change failed.
    takeScan(std::move(outcome.devices));
    progress.finish();
  });
  watcher.setFuture(future);
  // Older-generation cameras get a progress span of 25000 instead of 5000.
  progress.startProgress(isOlderGeneration(dev_info) ? 25000 : 5000);
  progress.exec();
  watcher.waitForFinished();
}

}  // namespace wek::ipsetup
