/*
 * Reads the mark-up in one pass and hands each stretch of text to a Layout that wraps it into the
 * client rectangle. layout_markup treats text up to the next "<" as one run. Known tags change the
 * caller's MarkupCounts, which carry over to the next layout, or the current font style. An
 * unknown or unclosed tag puts a literal "<" through as text. Layout keeps the pen's x (relative
 * to the client's left) and y (absolute) across runs, so consecutive runs continue the same line.
 * link_url checks a link target on its own, apart from the layout.
 */
#include "markup_layout.h"

#include <QUrl>
#include <algorithm>

#include "leading_integer.h"
#include "named_colors.h"

namespace wek::campanel::controls {
namespace {

// A face name from a font tag is cut to this many characters.
constexpr int kMaxFaceLength = 31;

// A tag is known written all in lower case or all in upper case.
bool starts_with_tag(QStringView rest, QLatin1String lower) {
  // Only the exact lower- or upper-case spelling matches, so "<B>" is a tag but "<Br>" is not.
  if (rest.size() < lower.size()) return false;
  const QStringView head = rest.left(lower.size());
  return head == lower || head == QString(lower).toUpper();
}

bool has_text(const QString& line) {
  for (QChar c : line) {
    if (c != u' ' && c != u'\t') return true;
  }
  return false;
}

// The quoted value after `at` in `attrs`; false when no opening quotation mark follows.
bool quoted_value(QStringView attrs, qsizetype& at, QString& value) {
  const qsizetype open = attrs.indexOf(u'"', at);
  if (open < 0) return false;
  qsizetype close = attrs.indexOf(u'"', open + 1);
  if (close < 0) close = attrs.size();
  value = attrs.mid(open + 1, close - open - 1).toString();
  at = close + 1;
  return true;
}

// Reads the attributes of a font tag into the style; stops at a keyword without a value.
void apply_font_attributes(QStringView attrs, MarkupStyle& style) {
  qsizetype at = 0;
  while (at < attrs.size()) {
    const QStringView rest = attrs.mid(at);
    if (rest[0] == u' ') {
      ++at;
      continue;
    }
    QString value;
    auto keyword = [&](const char* word) {
      // A keyword matches as a prefix of the remaining text, and at skips only the keyword itself;
      // quoted_value then finds the opening quotation mark.
      if (!starts_with_tag(rest, QLatin1String(word))) return false;
      at += qstrlen(word);
      return true;
    };
    if (keyword("bgcolor")) {
      if (!quoted_value(attrs, at, value)) return;
      style.background = to_qcolor(CXNamedColors(value).GetRGB());
    } else if (keyword("color")) {
      if (!quoted_value(attrs, at, value)) return;
      style.text = to_qcolor(CXNamedColors(value).GetRGB());
    } else if (keyword("face")) {
      if (!quoted_value(attrs, at, value)) return;
      style.face = value.left(kMaxFaceLength);
    } else if (keyword("size")) {
      if (!quoted_value(attrs, at, value)) return;
      // Sizes beyond any font's are held at a bound a font can still take.
      style.height = std::clamp(style.height - leading_integer(value), -4096, 4096);
    } else {
      // An unknown word is skipped up to the next space.
      const qsizetype space = attrs.indexOf(u' ', at);
      at = space < 0 ? attrs.size() : space;
    }
  }
}

class Layout {
 public:
  // Layout starts at the top left of the client, with x relative to client_.left().
  Layout(const QRect& client, const MarkupMeasure& measure, MarkupCounts& counts, MarkupResult& out)
      : client_(client), measure_(measure), counts_(counts), out_(out), x_(0), y_(client.top()) {}

  void run(const QString& text, const MarkupStyle& current, const QString& link_target) {
    MarkupStyle style = current;
    // The run's style takes its flags from the shared counts, which the tags change between runs.
    style.bold = counts_.bold;
    style.italic = counts_.italic;
    style.underline = counts_.underline;
    style.strikeout = counts_.strikeout;
    style.link = counts_.in_link;
    const int start_x = x_, start_y = y_;
    lay_out(text, style);
    if (counts_.in_link) {
      // The link rectangle starts where the run began and has the run's whole one-line extent.
      out_.links.push_back({QRect(QPoint(client_.left() + start_x, start_y), measure_.extent(text, style)), link_target});
    }
  }

 private:
  int bottom() const { return client_.top() + client_.height(); }

