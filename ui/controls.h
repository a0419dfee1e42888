// The plain controls of the kit's forms.
#pragma once
#include <windows.h>
#include <functional>
#include <string>

#include "ui/control.h"

namespace kit {

// A panel with a raised one-pixel bevel, in its own colour.
class TPanel : public TControl {
public:
  using TControl::TControl;

protected:
  std::wstring WindowClassName() const override { return L"TPanel"; }
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

// A flat button that shows its glyph picture (or, without one, its caption) and
// raises its edge while the mouse is over it. It is no tab stop; BM_CLICK clicks it.
class TSpeedButton : public TControl {
public:
  using TControl::TControl;
  void SetFlat(bool flat) { FFlat = flat; Invalidate(); }
  TBitmap& Glyph() { return FGlyph; }
  // Fills the parent's client area inside its bevel.
  void AlignToParent();
  // Whether the caption is painted (false once it moved into the glyph; the window
  // text stays as the button's accessible name).
  void SetShowCaption(bool show) { FShowCaption = show; Invalidate(); }
  void Click();

protected:
  std::wstring WindowClassName() const override { return L"TSpeedButton"; }
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void PaintBackground(HDC dc) override { PaintParentBackground(dc); }

private:
  void Paint(HDC dc);
  TBitmap FGlyph;
  bool FFlat = true;
  bool FShowCaption = true;
  bool FHot = false;
  bool FPressed = false;
  bool FTracking = false;
};

// A text on a see-through background: what lies behind it shows around the letters.
class TLabel : public TControl {
public:
  using TControl::TControl;
  void SetTransparent(bool t) { FTransparent = t; Invalidate(); }

protected:
  std::wstring WindowClassName() const override { return L"TLabel"; }
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void PaintBackground(HDC dc) override;

private:
  bool FTransparent = false;
};

// A single-line edit.
class TEdit : public TControl {
public:
  explicit TEdit(TControl* parent, int id = 0) : TControl(parent, id) { FColor = clWhite; }

protected:
  std::wstring WindowClassName() const override { return L"Edit"; }
  void CreateParams(TCreateParams& p) override;
  void CommandNotify(WORD code) override;
  HBRUSH CtlColor(HDC dc) override;
};

class TProgressBar : public TControl {
public:
  using TControl::TControl;
  void SetMax(int max);
  int Max() const { return FMax; }
  void SetPosition(int pos);
  int Position() const { return FPosition; }
  void StepBy(int delta) { SetPosition(FPosition + delta); }

protected:
  std::wstring WindowClassName() const override { return L"msctls_progress32"; }
  void CreateParams(TCreateParams& p) override;
  void AfterCreate() override;

private:
  int FMax = 100;
  int FPosition = 0;
};

// A timer of the UI thread: its event runs from the message loop.
class TTimer {
public:
  TTimer() = default;
  ~TTimer();
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;
  void SetInterval(UINT ms);
  UINT Interval() const { return FInterval; }
  void SetEnabled(bool enabled);
  bool Enabled() const { return FEnabled; }
  std::function<void()> OnTimer;

private:
  static void CALLBACK TimerProc(HWND, UINT, UINT_PTR id, DWORD);
  void Restart();
  UINT FInterval = 1000;
  bool FEnabled = false;
  UINT_PTR FId = 0;
};

}  // namespace kit
