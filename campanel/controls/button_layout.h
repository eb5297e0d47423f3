// Where an owner-drawn button puts its image and its caption, and how it shades a state colour:
// the button's arithmetic without a window. Rectangles are in the button's client
// coordinates; a rectangle's right and bottom edges are exclusive (left + width).
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include "colorref.h"

namespace wek::campanel::controls {

// Image alignments of CButtonST.
inline constexpr int BTNST_ALIGN_HORIZ = 0, BTNST_ALIGN_VERT = 1, BTNST_ALIGN_HORIZ_RIGHT = 2,
                     BTNST_ALIGN_OVERLAP = 3;

struct ButtonImageInput {
  int align = BTNST_ALIGN_HORIZ;
  bool has_caption = false;
  QRect item;             // the whole button
  QSize image;            // the image's size
  QPoint margin{3, 3};    // m_nImageMarginX, m_nImageMarginY
  bool shifted = false;   // pressed, not in check-box mode: the image moves by the press offset
  QPoint press_offset{1, 1};
};

struct ButtonImagePlace {
  QRect image;    // where the image is drawn, of the image's size
  QRect caption;  // what is left for the caption
};

ButtonImagePlace place_button_image(const ButtonImageInput& in);

// `colour` with `shade` added to red, green and blue, the shade first limited so that no channel
// leaves 0..255.
COLORREF shade_color(COLORREF colour, int shade);

}  // namespace wek::campanel::controls
