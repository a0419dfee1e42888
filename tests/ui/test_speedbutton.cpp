// The flat command button's glyph, enabled and disabled, as the screen shows it.
#include <doctest/doctest.h>

#include "support/testsupport.h"
#include "ui/app.h"
#include "ui/controls.h"
#include "ui/form.h"

using namespace test;

namespace {

struct TButtonForm : kit::TForm {
  TButtonForm() : TForm(L"TButtonForm") {
    SetBounds(100, 100, 200, 120);
    Panel.SetBounds(10, 10, 120, 40);
    Button.SetBounds(0, 0, 120, 40);
    // A black bar on white: white is the see-through colour (bottom-left pixel).
    kit::TBitmap& glyph = Button.Glyph();
    glyph.SetSize(60, 20);
    glyph.Canvas().SetBrushColor(RGB(255, 255, 255));
    RECT all = {0, 0, 60, 20};
    glyph.Canvas().FillRect(all);
    glyph.Canvas().SetBrushColor(RGB(0, 0, 0));
    RECT bar = {10, 5, 50, 15};
    glyph.Canvas().FillRect(bar);
    Button.SetShowCaption(false);
  }
  kit::TPanel Panel{this};
  kit::TSpeedButton Button{&Panel};
};

}  // namespace

TEST_CASE("a disabled glyph is drawn embossed, an enabled one as it is") {
  kit::Application.Initialize();
  TButtonForm* form = nullptr;
  kit::Application.CreateForm(form);
  form->Show();
  HWND button = form->Button.Handle();
  // The glyph is centred: its bar spans 40 x 10 pixels around the button's middle.
  auto middle = [&] { return ScreenPixel(button, 60, 20); };
  auto beside = [&] { return ScreenPixel(button, 5, 20); };  // panel, outside the glyph

  REQUIRE(WaitUntil([&] { return middle() == RGB(0, 0, 0); }, 5000));
  COLORREF panel = beside();
  CHECK(panel != RGB(0, 0, 0));

  form->Button.SetEnabled(false);
  kit::Application.ProcessMessages();
  COLORREF shadow = ::GetSysColor(COLOR_BTNSHADOW);
  CHECK(WaitUntil([&] { return middle() == shadow; }, 5000));
  // The highlight shows one pixel below and right of the shape's bottom-right edge.
  CHECK(ScreenPixel(button, 60, 25) == ::GetSysColor(COLOR_BTNHIGHLIGHT));
  CHECK(beside() == panel);

  form->Button.SetEnabled(true);
  CHECK(WaitUntil([&] { return middle() == RGB(0, 0, 0); }, 5000));
}
