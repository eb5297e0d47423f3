// The library's start and end: the module log at load; at unload, the dialogs the caller left
// open are closed on the GUI thread (each within a time limit) and the library's own GUI
// thread ends, so no thread of the library runs once it is gone. A program that opened its
// dialogs from its main thread has the same done first thing in its exit (the GUI thread's
// exit work), before any static object is destroyed: also a window still being built then,
// after an open that timed out or one that did not wait, is built and closed while Qt is whole.
#pragma once

namespace wek::campanel {

class CTQ5_CAMPANELApp {
 public:
  static void InitInstance();
  static void ExitInstance();
  // For a program whose main thread never opened a dialog: has the dialogs and the GUI
  // thread ended by a handler that the process's exit runs before the destructors of what Qt
  // made so far (handlers run in the reverse order of their registration): a caller that exits
  // with dialogs open would otherwise have them deleted from the library's unload after Qt's
  // own teardown. Called once a dialog's window is made, when Qt has made what a dialog uses;
  // registers once.
  static void EndBeforeQtAtExit();

 private:
  // Closes the dialogs still listed and ends the GUI thread; again, it does nothing.
  static void EndDialogs();
  // Closes the dialogs still listed, each within a time limit (a window still being built is
  // built first); the GUI thread goes on.
  static void CloseDialogs();
};

}  // namespace wek::campanel
