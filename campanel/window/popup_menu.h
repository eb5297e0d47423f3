// A popup menu shown at a point, which returns the command the user chose instead of sending
// it: 0 when the menu closed without a choice.
#pragma once

#include <QPoint>
#include <QString>
#include <cstdint>
#include <span>

class QWidget;

namespace wek::win {

struct MenuItem {
  std::uint32_t command;  // not 0
  QString text;
  bool checked = false;
};

std::uint32_t track_popup_menu(QWidget* owner, std::span<const MenuItem> items, QPoint global_position);

}  // namespace wek::win
