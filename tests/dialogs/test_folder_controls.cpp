// The folder and drive lists and the folder rules of the dialog, in this process on
// real folders.
#include <doctest/doctest.h>
#include <windows.h>
#include <shellapi.h>

#include "base/text.h"
#include "installer/main.h"
#include "installer/path.h"
#include "support/testsupport.h"
#include "ui/app.h"
#include "ui/drivelist.h"
#include "ui/folderlist.h"
#include "ui/form.h"

using namespace test;

namespace {

// Converting both sides to UTF-8 lets a failed CHECK print the folder names, Cyrillic ones
// included, as text.
std::string U(const std::wstring& s) { return kit::WideToUtf8(s); }

// Hosts both lists as children of one form. Nothing here links them, so choosing a drive in one
// does not move the other, and each can be tested alone. The members are constructed before the
// constructor's body runs, so the body may already place them.
struct TListsForm : kit::TForm {
  TListsForm() : TForm(L"TListsForm") {
    SetBounds(0, 0, 300, 300);
    Drives.SetBounds(10, 10, 233, 22);
    Dirs.SetBounds(10, 40, 233, 145);
  }
  kit::TDriveComboBox Drives{this};
  kit::TDirectoryListBox Dirs{this};
};

// One form serves the test cases that need the lists, so its folder, selected drive and loaded
// details carry over from one case to the next.
TListsForm* Lists = nullptr;

// Creates the form on the first call only, and leaves it hidden: a case that needs it shown calls
// Show itself. CreateForm fills in Lists, which is why the pointer can be followed right after.
TListsForm& Form() {
  if (!Lists) {
    kit::Application.Initialize();
    kit::Application.CreateForm(Lists);
  }
  return *Lists;
}

}  // namespace

// Needs the shared form never to have been shown, so it has to run before the cases below that
// call Show.
TEST_CASE("the lists of a hidden window ask no drive and read no folder") {
  // A floppy would seek and an offline network drive would hold the program up before
  // its first window: only the letters are known until the lists are shown.
  TListsForm& form = Form();
  CHECK_FALSE(::IsWindowVisible(form.Handle()));
  CHECK_FALSE(form.Drives.DetailsLoaded());
  REQUIRE(!form.Drives.Drives().empty());
  for (const auto& d : form.Drives.Drives()) {
    CHECK(d.Type == DRIVE_UNKNOWN);
    CHECK(d.Icon == -1);
    // Until the details are loaded, the text is the bare letter and a colon, such as "c:", with no
    // label.
    CHECK(d.Text == std::wstring(1, d.Letter) + L":");
  }
  CHECK(form.Dirs.Directory().empty());
  CHECK(form.Dirs.Items().empty());
  // Asks the window itself as well, since Items() is the program's own list and could differ from
  // what the control holds.
  CHECK(::SendMessageW(form.Dirs.Handle(), LB_GETCOUNT, 0, 0) == 0);
}

TEST_CASE("what the drive list asks of each kind of drive") {
  struct TCase {
    UINT Type;
    bool AskLabel;
  };
  // Fixed, CD and RAM drives are asked for their label; removable, network, unknown and rootless
  // ones are not. ProbeFor takes only the type, so the machine need not have such drives.
  const TCase cases[] = {
      {DRIVE_REMOVABLE, false}, {DRIVE_REMOTE, false},  {DRIVE_UNKNOWN, false},
      {DRIVE_NO_ROOT_DIR, false}, {DRIVE_FIXED, true},  {DRIVE_CDROM, true},
      {DRIVE_RAMDISK, true},
  };
  for (const TCase& c : cases) {
    CAPTURE(c.Type);
    kit::TDriveComboBox::TProbe p = kit::TDriveComboBox::ProbeFor(c.Type);
    CHECK(p.AskLabel == c.AskLabel);
    // The icon never reads the drive: the shell takes it from the name and the kind.
    CHECK((p.IconFlags & SHGFI_USEFILEATTRIBUTES) != 0);
    CHECK((p.IconFlags & SHGFI_SYSICONINDEX) != 0);
  }
}

TEST_CASE("a folder list shown without a folder lists the current one") {
  TListsForm& form = Form();
  // Holds only while no earlier case has given the list a folder; otherwise Show would have no
  // reason to choose the current one.
  REQUIRE(form.Dirs.Directory().empty());
  int changes = 0;
  form.Dirs.OnChange = [&] { ++changes; };
  form.Show();
  kit::Application.ProcessMessages();
  wchar_t current[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, current);
  // The system may return the current folder in another letter case, so it is brought to the
  // disk's spelling before comparing.
  CHECK(form.Dirs.Directory() == kit::CanonicalFolder(current));
  CHECK(!form.Dirs.Items().empty());
  CHECK(changes == 1);
  // The handler refers to a local variable and the form outlives this case, so it must be taken
  // off before the case ends.
  form.Dirs.OnChange = nullptr;
  form.Hide();
}

