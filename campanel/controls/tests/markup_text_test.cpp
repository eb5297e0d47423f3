// The mark-up text: colour texts against Qt's own colour names, the layout from tables with
// fixed metrics, link targets as web addresses, and the control drawn and clicked on the
// offscreen platform, its links opened through the desktop's URL handler.
#include "../markup_text.h"

#include <QDesktopServices>
#include <QTest>
#include <QUrl>

#include "../named_colors.h"
#include "window/message_window.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::controls {
namespace {

using win::test::on_gui;

// All 140 table names must parse with Qt once lower-cased, and each must map to the same COLORREF
// as Qt's colour.
TEST(NamedColorsTest, EveryNameHasQtsValue) {
  ASSERT_EQ(CXNamedColors::count(), 140);
  for (int i = 0; i < CXNamedColors::count(); ++i) {
    const QString name = QString::fromLatin1(CXNamedColors::name(i));
    const QColor qt = QColor::fromString(name.toLower());
    ASSERT_TRUE(qt.isValid()) << name.toStdString();
    EXPECT_EQ(CXNamedColors(name).GetRGB(), from_qcolor(qt)) << name.toStdString();
  }
}

// Only six-digit hex after '#' is accepted. Decimal parts keep their low byte, so 300 becomes 44
// and 256 becomes 0, and a missing third part is 0. Names ignore case, but "Grey" and "LightGray"
// are unknown and give 0. Aqua and cyan are the same colour.
TEST(NamedColorsTest, ColourTexts) {
  struct Case {
    const char* text;
    COLORREF rgb;
  } cases[] = {
      {"#00FF00", RGB(0, 255, 0)}, {"0,255,0", RGB(0, 255, 0)}, {"lime", RGB(0, 255, 0)}, {"LiMe", RGB(0, 255, 0)},
      {"#0F0", 0}, {"#00FF0G", 0}, {"x#00FF00", 0}, {"Grey", 0}, {"LightGray", 0}, {"", 0},
      {"300, 256 ,7", RGB(44, 0, 7)}, {"12,34", RGB(12, 34, 0)}, {"navy", RGB(0, 0, 128)},
      {"LightGrey", RGB(211, 211, 211)}, {"aqua", RGB(0, 255, 255)}, {"cyan", RGB(0, 255, 255)},
  };
  for (const Case& c : cases) EXPECT_EQ(CXNamedColors(c.text).GetRGB(), c.rgb) << c.text;
}

// Every character 6 wide and 10 high.
class FixedMeasure : public MarkupMeasure {
 public:
  // Every fragment's position is then a multiple of 6 across and of 10 down.
  QSize extent(const QString& text, const MarkupStyle&) const override { return {6 * int(text.size()), 10}; }
};

struct Expected {
  const char* text;
  int x, y;
  int bold;
  QColor colour;
};

// Lays out black on white in a 200x50 box by default. The bold counter must be back at zero
// afterwards, even when a case has unmatched close tags.
MarkupResult lay_out(const QString& html, int width = 200, int height = 50) {
  MarkupStyle base;
  base.text = Qt::black;
  base.background = Qt::white;
  MarkupCounts counts;
  MarkupResult r = layout_markup(html, QRect(0, 0, width, height), base, counts, FixedMeasure());
  EXPECT_EQ(counts.bold, 0) << html.toStdString();
  return r;
}

TEST(MarkupLayoutTest, TagsStylesAndLines) {
  const QColor black(Qt::black), blue(0, 0, 255), red(255, 0, 0);
  struct Case {
    const char* html;
    int width;
    std::vector<Expected> fragments;
  } cases[] = {
      {"min:s:<u><font color=\"#0000FF\"><b>ms</b></font></u>:us", 200,
       {{"min:s:", 0, 0, 0, black}, {"ms", 36, 0, 1, blue}, {":us", 48, 0, 0, black}}},
      {"<Br>x", 200, {{"<", 0, 0, 0, black}, {"Br>x", 6, 0, 0, black}}},
      {"<b><b>x</b>y</b></b>z", 200, {{"x", 0, 0, 2, black}, {"y", 6, 0, 1, black}, {"z", 12, 0, 0, black}}},
      {"<font color=\"red\">a<font color=\"blue\">b</font>c</font>", 200,
       {{"a", 0, 0, 0, red}, {"b", 6, 0, 0, blue}, {"c", 12, 0, 0, black}}},
      {"ab<br>cd", 200, {{"ab", 0, 0, 0, black}, {"cd", 0, 10, 0, black}}},
      {"aaaa bbbb cccc", 65, {{"aaaa bbbb", 0, 0, 0, black}, {"cccc", 0, 10, 0, black}}},
      {"xxxxxxxxxxxxxxxxxxxx yy", 60, {{"xxxxxxxxxxxxxxxxxxxx", 0, 0, 0, black}, {"yy", 0, 10, 0, black}}},
      {"aaaaaa<b> bbbbbb</b>", 80, {{"aaaaaa", 0, 0, 0, black}, {"bbbbbb", 0, 10, 1, black}}},
      {"a<font color=\"red\"", 200, {{"a", 0, 0, 0, black}, {"<", 6, 0, 0, black}, {"font color=\"red\"", 12, 0, 0, black}}},
      {"a<a href=\"x\"", 200, {{"a", 0, 0, 0, black}, {"<", 6, 0, 0, black}, {"a href=\"x\"", 12, 0, 0, black}}},
      {"1<br>2<br>3<br>4<br>5<br>6<br>7", 200,
       {{"1", 0, 0, 0, black}, {"2", 0, 10, 0, black}, {"3", 0, 20, 0, black}, {"4", 0, 30, 0, black}, {"5", 0, 40, 0, black}}},
      {"<font size=\"2\" face=\"Courier\" bgcolor=\"#FF0000\" color>q", 200, {{"q", 0, 0, 0, black}}},
  };
  for (const Case& c : cases) {
    const MarkupResult r = lay_out(c.html, c.width);
    ASSERT_EQ(r.fragments.size(), c.fragments.size()) << c.html;
    for (std::size_t i = 0; i < c.fragments.size(); ++i) {
      const MarkupFragment& f = r.fragments[i];
      const Expected& e = c.fragments[i];
      EXPECT_EQ(f.text, e.text) << c.html << " #" << i;
      EXPECT_EQ(f.at, QPoint(e.x, e.y)) << c.html << " #" << i;
      EXPECT_EQ(f.style.bold, e.bold) << c.html << " #" << i;
      EXPECT_EQ(f.style.text, e.colour) << c.html << " #" << i;
    }
  }
  // Size 2 maps to height -13, the face and background are taken as given, and a bare "color"
  // leaves the text colour unchanged.
  const MarkupResult styled = lay_out("<font size=\"2\" face=\"Courier\" bgcolor=\"#FF0000\" color>q");
  EXPECT_EQ(styled.fragments[0].style.height, -13);
  EXPECT_EQ(styled.fragments[0].style.face, "Courier");
  EXPECT_EQ(styled.fragments[0].style.background, QColor(255, 0, 0));
  // A face name longer than 31 characters is cut to 31.
  EXPECT_EQ(lay_out(QString("<font face=\"%1\">q").arg(QString(40, u'f'))).fragments[0].style.face.size(), 31);
}

// The first link starts after "see ", 4 characters times 6 = 24, and spans the 24 pixels of
// "here". The second starts after the 12 characters of "see here or ", at 72. Targets keep their
// quotes, and an unquoted upper-case HREF is recognised.
TEST(MarkupLayoutTest, LinksGetTheirRunsRectangles) {
  const MarkupResult r = lay_out("see <a href=\"https://example.org/\">here</a> or <A HREF=mailto:a@example.org>mail</A>");
  ASSERT_EQ(r.links.size(), 2u);
  EXPECT_EQ(r.links[0].rect, QRect(24, 0, 24, 10));
  EXPECT_EQ(r.links[0].target, "\"https://example.org/\"");
  EXPECT_EQ(r.links[1].rect, QRect(72, 0, 24, 10));
  EXPECT_EQ(r.links[1].target, "mailto:a@example.org");
}

// Quotes are stripped. Only http, https and mailto targets with a host and no spaces become URLs,
// and everything else yields an empty string.
TEST(MarkupLayoutTest, OnlyWebAddressesBecomeUrls) {
  struct Case {
    const char* target;
    const char* url;
  } cases[] = {
      {"\"https://example.org/a b\"", ""},
      {"\"https://example.org/a\"", "https://example.org/a"},
      {"'http://example.org'", "http://example.org"},
      {"mailto:someone@example.org", "mailto:someone@example.org"},
      {"\"file:///etc/passwd\"", ""},
      {"\"calc.exe\"", ""},
      {"\"/bin/sh -c reboot\"", ""},
      {"javascript:alert(1)", ""},
      {"\"https:///nohost\"", ""},
      {"", ""},
      {"\"\"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(link_url(c.target), c.url) << c.target;
}

// Receives the URLs that QDesktopServices would otherwise hand to the desktop.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.append(url); }
};

TEST(MarkupTextTest, DrawsColouredTextAndOpensOnlyTheClickedLink) {
  on_gui([] {
    UrlRecorder recorder;
    // The file scheme is routed here too, so a refused file link would show up if it were opened.
    for (const char* scheme : {"http", "https", "mailto", "file"}) QDesktopServices::setUrlHandler(scheme, &recorder, "open");
    auto* parent = new win::MessageWindow;
    auto* label = new CXHTMLStatic(parent);
    QFont font("DejaVu Sans");
    font.setPixelSize(12);
    label->setFont(font);
    label->setGeometry(0, 0, 300, 40);
    label->SetBackgroundColor(RGB(255, 255, 255));
    label->SetHtmlText(L"<font bgcolor=\"#00FF00\">MMMM</font> go <a href=\"https://example.org/x\">here</a> "
                       L"<a href=\"file:///etc/passwd\">file</a>");
    parent->resize(300, 40);
    parent->show();
    const QImage image = label->grab().toImage();
    EXPECT_EQ(image.pixelColor(3, 0), QColor(0, 255, 0));  // above the glyphs, behind the text
    EXPECT_EQ(image.pixelColor(290, 30), QColor(255, 255, 255));
    ASSERT_EQ(label->links().size(), 2u);

    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(299, 39));  // beside every link
    // The file link is refused by link_url, so clicking it opens nothing.
    QTest::mouseClick(label, Qt::LeftButton, {}, label->links()[1].rect.center());
    EXPECT_TRUE(recorder.opened.isEmpty());
    QTest::mouseClick(label, Qt::LeftButton, {}, label->links()[0].rect.center());
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(recorder.opened[0], QUrl("https://example.org/x"));

    // The link cursor is used only while the pointer is over a link's rectangle, and the arrow
    // returns elsewhere.
    label->m_hLinkCursor = QCursor(Qt::PointingHandCursor);
    QTest::mouseMove(label, label->links()[0].rect.center());
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    QTest::mouseMove(label, QPoint(299, 39));
    EXPECT_EQ(label->cursor().shape(), Qt::ArrowCursor);
    // The handlers are removed before the recorder goes out of scope.
    for (const char* scheme : {"http", "https", "mailto", "file"}) QDesktopServices::unsetUrlHandler(scheme);
    delete parent;
  });
}

}  // namespace
}  // namespace wek::campanel::controls

#include "markup_text_test.moc"
