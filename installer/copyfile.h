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
// files and during a long copy.
class TFormCopyProgress : public install::TCopyProgress {
public:
  void SetCaption(const std::wstring& caption) override;
  void Begin(int max) override;
  void Step() override;
  void End() override;
  void Pump() override;
};
