// An operator for the shipped wek_ipsetup, loaded into it the way Qt loads any generic plugin
// (QT_QPA_GENERIC_PLUGINS=ipsetupoperator, with this folder's parent in QT_PLUGIN_PATH): it
// clicks "Scan" (again, up to five scans, while the view lists fewer cameras than
// IPSETUP_OPERATOR_CAMERAS says are there: a discovery answer may come late on a loaded
// machine), types a packet delay of 180 into every adapter's entry (light streams on a
// loaded machine), then clicks "Run Test", answers any message box with its first button, and
// when the test has ended writes what the window shows on standard output, one line each, then
// closes the window:
//   box|<title>|<text>
//   result|<adapter title>|<throughput>|<lost images>|<verdict>|<note, or "-" when hidden>|<whole,
//     or what of the result is cut off or off the screen>
//   done
// A run that does not get that far within its limit writes "stuck|<what it waited for>" and
// ends the program with exit code 3.
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QtGui/qgenericplugin.h>
#include <QtTest/QTest>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

#include "whole_on_screen.h"

namespace {

void writeLine(const QString& line) {
  std::fputs((line + "\n").toUtf8().constData(), stdout);
  std::fflush(stdout);
}

bool isOfClass(const QObject* object, const char* name) {
  return QString::fromLatin1(object->metaObject()->className()).endsWith(QString::fromLatin1(name));
}

// The title of the adapter's group box or section the widget sits in.
QString adapterTitle(QWidget* widget) {
  for (QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    if (auto* box = qobject_cast<QGroupBox*>(w)) return box->title();
    if (isOfClass(w, "CollapsibleSectionWidget"))
      if (auto* toggle = w->findChild<QToolButton*>()) return toggle->text();
  }
  return "?";
}

class Operator : public QObject {
 public:
  Operator() {
    connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
    timer_.start(50);
    started_ = std::chrono::steady_clock::now();
  }

 private:
  enum class Step { scan, test, testing, done };

  static QMainWindow* mainWindow() {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<QMainWindow*>(w); window && window->isVisible()) return window;
    return nullptr;
  }

  // Clicks from the event loop, after the poll has returned: a click that opens a modal
  // window runs that window's loop, in which this poll must go on.
  void queueClick(QAbstractButton* button, std::function<void()> after = {}) {
    QPointer<QAbstractButton> target(button);
    QMetaObject::invokeMethod(
        this,
        [target, after] {
          if (target) QTest::mouseClick(target, Qt::LeftButton);
          if (after) after();
        },
        Qt::QueuedConnection);
  }

  void poll() {
    if (std::chrono::steady_clock::now() - started_ > std::chrono::seconds(150)) return stuck();
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      if (!box->property("answered").toBool() && !box->buttons().isEmpty()) {
        box->setProperty("answered", true);
        writeLine("box|" + box->windowTitle() + "|" + box->text());
        queueClick(box->buttons().front());
      }
      return;
    }
    QMainWindow* window = mainWindow();
    if (!window) return;
    switch (step_) {
      case Step::scan:
        if (auto* scan = window->findChild<QPushButton*>("rescan_button"); scan && scan->isEnabled()) {
          step_ = Step::test;
          queueClick(scan);
        }
        break;
      case Step::test:
        if (auto* test = window->findChild<QPushButton*>("test_button"); test && test->isEnabled()) {
          if (listedCameras(window) < expectedCameras() && ++scans_ < 5) {
            queueClick(window->findChild<QPushButton*>("rescan_button"));
            break;
          }
          step_ = Step::testing;
          for (QLineEdit* delay : window->findChildren<QLineEdit*>("packet_delay_edit")) {
            QTest::keyClick(delay, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(delay, "180");
          }
          queueClick(test, [this] { testEnded_ = true; });
        }
        break;
      case Step::testing:
        // The results are read once the window has laid them out, or as they are after a while.
        if (testEnded_ && QApplication::activeModalWidget() == nullptr) {
          if (!ended_) ended_ = std::chrono::steady_clock::now();
          if (resultsWhole(window) || std::chrono::steady_clock::now() - *ended_ > std::chrono::seconds(5))
            report(window);
        }
        break;
      case Step::done:
        break;
    }
  }

  static int expectedCameras() { return qEnvironmentVariableIntValue("IPSETUP_OPERATOR_CAMERAS"); }
  static int listedCameras(QMainWindow* window) {
    int rows = 0;
    for (const QTableWidget* table : window->findChildren<QTableWidget*>()) rows += table->rowCount();
    return rows;
  }

  static QList<QWidget*> shownResults(QMainWindow* window) {
    QList<QWidget*> results;
    for (QWidget* w : window->findChildren<QWidget*>())
      if (isOfClass(w, "TestResultWidget") && w->isVisible()) results.append(w);
    return results;
  }
  static QStringList clipped(QWidget* result) { return wek::ipsetup::testing::clippedParts(result); }
  static bool resultsWhole(QMainWindow* window) {
    for (QWidget* w : shownResults(window))
      if (!clipped(w).isEmpty()) return false;
    return true;
  }

  void report(QMainWindow* window) {
    step_ = Step::done;
    for (QWidget* w : shownResults(window)) {
      const auto edits = w->findChildren<QLineEdit*>();
      const auto labels = w->findChildren<QLabel*>(Qt::FindDirectChildrenOnly);
      if (edits.size() != 2 || labels.size() != 2) {
        writeLine("stuck|a result widget of " + QString::number(edits.size()) + " fields and " +
                  QString::number(labels.size()) + " labels");
        continue;
      }
      // The note label comes first, the verdict label last (their order in the layout).
      QLabel* note = labels.front();
      QLabel* verdict = labels.back();
      writeLine("result|" + adapterTitle(w) + "|" + edits[0]->text() + "|" + edits[1]->text() + "|" +
                verdict->text().trimmed() + "|" + (note->isVisible() ? note->text() : QString("-")) + "|" +
                (clipped(w).isEmpty() ? QString("whole") : clipped(w).join(", ")));
    }
    writeLine("done");
    QMetaObject::invokeMethod(window, &QWidget::close, Qt::QueuedConnection);
  }

  void stuck() {
    timer_.stop();
    static const char* const names[] = {"the scan button", "the test button", "the test's end", "nothing"};
    writeLine(QString("stuck|") + names[int(step_)]);
    QCoreApplication::exit(3);
  }

  QTimer timer_;
  Step step_ = Step::scan;
  int scans_ = 1;
  bool testEnded_ = false;
  std::optional<std::chrono::steady_clock::time_point> ended_;  // the test's end, seen by a poll
  std::chrono::steady_clock::time_point started_;
};

class OperatorPlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "operator_plugin.json")
 public:
  QObject* create(const QString&, const QString&) override { return new Operator; }
};

}  // namespace

#include "operator_plugin.moc"
