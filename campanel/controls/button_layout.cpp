/*
 * Places a button's image and its caption rectangle inside the item rectangle by alignment mode,
 * and shifts a colour by one amount per channel without leaving 0 to 255.
 */
#include "button_layout.h"

#include <algorithm>

namespace wek::campanel::controls {
namespace {

// Integer division toward zero, as the placement centres.
int centred(int available, int size) { return (available - size) / 2; }

}  // namespace

ButtonImagePlace place_button_image(const ButtonImageInput& in) {
  const QRect& item = in.item;
  const int w = in.image.width(), h = in.image.height();
  const int item_right = item.left() + item.width();
  QRect caption = item;
  QPoint at = item.topLeft();
  switch (in.align) {
    case BTNST_ALIGN_HORIZ:
      // With a caption the image sits margin.x from the left edge and the caption starts just past
      // it, and without one the image is centred.
      if (in.has_caption) {
        at.setX(item.left() + in.margin.x());
        caption.setLeft(caption.left() + in.margin.x() + w);
      } else {
        at.setX(item.left() + centred(item.width(), w));
      }
      at.setY(item.top() + centred(item.height(), h));
      break;
    case BTNST_ALIGN_VERT:
      at.setX(item.left() + centred(item.width(), w));
      if (in.has_caption) {
        at.setY(in.margin.y());
        caption.setTop(caption.top() + h);
      } else {
        at.setY(item.top() + centred(item.height(), h));
      }
      break;
    case BTNST_ALIGN_HORIZ_RIGHT:
      if (in.has_caption) {
        const int caption_right = caption.left() + caption.width() - (in.margin.x() + caption.left() + w);
        caption.setLeft(in.margin.x());
        caption.setWidth(std::max(0, caption_right - caption.left()));
        // The image ends margin.x pixels short of the item's right edge.
        at.setX(item_right - in.margin.x() - w);
        at.setY(item.top() + centred(item.height(), h));
      } else {
        at.setX(item.left() + centred(item.width(), w));
      }
      break;
    default:  // overlap: the image at the top-left corner
      break;
  }
  // The press offset is added after alignment, so it moves the image in every mode, overlap
  // included.
  if (in.shifted) at += in.press_offset;
  return {QRect(at, in.image), caption};
}

COLORREF shade_color(COLORREF colour, int shade) {
  const int r = GetRValue(colour), g = GetGValue(colour), b = GetBValue(colour);
  if (shade > 0) {
    // Example: RGB(200, 100, 50) with shade 80 is cut to 55 so red reaches 255, giving (255, 155,
    // 105), and shade -80 is cut to -50, giving (150, 50, 0).
    shade = std::min(shade, 255 - std::max({r, g, b}));
  } else if (shade < 0) {
    shade = std::max(shade, -std::min({r, g, b}));
  }
  return RGB(r + shade, g + shade, b + shade);
}

}  // namespace wek::campanel::controls
