// What the page tests share: the dialog as a page sees it, and the settings record of a
// described simulated camera.
#pragma once

#include <QAbstractButton>
#include <QImage>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "described_camera.h"
#include "pages/page_base.h"
#include "wek/tq5_api/tq5_api.h"
#include "window/tests/gui_fixture.h"

namespace wek::campanel::pages::test {

using Changes = std::vector<std::pair<int, int>>;
using win::test::on_gui;

// The main dialog as the pages see it: it keeps every change reported to it, and says it closes
// when the test says so.
// Like the dialog, it closes its pages before it goes: a page losing the focus then may still
// report a change.
class Host : public win::MessageWindow, public PageHost {
 public:
  ~Host() override {
    const QObjectList kids = children();  // a copy: each delete shortens the list
    for (QObject* child : kids) delete dynamic_cast<COptionsDlgChildBase*>(child);
  }
  void OnPageChanged(int category, int item) override {
    changes.emplace_back(category, item);
    last_result = camera_call ? camera_call(category, item) : 0;
  }
  QWidget* FindPageControl(int, int) const override { return nullptr; }
  bool IsClosing() const override { return closing; }
  bool RefusedLastChange() const override { return last_result != 0; }
  Changes changes;
  bool closing = false;
  // The camera call the dialog makes for a change, when the test gives one: its result.
  std::function<std::uint32_t(int category, int item)> camera_call;
  std::uint32_t last_result = 0;
};

using campanel::test::described_record;

// A page of type Page in its host, built on the GUI thread and gone after each test.
template <class Page>
class PageFixture : public testing::Test {
 protected:
  // On the GUI thread: the page `build` makes for the host, on a copy of `record`, created and
  // shown in a host large enough to hold it.
  void show_page(const tq5::CameraSettingsRecord& record, const std::function<Page*(PageHost*)>& build,
                 std::uint32_t flags = 0, HANDLE camera = nullptr, HANDLE caller = nullptr) {
    record_ = record;
    host_ = std::make_unique<Host>();
    page_ = build(host_.get());
    page_->setParent(host_.get());
    page_->Init(&record_, caller, camera, 0, caller != nullptr ? 0x8101 : 0, flags);
    page_->Create();
    host_->resize(page_->size().expandedTo(QSize(460, 220)));
    host_->show();
  }
  void TearDown() override {
    on_gui([this] { host_.reset(); });
  }
  template <class T = QWidget>
  T* control(int id) const {
    return win::find_control_as<T>(page_, id);
  }
  // A click on the mark of a check box or radio button: the part beyond its text takes none.
  void click(int id) {
    auto* button = control<QAbstractButton>(id);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(4, button->height() / 2));
  }
  // Saves `image` as `name`.png in the test directory, for a look, and gives back what
  // reading the file gives.
  static QImage save_png(const QImage& image, const std::string& name) {
    const QString png = QString::fromStdString((std::filesystem::path(WEK_TEST_DIR) / (name + ".png")).string());
    EXPECT_TRUE(image.save(png, "PNG")) << png.toStdString();
    return QImage(png);
  }
  // Saves the page as `name`.png and checks that it reads back whole.
  void grab_to_png(const std::string& name) { EXPECT_EQ(save_png(page_->grab().toImage(), name).size(), page_->size()); }

  tq5::CameraSettingsRecord record_{};
  std::unique_ptr<Host> host_;
  Page* page_ = nullptr;
};

}  // namespace wek::campanel::pages::test
