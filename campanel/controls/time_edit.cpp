#include "time_edit.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QValidator>
#include <algorithm>

#include "window/message_window.h"

namespace wek::campanel::controls {
namespace {

// The number of fields the model shows.
int field_count(const TimeEditModel& model) {
  int fields = 0;
  for (int i = 0; i < TimeEditModel::kSegments; ++i) fields += model.segment(i).digits != 0 ? 1 : 0;
  return fields;
}

bool is_digit(QChar c) { return c >= u'0' && c <= u'9'; }

// Refuses an edit of the user's that would leave the text out of its layout (a letter, a field
// cut away): the edit keeps the text it had, and its owner hears of nothing. Texts the owner
// sets itself are not checked.
class LayoutValidator : public QValidator {
 public:
  LayoutValidator(const TimeEditModel& model, const wchar_t& separator, QObject* parent)
      : QValidator(parent), model_(model), separator_(separator) {}
  State validate(QString& input, int&) const override {
    const int fields = field_count(model_);
    if (fields == 0) return Acceptable;
    const QList<QStringView> parts = QStringView(input).split(QChar(static_cast<char16_t>(separator_)));
    if (parts.size() != fields) return Invalid;
    for (QStringView part : parts) {
      if (part.isEmpty()) return Invalid;
      for (QChar c : part) {
        if (!is_digit(c)) return Invalid;
      }
    }
    return Acceptable;
  }

 private:
  const TimeEditModel& model_;
  const wchar_t& separator_;
};

bool is_digit_key(int key) { return key >= Qt::Key_0 && key <= Qt::Key_9; }

// What an entry of the edit's standard context menu does.
enum class MenuEntry { undo, redo, cut, paste, erase, other };

MenuEntry entry_of(const QAction* action) {
  const QString name = action->objectName();
  QString text = action->text().section(QLatin1Char('\t'), 0, 0);
  text.remove(QLatin1Char('&'));
  if (name == QLatin1String("edit-undo") || text == QLatin1String("Undo")) return MenuEntry::undo;
  if (name == QLatin1String("edit-redo") || text == QLatin1String("Redo")) return MenuEntry::redo;
  if (name == QLatin1String("edit-cut") || text == QLatin1String("Cut")) return MenuEntry::cut;
  if (name == QLatin1String("edit-paste") || text == QLatin1String("Paste")) return MenuEntry::paste;
  if (name == QLatin1String("edit-delete") || text == QLatin1String("Delete")) return MenuEntry::erase;
  return MenuEntry::other;
}

}  // namespace

CTimeEdit::CTimeEdit(QWidget* parent) : QLineEdit(parent), m_chSeparator(model_.m_chSeparator) {
  setValidator(new LayoutValidator(model_, m_chSeparator, this));
  // A text the owner sets (a value from elsewhere) begins a new history: Undo never brings
  // back what the user typed over a value that was replaced meanwhile.
  connect(this, &QLineEdit::textChanged, this, [this] {
    if (user_change_) return;
    undo_.clear();
    redo_.clear();
  });
}

template <class Handle>
void CTimeEdit::as_user_change(Handle&& handle) {
  if (user_change_) {
    handle();
    return;
  }
  const QString before = text();
  user_change_ = true;
  handle();
  user_change_ = false;
  if (text() != before) {
    undo_.push_back(before);
    redo_.clear();
  }
}

void CTimeEdit::take_user_text(const QString& text, int caret, bool from_history) {
  const auto show = [&] {
    setText(text);
    m_nCaret = caret;
    UpdateText(false, false);
    select_caret();
  };
  if (!from_history) return as_user_change(show);
  user_change_ = true;
  show();
  user_change_ = false;
}

void CTimeEdit::PasteText(const QString& pasted) {
  const QString value = pasted.trimmed();
  const QString shown = text();
  const QChar separator(static_cast<char16_t>(m_chSeparator));
  if (value.isEmpty() || shown.isEmpty()) return;
  bool whole = value.size() == shown.size();
  bool digits = true;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const bool digit = is_digit(value[i]);
    whole = whole && (shown[i] == separator ? value[i] == separator : digit);
    digits = digits && digit;
  }
  if (whole) return take_user_text(value, m_nCaret);
  if (!digits) return;
  // Digit by digit as typed: the caret goes on over the separators and stays on the last digit.
  QString next = shown;
  const int last = static_cast<int>(next.size()) - 1;
  int at = std::clamp(m_nCaret, 0, last);
  for (const QChar d : value) {
    while (at < last && next[at] == separator) ++at;
    next[at] = d;
    if (at < last) ++at;
  }
  while (at < last && next[at] == separator) ++at;
  take_user_text(next, at);
}

