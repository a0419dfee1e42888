// The server dialog of the real setup.exe, opened from the main window's system menu,
// and what it leaves in the Windows folder's korvel7.ini.
#include <doctest/doctest.h>

#include "base/text.h"
#include "dialogs/dialogs_common.h"

using namespace test;
using namespace dlg;

namespace {

const wchar_t Ini[] = L"korvel7.ini";

// The [SERVER] section is gone before and after the test; other sections stay.
struct TNoServerSection {
  TNoServerSection() { Clear(); }
  ~TNoServerSection() { Clear(); }
  static void Clear() { ::WritePrivateProfileStringW(L"SERVER", nullptr, nullptr, Ini); }
};

std::wstring Server() { return IniRead(Ini, L"SERVER", L"Server"); }
std::wstring Network() { return IniRead(Ini, L"SERVER", L"Network"); }

HWND ComboEdit(HWND dialog) {
  return ::FindWindowExW(Child(dialog, L"ComboBox"), nullptr, L"Edit", nullptr);
}

// The height of a line of the dialog's font, as this machine renders it.
int FontLineHeight() {
  LOGFONTW lf = {};
  lf.lfHeight = -11;
  lf.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(lf.lfFaceName, L"MS Sans Serif", LF_FACESIZE);
  kit::TGdiObject font(::CreateFontIndirectW(&lf));
  HDC dc = ::GetDC(nullptr);
  HGDIOBJ old = ::SelectObject(dc, font.Get());
  TEXTMETRICW tm = {};
  ::GetTextMetricsW(dc, &tm);
  ::SelectObject(dc, old);
  ::ReleaseDC(nullptr, dc);
  return int(tm.tmHeight);
}

// The list items of the combo box are 13 pixels high where the system takes that height
// for the items of a combo box that does not draw them itself; where it refuses (Wine
// does), they are as high as a line of the dialog's 11-pixel "MS Sans Serif", which is
// what the program sets there, and which is 13 pixels with that font on Windows.
void CheckItemHeight(HWND combo) {
  int height = int(::SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0));
  // Asking for the height that the items already have changes nothing, and the answer
  // says whether this system takes a height for them at all.
  bool taken = ::SendMessageW(combo, CB_SETITEMHEIGHT, 0, height) != CB_ERR;
  int want = taken ? 13 : FontLineHeight();
  CAPTURE(taken);
  CAPTURE(height);
  CAPTURE(want);
  CHECK(height == want);
}

}  // namespace

TEST_CASE("the server dialog: offered by the system menu, window, controls, colours") {
  TNoServerSection clean;
  TSetup setup;
  HWND d = setup.OpenServerDialog();

  CHECK(WindowText(d) == L"Выбор сервера");
  RECT outer;
  ::GetWindowRect(d, &outer);
  CHECK(outer.right - outer.left == 412);
  CHECK(outer.bottom - outer.top == 209);
  CHECK(!::IsWindowEnabled(setup.Main));

  HWND label = Child(d, L"TLabel", L"Выберите или введите имя сервера:");
  REQUIRE(label != nullptr);
  RECT lr = ChildRect(label);
  CHECK(lr.left == 8);
  CHECK(lr.top == 24);
  CHECK(lr.right - lr.left >= 186);
  CHECK(lr.bottom - lr.top >= 13);
  HWND combo = Child(d, L"ComboBox");
  REQUIRE(combo != nullptr);
  CHECK(ChildBounds(combo) == TBounds{8, 56, 385, 21});
  CHECK(::SendMessageW(combo, CB_GETCOUNT, 0, 0) == 0);
  CheckItemHeight(combo);
  CHECK(ComboEdit(d) != nullptr);  // an edit field: any name may be typed

  HWND ok = Child(d, L"TSpeedButton", L"OK");
  HWND cancel = Child(d, L"TSpeedButton", L"Отменить");
  REQUIRE(ok != nullptr);
  REQUIRE(cancel != nullptr);
  CHECK(ChildBounds(::GetParent(ok)) == TBounds{80, 120, 97, 33});
  CHECK(ChildBounds(::GetParent(cancel)) == TBounds{216, 120, 97, 33});

  // The desktop's colour, light yellow buttons, white caption letters.
  COLORREF desktop = ::GetSysColor(COLOR_DESKTOP);
  CHECK(ScreenPixel(d, 4, 4) == desktop);
  CHECK(ScreenPixel(d, 300, 100) == desktop);
  CHECK(ScreenPixel(ok, 3, 3) == RGB(255, 255, 191));
  CHECK(ScreenPixel(cancel, 3, 3) == RGB(255, 255, 191));
  CHECK(HasPixel(label, RGB(255, 255, 255)));
  CHECK(HasPixel(ok, RGB(0, 0, 0)));

  SaveShot(d, BuildPath(L"tests/dialogs/FormServer.bmp"));
  ClickButton(d, L"Отменить");
  REQUIRE(WaitHidden(d));
  CHECK(::IsWindowEnabled(setup.Main));
}

