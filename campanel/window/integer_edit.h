// Edits of an integer: what the user may type into them, and how they show their number once
// left.
#pragma once

class QLineEdit;

namespace wek::win {

// Makes `edit` an edit of an integer: what the user types or pastes is taken only while the
// text stays digits, with one leading '-' when `negative`; anything else leaves the text as it
// was. The program's own setText is not checked. When the user leaves the edit (its own
// context menu is not leaving it), a number typed with leading zeros ("009", "-07") is shown as
// the plain number ("9", "-7") before the window hears of the focus loss. Edits of templates get it from kNumber; a page calls it for an
// integer edit of its own making.
void accept_integer_input(QLineEdit* edit, bool negative);

}  // namespace wek::win
