// The small icons of the settings pages' buttons, drawn by us: 157 a dark blue clock face,
// 970 a dark blue chevron pointing down, 971/972 a blue minus/plus, 973/974 green, 975/976
// cyan, 977/978 yellow and 979/980 grey minus/plus. All 17 x 17 with a transparent background.
#pragma once

#include <QImage>
#include <QPixmap>
#include <cstdint>

namespace wek::campanel::controls {

inline constexpr int IDI_CLOCK = 157, IDI_CHEVRON_DOWN = 970, IDI_BLUE_MINUS = 971,
                     IDI_BLUE_PLUS = 972, IDI_GREEN_MINUS = 973, IDI_GREEN_PLUS = 974;

// The icon at `size` (0 x 0: its own 17 x 17); null for an unknown id.
QPixmap button_icon(int id, QSize size = {});
// Each colour channel c becomes c - c x 0.25 (truncated); black stays black.
QPixmap darker_icon(const QPixmap& icon);
// 0.299 R + 0.587 G + 0.114 B (truncated) in all three channels; black stays black.
QPixmap grey_icon(const QPixmap& icon);

// The same pictures as opaque bitmaps on white (RGB(255, 255, 255)), for the bitmap setters;
// null for an unknown id.
QImage button_bitmap(int id);
// A bitmap as a button draws it: its pixels of `transparent` (0x00BBGGRR) let the background
// through, as the mask built from that colour does.
QPixmap masked_bitmap(const QImage& bitmap, std::uint32_t transparent);
// The darker and grey copies of a bitmap; its pixels of `transparent` stay unchanged.
QImage darker_bitmap(const QImage& bitmap, std::uint32_t transparent);
QImage grey_bitmap(const QImage& bitmap, std::uint32_t transparent);

}  // namespace wek::campanel::controls
