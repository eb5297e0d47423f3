/*
 * Places a QLabel and the line edit in one QBoxLayout, side by side or stacked, with the same
 * alignment for both and a trailing stretch.
 */
#include "labled_line_edit.h"

#include <QBoxLayout>
#include <QLabel>

namespace wek::ipsetup {

LabledLineEdit::LabledLineEdit(const QString& label, const QString& text, Qt::Alignment alignment, int orientation,
                               QWidget* parent)
    : QWidget(parent), lineEdit_(new QLineEdit(text, this)) {
  // Only Qt::Horizontal picks LeftToRight; every other value stacks the label above the edit.
  auto* layout = new QBoxLayout(orientation == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this);
  auto* labelWidget = new QLabel(label, this);
  labelWidget->setAlignment(alignment);
  layout->addWidget(labelWidget);
  lineEdit_->setAlignment(alignment);
  layout->addWidget(lineEdit_);
  layout->addStretch(0);
}

}  // namespace wek::ipsetup
