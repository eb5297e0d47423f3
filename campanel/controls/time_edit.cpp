#include "time_edit.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <algorithm>

#include "window/message_window.h"

namespace wek::campanel::controls {

CTimeEdit::CTimeEdit(QWidget* parent) : QLineEdit(parent), m_chSeparator(model_.m_chSeparator) {}

wchar_t* CTimeEdit::GetText(wchar_t* buffer, int length) const {
  if (buffer == nullptr || length <= 0) return buffer;
  const std::wstring text = model_.GetText().toStdWString();
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(length) - 1);
  std::copy_n(text.data(), n, buffer);
  buffer[n] = L'\0';
  return buffer;
}

void CTimeEdit::SetCaretPosition(std::int32_t position) {
  m_nCaret = position;
  UpdateText(false, false);
}

int CTimeEdit::GetCaretSegment(int* index, double* minimum, double* count) {
  m_nCaret = hasSelectedText() ? selectionStart() : cursorPosition();
  UpdateText(false, false);
  const int segment = model_.SegmentAtPosition(m_nCaret);
  if (index != nullptr) *index = segment;
  if (minimum != nullptr) *minimum = model_.segment(segment).minimum;
  if (count != nullptr) *count = model_.segment(segment).count;
  return segment;
}

void CTimeEdit::UpdateText(bool move_left, bool reset) {
  if (reset) m_nNotifiedSegment = -1;
  const QString text = this->text().left(TimeEditModel::kMaxTextLength);
  const QChar separator(static_cast<char16_t>(m_chSeparator));
  if (m_nCaret >= 0 && m_nCaret < text.size() && text[m_nCaret] == separator) m_nCaret += move_left ? -1 : 1;
  m_nCaret = std::max(0, std::min(m_nCaret, m_nLastPos));
  const int segment = model_.SegmentAtPosition(m_nCaret);
  m_strMarkup = model_.Markup(segment).toStdWString();
  if (segment != m_nNotifiedSegment) {
    if (m_nLabelId != 0) {
      win::send_message(parent(), WM_TIMEEDIT_TEXT, static_cast<WPARAM>(m_nLabelId),
                        win::as_lparam(m_strMarkup.c_str()));
    }
    m_nNotifiedSegment = segment;
  }
  m_strMarkup.clear();
}

void CTimeEdit::RefuseTypedDigit() {
  if (typing_at_ < 0) return;
  m_nCaret = typing_at_;
  UpdateText(false, false);
  select_caret();
  digit_refused_ = true;
}

void CTimeEdit::select_caret() { setSelection(m_nCaret, 1); }

namespace {
bool is_digit_key(int key) { return key >= Qt::Key_0 && key <= Qt::Key_9; }
}  // namespace

void CTimeEdit::keyPressEvent(QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
      return;
    case Qt::Key_Up:
    case Qt::Key_Down: {
      win::NMUPDOWN nm{};
      nm.hdr.hwndFrom = this;
      nm.hdr.idFrom = static_cast<std::uintptr_t>(m_nSpinId);
      nm.hdr.code = win::UDN_DELTAPOS;
      nm.iPos = 0;
      nm.iDelta = TimeEditModel::KeyStep(m_nKeyRepeat, e->key() == Qt::Key_Up);
      win::LRESULT result = 0;
      if (m_nSpinId != 0) win::send_message(parent(), m_nStepMessage, win::as_lparam(&nm), win::as_lparam(&result));
      return;
    }
    default:
      if (!is_digit_key(e->key())) {
        QLineEdit::keyPressEvent(e);
        return;
      }
      // The owner takes the digit while the edit handles the key, and may refuse it then.
      typing_at_ = m_nCaret;
      digit_refused_ = false;
      QLineEdit::keyPressEvent(e);
      typing_at_ = -1;
  }
}

void CTimeEdit::keyReleaseEvent(QKeyEvent* e) {
  // A held key repeats its press and, on some platforms, its release: only the real release
  // ends the repeat and moves the caret.
  if (e->isAutoRepeat()) return;
  const int key = e->key();
  if (key == Qt::Key_Backspace || key == Qt::Key_Delete) return;
  if (is_digit_key(key)) {
    QLineEdit::keyReleaseEvent(e);
    if (!digit_refused_) ++m_nCaret;
    digit_refused_ = false;
    UpdateText(false, false);
    m_nCaret = std::min(m_nCaret, m_nLastPos - 1);
    select_caret();
    m_nKeyRepeat = 0;
    return;
  }
  bool move_left = false;
  if (key == Qt::Key_Left) {
    --m_nCaret;
    move_left = true;
  } else if (key == Qt::Key_Right) {
    ++m_nCaret;
  } else if (key == Qt::Key_Home) {
    m_nCaret = 0;
  } else if (key == Qt::Key_End) {
    m_nCaret = m_nLastPos - 1;
  }
  m_nCaret = std::min(m_nCaret, m_nLastPos - 1);
  UpdateText(move_left, false);
  select_caret();
  m_nKeyRepeat = 0;
  QLineEdit::keyReleaseEvent(e);
}

int CTimeEdit::character_at(QPoint point) {
  // The cursor goes to the edge of a character nearer to the point: on the right half of a
  // character that is the edge after it. Half that character's width further left the point
  // lies on its left half, and the cursor goes to the edge before it.
  const int edge = cursorPositionAt(point);
  if (edge <= 0 || edge > text().size()) return edge;
  const int half = (fontMetrics().horizontalAdvance(text().at(edge - 1)) + 1) / 2;
  return cursorPositionAt(point - QPoint(half, 0)) == edge - 1 ? edge - 1 : edge;
}

void CTimeEdit::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::LeftButton) {
    m_nCaret = character_at(e->position().toPoint());
    UpdateText(false, false);
    select_caret();
  }
  QLineEdit::mouseReleaseEvent(e);
}

void CTimeEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  select_caret();
}

}  // namespace wek::campanel::controls
