// The install-folder dialog of the real setup.exe, driven with the mouse and the keys.
#include <doctest/doctest.h>

#include "base/text.h"
#include "dialogs/dialogs_common.h"

using namespace test;
using namespace dlg;

namespace {

const std::wstring Games = L"C:\\Games";
const std::wstring Sub = L"Стратегии";

// C:\Games with one subfolder, gone again after the test.
struct TGamesFolder {
  TGamesFolder() {
    RemoveTree(Games);
    MakeFolders(Games + L"\\" + Sub);
  }
  ~TGamesFolder() { RemoveTree(Games); }
};

struct TPathDialog {
  explicit TPathDialog(TSetup& setup) : Wnd(setup.OpenPathDialog()) {
    Edit = Child(Wnd, L"Edit");
    Drives = Child(Wnd, L"ComboBox");
    Dirs = Child(Wnd, L"ListBox");
    REQUIRE(Edit != nullptr);
    REQUIRE(Drives != nullptr);
    REQUIRE(Dirs != nullptr);
  }
  int IndexOf(const std::wstring& item) const {
    auto items = ListItems(Dirs);
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i] == item) return int(i);
    return -1;
  }
  int Current() const { return int(::SendMessageW(Dirs, LB_GETCURSEL, 0, 0)); }
  HWND Wnd, Edit, Drives, Dirs;
};

// Opens the dialog, replaces its entry with text and confirms with OK.
void EnterPath(TSetup& setup, const std::wstring& text) {
  TPathDialog d(setup);
  ReplaceFocusedText(text);
  REQUIRE(WaitText(d.Edit, text));
  ClickButton(d.Wnd, L"OK");
  REQUIRE(WaitHidden(d.Wnd));
}

}  // namespace

TEST_CASE("the install-folder dialog: window, controls at their places, colours, opening at C:") {
  TSetup setup;
  TPathDialog d(setup);

  CHECK(WindowText(d.Wnd) == L"Выбор каталога");
  RECT outer;
  ::GetWindowRect(d.Wnd, &outer);
  CHECK(outer.right - outer.left == 352);
  CHECK(outer.bottom - outer.top == 322);
  int sw = ::GetSystemMetrics(SM_CXSCREEN), sh = ::GetSystemMetrics(SM_CYSCREEN);
  CHECK(outer.left == (sw - 352) / 2);
  CHECK(outer.top == (sh - 322) / 2);
  LONG style = ::GetWindowLongW(d.Wnd, GWL_STYLE);
  CHECK((style & WS_SYSMENU) != 0);
  CHECK((style & WS_MINIMIZEBOX) != 0);
  CHECK((style & WS_MAXIMIZEBOX) == 0);
  CHECK((style & WS_THICKFRAME) == 0);
  // Modal: the main window takes no input meanwhile.
  CHECK(!::IsWindowEnabled(setup.Main));

  HWND label = Child(d.Wnd, L"TLabel", L"Введите или выберите путь:");
  REQUIRE(label != nullptr);
  RECT lr = ChildRect(label);
  CHECK(lr.left == 24);
  CHECK(lr.top == 8);
  // At least the designed width; wider where this machine's font needs it.
  CHECK(lr.right - lr.left >= 170);
  CHECK(lr.bottom - lr.top >= 13);
  CHECK(ChildBounds(d.Edit) == TBounds{24, 24, 289, 24});
  CHECK(ChildBounds(d.Drives) == TBounds{56, 56, 233, 22});
  CHECK(ChildBounds(d.Dirs) == TBounds{56, 88, 233, 145});
  CHECK(::SendMessageW(d.Dirs, LB_GETITEMHEIGHT, 0, 0) == 16);

  HWND ok = Child(d.Wnd, L"TSpeedButton", L"OK");
  HWND cancel = Child(d.Wnd, L"TSpeedButton", L"Отменить");
  REQUIRE(ok != nullptr);
  REQUIRE(cancel != nullptr);
  CHECK(ClassName(::GetParent(ok)) == L"TPanel");
  CHECK(ChildBounds(::GetParent(ok)) == TBounds{48, 248, 105, 33});
  CHECK(ChildBounds(::GetParent(cancel)) == TBounds{192, 248, 105, 33});

  // Teal window, light yellow buttons, white caption letters, black button letters.
  CHECK(ScreenPixel(d.Wnd, 4, 4) == RGB(0, 128, 128));
  CHECK(ScreenPixel(d.Wnd, 330, 240) == RGB(0, 128, 128));
  CHECK(ScreenPixel(ok, 3, 3) == RGB(255, 255, 191));
  CHECK(ScreenPixel(cancel, 3, 3) == RGB(255, 255, 191));
  CHECK(HasPixel(label, RGB(255, 255, 255)));
  CHECK(HasPixel(ok, RGB(0, 0, 0)));
  CHECK(HasPixel(cancel, RGB(0, 0, 0)));

  // It opens at the root of C:, whatever the main window shows.
  CHECK(WindowText(d.Edit) == L"C:\\");
  auto items = ListItems(d.Dirs);
  REQUIRE(!items.empty());
  CHECK(items[0] == L"C:\\");
  CHECK(d.Current() == 0);
  CHECK(d.IndexOf(L"windows") > 0);
  auto drives = ComboItems(d.Drives);
  int sel = int(::SendMessageW(d.Drives, CB_GETCURSEL, 0, 0));
  REQUIRE(sel >= 0);
  CHECK(drives[size_t(sel)].substr(0, 2) == L"c:");
  CHECK(HasPixel(d.Dirs, ::GetSysColor(COLOR_HIGHLIGHT)));

  SaveShot(d.Wnd, BuildPath(L"tests/dialogs/FormPath.bmp"));
}

