/*
 * Shows one adapter's test result in a bordered frame: a note, the measured throughput, the lost
 * images and a verdict. setResult takes every text and style from describeResult's view, sizes the
 * two read-only edits to their texts and shows the frame.
 */
#include "test_result_widget.h"

#include <QVBoxLayout>

#include "model/result_view.h"

namespace wek::ipsetup {
namespace {

// Style sheets name a class in a namespace as "ns--Class"; the frame's texts name it plainly.
QString namespacedStyle(const QWidget* widget, const std::string& style) {
  // Example: the meta-object name "wek::ipsetup::TestResultWidget" becomes
  // "wek--ipsetup--TestResultWidget", and each "TestResultWidget" in the style is replaced by it.
  const QString own = QString::fromLatin1(widget->metaObject()->className()).replace("::", "--");
  return QString::fromStdString(style).replace("TestResultWidget", own);
}

void fitToText(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  // The fixed width is the text's own width plus that of "00", so each call resizes the edit to
  // its new text.
  edit->setFixedWidth(edit->fontMetrics().horizontalAdvance(text + "00"));
}

}  // namespace

TestResultWidget::TestResultWidget(QWidget* parent)
    : QFrame(parent),
      note_(new QLabel("--", this)),
      throughput_(new LabledLineEdit(tr("effective throughput\n(measured):"), "-", Qt::AlignLeft, Qt::Vertical, this)),
      lost_(new LabledLineEdit(tr("lost images:"), "-", Qt::AlignLeft, Qt::Horizontal, this)),
      verdict_(new QLabel(this)) {
  for (QLineEdit* edit : {throughput_->lineEdit(), lost_->lineEdit()}) {
    edit->setReadOnly(true);
    edit->setFrame(false);
    edit->setAlignment(Qt::AlignLeft);
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(note_);
  layout->addWidget(throughput_);
  layout->addWidget(lost_);
  layout->addWidget(verdict_);
  setStyleSheet(namespacedStyle(this, "TestResultWidget { border : 3px solid gray; }"));
}

void TestResultWidget::setResult(std::uint64_t tested, std::uint64_t discovered, const TestResult& result) {
  const ResultView view = describeResult(tested, discovered, result);
  fitToText(throughput_->lineEdit(), QString::fromStdString(view.throughput));
  fitToText(lost_->lineEdit(), QString::fromStdString(view.lostImages));
  setToolTip(QString::fromStdString(view.toolTip));
  // This replaces the constructor's gray border, so the frame's style is whatever the view gives.
  setStyleSheet(namespacedStyle(this, view.frameStyle));
  verdict_->setStyleSheet(QString::fromStdString(view.verdictStyle));
  verdict_->setText(QString::fromStdString(view.verdict));
  if (view.showNote) {
    note_->setStyleSheet(QString::fromStdString(view.noteStyle));
    note_->setText(QString::fromStdString(view.note));
    note_->show();
  } else {
    note_->hide();
  }
  // Needed because reset hides the frame.
  show();
}

}  // namespace wek::ipsetup
