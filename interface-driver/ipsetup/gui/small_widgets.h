// Small widgets the main window is built from: a spinner shown while a scan runs, a section
// whose content folds away, a table that fits its contents and an edit with a label.
#pragma once

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

namespace wek::ipsetup {

class WaitingSpinnerWidget : public QWidget {
  Q_OBJECT
 public:
  explicit WaitingSpinnerWidget(QWidget* parent, bool disableParentWhenSpinning = true);
  void start();
  void stop();
  bool isSpinning() const { return timer_.isActive(); }
  void setColor(const QColor& color) { color_ = color; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QTimer timer_;
  QColor color_{81, 4, 71};
  int step_ = 0;
  bool disableParent_;
  static constexpr int kLines = 12;
};

class CollapsibleSectionWidget : public QWidget {
  Q_OBJECT
 public:
  CollapsibleSectionWidget(const QString& title, QWidget* parent = nullptr);
  void setContentLayout(QLayout* layout);
  QToolButton* toggleButton() const { return toggle_; }
  bool isExpanded() const { return toggle_->isChecked(); }
  void setExpanded(bool expanded);
  int contentHeight() const;

 private:
  QToolButton* toggle_;
  QWidget* content_;
};

class ScalingTableWidget : public QTableWidget {
  Q_OBJECT
 public:
  ScalingTableWidget(int rows, int columns, QWidget* parent = nullptr) : QTableWidget(rows, columns, parent) {}
  // Limits the table to the size its rows and columns need.
  void fitMaximumSize();
};

class LabledLineEdit : public QWidget {
  Q_OBJECT
 public:
  // The label stands above the edit, or beside it.
  LabledLineEdit(const QString& label, const QString& text, QWidget* parent = nullptr, bool labelAbove = true);
  QLineEdit* lineEdit() const { return edit_; }

 private:
  QLineEdit* edit_;
};

// The look of a read-only entry: base "#f0f0f0", black text.
void setReadOnlyLook(QWidget* widget);

}  // namespace wek::ipsetup
