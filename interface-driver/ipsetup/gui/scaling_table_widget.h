// A table whose preferred size follows its columns and a few of its rows (7, at least 4), so
// a long list takes a bounded height and scrolls; its maximum size shows every row.
#pragma once

#include <QTableWidget>

namespace wek::ipsetup {

class ScalingTableWidget : public QTableWidget {
  Q_OBJECT
 public:
  explicit ScalingTableWidget(QWidget* parent = nullptr) : QTableWidget(parent) {}
  ScalingTableWidget(int rows, int columns, QWidget* parent = nullptr) : QTableWidget(rows, columns, parent) {}

  QSize sizeHint() const override { return sizeCounting(preferredRows_); }
  QSize minimumSizeHint() const override { return sizeCounting(minimumPreferredRows_); }
  // Sets the table's maximum size to its width and the height of all its rows.
  static void fitMaximumSize(QTableWidget* table);

 private:
  QSize sizeCounting(int rows) const;

  int preferredRows_ = 7;
  int minimumPreferredRows_ = 4;
};

}  // namespace wek::ipsetup