bool CTimeEdit::step_history(std::vector<QString>& from, std::vector<QString>& to) {
  if (from.empty()) return false;
  const QString text = std::move(from.back());
  from.pop_back();
  to.push_back(this->text());
  take_user_text(text, m_nCaret, true);
  return true;
}

bool CTimeEdit::UndoChange() { return step_history(undo_, redo_); }

bool CTimeEdit::RedoChange() { return step_history(redo_, undo_); }

void CTimeEdit::copy_selection() {
  if (hasSelectedText()) QGuiApplication::clipboard()->setText(selectedText());
}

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

void CTimeEdit::keyPressEvent(QKeyEvent* e) {
  if (e->matches(QKeySequence::Undo)) {
    UndoChange();
    return;
  }
  if (e->matches(QKeySequence::Redo)) {
    RedoChange();
    return;
  }
  if (e->matches(QKeySequence::Paste)) {
    PasteText(QGuiApplication::clipboard()->text());
    return;
  }
  if (e->matches(QKeySequence::Cut)) {
    copy_selection();
    return;
  }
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
      if (m_nSpinId != 0) {
        as_user_change([&] { win::send_message(parent(), m_nStepMessage, win::as_lparam(&nm), win::as_lparam(&result)); });
      }
      return;
    }
    default:
      if (!is_digit_key(e->key())) {
        // Other characters have no place in the fields; keys that move or copy go on.
        if (!e->text().isEmpty() && e->text().at(0).isPrint()) return;
        as_user_change([&] { QLineEdit::keyPressEvent(e); });
        return;
      }
      // A digit types over the character at the caret, whatever else is selected.
      if (m_nCaret < text().size() && (selectionStart() != m_nCaret || selectedText().size() != 1)) select_caret();
      // The owner takes the digit while the edit handles the key, and may refuse it then.
      typing_at_ = m_nCaret;
      digit_refused_ = false;
      as_user_change([&] { QLineEdit::keyPressEvent(e); });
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

void CTimeEdit::caret_to_click(QPoint point) {
  // Right of the text the click takes the last digit, as End does: behind it there is no
  // field to mark nor a digit to type over.
  m_nCaret = std::min(character_at(point), m_nLastPos - 1);
  UpdateText(false, false);
  select_caret();
}

void CTimeEdit::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() == Qt::MiddleButton) {
    // The X selection's paste, taken as any other paste, where the user clicked.
    caret_to_click(e->position().toPoint());
    PasteText(QGuiApplication::clipboard()->text(QClipboard::Selection));
    return;
  }
  if (e->button() == Qt::LeftButton) caret_to_click(e->position().toPoint());
  QLineEdit::mouseReleaseEvent(e);
}

void CTimeEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  select_caret();
}

void CTimeEdit::contextMenuEvent(QContextMenuEvent* e) {
  // The standard menu, its entries that change the text doing what the keys do here.
  QMenu* menu = createStandardContextMenu();
  for (QAction* action : menu->actions()) {
    const MenuEntry entry = entry_of(action);
    if (entry == MenuEntry::other) continue;
    action->disconnect(this);
    switch (entry) {
      case MenuEntry::undo:
        action->setEnabled(!undo_.empty());
        connect(action, &QAction::triggered, this, [this] { UndoChange(); });
        break;
      case MenuEntry::redo:
        action->setEnabled(!redo_.empty());
        connect(action, &QAction::triggered, this, [this] { RedoChange(); });
        break;
      case MenuEntry::cut:
        connect(action, &QAction::triggered, this, [this] { copy_selection(); });
        break;
      case MenuEntry::paste:
        connect(action, &QAction::triggered, this, [this] { PasteText(QGuiApplication::clipboard()->text()); });
        break;
      case MenuEntry::erase:
        action->setEnabled(false);  // as the Delete key: the characters stay
        break;
      case MenuEntry::other:
        break;
    }
  }
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(e->globalPos());
}

void CTimeEdit::dropEvent(QDropEvent* e) {
  // A dropped text is pasted where it was dropped.
  if (!e->mimeData()->hasText()) return e->ignore();
  m_nCaret = character_at(e->position().toPoint());
  UpdateText(false, false);
  PasteText(e->mimeData()->text());
  e->acceptProposedAction();
}

void CTimeEdit::inputMethodEvent(QInputMethodEvent* e) {
  // What an input method composed comes in as a paste; nothing shows while it is composed.
  if (!e->commitString().isEmpty()) PasteText(e->commitString());
  e->accept();
}

}  // namespace wek::campanel::controls