TEST_CASE("the product folder inside the chosen one") {
  struct TCase {
    const wchar_t* Entry;
    const wchar_t* Install;
  };
  // A backslash is added unless the entry already ends in one: "d:" becomes "d:\KORVEL7", while
  // "D:\" gets no second one. The empty entry gets one too. Nothing is checked or respelt, so
  // relative and malformed entries pass through unchanged.
  const TCase cases[] = {
      {L"C:\\Games", L"C:\\Games\\KORVEL7"},
      {L"D:\\", L"D:\\KORVEL7"},
      {L"d:", L"d:\\KORVEL7"},
      {L"\\\\srv\\share", L"\\\\srv\\share\\KORVEL7"},
      {L"", L"\\KORVEL7"},
      {L"Games", L"Games\\KORVEL7"},
      {L"\\Games", L"\\Games\\KORVEL7"},
      {L"C:Games", L"C:Games\\KORVEL7"},
      {L"\\\\", L"\\\\KORVEL7"},
      {L"1:\\", L"1:\\KORVEL7"},
  };
  for (const TCase& c : cases) {
    CAPTURE(kit::WideToUtf8(c.Entry));
    CHECK(InstallFolderIn(c.Entry) == c.Install);
  }
}

TEST_CASE("folders are spelt as the disk has them") {
  TTempDir dir(L"dlg-canonical");
  MakeFolders(dir / L"MixedCase\\Вложенная");
  WriteFileBytes(dir / L"file.txt", "x");
  // Letter case is corrected in every part, Cyrillic included, the drive letter becomes a capital
  // and the final backslash goes. Only a root keeps its backslash, as the next check shows.
  CHECK(kit::CanonicalFolder(L"c:\\kit-tests\\DLG-CANONICAL\\mixedcase\\вложенная\\") ==
        L"C:\\kit-tests\\dlg-canonical\\MixedCase\\Вложенная");
  CHECK(kit::CanonicalFolder(L"c:\\") == L"C:\\");
  CHECK(kit::CanonicalFolder(L"c:\\kit-tests\\dlg-canonical\\MixedCase\\..") ==
        L"C:\\kit-tests\\dlg-canonical");
  // A missing folder, a file and an empty entry all give the empty string, so callers have a
  // single failure value to test.
  CHECK(kit::CanonicalFolder(dir / L"missing") == L"");
  CHECK(kit::CanonicalFolder(dir / L"file.txt") == L"");
  CHECK(kit::CanonicalFolder(L"") == L"");
}

