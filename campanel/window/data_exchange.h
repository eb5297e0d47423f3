// Data exchange between a window's controls and its members. Loading writes the members into
// the controls; saving reads them back, checks them and stops at the first control whose text
// is not a number or whose value lies outside its range: the user is told so in a message box
// (through the platform's prompt hook), the control gets the focus, and failed() turns true.
// Every call after a failure does nothing, so the members after the failing one keep their
// values.
#pragma once

#include <QString>

class QWidget;

namespace wek::win {

class DataExchange {
 public:
  DataExchange(QWidget& window, bool save) : window_(window), save_(save) {}
  bool saving() const { return save_; }
  bool failed() const { return failed_; }

  void text(int id, QString& value);
  void integer(int id, int& value);
  // Shown with the printf `format`; read back to 15 significant digits.
  void number(int id, double& value, const char* format = "%.15g");
  void check(int id, int& value);  // 0 clear, 1 checked
  // The index of the checked button in the radio group that starts at `first_id`; -1: none.
  void radio(int first_id, int& index);
  void combo_index(int id, int& index);

  // When saving: `value` (just read from control `id`) must lie in [min, max].
  void range(int id, int value, int min, int max);
  void range(int id, double value, double min, double max);

 private:
  QWidget* control(int id);
  void fail(QWidget* control, const QString& message);
  bool skip() const { return failed_; }

  QWidget& window_;
  bool save_;
  bool failed_ = false;
};

}  // namespace wek::win