TEST_CASE("choosing C:\\Games with the mouse and with the keys gives the product folder in it") {
  TGamesFolder games;
  TSetup setup;
  CHECK(setup.MainPath() == L"C:\\Drelam\\KORVEL7");

  SUBCASE("double clicks") {
    TPathDialog d(setup);
    int item = d.IndexOf(L"Games");
    REQUIRE(item > 0);
    DoubleClickListItem(d.Dirs, item);
    REQUIRE(WaitText(d.Edit, Games));
    // The path shows open, its subfolder closed below it.
    CHECK(ListItems(d.Dirs) == std::vector<std::wstring>{L"C:\\", L"Games", Sub});
    CHECK(d.Current() == 1);
    // Up to the root and down again.
    DoubleClickListItem(d.Dirs, 0);
    REQUIRE(WaitText(d.Edit, L"C:\\"));
    DoubleClickListItem(d.Dirs, d.IndexOf(L"Games"));
    REQUIRE(WaitText(d.Edit, Games));
    ClickButton(d.Wnd, L"OK");
    REQUIRE(WaitHidden(d.Wnd));
    CHECK(WaitText(Child(setup.Main, L"Edit"), L"C:\\Games\\KORVEL7"));
    CHECK(::IsWindowEnabled(setup.Main));

    // Opened again, it starts at C:\ and not at the chosen folder.
    TPathDialog again(setup);
    CHECK(WindowText(again.Edit) == L"C:\\");
    CHECK(ListItems(again.Dirs)[0] == L"C:\\");
    CHECK(again.Current() == 0);
  }

  SUBCASE("keys only: Tab to the list, a letter, Enter, arrow, Enter, Tab back, Enter") {
    TPathDialog d(setup);
    PressKeys({VK_TAB});
    PressKeys({VK_TAB});
    TypeText(L"g");
    PressKeys({VK_RETURN});
    REQUIRE(WaitText(d.Edit, Games));
    PressKeys({VK_DOWN});
    PressKeys({VK_RETURN});
    REQUIRE(WaitText(d.Edit, Games + L"\\" + Sub));
    PressKeys({VK_TAB});
    PressKeys({VK_RETURN});
    REQUIRE(WaitHidden(d.Wnd));
    CHECK(WaitText(Child(setup.Main, L"Edit"), L"C:\\Games\\Стратегии\\KORVEL7"));
  }
}

TEST_CASE("a folder that vanished after it was listed is reported and the list is read again") {
  TGamesFolder games;
  TSetup setup;
  TPathDialog d(setup);
  DoubleClickListItem(d.Dirs, d.IndexOf(L"Games"));
  REQUIRE(WaitText(d.Edit, Games));
  REQUIRE(::RemoveDirectoryW((Games + L"\\" + Sub).c_str()));
  DoubleClickListItem(d.Dirs, d.IndexOf(Sub));
  HWND box = WaitForMessageBox(setup.Id());
  REQUIRE(box != nullptr);
  CHECK(MessageBoxText(box) == L"Папка C:\\Games\\Стратегии недоступна.");
  AnswerMessageBox(box, IDOK);
  CHECK(WaitUntil([&] { return ListItems(d.Dirs) == std::vector<std::wstring>{L"C:\\", L"Games"}; }));
  CHECK(WindowText(d.Edit) == Games);
  CHECK(::IsWindowVisible(d.Wnd));
}

