/*
 * Draws CXHTMLStatic by running layout_markup with Qt font metrics and painting the resulting
 * fragments into a cached image. The control keeps the resulting link rectangles for clicks and
 * the link cursor. SetHtmlText marks the layout stale, and the next paint redoes it. m_Counts is
 * passed to every layout, so unbalanced tags carry into the next text.
 */
#include "markup_text.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

namespace wek::campanel::controls {
namespace {

// Bold is on for any nonzero count. Italic, underline and strike-out test only the low eight bits
// of their counts. The pixel size is the negated height, at least 1.
QFont font_of(const QFont& control_font, const MarkupStyle& style) {
  QFont font = control_font;
  if (!style.face.isEmpty()) font.setFamily(style.face);
  font.setPixelSize(std::max(1, -style.height));
  font.setWeight(style.bold != 0 ? QFont::Bold : QFont::Normal);
  font.setItalic((style.italic & 0xFF) != 0);
  font.setUnderline((style.underline & 0xFF) != 0);
  font.setStrikeOut((style.strikeout & 0xFF) != 0);
  return font;
}

// Measures with the same fonts that lay_out draws with, so the wrapping matches what is painted.
class FontMeasure : public MarkupMeasure {
 public:
  explicit FontMeasure(const QFont& font) : font_(font) {}
  QSize extent(const QString& text, const MarkupStyle& style) const override {
    const QFontMetrics metrics(font_of(font_, style));
    return {metrics.horizontalAdvance(text), metrics.height()};
  }

 private:
  QFont font_;
};

}  // namespace

CXHTMLStatic::CXHTMLStatic(QWidget* parent)
    : QWidget(parent),
      m_crBackground(from_qcolor(palette().color(QPalette::Window))),
      m_crText(from_qcolor(palette().color(QPalette::WindowText))) {
  setMouseTracking(true);
}

void CXHTMLStatic::SetHtmlText(const wchar_t* html) {
  SetHtmlText(html == nullptr ? QString() : QString::fromWCharArray(html));
}

void CXHTMLStatic::SetHtmlText(const QString& html) {
  m_strHtml = html;
  // Layout is deferred to the next paint.
  m_bLayoutNeeded = true;
  update();
}

COLORREF CXHTMLStatic::SetBackgroundColor(COLORREF color) { return std::exchange(m_crBackground, color); }
COLORREF CXHTMLStatic::SetTextColor(COLORREF color) { return std::exchange(m_crText, color); }

void CXHTMLStatic::lay_out() {
  // The whole image is cleared to the background first. Each fragment then fills its own text box
  // with its own background colour.
  m_Bitmap.fill(to_qcolor(m_crBackground));
  MarkupStyle base;
  base.text = to_qcolor(m_crText);
  base.background = to_qcolor(m_crBackground);
  base.face = font().family();
  // The base height uses the negative pixel-size form that MarkupStyle expects.
  base.height = -QFontInfo(font()).pixelSize();
  const MarkupResult result = layout_markup(m_strHtml, m_Bitmap.rect(), base, m_Counts, FontMeasure(font()));
  m_Links = result.links;
  QPainter painter(&m_Bitmap);
  for (const MarkupFragment& f : result.fragments) {
    const QFont font = font_of(this->font(), f.style);
    const QFontMetrics metrics(font);
    painter.setFont(font);
    painter.fillRect(QRect(f.at, QSize(metrics.horizontalAdvance(f.text), metrics.height())), f.style.background);
    painter.setPen(f.style.text);
    // drawText takes a baseline, so the fragment's top left is moved down by the ascent.
    painter.drawText(f.at + QPoint(0, metrics.ascent()), f.text);
  }
}

void CXHTMLStatic::paintEvent(QPaintEvent*) {
  // The image is created only while it is missing, at the widget's size at that moment.
  if (m_Bitmap.isNull()) {
    m_Bitmap = QImage(size(), QImage::Format_RGB32);
    m_bLayoutNeeded = true;
  }
  if (m_bLayoutNeeded && !m_Bitmap.isNull()) {
    lay_out();
    m_bLayoutNeeded = false;
  }
  QPainter(this).drawImage(0, 0, m_Bitmap);
}

void CXHTMLStatic::mouseReleaseEvent(QMouseEvent* e) {
  // Only a release inside the widget counts. The first link whose rectangle holds the point is
  // taken, and the search stops there even when its target gives no URL.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) {
    for (const MarkupLink& link : m_Links) {
      if (!link.rect.contains(e->position().toPoint())) continue;
      // Only a web address is opened, and only by the desktop's URL handler: a target is
      // never run as a program or a command line.
      const QString url = link_url(link.target);
      if (!url.isEmpty()) QDesktopServices::openUrl(QUrl(url, QUrl::StrictMode));
      break;
    }
  }
  QWidget::mouseReleaseEvent(e);
}

void CXHTMLStatic::mouseMoveEvent(QMouseEvent* e) {
  // Cursor work is done only when a link cursor has been set, and only when the pointer crosses
  // into or out of a link.
  if (m_hLinkCursor) {
    bool over = false;
    for (const MarkupLink& link : m_Links) over = over || link.rect.contains(e->position().toPoint());
    if (over && !m_bOverLink) {
      setCursor(*m_hLinkCursor);
    } else if (!over && m_bOverLink) {
      unsetCursor();
      update();
    }
    m_bOverLink = over;
  }
  QWidget::mouseMoveEvent(e);
}

}  // namespace wek::campanel::controls
