// Small widgets the main window is built from: a spinner shown while a scan runs, a section
// whose content folds away, a table that fits its contents and an edit with a label.
#pragma once

#include <QWidget>

#include "gui/collapsible_section_widget.h"
#include "gui/labled_line_edit.h"
#include "gui/scaling_table_widget.h"
#include "gui/waiting_spinner_widget.h"

namespace wek::ipsetup {

// The look of a read-only entry: base "#f0f0f0", black text.
void setReadOnlyLook(QWidget* widget);

}  // namespace wek::ipsetup
