/*
 * Turns the dialog keys and the close request into two callbacks, and moves the focus as the
 * window is shown, left and activated. A callback that is not set leaves the message to TForm. The
 * focused child is noted on deactivation, put back on activation and forgotten on hiding, so a
 * dialog shown again starts at its first control. FitLabelToText stands apart and only enlarges a
 * label.
 */
#include "ui/dialogform.h"

namespace kit {

void FitLabelToText(TLabel& label) {
  TWindowDC screen;
  TSelectObject font(screen.Get(), label.Font().Handle());
  std::wstring text = label.Caption();
  RECT r{0, 0, 0, 0};
  ::DrawTextW(screen.Get(), text.c_str(), int(text.size()), &r,
              DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
  int width = r.right > label.Width() ? int(r.right) : label.Width();
  int height = r.bottom > label.Height() ? int(r.bottom) : label.Height();
  if (width != label.Width() || height != label.Height())
    label.SetBounds(label.Left(), label.Top(), width, height);
}

LRESULT TDialogForm::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      // The dialog keys of IsDialogMessage arrive as IDOK and IDCANCEL without a
      // button window, since the form has no buttons of those ids.
      if (lp == 0 && (HIWORD(wp) == 0 || HIWORD(wp) == BN_CLICKED)) {
        if (LOWORD(wp) == IDOK && OnDefaultCommand) {
          OnDefaultCommand();
          return 0;
        }
        if (LOWORD(wp) == IDCANCEL && OnCancelCommand) {
          OnCancelCommand();
          return 0;
        }
      }
      break;
    case WM_CLOSE:
      if (OnCancelCommand) {
        OnCancelCommand();
        return 0;
      }
      break;
    case WM_SHOWWINDOW:
      if (!wp) FLastFocus = nullptr;
      break;
    case WM_ACTIVATE:
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND focus = ::GetFocus();
        if (focus && ::IsChild(Handle(), focus)) FLastFocus = focus;
      } else {
        // TForm handles the activation first, so that the focus chosen below has the last word.
        LRESULT r = TForm::WndProc(msg, wp, lp);
        HWND target = FLastFocus && ::IsWindow(FLastFocus) && ::IsChild(Handle(), FLastFocus)
                          ? FLastFocus
                          : (FFirstFocus ? FFirstFocus->Handle() : nullptr);
        // A nonzero high word means that the window is minimized, and then the focus is left
        // alone.
        if (target && !HIWORD(wp)) ::SetFocus(target);
        return r;
      }
      break;
  }
  return TForm::WndProc(msg, wp, lp);
}

}  // namespace kit
