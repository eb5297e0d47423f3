// Which focus changes of an edit are the user entering or leaving it. An edit's own context
// menu (Undo, Redo, Cut, Copy, Paste, Delete, Select All) takes the focus from the edit while it
// is open and gives it back when it closes; the user stays in the edit meanwhile, and the menu's
// entry acts on the text as the user left it. So neither change is leaving or entering: no
// leaving rule runs and the window hears of neither. Every other focus change is: Tab, a click
// on another control, a page switch, Accept, another window or popup taking the focus. A click
// on another control that closes the menu gives the focus back to the edit first; where the
// platform passes that click on to the control (on X11 the menu keeps it), the control then
// takes the focus, and the edit is left once.
#pragma once

class QEvent;
class QWidget;

namespace wek::win {

enum class EditFocus { none, entered, left };

// What focus event `e` of `edit` is to the user: `left` or `entered`, or `none` for the edit's
// own context menu opening over it or closing again, and for any other event. Every handler of
// the same event gets the same answer, whichever asks first.
EditFocus edit_focus_change(QWidget* edit, const QEvent* e);

}  // namespace wek::win
