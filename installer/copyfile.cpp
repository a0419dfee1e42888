#include "installer/copyfile.h"

#include "ui/app.h"

using namespace kit;

TFormCopy* FormCopy = nullptr;

TFormCopy::TFormCopy() : TForm(L"TFormCopy") {
  SetBorderStyle(TBorderStyle::Dialog);
  SetBorderIcons(0);
  SetPosition(TPosition::ScreenCenter);
  SetClientSize(365, 80);
  SetCaption(L"Идет копирование");
  ProgressBar1.SetBounds(8, 24, 345, 25);
  ProgressBar1.SetMax(100);
}

void TFormCopy::BeginCopy(int max) {
  ProgressBar1.SetVisible(true);
  Show();
  ProgressBar1.SetPosition(0);
  ProgressBar1.SetMax(max);
  Update();
}

void TFormCopy::StepCopy() { ProgressBar1.StepBy(1); }

void TFormCopy::EndCopy() { Close(); }

void TFormCopyProgress::SetCaption(const std::wstring& caption) {
  if (FormCopy) FormCopy->SetCaption(caption);
}

void TFormCopyProgress::Begin(int max) {
  if (FormCopy) FormCopy->BeginCopy(max);
}

void TFormCopyProgress::Step() {
  if (FormCopy) FormCopy->StepCopy();
}

void TFormCopyProgress::End() {
  if (FormCopy) FormCopy->EndCopy();
}

void TFormCopyProgress::Pump() { Application.ProcessMessages(); }
