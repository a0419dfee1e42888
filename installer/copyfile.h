// The small window that shows how far a copy has come.
#pragma once
#include "installer/files.h"
#include "ui/controls.h"
#include "ui/form.h"

class TFormCopy : public kit::TForm {
public:
  TFormCopy();

  kit::TProgressBar ProgressBar1{this};

  // Shows the window (not modal) with the bar at 0 of max.
  void BeginCopy(int max);
  void StepCopy();
  void EndCopy();
};

extern TFormCopy* FormCopy;

// Progress of a copy run shown in FormCopy, with the message loop running between
// files and during a long copy. A step costs nothing of its own: the bar is told its
// position only when that moves it by a pixel (or a while has passed), and messages
// are handled no more often than a screen can show the result.
class TFormCopyProgress : public install::TCopyProgress {
public:
  void SetCaption(const std::wstring& caption) override;
  void Begin(int max) override;
  void Step() override;
  void End() override;
  void Pump() override;

  // Milliseconds between two turns of the message loop, and the longest time the bar
  // may lag behind the copy.
  static constexpr double PumpInterval = 15;
  static constexpr double BarLag = 30;
  // The bar is painted no more often than a screen shows a frame, and seldom enough
  // that painting takes no more than one part in PaintShare + 1 of the time (a themed
  // bar under Wine takes a frame's time to paint).
  static constexpr double FrameMs = 16;
  static constexpr double PaintShare = 19;
  // Whether the bar is to be told the position now: it moved by a pixel of a bar that
  // is width pixels wide, or it changed and lag milliseconds passed since it was told.
  static bool BarDue(int shown, int pos, int max, int width, double sinceShown);
  // How long after a paint that took paintMs the bar may be painted again.
  static double NextBarAfter(double paintMs);

private:
  void ShowPosition(double now);
  int FPosition = 0, FShown = 0, FMax = 0, FWidth = 0;
  double FLastShown = 0, FLastPump = 0, FNextBar = 0;
  bool FPumped = false;
};
