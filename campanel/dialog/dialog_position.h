// Where the dialog of a camera stands: its top-left corner is kept per serial number in the
// per-user settings store ("Software\WEK\TQ5 %x\Dialog", values "XPos" and "YPos") and kept
// inside the union of all screens.
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <cstdint>

namespace wek::campanel {

// The stored corner; a value that is missing reads as 0.
QPoint stored_position(std::uint32_t serial);
void store_position(std::uint32_t serial, QPoint corner);
// `corner` moved so that a box of `box` size lies inside `screen` where it did not.
QPoint clamp_position(QPoint corner, QSize box, QRect screen);
// The union of the rectangles of all screens.
QRect virtual_screen();

}  // namespace wek::campanel
