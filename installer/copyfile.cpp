/*
 * Shows how far a copy has come while limiting the time spent painting. Begin opens the window and
 * resets the counters, Pump passes the counted steps to the bar when an update is due and then
 * handles messages, and End shows any remainder before closing. Begin must come first, as it
 * measures the bar's width and resets the timing. Without a FormCopy, steps are still counted and
 * messages still handled.
 */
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
  HandleNeeded();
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

namespace {

double NowMs() {
  static const double perMs = [] {
    LARGE_INTEGER f;
    ::QueryPerformanceFrequency(&f);
    return double(f.QuadPart) / 1000.0;
  }();
  LARGE_INTEGER t;
  ::QueryPerformanceCounter(&t);
  return double(t.QuadPart) / perMs;
}

int Pixel(int pos, int max, int width) {
  // A folder's entry count less three can be zero or negative; this also avoids dividing by zero.
  if (max <= 0) return 0;
  pos = pos < 0 ? 0 : pos > max ? max : pos;
  // Widened so the product cannot overflow; 50 of 200 on 345 pixels gives 86.
  return int((long long)pos * width / max);
}

}  // namespace

bool TFormCopyProgress::BarDue(int shown, int pos, int max, int width, double sinceShown) {
  if (pos == shown) return false;
  return Pixel(pos, max, width) != Pixel(shown, max, width) || sinceShown >= BarLag;
}

double TFormCopyProgress::NextBarAfter(double paintMs) {
  // A 2 ms paint gives a 38 ms wait; a 0.5 ms paint gives 9.5, raised to 16.
  double wait = paintMs * PaintShare;
  return wait > FrameMs ? wait : FrameMs;
}

void TFormCopyProgress::Begin(int max) {
  FPosition = FShown = 0;
  FMax = max;
  FPumped = false;
  FNextBar = 0;
  if (!FormCopy) return;
  FormCopy->BeginCopy(max);
  RECT r = FormCopy->ProgressBar1.ClientRect();
  FWidth = r.right - r.left;
  FLastShown = NowMs();
}

// Only counted here: the bar follows at the next turn of the message loop, which is
// when it could be painted anyway (the progress control repaints at once when told).
void TFormCopyProgress::Step() { ++FPosition; }

void TFormCopyProgress::ShowPosition(double now) {
  if (!FormCopy) return;
  // The control paints itself before it returns.
  FormCopy->ProgressBar1.SetPosition(FPosition);
  FShown = FPosition;
  FLastShown = NowMs();
  // now was read before the paint, so the difference is the paint's duration.
  FNextBar = FLastShown + NextBarAfter(FLastShown - now);
}

void TFormCopyProgress::End() {
  if (!FormCopy) return;
  if (FPosition != FShown) ShowPosition(NowMs());
  FormCopy->EndCopy();
}

void TFormCopyProgress::Pump() {
  double now = NowMs();
  // FPumped lets a run's first call through, whatever time FLastPump kept from an earlier run.
  if (FPumped && now - FLastPump < PumpInterval) return;
  if (now >= FNextBar && BarDue(FShown, FPosition, FMax, FWidth, now - FLastShown))
    ShowPosition(now);
  Application.ProcessMessages();
  FPumped = true;
  // Read again so that time spent handling messages does not count towards the interval.
  FLastPump = NowMs();
}
