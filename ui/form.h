// A top-level window of the program: registered under its own class name (so that
// FindWindow finds it by the name a person reads in the source), with its border,
// place, colour, font and icon, and its creation, paint and show events.
#pragma once
#include <windows.h>
#include <functional>
#include <string>

#include "ui/control.h"

namespace kit {

enum class TBorderStyle { None, Single, Dialog, Sizeable };
enum TBorderIcon : unsigned { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
enum class TPosition { Designed, ScreenCenter };
enum TModalResult : int { mrNone = 0, mrOk = 1, mrCancel = 2 };

class TForm : public TControl {
public:
  explicit TForm(std::wstring className);
  ~TForm() override;

  void SetBorderStyle(TBorderStyle s) { FBorderStyle = s; }
  void SetBorderIcons(unsigned icons) { FBorderIcons = icons; }
  void SetPosition(TPosition p) { FPosition = p; }
  // The window's size from the size of its client area and its border.
  void SetClientSize(int width, int height);
  int ClientWidth() const { return ClientRect().right; }
  int ClientHeight() const { return ClientRect().bottom; }
  // An icon resource of the program.
  void SetIcon(int resourceId) { FIconId = resourceId; }

  void Show();
  void Hide();
  int ShowModal();
  void Close();
  bool Modal() const { return FModal; }
  int ModalResult() const { return FModalResult; }
  void SetModalResult(int r) { FModalResult = r; }

  // The canvas of the form; it draws on the current paint target.
  TCanvas& Canvas() { return FCanvas; }

  std::function<void()> OnCreate;
  std::function<void()> OnPaint;
  std::function<void()> OnShow;
  // A command of the system menu that the form added; true when handled.
  std::function<bool(UINT id)> OnSysCommand;

  // A chance to take a keyboard message before the dialog navigation does.
  virtual bool PreTranslateMessage(MSG& msg) { return false; }

  // Called by the application: the window (hidden), its controls, then OnCreate.
  void CreateForm();
  // Makes the window as CreateForm does if it is not there yet; Show and ShowModal
  // call it, so that a form nobody opens costs no window.
  void HandleNeeded();

protected:
  std::wstring WindowClassName() const override { return FClassName; }
  void FillWindowClass(WNDCLASSEXW& wc) override;
  void CreateParams(TCreateParams& p) override;
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
  void PaintBackground(HDC dc) override;
  DWORD Style() const;
  DWORD ExStyle() const;

private:
  std::wstring FClassName;
  TBorderStyle FBorderStyle = TBorderStyle::Sizeable;
  unsigned FBorderIcons = biSystemMenu | biMinimize | biMaximize;
  TPosition FPosition = TPosition::Designed;
  int FIconId = 0;
  bool FModal = false;
  int FModalResult = mrNone;
  TCanvas FCanvas;
};

}  // namespace kit
