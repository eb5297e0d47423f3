// What the window tests read and do on the main window and its address dialog.
#pragma once

#include <QLineEdit>
#include <QPushButton>

#include "gui/camera_network_dialog.h"
#include "gui/main_window.h"
#include "modal_script.h"
#include "offscreen_app.h"
#include "whole_on_screen.h"

namespace wek::ipsetup::testing {

inline QWidget* addressCell(const MainWindow& window, const std::string& adapterKey, int row) {
  return window.adapterTables().at(QString::fromStdString(adapterKey))->cellWidget(row, 2);
}
// The "Set" button of a camera row, and the address the row shows.
inline QPushButton* setAddressButton(const MainWindow& window, const std::string& adapterKey, int row) {
  return addressCell(window, adapterKey, row)->findChild<QPushButton*>("set_address_button");
}
inline QString addressShown(const MainWindow& window, const std::string& adapterKey, int row) {
  return addressCell(window, adapterKey, row)->findChild<QLineEdit*>("address_field")->text();
}

// A step for the camera network dialog: enters the address and mask and presses "Set".
inline ModalScript::Step enterAddress(const char* address, const char* mask) {
  return [address, mask](QWidget* w) {
    auto* dialog = qobject_cast<CameraNetworkDialog*>(w);
    if (!dialog) return false;
    const QStringList a = QString(address).split('.'), m = QString(mask).split('.');
    for (int i = 0; i < 4; ++i) {
      dialog->cameraAddress()->octet(i)->setText(a[i]);
      dialog->cameraMask()->octet(i)->setText(m[i]);
    }
    queueClick(dialog->setButton());
    return true;
  };
}

// Runs the event loop until the widget is whole on screen (bounded).
inline ::testing::AssertionResult shownWhole(QWidget* widget) {
  return processUntil([&] { return clippedParts(widget).isEmpty(); }, "the widget whole on screen",
                      [&] { return clippedParts(widget).join("; ").toStdString(); });
}

// The colour of the frame's left border, once it is laid out.
inline QColor frameColour(QWidget* widget) {
  EXPECT_TRUE(shownWhole(widget));
  const QImage image = widget->grab().toImage();
  if (image.width() < 2 || image.height() < 1) return QColor();
  return image.pixelColor(1, image.height() / 2);
}

}  // namespace wek::ipsetup::testing
