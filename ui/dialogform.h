// A form used as a dialog: Enter gives its default command, Esc and closing it from
// the title bar (or with Alt+F4) its cancel command, and the keyboard focus comes
// back to the control that had it when the window is activated again.
#pragma once
#include <windows.h>
#include <functional>
#include <string>

#include "ui/controls.h"
#include "ui/form.h"

namespace kit {

class TDialogForm : public TForm {
public:
  using TForm::TForm;
  // Enter in a control that has no use for it.
  std::function<void()> OnDefaultCommand;
  // Esc, the close box of the title bar, Alt+F4 and the system menu's Close.
  std::function<void()> OnCancelCommand;
  // The control that has the focus when the window first opens.
  void SetFirstFocus(TControl* control) { FFirstFocus = control; }

protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

private:
  TControl* FFirstFocus = nullptr;
  HWND FLastFocus = nullptr;
};

// Widens (and heightens) a label to its text on one line when the designed size is too
// small for the fonts of this machine, as a label that sizes itself would.
void FitLabelToText(TLabel& label);

}  // namespace kit
