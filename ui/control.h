// The base of every window of the kit: a real window with a control id and its
// caption as window text. Controls of our own classes and of the system's classes
// share one window procedure path, so that WM_COMMAND, WM_NOTIFY, WM_DRAWITEM and
// WM_CTLCOLOR* reach the object of the child that sent them.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

#include "ui/graphics.h"

namespace kit {

class TControl {
public:
  explicit TControl(TControl* parent, int id = 0);
  virtual ~TControl();
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  HWND Handle() const { return FHandle; }
  TControl* Parent() const { return FParent; }
  int Id() const { return FId; }
  const std::vector<TControl*>& Children() const { return FChildren; }
  static TControl* FromHandle(HWND wnd);

  // Creates the window (under the parent's) and then the children's, in the order
  // in which they were declared.
  void CreateHandle();
  bool HandleAllocated() const { return FHandle != nullptr; }

  void SetBounds(int left, int top, int width, int height);
  int Left() const { return FLeft; }
  int Top() const { return FTop; }
  int Width() const { return FWidth; }
  int Height() const { return FHeight; }
  void SetLeft(int v) { SetBounds(v, FTop, FWidth, FHeight); }
  void SetTop(int v) { SetBounds(FLeft, v, FWidth, FHeight); }
  void SetWidth(int v) { SetBounds(FLeft, FTop, v, FHeight); }
  void SetHeight(int v) { SetBounds(FLeft, FTop, FWidth, v); }

  void SetText(const std::wstring& text);
  std::wstring Text() const;
  void SetCaption(const std::wstring& text) { SetText(text); }
  std::wstring Caption() const { return Text(); }

  void SetVisible(bool visible);
  bool Visible() const { return FVisible; }
  void SetEnabled(bool enabled);
  bool Enabled() const { return FEnabled; }
  void SetTabStop(bool v) { FTabStop = v; }
  void SetFocus() { if (FHandle) ::SetFocus(FHandle); }

  const TFont& Font() const { return FFont; }
  void SetFont(const TFont& font);
  COLORREF Color() const { return FColor; }
  void SetColor(COLORREF color);

  void Invalidate() { if (FHandle) ::InvalidateRect(FHandle, nullptr, TRUE); }
  void Update() { if (FHandle) ::UpdateWindow(FHandle); }
  RECT ClientRect() const;

  std::function<void()> OnClick;
  std::function<void()> OnChange;

protected:
  struct TCreateParams {
    const wchar_t* ClassName = nullptr;  // a system class; nullptr means our own
    DWORD Style = WS_CHILD | WS_CLIPSIBLINGS;
    DWORD ExStyle = 0;
    HWND Parent = nullptr;
    HMENU Menu = nullptr;
  };
  virtual void CreateParams(TCreateParams& params);
  // The name under which our own window class is registered.
  virtual std::wstring WindowClassName() const = 0;
  virtual void FillWindowClass(WNDCLASSEXW& wc) {}
  virtual void AfterCreate() {}

  // Messages of this window; the default passes them to the class's own procedure.
  virtual LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
  LRESULT DefaultProc(UINT msg, WPARAM wp, LPARAM lp);
  // Reflected from the parent: a notification code of WM_COMMAND.
  virtual void CommandNotify(WORD code) {}
  virtual bool Notify(NMHDR* hdr, LRESULT& result) { return false; }
  virtual bool DrawItem(DRAWITEMSTRUCT* dis) { return false; }
  virtual bool MeasureItem(MEASUREITEMSTRUCT* mis) { return false; }
  virtual HBRUSH CtlColor(HDC dc) { return nullptr; }
  // Paints what lies behind this control (its parent's background) into dc, which is
  // in this control's client coordinates.
  void PaintParentBackground(HDC dc);
  // Paints this window's background into dc, in its own client coordinates.
  virtual void PaintBackground(HDC dc);
  // A brush of the control's colour, kept until the colour changes (for WM_CTLCOLOR*).
  HBRUSH ColorBrush();

  TFont FFont;
  COLORREF FColor = SysColor(COLOR_BTNFACE);

private:
  // The one procedure of every window of the kit, our own classes' and the subclassed
  // system controls'.
  static LRESULT CALLBACK WindowProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT Dispatch(UINT msg, WPARAM wp, LPARAM lp);
  bool Reflect(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result);
  void RegisterOwnClass();

  TControl* FParent;
  std::vector<TControl*> FChildren;
  int FId;
  int FNextChildId = 100;
  HWND FHandle = nullptr;
  WNDPROC FSystemProc = nullptr;
  int FLeft = 0, FTop = 0, FWidth = 0, FHeight = 0;
  std::wstring FText;
  bool FVisible = true;
  bool FEnabled = true;
  bool FTabStop = false;
  TGdiObject FBrush;  // ColorBrush
  friend class TForm;
  friend class TApplication;
};

}  // namespace kit
