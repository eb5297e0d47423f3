// A static text written in a small mark-up language: bold, italic, underlined and struck-out
// runs, font colours, face and size, line breaks and links. The text is laid out once per
// change into an off-screen image the size of the first paint; painting copies it. A click on
// a link opens its web address with the desktop's URL handler.
#pragma once

#include <QCursor>
#include <QImage>
#include <QWidget>
#include <optional>
#include <vector>

#include "colorref.h"
#include "markup_layout.h"

namespace wek::campanel::controls {

class CXHTMLStatic : public QWidget {
 public:
  explicit CXHTMLStatic(QWidget* parent = nullptr);

  // Null: empty.
  void SetHtmlText(const wchar_t* html);
  void SetHtmlText(const QString& html);
  const QString& GetHtmlText() const { return m_strHtml; }
  virtual COLORREF SetBackgroundColor(COLORREF color);
  virtual COLORREF SetTextColor(COLORREF color);

  // The cursor shown over links; none unless set.
  std::optional<QCursor> m_hLinkCursor;

  const std::vector<MarkupLink>& links() const { return m_Links; }
  const MarkupCounts& counts() const { return m_Counts; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;

 private:
  void lay_out();

  COLORREF m_crBackground;
  COLORREF m_crText;
  MarkupCounts m_Counts;
  std::vector<MarkupLink> m_Links;
  bool m_bOverLink = false;
  QString m_strHtml;
  bool m_bLayoutNeeded = true;
  QImage m_Bitmap;
};

}  // namespace wek::campanel::controls