TEST_CASE("a typed folder gets the product folder appended") {
  // The dialog takes a typed drive as it is, without looking for it: D: need not exist
  // in the test prefix, since the folder is only made by the installation later.
  struct TCase {
    const wchar_t* Typed;
    const wchar_t* Result;
  };
  const TCase cases[] = {
      {L"D:\\", L"D:\\KORVEL7"},
      {L"D:", L"D:\\KORVEL7"},
      {L"c:\\games", L"c:\\games\\KORVEL7"},
      {L"C:\\Program Files\\Игры\\", L"C:\\Program Files\\Игры\\KORVEL7"},
      {L"\\\\server\\share", L"\\\\server\\share\\KORVEL7"},
  };
  TSetup setup;
  for (const TCase& c : cases) {
    CAPTURE(kit::WideToUtf8(c.Typed));
    EnterPath(setup, c.Typed);
    CHECK(WaitText(Child(setup.Main, L"Edit"), c.Result));
  }

  // Enter in the edit is OK too.
  TPathDialog d(setup);
  ReplaceFocusedText(L"D:\\");
  PressKeys({VK_RETURN});
  REQUIRE(WaitHidden(d.Wnd));
  CHECK(WaitText(Child(setup.Main, L"Edit"), L"D:\\KORVEL7"));
}

TEST_CASE("an entry without its drive is taken as typed; the installation refuses it later") {
  struct TCase {
    const wchar_t* Typed;
    const wchar_t* Result;
  };
  const TCase cases[] = {{L"", L"\\KORVEL7"}, {L"Games", L"Games\\KORVEL7"},
                         {L"C:Games", L"C:Games\\KORVEL7"}};
  TSetup setup;
  for (const TCase& c : cases) {
    CAPTURE(kit::WideToUtf8(c.Typed));
    EnterPath(setup, c.Typed);
    CHECK(WaitText(Child(setup.Main, L"Edit"), c.Result));
    CHECK(FindMessageBox(setup.Id()) == nullptr);
  }
}

TEST_CASE("Cancel, Esc and the close box leave the path as it was, also after an OK") {
  TSetup setup;
  EnterPath(setup, L"D:\\");
  REQUIRE(WaitText(Child(setup.Main, L"Edit"), L"D:\\KORVEL7"));

  SUBCASE("Cancel") {
    TPathDialog d(setup);
    ReplaceFocusedText(L"E:\\x");
    ClickButton(d.Wnd, L"Отменить");
    REQUIRE(WaitHidden(d.Wnd));
  }
  SUBCASE("Esc") {
    TPathDialog d(setup);
    ReplaceFocusedText(L"E:\\x");
    PressKeys({VK_ESCAPE});
    REQUIRE(WaitHidden(d.Wnd));
  }
  SUBCASE("close box of the title bar") {
    TPathDialog d(setup);
    ReplaceFocusedText(L"E:\\x");
    ClickCloseBox(d.Wnd);
    REQUIRE(WaitHidden(d.Wnd));
  }
  ::Sleep(300);
  CHECK(setup.MainPath() == L"D:\\KORVEL7");
  CHECK(::IsWindowEnabled(setup.Main));

  // A later OK takes its entry again.
  EnterPath(setup, L"E:\\");
  CHECK(WaitText(Child(setup.Main, L"Edit"), L"E:\\KORVEL7"));
}

TEST_CASE("the drive list switches the folder list to the chosen drive") {
  TSetup setup;
  TPathDialog d(setup);
  auto drives = ComboItems(d.Drives);
  REQUIRE(drives.size() >= 2);
  CHECK(drives.front().substr(0, 2) == L"c:");
  // Wine maps its own root as the last drive, Z:.
  CHECK(drives.back().substr(0, 2) == L"z:");

  // Keys: Tab to the drives, End picks the last one.
  PressKeys({VK_TAB});
  PressKeys({VK_END});
  CHECK(WaitUntil([&] {
    auto items = ListItems(d.Dirs);
    return !items.empty() && items[0] == L"Z:\\";
  }));
  CHECK(WindowText(d.Edit).substr(0, 3) == L"Z:\\");

  // The mouse: open the list and click its first drive.
  RECT r;
  ::GetWindowRect(d.Drives, &r);
  ClickAt(r.right - 8, (r.top + r.bottom) / 2);
  REQUIRE(WaitUntil([&] { return ::SendMessageW(d.Drives, CB_GETDROPPEDSTATE, 0, 0) != 0; }));
  // The dropped list is a top-level window of its own.
  HWND dropped = WaitForWindow(L"ComboLBox", L"", setup.Id());
  REQUIRE(dropped != nullptr);
  ::Sleep(300);
  RECT list;
  ::GetWindowRect(dropped, &list);
  int itemHeight = int(::SendMessageW(d.Drives, CB_GETITEMHEIGHT, 0, 0));
  ClickAt(list.left + 30, list.top + 2 + itemHeight / 2);
  CHECK(WaitText(d.Edit, L"C:\\"));
  CHECK(ListItems(d.Dirs)[0] == L"C:\\");

  ClickButton(d.Wnd, L"OK");
  REQUIRE(WaitHidden(d.Wnd));
  CHECK(WaitText(Child(setup.Main, L"Edit"), L"C:\\KORVEL7"));
}
