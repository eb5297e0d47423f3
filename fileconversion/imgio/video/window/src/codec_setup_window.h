// The codec dialog's window: a modal Qt dialog with the controls of its layout (the rate edit
// for AVI and WMV, the rate list for MPEG), showing the dialog model and forwarding the user's
// actions to it. The model decides everything; the window only mirrors it.
#pragma once

#include <QDialog>

#include <map>

#include "wek/imgio/video/codec_dialog_form.h"

class QTimer;

namespace wek::imgio::video {

class CodecSetupWindow final : public QDialog, public CodecDialogWindow {
 public:
  // Runs the model's start (already done by the caller) to the screen: the controls show
  // the model's state, the auto-close timer runs when the model asks for it.
  explicit CodecSetupWindow(CodecDialogForm& form);
  ~CodecSetupWindow() override;

  // CodecDialogWindow
  void show_message(const std::string& caption, const std::string& text) override;
  void* native_handle() override;

  // Escape and the window's close button: the dialog is cancelled.
  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void build();
  QWidget* add(int id, QWidget* widget);
  // Shows the model's controls; the edit the user is typing into keeps its text.
  void show_model();
  // After an action: shows the model, and closes the window once the model ended; otherwise
  // a value that failed its check gets the focus, selected for typing over.
  void after_action();
  void edited(int id, const QString& text);
  void left_edit(int id);
  void timer_fired();

  CodecDialogForm& form_;
  std::map<int, QWidget*> controls_;  // by control id
  QTimer* timer_ = nullptr;
  int typing_in_ = 0;          // the edit whose change is being handed to the model
  bool message_shown_ = false;  // a message box is up: no check runs meanwhile
};

}  // namespace wek::imgio::video
