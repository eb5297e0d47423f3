/*
 * Runs the streaming test on a worker and shows it in a modal dialog with one label and one bar
 * per adapter. Each adapter owns a band of 100 progress units, so adapter i spans i*100 to
 * i*100+100. Reports reach the promise through PromiseProgress, and connectProgress sends the
 * watcher's signals back to the bar and label of the band a value falls in. The indices match
 * because labels_, bars_ and the adapters map share one key order.
 */
#include "test_dialog.h"

#include <QVBoxLayout>
#include <mutex>

namespace wek::ipsetup {
namespace {

// The runner's reports through the promise. Several camera threads report at once; the
// promise keeps only rising values.
class PromiseProgress : public TestProgress {
 public:
  explicit PromiseProgress(QPromise<TestResults>& promise) : promise_(promise) {}
  void report(int value, const std::string& text) override {
    // Serialises reports that come from several camera threads.
    std::lock_guard<std::mutex> lock(mutex_);
    promise_.setProgressValueAndText(value, QString::fromStdString(text));
  }
  bool canceled() const override { return promise_.isCanceled(); }

 private:
  QPromise<TestResults>& promise_;
  std::mutex mutex_;
};

}  // namespace

TestDialog::TestDialog(const AdapterDevices& adapters, int durationSeconds, QWidget* parent)
    : QDialog(parent), buttons_(new QDialogButtonBox(QDialogButtonBox::Cancel, this)), duration_(durationSeconds) {
  setWindowModality(Qt::ApplicationModal);
  setWindowTitle(tr("Camera Transfer Test"));
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  auto* layout = new QVBoxLayout(this);
  int i = 0;
  for (const auto& [key, cameras] : adapters) {
    auto* label = new QLabel(tr("Pending ..."), this);
    auto* bar = new QProgressBar(this);
    bar->setRange(i * 100, i * 100 + 100);
    bar->setValue(i * 100);
    labels_[key] = label;
    bars_[key] = bar;
    layout->addWidget(label);
    layout->addWidget(bar);
    ++i;
  }
  layout->addWidget(buttons_);
}

void TestDialog::connectProgress(QFutureWatcher<TestResults>* watcher) {
  // The value of a report arrives just before its text.
  connect(watcher, &QFutureWatcherBase::progressValueChanged, this, [this](int value) { lastValue_ = value; });
  int a = 0;
  for (const auto& entry : labels_) {
    QLabel* label = entry.second;
    QProgressBar* bar = bars_.at(entry.first);
    // Example with two adapters: 150 lies in (100, 200] and goes to the second label, 100 still
    // goes to the first, and 0 goes to none.
    connect(watcher, &QFutureWatcherBase::progressTextChanged, label, [this, label, a](const QString& text) {
      if (a * 100 < lastValue_ && lastValue_ <= a * 100 + 100) label->setText(text);
    });
    // A bar ignores values outside its own range.
    connect(watcher, &QFutureWatcherBase::progressValueChanged, bar, &QProgressBar::setValue);
    ++a;
  }
}

void TestDialog::runTest(QPromise<TestResults>& promise, const AdapterDevices& adapters, int durationSeconds) {
  promise.setProgressRange(0, int(adapters.size()) * 100);
  PromiseProgress progress(promise);
  // When runStreamingTest returns nothing, no result is added and the future ends without one.
  if (auto results = runStreamingTest(adapters, durationSeconds, progress)) promise.addResult(std::move(*results));
}

}  // namespace wek::ipsetup
