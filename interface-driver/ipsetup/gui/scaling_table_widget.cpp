#include "scaling_table_widget.h"

#include <QHeaderView>
#include <algorithm>

namespace wek::ipsetup {
namespace {

// The vertical header, the room of a scroll bar and every column; the horizontal header, the
// frame and the first `rows` rows.
QSize tableSize(const QTableWidget& table, int rows) {
  int width = table.verticalHeader()->width() + 19;
  for (int c = 0; c < table.columnCount(); ++c) width += table.columnWidth(c);
  int height = table.horizontalHeader()->height() + 4;
  for (int r = 0; r < std::min(rows, table.rowCount()); ++r) height += table.rowHeight(r);
  return {width, height};
}

}  // namespace

QSize ScalingTableWidget::sizeCounting(int rows) const { return tableSize(*this, rows); }

void ScalingTableWidget::fitMaximumSize(QTableWidget* table) {
  table->setMaximumSize(tableSize(*table, table->rowCount()));
}

}  // namespace wek::ipsetup
