// The logic of the mark-up text control: reading the small mark-up language (style tags that
// nest by counting, font tags that do not nest, line breaks and links) and laying its runs out
// with word wrapping into a client rectangle. The layout measures through a Measure, so it can
// be checked with fixed metrics; the control draws the fragments it produces.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <vector>

#include "colorref.h"

namespace wek::campanel::controls {

// How a run is drawn.
struct MarkupStyle {
  int bold = 0, italic = 0, underline = 0, strikeout = 0;  // nesting counts
  QColor text, background;
  QString face;
  int height = -11;  // a character height: negative values are the usual form
  bool link = false;
};

class MarkupMeasure {
 public:
  virtual ~MarkupMeasure() = default;
  // Width and height of `text` on one line in `style`.
  virtual QSize extent(const QString& text, const MarkupStyle& style) const = 0;
};

struct MarkupFragment {
  QString text;
  QPoint at;  // top left
  MarkupStyle style;
};

struct MarkupLink {
  QRect rect;
  QString target;  // as written, quotation marks included
};

// The state that carries from one layout to the next (balanced mark-up leaves it at 0).
struct MarkupCounts {
  int bold = 0, italic = 0, underline = 0, strikeout = 0;
  bool in_link = false;
};

struct MarkupResult {
  std::vector<MarkupFragment> fragments;
  std::vector<MarkupLink> links;
};

// Lays `html` out in `client` starting from `base` (the control's font description and colours).
MarkupResult layout_markup(const QString& html, const QRect& client, const MarkupStyle& base, MarkupCounts& counts,
                           const MarkupMeasure& measure);

// A link target as a web address: quotation marks stripped; only http, https and mailto
// addresses are given, anything else (a file, a program, a command line) gives an empty URL.
QString link_url(const QString& target);

}  // namespace wek::campanel::controls
