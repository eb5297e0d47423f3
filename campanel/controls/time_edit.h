// The segmented time edit: a line edit showing a TimeEditModel's text, typed over one digit at
// a time. Up and Down become the UDN_DELTAPOS notification of the spin control the edit stands
// for (sent as the edit's step message), and the caret's segment is reported to the parent as
// the unit mark-up for its label. Attach it to a parent window and configure the members.
// Text comes in by typed digits and by pastes only, so the fields keep their layout: a pasted
// whole value takes its place, pasted digits overtype from the caret as typed ones do. Undo
// and Redo step through the user's own changes, each handed to the owner as a change.
#pragma once

#include <QLineEdit>
#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "control_messages.h"
#include "time_edit_model.h"

namespace wek::campanel::controls {

class CTimeEdit : public QLineEdit {
 public:
  explicit CTimeEdit(QWidget* parent = nullptr);

  // A new layout begins a new history: a text of the old one would read wrong in it.
  void SetSegment(int index, const TimeEditSegmentDef& def) {
    model_.SetSegment(index, def);
    undo_.clear();
    redo_.clear();
  }
  void SetTextLength(std::int32_t length) { m_nLastPos = length - 1; }
  void SetMaximum(std::int64_t maximum) { model_.SetMaximum(maximum); }
  void SetValue(std::int64_t value) { model_.SetValue(value); }
  std::int64_t GetValue() { return model_.GetValue(); }
  std::uint32_t SetText(const QString& text) { return model_.SetText(text); }
  QString GetText() const { return model_.GetText(); }
  // Writes the text into `buffer` of `length` characters, cut to fit with its terminator.
  wchar_t* GetText(wchar_t* buffer, int length) const;
  std::int32_t GetSegmentValue(int index) const { return model_.GetSegmentValue(index); }
  std::int64_t SetSegmentValue(int index, std::int32_t value) { return model_.SetSegmentValue(index, value); }
  std::int64_t StepSegment(int index, std::int32_t delta) { return model_.StepSegment(index, delta); }
  void SetCaretPosition(std::int32_t position);
  // Negative: the caret.
  int SegmentAtPosition(int position) const { return model_.SegmentAtPosition(position < 0 ? m_nCaret : position); }
  int GetCaretSegment(int* index, double* minimum, double* count);
  void UpdateText(bool move_left, bool reset);
  // The owner put back another value than the digit being typed made (the camera refused it):
  // the caret goes back onto the digit typed over and the key's release leaves it there, so
  // that the next digit is typed where this one was. Nothing while no digit is being typed.
  void RefuseTypedDigit();

  // Puts `text` in as the user's paste (see the class comment); anything else changes nothing.
  void PasteText(const QString& text);
  // One step back or forth through the user's changes; false when there is none.
  bool UndoChange();
  bool RedoChange();

  TimeEditModel& model() { return model_; }
  std::int32_t caret() const { return m_nCaret; }

  win::UINT m_nStepMessage = WM_TIMEEDIT_STEP;
  std::int32_t m_nLabelId = 0;
  std::int32_t m_nSpinId = 0;
  wchar_t& m_chSeparator;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void inputMethodEvent(QInputMethodEvent* e) override;

 private:
  // Shows `text` as the user's change, with the caret on `caret`, and keeps what it replaced
  // for Undo (unless `from_history`).
  void take_user_text(const QString& text, int caret, bool from_history = false);
  // Runs `handle`, an input event's own handling; a change of the text it made is the user's.
  template <class Handle>
  void as_user_change(Handle&& handle);
  // Takes the newest text of `from` back as the user's change, keeping the text it replaces
  // on `to`; false when `from` is empty.
  bool step_history(std::vector<QString>& from, std::vector<QString>& to);
  // Copies the selection; the characters stay, as Delete and Backspace leave them.
  void copy_selection();
  void select_caret();
  // The index of the character under `point`.
  int character_at(QPoint point);
  // The caret onto the character under `point`, selected for typing over.
  void caret_to_click(QPoint point);

  TimeEditModel model_;
  std::int32_t m_nCaret = 0;
  std::int32_t m_nLastPos = 0;
  std::int32_t m_nKeyRepeat = 0;
  std::int32_t m_nNotifiedSegment = -1;
  std::int32_t typing_at_ = -1;  // the caret while a typed digit is taken, else -1
  bool digit_refused_ = false;   // the last digit typed was refused: its release keeps the caret
  std::wstring m_strMarkup;
  std::vector<QString> undo_, redo_;  // the texts the user's changes replaced, and undid
  bool user_change_ = false;          // the text changes by the user's input now
};

}  // namespace wek::campanel::controls
