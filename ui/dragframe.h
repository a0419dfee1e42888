// The outline of a window being moved: a 1-pixel dotted frame in a window of its own,
// above every other window and transparent to the mouse. Drawing into the screen's
// device context instead is lost or misplaced where the desktop is composed (always
// from Windows 8 on) or scaled; a window of our own is composed like any other.
#pragma once
#include <windows.h>
#include <string>

#include "ui/control.h"

namespace kit {

class TDragFrame : public TControl {
public:
  // The frame belongs to owner (it goes with it) and shows nothing until placed.
  explicit TDragFrame(HWND owner);

  // Shows the frame at r, in screen coordinates, without taking the activation.
  void Place(const RECT& r);

  // What shows through: every pixel of this colour is not drawn.
  static constexpr COLORREF KeyColor = RGB(255, 0, 255);

protected:
  std::wstring WindowClassName() const override { return L"TDragFrame"; }
  void CreateParams(TCreateParams& p) override;
  void AfterCreate() override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void PaintBackground(HDC dc) override;

private:
  HWND FOwner;
};

}  // namespace kit
