// Takes the links the application opens through QDesktopServices, as a host may, so that a
// test sees them and no browser starts.
#pragma once

#include <QDesktopServices>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <vector>

namespace wek::campanel::controls::test {

class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  explicit UrlRecorder(QStringList schemes = {"http", "https", "file", "mailto"}) : schemes_(std::move(schemes)) {
    for (const QString& scheme : schemes_) QDesktopServices::setUrlHandler(scheme, this, "open");
  }
  ~UrlRecorder() override {
    for (const QString& scheme : schemes_) QDesktopServices::unsetUrlHandler(scheme);
  }
  std::vector<QUrl> opened;

 public Q_SLOTS:
  void open(const QUrl& url) { opened.push_back(url); }

 private:
  QStringList schemes_;
};

}  // namespace wek::campanel::controls::test