TEST_CASE("the folder list: the path open and indented, the subfolders closed and sorted") {
  TTempDir dir(L"dlg-list");
  for (const wchar_t* f : {L"Top\\zeta", L"Top\\Alpha", L"Top\\бета", L"Top\\hidden", L"Top\\b"})
    MakeFolders(dir / f);
  ::SetFileAttributesW((dir / L"Top\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
  WriteFileBytes(dir / L"Top\\a-file.txt", "x");

  kit::TDirectoryListBox& dirs = Form().Dirs;
  int changes = 0;
  dirs.OnChange = [&] { ++changes; };
  REQUIRE(dirs.SetDirectory(dir / L"top"));
  CHECK(changes == 1);
  CHECK(U(dirs.Directory()) == U(L"C:\\kit-tests\\dlg-list\\Top"));
  // The drive is reported as a small letter although the path begins with a capital one.
  CHECK(dirs.Drive() == L'c');

  struct TRow {
    std::wstring Name;
    int Level;
    bool Open;
  };
  // Levels 0 to 3 are the path down to Top, and its subfolders share level 4. The hidden folder
  // and a-file.txt must not appear, which leaves eight rows.
  const std::vector<TRow> expected = {
      {L"C:\\", 0, true},  {L"kit-tests", 1, true}, {L"dlg-list", 2, true}, {L"Top", 3, true},
      {L"Alpha", 4, false}, {L"b", 4, false},       {L"zeta", 4, false},    {L"бета", 4, false},
  };
  const auto& items = dirs.Items();
  // Stops the case on a different count, because the loop indexes expected by the position in
  // items.
  REQUIRE(items.size() == expected.size());
  for (size_t i = 0; i < items.size(); ++i) {
    CAPTURE(i);
    CHECK(U(items[i].Name) == U(expected[i].Name));
    CHECK(items[i].Level == expected[i].Level);
    CHECK(items[i].Open == expected[i].Open);
  }
  CHECK(items[5].Path == L"C:\\kit-tests\\dlg-list\\Top\\b");
  CHECK(items[1].Path == L"C:\\kit-tests");
  // Row 3 is Top: the selection rests on the current folder, not on its first subfolder.
  CHECK(dirs.ItemIndex() == 3);
  CHECK(::SendMessageW(dirs.Handle(), LB_GETCOUNT, 0, 0) == LRESULT(expected.size()));

  // Opening a subfolder, then a folder of the path.
  dirs.SetItemIndex(4);
  // Row 4 is Alpha, the first subfolder. Opening it makes it the last open row of the path, so
  // dlg-list is still row 2 for the next step.
  dirs.OpenSelected();
  CHECK(U(dirs.Directory()) == U(L"C:\\kit-tests\\dlg-list\\Top\\Alpha"));
  CHECK(changes == 2);
  dirs.SetItemIndex(2);
  dirs.OpenSelected();
  CHECK(dirs.Directory() == L"C:\\kit-tests\\dlg-list");
  CHECK(dirs.Items().back().Name == L"Top");
  // Opening the current folder changes nothing.
  dirs.SetItemIndex(2);
  dirs.OpenSelected();
  CHECK(changes == 3);

  // What is no folder is refused and the list stays.
  CHECK(!dirs.SetDirectory(dir / L"Top\\a-file.txt"));
  CHECK(!dirs.SetDirectory(dir / L"nowhere"));
  // Expects the machine to have no Q: drive.
  CHECK(!dirs.SetDirectory(L"Q:\\"));
  CHECK(dirs.Directory() == L"C:\\kit-tests\\dlg-list");
  CHECK(changes == 3);
  dirs.OnChange = nullptr;
}

TEST_CASE("the drive list holds the machine's drives and switches only to existing ones") {
  kit::TDriveComboBox& drives = Form().Drives;
  // The closed field keeps its designed height; the list drops below it.
  RECT closed;
  ::GetWindowRect(drives.Handle(), &closed);
  CHECK(closed.bottom - closed.top == 22);
  std::wstring letters;
  for (const auto& d : drives.Drives()) letters += d.Letter;
  DWORD mask = ::GetLogicalDrives();
  std::wstring expected;
  // Bit 0 of the mask stands for A:, so a machine with C: and Z: has bits 2 and 25 set and gives
  // "cz".
  for (int i = 0; i < 26; ++i)
    if (mask & (1u << i)) expected += wchar_t(L'a' + i);
  CHECK(letters == expected);
  CHECK(drives.ItemCount() == int(expected.size()));
  CHECK(drives.Drives().front().Text.substr(0, 2) == L"c:");
  // Shown, the list has asked its drives, and every drive has its picture from the
  // system's image list here.
  Form().Show();
  kit::Application.ProcessMessages();
  CHECK(drives.DetailsLoaded());
  for (const auto& d : drives.Drives()) {
    CHECK(d.Icon >= 0);
    CHECK(d.Type != DRIVE_UNKNOWN);
  }
  Form().Hide();

  // Starts from C: before the handler is attached, so that the move to Z: counts as the first
  // change.
  REQUIRE(drives.SetDrive(L'c'));
  int changes = 0;
  drives.OnChange = [&] { ++changes; };
  REQUIRE(drives.SetDrive(L'Z'));
  CHECK(drives.Drive() == L'z');
  CHECK(drives.Item(drives.ItemIndex()).substr(0, 2) == L"z:");
  CHECK(changes == 1);
  // Choosing the drive already selected succeeds but does not call OnChange.
  CHECK(drives.SetDrive(L'z'));
  CHECK(changes == 1);
  if (!(mask & (1u << (L'q' - L'a')))) {
    CHECK(!drives.SetDrive(L'q'));
    CHECK(drives.Drive() == L'z');
  }
  // The count reaches 2 here, so a refused Q: has not called OnChange either.
  REQUIRE(drives.SetDrive(L'c'));
  CHECK(changes == 2);
  drives.OnChange = nullptr;

  // The folder list follows a drive to its current folder and stays on the same drive.
  kit::TDirectoryListBox& dirs = Form().Dirs;
  REQUIRE(dirs.SetDirectory(L"C:\\windows"));
  // Setting the drive the list is already on keeps the folder instead of going back to the root.
  CHECK(dirs.SetDrive(L'c'));
  CHECK(dirs.Directory() == L"C:\\windows");
  REQUIRE(dirs.SetDrive(L'z'));
  // Only the start is compared, because the current folder of Z: depends on where the tests were
  // started.
  CHECK(dirs.Directory().substr(0, 3) == L"Z:\\");
  if (!(mask & (1u << (L'q' - L'a')))) CHECK(!dirs.SetDrive(L'q'));
}
