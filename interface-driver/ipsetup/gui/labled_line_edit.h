// A label and a line edit in one widget: the label beside the edit (orientation Qt::Horizontal,
// 1) or above it (any other value).
#pragma once

#include <QLineEdit>
#include <QWidget>

namespace wek::ipsetup {

class LabledLineEdit : public QWidget {
  Q_OBJECT
 public:
  LabledLineEdit(const QString& label, const QString& text, Qt::Alignment alignment, int orientation,
                 QWidget* parent = nullptr);
  QLineEdit* lineEdit() const { return lineEdit_; }

 private:
  QLineEdit* lineEdit_;
};

}  // namespace wek::ipsetup
