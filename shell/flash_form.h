// The shell's movie window: a borderless 800 x 600 window filled by the player control,
// which plays the main movie and steers the window through its fscommands.
#pragma once
#include <windows.h>
#include <memory>
#include <string>

#include "base/handle.h"
#include "ui/controls.h"
#include "ui/dragframe.h"
#include "ui/form.h"
#include "ui/olesite.h"

class TForm1 : public kit::TForm {
public:
  TForm1();
  ~TForm1() override;

  kit::TOleControl Flash1;
  kit::TTimer Timer1;

  void FormCreate();
  void Flash1FSCommand(const std::wstring& command, const std::wstring& args);
  void Timer1Timer();

  bool Dragging() const { return FDragging; }

protected:
  void AfterCreate() override;
  bool PreTranslateMessage(MSG& msg) override;

private:
  void BeginMove();
  void EndMove();
  void CancelMove();
  void ShowDragRect();
  RECT Bounds() const;

  std::wstring FBaseDir;
  bool FDragging = false;
  POINT FDragStart = {0, 0};
  POINT FCursorPos = {0, 0};
  // The outline of the move, from "press" to "release".
  std::unique_ptr<kit::TDragFrame> FDragFrame;
  RECT FDragRect = {0, 0, 0, 0};
};

extern TForm1* Form1;
