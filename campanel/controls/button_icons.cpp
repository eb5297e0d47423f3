/*
 * Draws the settings buttons' 17 x 17 icons on transparent squares, optionally scaled, and derives
 * darker or grey copies of them. The bitmap helpers flatten those icons onto white, turn one
 * colour key into transparency, or recolour every pixel except that key. Colours given as
 * 0x00BBGGRR are unpacked with red in the low byte.
 */
#include "button_icons.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>
#include <functional>

namespace wek::campanel::controls {
namespace {

constexpr int kSide = 17;

// Draws an icon on a transparent square.
QPixmap draw_icon(const std::function<void(QPainter&)>& draw) {
  QImage image(kSide, kSide, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  draw(p);
  p.end();
  return QPixmap::fromImage(image);
}

// The minus is an 11 x 3 bar across rows 7 to 9, and plus adds a 3 x 11 bar across columns 7 to 9,
// so both centre on the square.
QPixmap plus_minus(QColor colour, bool plus) {
  return draw_icon([&](QPainter& p) {
    p.fillRect(3, 7, 11, 3, colour);
    if (plus) p.fillRect(7, 3, 3, 11, colour);
  });
}

QPixmap clock_face() {
  return draw_icon([](QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const QColor navy(0, 0, 128);
    p.setPen(QPen(navy, 1.5));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(1.5, 1.5, 14, 14));
    p.drawLine(QPointF(8.5, 8.5), QPointF(8.5, 4));
    p.drawLine(QPointF(8.5, 8.5), QPointF(12, 8.5));
  });
}

QPixmap chevron_down() {
  return draw_icon([](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 128));
    p.drawPolygon(QPolygon({QPoint(3, 5), QPoint(8, 10), QPoint(13, 5), QPoint(13, 8), QPoint(8, 13), QPoint(3, 8)}));
  });
}

QRgb darker(QRgb c) {
  // Example: a channel of 255 becomes 255 - 63.75, truncated to 191, while 0 stays 0.
  auto dark = [](int v) { return static_cast<int>(v - v * 0.25); };
  return qRgb(dark(qRed(c)), dark(qGreen(c)), dark(qBlue(c)));
}

QRgb grey(QRgb c) {
  // Example: pure red (255, 0, 0) gives 76 in each channel.
  const int g = static_cast<int>(0.299 * qRed(c) + 0.587 * qGreen(c) + 0.114 * qBlue(c));
  return qRgb(g, g, g);
}

QRgb as_rgb(std::uint32_t colorref) { return qRgb(colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF); }

QImage recolour_bitmap(const QImage& bitmap, std::uint32_t transparent, QRgb (*change)(QRgb)) {
  // Converting to RGB32 drops any alpha, so the key is matched on the colour alone.
  QImage image = bitmap.convertToFormat(QImage::Format_RGB32);
  const QRgb keep = as_rgb(transparent);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if ((line[x] & 0xFFFFFF) != (keep & 0xFFFFFF)) line[x] = change(line[x]);
    }
  }
  return image;
}

QPixmap recolour(const QPixmap& icon, const std::function<QRgb(QRgb)>& change) {
  QImage image = icon.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Pixels whose colour bits are all zero, black or fully transparent alike, are skipped, and
      // the others keep their own alpha.
      if ((line[x] & 0xFFFFFF) != 0) line[x] = (change(line[x]) & 0xFFFFFF) | (line[x] & 0xFF000000);
    }
  }
  return QPixmap::fromImage(image);
}

}  // namespace

QPixmap button_icon(int id, QSize size) {
  QPixmap icon;
  switch (id) {
    case IDI_CLOCK: icon = clock_face(); break;
    case IDI_CHEVRON_DOWN: icon = chevron_down(); break;
    // In each pair the even id draws the plus and the odd one the minus.
    case 971: case 972: icon = plus_minus(QColor(0, 0, 255), id == 972); break;
    case 973: case 974: icon = plus_minus(QColor(0, 160, 0), id == 974); break;
    case 975: case 976: icon = plus_minus(QColor(0, 192, 192), id == 976); break;
    case 977: case 978: icon = plus_minus(QColor(224, 192, 0), id == 978); break;
    case 979: case 980: icon = plus_minus(QColor(128, 128, 128), id == 980); break;
    default: return {};
  }
  // A zero or invalid size, or one equal to the drawn size, keeps the 17 x 17 original.
  if (size.isValid() && !size.isEmpty() && size != icon.size()) {
    icon = icon.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return icon;
}

QPixmap darker_icon(const QPixmap& icon) { return recolour(icon, darker); }

QPixmap grey_icon(const QPixmap& icon) { return recolour(icon, grey); }

QImage button_bitmap(int id) {
  const QPixmap icon = button_icon(id);
  if (icon.isNull()) return {};
  QImage bitmap(icon.size(), QImage::Format_RGB32);
  // Filling white first makes the transparent parts of the icon come out white in the opaque
  // bitmap.
  bitmap.fill(Qt::white);
  QPainter p(&bitmap);
  p.drawPixmap(0, 0, icon);
  return bitmap;
}

QPixmap masked_bitmap(const QImage& bitmap, std::uint32_t transparent) {
  QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
  const QRgb see_through = as_rgb(transparent) & 0xFFFFFF;
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      // Matching pixels become fully transparent black, and all others are forced opaque whatever
      // their alpha was.
      line[x] = (line[x] & 0xFFFFFF) == see_through ? 0 : (line[x] | 0xFF000000);
    }
  }
  return QPixmap::fromImage(image);
}

QImage darker_bitmap(const QImage& bitmap, std::uint32_t transparent) {
  return recolour_bitmap(bitmap, transparent, darker);
}

QImage grey_bitmap(const QImage& bitmap, std::uint32_t transparent) {
  return recolour_bitmap(bitmap, transparent, grey);
}

}  // namespace wek::campanel::controls