TEST_CASE("OK records the name as typed, also an empty one, with the network flag") {
  struct TCase {
    const wchar_t* Typed;
    bool Enter;  // confirmed with Enter instead of a click on OK
  };
  const TCase cases[] = {
      {L"srv-01", false},
      {L"Сервер класса", false},
      {L"", false},
      {L"\\\\teacher", true},
  };
  TNoServerSection clean;
  TSetup setup;
  for (const TCase& c : cases) {
    CAPTURE(kit::WideToUtf8(c.Typed));
    TNoServerSection::Clear();
    HWND d = setup.OpenServerDialog();
    ReplaceFocusedText(c.Typed);
    REQUIRE(WaitText(ComboEdit(d), c.Typed));
    if (c.Enter) PressKeys({VK_RETURN});
    else ClickButton(d, L"OK");
    REQUIRE(WaitHidden(d));
    CHECK(Server() == c.Typed);
    CHECK(Network() == L"1");
  }
  // The bare name is the Windows folder's file.
  CHECK(FileExists(WindowsDir() + L"\\korvel7.ini"));
  CHECK(IniRead(WindowsDir() + L"\\korvel7.ini", L"SERVER", L"Network") == L"1");
}

TEST_CASE("Cancel, Esc and the close box record nothing") {
  TNoServerSection clean;
  TSetup setup;
  for (int way = 0; way < 3; ++way) {
    CAPTURE(way);
    HWND d = setup.OpenServerDialog();
    ReplaceFocusedText(L"never");
    REQUIRE(WaitText(ComboEdit(d), L"never"));
    if (way == 0) ClickButton(d, L"Отменить");
    if (way == 1) PressKeys({VK_ESCAPE});
    if (way == 2) ClickCloseBox(d);
    REQUIRE(WaitHidden(d));
    ::Sleep(200);
    CHECK(Server() == L"<missing>");
    CHECK(Network() == L"<missing>");
  }
}

TEST_CASE("a name with a line break is refused and nothing is recorded") {
  TNoServerSection clean;
  TSetup setup;
  HWND d = setup.OpenServerDialog();
  // Pasted text may carry a line break into the field.
  ::SendMessageW(ComboEdit(d), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(L"srv\r\n[OPTIONS]"));
  ClickButton(d, L"OK");
  HWND box = WaitForMessageBox(setup.Id());
  REQUIRE(box != nullptr);
  CHECK(MessageBoxText(box) == L"Имя сервера не может содержать перевод строки.");
  AnswerMessageBox(box, IDOK);
  REQUIRE(WaitUntil([&] { return FindMessageBox(setup.Id()) == nullptr; }));
  CHECK(::IsWindowVisible(d));
  CHECK(Server() == L"<missing>");
  CHECK(Network() == L"<missing>");
  ClickButton(d, L"Отменить");
  REQUIRE(WaitHidden(d));
}