  void lay_out(const QString& text, const MarkupStyle& style) {
    // Once the pen is at the bottom, or within a pixel of it, later runs add nothing.
    if (y_ >= bottom() - 1) {
      x_ = 0;
      return;
    }
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (;;) {
      QString line;
      // Leading spaces are kept when the run continues a line after earlier text, and dropped at
      // the start of a line.
      if (x_ > 0) {
        while (i < n && text[i] == u' ') line += text[i++];
      } else {
        while (i < n && text[i] == u' ') ++i;
      }
      bool ended = false;
      while (i < n && !ended) {
        const qsizetype before = i;
        QString add;
        while (i < n && text[i] == u' ') add += text[i++];
        // "\r\n" and "\n" end the line and stand as one space in it; a lone "\r" is dropped.
        if (i < n && text[i] == u'\r') {
          ++i;
          if (i < n && text[i] == u'\n') {
            ++i;
            add += u' ';
            ended = true;
          }
        } else if (i < n && text[i] == u'\n') {
          ++i;
          add += u' ';
          ended = true;
        } else {
          while (i < n && text[i] != u' ' && text[i] != u'\r' && text[i] != u'\n') add += text[i++];
        }
        const QString candidate = line + add;
        // A word fits only if the line stays 5 pixels short of the remaining width: with width 200
        // and x 150, the line must measure under 45.
        if (measure_.extent(candidate, style).width() >= client_.width() - x_ - 5) {
          if (has_text(line)) {
            i = before;  // the word begins the next line
            break;
          }
          if (x_ > 0) {
            // Not even this word fits behind the text before it: try it on a line of its own.
            y_ += measure_.extent(candidate, style).height();
            x_ = 0;
            i = before;
            while (i < n && text[i] == u' ') ++i;
            if (y_ >= bottom()) {
              y_ = bottom();
              return;
            }
            line.clear();
            ended = false;
            continue;
          }
          // A word wider than the whole line stands on a line of its own, cut at the edge.
          line = candidate;
          break;
        }
        line = candidate;
      }
      // An empty line is measured as one space, so a blank line still moves the pen down by a line
      // height.
      const QSize size = measure_.extent(line.isEmpty() ? QStringLiteral(" ") : line, style);
      // A line is recorded only when it has visible characters and its whole height fits above the
      // bottom.
      if (has_text(line) && y_ + size.height() <= bottom()) {
        out_.fragments.push_back({line, QPoint(client_.left() + x_, y_), style});
      }
      // Text remaining after this line means a new line starts at the left margin.
      if (i < n) {
        y_ += size.height();
        x_ = 0;
        if (y_ >= bottom()) {
          y_ = bottom();
          return;
        }
        continue;
      }
      // The last line of a run leaves the pen after its text, so the next run continues on the
      // same line.
      x_ += line.isEmpty() ? 0 : measure_.extent(line, style).width();
      return;
    }
  }

  const QRect client_;
  const MarkupMeasure& measure_;
  MarkupCounts& counts_;
  MarkupResult& out_;
  int x_, y_;
};

// A closing tag with no opening tag leaves the count at 0 rather than making it negative.
void count_down(int& count) {
  if (count != 0) --count;
}

}  // namespace

MarkupResult layout_markup(const QString& html, const QRect& client, const MarkupStyle& base, MarkupCounts& counts,
                           const MarkupMeasure& measure) {
  MarkupResult out;
  Layout layout(client, measure, counts, out);
  MarkupStyle current = base;
  QString link_target;
  const qsizetype n = html.size();
  qsizetype pos = 0;
  while (pos < n) {
    const QStringView rest = QStringView(html).mid(pos);
    const qsizetype close = rest.indexOf(u'>');
    auto tag = [&](const char* name) { return starts_with_tag(rest, QLatin1String(name)); };
    // A tag that runs to the end of the text without its ">" is drawn as text.
    const bool closed = close >= 0;
    if (rest[0] != u'<') {
      qsizetype next = rest.indexOf(u'<');
      if (next < 0) next = rest.size();
      layout.run(rest.left(next).toString(), current, link_target);
      pos += next;
      continue;
    }
    if (tag("<br>")) {
      // The "\r\n" ends the line; the following space is then dropped at the new line's start, so
      // "<br>" gives a plain line break.
      layout.run(QStringLiteral("\r\n "), current, link_target);
      pos += 4;
      continue;
    }
    bool known = closed;
    if (!closed) {
      // drawn as text below
    } else if (tag("<b>")) {
      ++counts.bold;
    } else if (tag("</b>")) {
      count_down(counts.bold);
    } else if (tag("<i>")) {
      ++counts.italic;
    } else if (tag("</i>")) {
      count_down(counts.italic);
    } else if (tag("<u>")) {
      ++counts.underline;
    } else if (tag("</u>")) {
      count_down(counts.underline);
    } else if (tag("<strike>")) {
      ++counts.strikeout;
    } else if (tag("</strike>")) {
      count_down(counts.strikeout);
    } else if (tag("<font")) {
      // The attributes are the text between "<font" and ">".
      apply_font_attributes(rest.mid(5, close - 5), current);
    } else if (tag("</font>")) {
      // "</font>" goes back to the base style, not to an enclosing font tag, so font tags do not
      // nest.
      current = base;
    } else if (tag("<a href=")) {
      // The target is everything between "href=" and ">", quotation marks included.
      link_target = rest.mid(8, close - 8).toString();
      counts.in_link = true;
    } else if (tag("</a>")) {
      counts.in_link = false;
    } else {
      known = false;
    }
    if (known) {
      pos += close + 1;
    } else {
      // Only the "<" is consumed, so an unknown tag's name and ">" are laid out as ordinary text.
      layout.run(QStringLiteral("<"), current, link_target);
      pos += 1;
    }
  }
  return out;
}

// Surrounding spaces and one matching pair of single or double quotation marks are removed. The
// URL must parse strictly and use http, https or mailto. Every scheme except mailto also needs a
// host. The result is the fully encoded form.
QString link_url(const QString& target) {
  QString t = target.trimmed();
  if (t.size() >= 2 && ((t.front() == u'"' && t.back() == u'"') || (t.front() == u'\'' && t.back() == u'\''))) {
    t = t.mid(1, t.size() - 2).trimmed();
  }
  if (t.isEmpty()) return {};
  const QUrl url(t, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  if (!url.isValid() || (scheme != "http" && scheme != "https" && scheme != "mailto")) return {};
  if (scheme != "mailto" && url.host().isEmpty()) return {};
  return url.toString(QUrl::FullyEncoded);
}

}  // namespace wek::campanel::controls
