// The "Camera Transfer Test" dialog: a label and a progress bar per adapter while the
// streaming test runs on a worker; its Cancel ends the test.
#pragma once

#include <QDialog>
#include <QDialogButtonBox>
#include <QFutureWatcher>
#include <QLabel>
#include <QProgressBar>
#include <QPromise>
#include <map>
#include <string>

#include "model/device_list.h"
#include "model/streaming_test.h"

namespace wek::ipsetup {

using TestResults = std::map<std::string, TestResult>;

class TestDialog : public QDialog {
  Q_OBJECT
 public:
  TestDialog(const AdapterDevices& adapters, int durationSeconds, QWidget* parent);
  int durationSeconds() const { return duration_; }
  // Shows the worker's progress: each adapter's label takes the texts of its own range
  // (a*100, a*100+100], every bar the values.
  void connectProgress(QFutureWatcher<TestResults>* watcher);
  // The test on a worker thread: reports progress through the promise and, unless it was
  // cancelled, the results of every adapter as one result.
  static void runTest(QPromise<TestResults>& promise, const AdapterDevices& adapters, int durationSeconds);

  const std::map<std::string, QLabel*>& labels() const { return labels_; }
  const std::map<std::string, QProgressBar*>& bars() const { return bars_; }
  QDialogButtonBox* buttons() const { return buttons_; }

 private:
  QDialogButtonBox* buttons_;
  std::map<std::string, QLabel*> labels_;
  std::map<std::string, QProgressBar*> bars_;
  int duration_;
  int lastValue_ = 0;
};

}  // namespace wek::ipsetup
