// The uninstaller: its removal routines on real folders, and uninstal.exe itself run
// against a fixture install folder with a list in the Russian ANSI code page.
#include <doctest/doctest.h>

#include <algorithm>
#include <functional>

#include "base/error.h"
#include "base/handle.h"
#include "base/text.h"
#include "common/programentry.h"
#include "medium/common.h"
#include "support/testsupport.h"
#include "uninstall/finish.h"
#include "uninstall/remove.h"

#include <shellapi.h>

using namespace test;
using namespace uninstall;

namespace {

// The folder the shortcuts lie in, below the maker's folder in the Programs menu. The reports the
// cases expect spell the same name out in their own literals, so a change here has to be made
// there too.
const wchar_t Product[] = L"Мудрокрай";

// Compares with SamePath, so a path reported in another letter case still counts, but one reported
// in its short 8.3 form does not.
bool Has(const std::vector<std::wstring>& v, const std::wstring& s) {
  return std::any_of(v.begin(), v.end(), [&](const std::wstring& x) { return SamePath(x, s); });
}

bool Contains(const std::wstring& text, const std::wstring& part) {
  return text.find(part) != std::wstring::npos;
}

// The path has to exist. GetShortPathNameW returns 0 when it fails and, when the buffer is too
// small, the size needed, which is MAX_PATH or more; both give an empty string here. On success it
// returns the length without the closing null.
std::wstring ShortName(const std::wstring& path) {
  wchar_t buf[MAX_PATH] = {};
  DWORD n = ::GetShortPathNameW(path.c_str(), buf, MAX_PATH);
  return n && n < MAX_PATH ? std::wstring(buf) : std::wstring();
}

// Does something from a thread of its own, as another program that lets go of a file
// or folder while the removal waits for it.
class TMeanwhile {
 public:
  // The thread is started in the body, when FFn and FThread are both constructed. It works through
  // this pointer, so the object must stay where it was made until Join has returned.
  explicit TMeanwhile(std::function<void()> fn) : FFn(std::move(fn)) {
    FThread.Reset(::CreateThread(nullptr, 0, &Run, this, 0, nullptr));
    REQUIRE(FThread);
  }
  // Joins even when a failed REQUIRE unwinds the test. The function usually refers to locals of
  // the case, so declare this object after them: it is then destroyed, and the thread ended,
  // before they go.
  ~TMeanwhile() { Join(); }
  // May be called twice: the first call empties FThread and the second finds nothing to wait for.
  // There is no time limit, so the function has to come to an end by itself.
  void Join() {
    if (FThread) ::WaitForSingleObject(FThread.Get(), INFINITE);
    FThread.Reset();
  }

 private:
  // Nothing here catches an exception, and one that leaves a thread's function ends the whole
  // process; so keep REQUIRE out of the functions passed in.
  static DWORD WINAPI Run(void* self) {
    static_cast<TMeanwhile*>(self)->FFn();
    return 0;
  }
  std::function<void()> FFn;
  kit::THandle FThread;
};

// A file held open as another program holds it; shareDelete lets it be deleted, but
// its name stays in the folder until the handle is closed.
kit::THandle Hold(const std::wstring& file, bool shareDelete) {
  // Without FILE_SHARE_DELETE a deletion fails with a sharing violation. FILE_SHARE_READ is given
  // in both cases, so others can still read the file, as the uninstaller must when its list is the
  // file held.
  kit::THandle h(::CreateFileW(file.c_str(), GENERIC_READ,
                               FILE_SHARE_READ | (shareDelete ? FILE_SHARE_DELETE : 0), nullptr,
                               OPEN_EXISTING, 0, nullptr));
  // If the open failed unnoticed, the case would run with nothing held and prove nothing.
  REQUIRE(h);
  return h;
}

// An install folder as the installer leaves it, beside files that are not its own.
struct TFixture {
  // Declared first because the paths below are built from it, and members are initialized in the
  // order of declaration; Deep needs Dir in the same way.
  TTempDir Root{L"uninstall"};
  // The name has a space and Cyrillic letters, so quoting and the code page are put to the test in
  // every case that uses the folder.
  std::wstring Dir = Root / L"Мудрокрай программа";
  std::wstring Outside = Root / L"чужой файл.txt";
  // This folder's name begins with the whole of Dir's. A prefix comparison that forgets the
  // backslash after Dir would take the file for one inside it.
  std::wstring Sibling = Root / L"Мудрокрай программа 2\\соседний.txt";
  // Below the install folder but not directly in it, so it is not to be taken for an installed
  // file even when a line names it.
  std::wstring Deep = Dir + L"\\Подпапка\\вложенный.txt";
  // The order matters: the list is written in it, and the case with held names waits for "только
  // чтение.swf" to vanish as the sign that "menu.swf", listed before it, has been dealt with.
  std::vector<std::wstring> Own = {L"korvel7.exe", L"Фильм 1.swf", L"menu.swf", L"только чтение.swf"};

  // Folders come before the files in them, and the read-only attribute is set after the file is
  // written, since a read-only file cannot be opened for writing.
  TFixture() {
    MakeFolders(Dir + L"\\Подпапка");
    MakeFolders(Root / L"Мудрокрай программа 2");
    for (const auto& n : Own) WriteFileBytes(Dir + L"\\" + n, "content of " + Cp1251(n));
    ::SetFileAttributesW((Dir + L"\\только чтение.swf").c_str(), FILE_ATTRIBUTE_READONLY);
    WriteFileBytes(Outside, "not the product's");
    WriteFileBytes(Sibling, "not the product's");
    WriteFileBytes(Deep, "not listed by the installer");
  }
  // A plain join that resolves nothing: a name such as "..\\x" stays in the path as written, which
  // is how the cases build lines that lead out of the folder.
  std::wstring In(const std::wstring& name) const { return Dir + L"\\" + name; }
  // A list file in the installer's form: CP 1251, CR LF after every line.
  void WriteList(const std::vector<std::wstring>& lines) const {
    std::string bytes;
    for (const auto& l : lines) bytes += Cp1251(l) + "\r\n";
    WriteFileBytes(In(L"delfiles.lst"), bytes);
  }
};

}  // namespace

TEST_CASE("the installed-files list is read in the ANSI code page, line by line") {
  TTempDir dir(L"uninstall-list");
  // CR LF lines, one LF-only line, an empty line and a last line without an end.
  WriteFileBytes(dir / L"delfiles.lst", Cp1251(L"C:\\Программа\\Фильм.swf") + "\r\n" +
                                            "C:\\a\\b.exe\n\r\n" + Cp1251(L"C:\\Ё\\ё.txt"));
  // The file has four lines: one ended by CR LF, one by LF, an empty one and one with no end. The
  // empty line is dropped, so three come back, without their CR or LF.
  std::vector<std::wstring> lines = ReadInstalledList(dir / L"delfiles.lst");
  REQUIRE(lines.size() == 3);
  CHECK(lines[0] == L"C:\\Программа\\Фильм.swf");
  CHECK(lines[1] == L"C:\\a\\b.exe");
  CHECK(lines[2] == L"C:\\Ё\\ё.txt");
  // A list that is not there must throw. An empty result would look like a list with nothing in
  // it.
  CHECK_THROWS(ReadInstalledList(dir / L"no such list.lst"));
}

TEST_CASE("a list larger than any the installer writes is refused before it is read") {
  TTempDir dir(L"uninstall-list-size");
  std::string line = Cp1251(L"C:\\Drelam\\KORVEL7\\korvel7.exe") + "\r\n";
  // Filled with whole lines while they fit. A line is 29 characters and CR LF, 31 bytes, so the
  // result ends at most 30 bytes short of LargestList.
  std::string bytes;
  while (bytes.size() + line.size() <= LargestList) bytes += line;
  WriteFileBytes(dir / L"at bound.lst", bytes);
  CHECK(ReadInstalledList(dir / L"at bound.lst").size() == bytes.size() / line.size());
  // Pads to exactly LargestList + 1 bytes, the smallest size that is refused. The loop above
  // leaves bytes no larger than LargestList, so the count is at least 1 and cannot wrap below
  // zero.
  WriteFileBytes(dir / L"over bound.lst", bytes + std::string(LargestList + 1 - bytes.size(), 'x'));
  // Stays empty if nothing is thrown, so the check on the text below also fails when the list is
  // accepted.
  std::wstring message;
  try {
    ReadInstalledList(dir / L"over bound.lst");
  } catch (const kit::EError& error) {
    message = error.Message();
  }
  CHECK(message.find(L"слишком велик") != std::wstring::npos);
}

// Two spellings that look alike can name two different folders, and taking them for one would
// delete from the wrong place. A trailing backslash also makes a difference, so callers have to
// bring both paths to one form first.
TEST_CASE("paths are the same only character for character, case folded by the system's table") {
  struct TCase {
    std::wstring A, B;
    bool Same;
  } cases[] = {
      {L"C:\\Drelam\\KORVEL7", L"c:\\drelam\\korvel7", true},
      {L"C:\\Мудрокрай\\Фильм.swf", L"C:\\МУДРОКРАЙ\\фильм.SWF", true},
      {L"C:\\ёлка", L"C:\\ЁЛКА", true},
      // A linguistic comparison ignores these; a file system does not.
      {L"C:\\Drelam\\KORVEL7", L"C:\\Drelam\\KOR\u00ADVEL7", false},
      {L"C:\\Drelam\\KORVEL7", L"C:\\Drelam\\KORVEL7\u200B", false},
      {L"C:\\e\u0301", L"C:\\\u00E9", false},
      {L"C:\\strasse", L"C:\\straße", false},
      {L"C:\\ＫＯＲＶＥＬ７", L"C:\\KORVEL7", false},
      {L"C:\\a", L"C:\\a\\", false},
      {L"", L"", true},
  };
  for (const auto& c : cases) {
    CAPTURE(kit::WideToUtf8(c.A + L" | " + c.B));
    // Asked both ways round, since the answer must not depend on which path comes first;
    // SamePathByUpperCase has to agree with SamePath on every pair.
    CHECK(SamePath(c.A, c.B) == c.Same);
    CHECK(SamePath(c.B, c.A) == c.Same);
    CHECK(SamePathByUpperCase(c.A, c.B) == c.Same);
  }
}

TEST_CASE("only a file directly inside the install folder counts as installed") {
  TFixture f;
  // IsInstalledFile is given the folder in its canonical form, while the lines below name it in
  // several ways: short, with a slash, with "\\.\\" in the middle.
  std::wstring dir = CanonicalPath(f.Dir);
  REQUIRE(!dir.empty());
  std::wstring shortDir = ShortName(f.Dir);
  std::wstring shortOutside = ShortName(f.Outside);
  // An empty string is refused in any case, so without a real short name the line made from it
  // would prove nothing about short names that lead outside.
  REQUIRE(!shortOutside.empty());
  // A line as long as the installer ever writes one (a missing file of the folder).
  std::wstring longest = f.In(std::wstring(LongestListedPath - f.Dir.size() - 1, L'я'));
  // The name gets what the folder and one backslash leave over: for a folder of 60 characters,
  // LongestListedPath - 61 letters, and 60 + 1 + that is the bound again. The case with one more
  // letter is then just past it.
  REQUIRE(longest.size() == LongestListedPath);
  // 255 characters is the most a file system such as NTFS takes for one name. A longer one could
  // be refused for that reason and not for the length of the line.
  REQUIRE(LongestListedPath - f.Dir.size() - 1 <= 255);
  // Lines are judged after ".." is resolved: "Подпапка\\..\\..\\чужой файл.txt" goes into the
  // subfolder, back to the install folder, up to Root, and so ends outside. A colon names a stream
  // of a file, "\\\\?\\" turns off the resolving of "..", and a name without a folder depends on
  // the current one, so all of these are refused. The 5000 backslashes show that the length of the
  // line as written counts too.
  struct TCase {
    std::wstring Line;
    bool Installed;
  } cases[] = {
      {f.In(L"korvel7.exe"), true},
      {f.In(L"Фильм 1.swf"), true},
      {f.In(L"нет такого.swf"), true},  // missing, yet a name of the folder
      {f.In(L"KORVEL7.EXE"), true},
      {f.Dir + L"\\.\\menu.swf", true},
      {f.Dir + L"/menu.swf", true},
      {shortDir + L"\\menu.swf", true},
      {f.In(L"..\\чужой файл.txt"), false},
      {f.In(L"Подпапка\\..\\..\\чужой файл.txt"), false},
      {shortOutside, false},
      {f.Sibling, false},
      {f.Deep, false},
      {f.Dir, false},
      {f.Dir + L"\\", false},
      {f.In(L"korvel7.exe:поток"), false},
      {L"\\\\?\\" + f.In(L"..\\чужой файл.txt"), false},
      {L"\\\\.\\" + f.In(L"korvel7.exe"), false},
      {L"\\\\server\\share\\korvel7.exe", false},
      {L"Z:\\tmp\\korvel7.exe", false},
      {L"korvel7.exe", false},
      {L"\\korvel7.exe", false},
      {f.In(L"*.swf"), false},
      {L"", false},
      {f.Root / L"Мудро\u00ADкрай программа\\korvel7.exe", false},
      {f.In(L"МЕНЮ.SWF"), true},
      {longest, true},
      {longest + L"я", false},
      {f.In(std::wstring(10000, L'я')), false},
      {f.Dir + std::wstring(5000, L'\\') + L"menu.swf", false},
  };
  for (const auto& c : cases) {
    CAPTURE(kit::WideToUtf8(c.Line));
    // The answer depends on the path and not on whether the file is there: "нет такого.swf" counts
    // as installed, and it is left to the removal to report it missing.
    CHECK(IsInstalledFile(dir, c.Line) == c.Installed);
  }
}

TEST_CASE("the listed files go, read-only ones too; what lies outside stays; missing ones are reported") {
  TFixture f;
  std::wstring keep = f.In(L"uninstal.exe");
  WriteFileBytes(keep, "the running uninstaller");
  // A file outside the fixture's Root altogether, so the case has to delete it by itself at its
  // end.
  std::wstring zFile = BuildPath(L"tests/medium/outside on z.txt");
  WriteFileBytes(zFile, "other drive");
  // Eleven lines: four files of the product, one that is missing, the uninstaller itself and five
  // that lie outside. The counts checked below come from this.
  std::vector<std::wstring> lines = {
      f.In(L"korvel7.exe"),     f.In(L"Фильм 1.swf"), ShortName(f.In(L"menu.swf")),
      f.In(L"только чтение.swf"), f.In(L"пропавший.swf"), keep,
      f.In(L"..\\чужой файл.txt"), f.Sibling,          f.Deep,
      zFile,                    L"\\\\server\\share\\x.txt"};
  TReport r;
  RemoveListedFiles(f.Dir, lines, keep, r);
  for (const auto& n : f.Own) {
    CAPTURE(kit::WideToUtf8(n));
    CHECK_FALSE(FileExists(f.In(n)));
    // The line for menu.swf gave its short name, yet the report has to hold the long one: Has
    // would not find the short form.
    CHECK(Has(r.Deleted, f.In(n)));
  }
  CHECK(FileExists(keep));  // the caller's to delete last
  CHECK(FileExists(f.Outside));
  CHECK(FileExists(f.Sibling));
  CHECK(FileExists(f.Deep));
  CHECK(FileExists(zFile));
  CHECK(r.Missing.size() == 1);
  CHECK(Has(r.Missing, f.In(L"пропавший.swf")));
  CHECK(r.Outside.size() == 5);
  CHECK(r.Failed.empty());
  // Nothing failed, but missing files and lines outside the folder are enough to make the report
  // not clean.
  CHECK_FALSE(r.Clean());
  ::DeleteFileW(zFile.c_str());
}

TEST_CASE("a line that only looks like the install folder's, or is too long for a path, deletes nothing") {
  TFixture f;
  // The same name with a soft hyphen inside: another folder to the file system.
  std::wstring other = f.Root / L"Мудро\u00ADкрай программа";
  MakeFolders(other);
  std::wstring victim = other + L"\\victim.txt";
  WriteFileBytes(victim, "another folder's file");
  std::wstring tooLong = f.In(std::wstring(10000, L'x'));
  TReport r;
  // With an empty name for the file to keep, no listed file is exempt. The good line comes last,
  // to show that the refused ones before it do not stop the removal.
  RemoveListedFiles(f.Dir, {victim, tooLong, f.In(L"menu.swf")}, L"", r);
  CHECK(FileExists(victim));
  CHECK_FALSE(FileExists(f.In(L"menu.swf")));
  // Refused lines are kept in the order of the list and exactly as written, hence == here and not
  // SamePath; the too long one is not cut at this stage.
  REQUIRE(r.Outside.size() == 2);
  CHECK(r.Outside[0] == victim);
  CHECK(r.Outside[1] == tooLong);
  CHECK(r.Failed.empty());
}

TEST_CASE("a file that cannot be deleted is reported with the system's reason and kept as it was") {
  TFixture f;
  std::wstring busy = f.In(L"korvel7.exe");
  // A share mode of 0 lets nobody else open the file, not even to delete it, until the handle is
  // closed.
  kit::THandle open(::CreateFileW(busy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  REQUIRE(open);
  TReport r;
  // The busy file is listed first, so the read-only one can go only if a failure does not end the
  // loop.
  RemoveListedFiles(f.Dir, {busy, f.In(L"только чтение.swf")}, L"", r);
  open.Reset();
  REQUIRE(r.Failed.size() == 1);
  CHECK(SamePath(r.Failed[0].Path, busy));
  CHECK_FALSE(r.Failed[0].Reason.empty());
  CHECK(FileExists(busy));
  CHECK_FALSE(FileExists(f.In(L"только чтение.swf")));
}

TEST_CASE("the install folder goes when empty and stays with files the installer did not copy") {
  TFixture f;
  for (const auto& n : f.Own) {
    ::SetFileAttributesW(f.In(n).c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(f.In(n).c_str());
  }
  WriteFileBytes(f.In(L"мои заметки.txt"), "the user's");
  TReport kept;
  RemoveInstallFolder(f.Dir, kept);  // the subfolder and the notes are the user's
  CHECK(FolderExists(f.Dir));
  // The user's files keep the folder but are no failure: they are listed in UserFiles and the
  // report stays clean.
  CHECK(kept.Clean());
  // Two entries for three things left behind: the subfolder is named once, with a backslash at its
  // end, and the file inside it is not listed.
  REQUIRE(kept.UserFiles.size() == 2);
  CHECK(kept.UserFiles[0] == f.In(L"Подпапка\\"));
  CHECK(kept.UserFiles[1] == f.In(L"мои заметки.txt"));
  ::DeleteFileW(f.In(L"мои заметки.txt").c_str());

  RemoveTree(f.Dir + L"\\Подпапка");
  TReport gone;
  RemoveInstallFolder(f.Dir, gone);
  CHECK_FALSE(FolderExists(f.Dir));
  CHECK(gone.Clean());
}

TEST_CASE("the product's Programs-menu folder goes; the maker's stays while it holds the maker's shortcut") {
  TTempDir programs(L"uninstall-programs");
  std::wstring maker = programs / L"Drelam", folder = maker + L"\\" + Product;
  // Called in the subcases and not ahead of them: doctest runs the whole case again for each
  // subcase, and the last one needs a Programs menu without the group.
  auto makeGroup = [&] {
    MakeFolders(folder);
    WriteFileBytes(folder + L"\\Мудрокрай.lnk", "link");
    WriteFileBytes(folder + L"\\Удалить Мудрокрай.lnk", "link");
  };

  SUBCASE("the maker's own shortcut keeps the maker's folder") {
    makeGroup();
    WriteFileBytes(maker + L"\\New from Drelam.lnk", "link");
    TReport r;
    RemoveProgramGroup(programs.Path(), L"Drelam", Product, r);
    CHECK_FALSE(FolderExists(folder));
    CHECK(FileExists(maker + L"\\New from Drelam.lnk"));
    // The maker's folder staying behind for its own shortcut is the expected result, so it is not
    // reported as a failure.
    CHECK(r.Clean());
  }
  SUBCASE("an empty maker's folder goes with the product's") {
    makeGroup();
    ::SetFileAttributesW((folder + L"\\Мудрокрай.lnk").c_str(), FILE_ATTRIBUTE_READONLY);
    TReport r;
    RemoveProgramGroup(programs.Path(), L"Drelam", Product, r);
    CHECK_FALSE(FolderExists(maker));
    CHECK(r.Clean());
    // Two shortcuts, the product's folder and the maker's folder; the read-only shortcut is among
    // them.
    CHECK(r.Deleted.size() == 4);
  }
  SUBCASE("a shortcut of the user's own keeps the product's folder and is reported") {
    makeGroup();
    WriteFileBytes(folder + L"\\мой ярлык.lnk", "link");
    TReport r;
    RemoveProgramGroup(programs.Path(), L"Drelam", Product, r);
    CHECK(FileExists(folder + L"\\мой ярлык.lnk"));
    CHECK_FALSE(FileExists(folder + L"\\Мудрокрай.lnk"));
    REQUIRE(r.Failed.size() == 1);
    // The failure names the folder that could not go, not the user's shortcut that keeps it. The
    // product's own shortcuts are deleted all the same.
    CHECK(r.Failed[0].Path == folder);
  }
  SUBCASE("no group at all is no problem") {
    TReport r;
    RemoveProgramGroup(programs.Path(), L"Drelam", Product, r);
    CHECK(r.Clean());
    CHECK(r.Deleted.empty());
  }
}

TEST_CASE("an argument quoted for a command line reads back as it was") {
  // The hard ones are backslashes before a quote. "C:\\Program Files\\" needs quotes for its
  // space, and its last backslash must be doubled, or it would escape the closing quote and the
  // next argument would run into this one.
  const std::wstring args[] = {
      L"C:\\Drelam\\KORVEL7\\uninstal.exe",
      L"C:\\Program Files\\Мудрокрай\\uninstal.exe",
      L"C:\\Program Files\\",
      L"D:\\",
      L"",
      L"say \"hi\"",
      L"a\\\\\"b",
      L"tab\there",
      L"C:\\x y\\\\",
  };
  for (const auto& a : args) {
    CAPTURE(kit::WideToUtf8(a));
    // A program name comes first because CommandLineToArgvW reads the first argument by other
    // rules. The argument after shows whether the quoting ended where it should: an empty string
    // written as nothing would give n == 2.
    std::wstring line = L"prog.exe " + QuoteArgument(a) + L" " + QuoteArgument(L"next");
    int n = 0;
    LPWSTR* argv = ::CommandLineToArgvW(line.c_str(), &n);
    REQUIRE(argv != nullptr);
    REQUIRE(n == 3);
    CHECK(std::wstring(argv[1]) == a);
    CHECK(std::wstring(argv[2]) == L"next");
    ::LocalFree(argv);
  }
}

TEST_CASE("the copy that finishes the removal takes only its own command line, and only in its own folder") {
  std::wstring original = L"C:\\Drelam\\KORVEL7\\uninstal.exe";
  // The number is a handle's value in plain decimal and never 0. 4294967296 is 2^32, one more than
  // 32 bits hold; cut to 32 bits it would become 0. A sign, a hexadecimal form and a space inside
  // are refused, not read in part.
  struct TCase {
    std::vector<std::wstring> Args;
    bool Taken;
  } cases[] = {
      {{L"u.exe", L"/finish", L"1234", original}, true},
      {{L"u.exe", L"/FINISH", L"8", original}, true},
      {{L"u.exe"}, false},
      {{L"u.exe", L"/finish", L"1234"}, false},
      {{L"u.exe", L"/finish", L"1234", original, L"more"}, false},
      {{L"u.exe", L"/finis", L"1234", original}, false},
      {{L"u.exe", L"/finish", L"0", original}, false},
      {{L"u.exe", L"/finish", L"-5", original}, false},
      {{L"u.exe", L"/finish", L"0x10", original}, false},
      {{L"u.exe", L"/finish", L"99999999999", original}, false},
      {{L"u.exe", L"/finish", L"4294967296", original}, false},
      {{L"u.exe", L"/finish", L"12 34", original}, false},
      {{L"u.exe", L"/finish", L"1234", L""}, false},
  };
  for (const auto& c : cases) {
    std::wstring all;
    for (const auto& a : c.Args) all += a + L" | ";
    CAPTURE(kit::WideToUtf8(all));
    TFinishArgs out;
    CHECK(ParseFinishArgs(c.Args, out) == c.Taken);
    if (c.Taken) {
      CHECK(out.Original == original);
      CHECK(reinterpret_cast<UINT_PTR>(out.Process) == std::stoul(c.Args[2]));
    }
  }

  TTempDir temp(L"uninstall-temp");
  // The folder's name must have something after the prefix; the place below with the bare prefix
  // is refused, as is a folder deeper inside this one.
  std::wstring own = temp / (std::wstring(FinisherFolderPrefix) + L"0a1b2c3d");
  MakeFolders(own);
  MakeFolders(temp / L"korvel7-other");
  MakeFolders(own + L"\\deeper");
  struct TPlace {
    std::wstring Self;
    bool Copy;
  } places[] = {
      {own + L"\\uninstal.exe", true},
      {ShortName(own) + L"\\uninstal.exe", true},
      {temp / L"uninstal.exe", false},
      {temp / L"korvel7-other\\uninstal.exe", false},
      {temp / (std::wstring(FinisherFolderPrefix) + L"\\uninstal.exe"), false},
      {own + L"\\deeper\\uninstal.exe", false},
      {L"C:\\Drelam\\KORVEL7\\uninstal.exe", false},
  };
  for (const auto& p : places) {
    CAPTURE(kit::WideToUtf8(p.Self));
    CHECK(IsFinisherCopy(p.Self, temp.Path()) == p.Copy);
    // The system's own call for the temporary folder returns it with a backslash at the end, so
    // both forms have to give the same answer.
    CHECK(IsFinisherCopy(p.Self, temp.Path() + L"\\") == p.Copy);
  }
}

namespace {

// A process that has ended, as the copy finds the uninstaller it waits for.
HANDLE EndedProcess() {
  wchar_t system[MAX_PATH] = {};
  REQUIRE(::GetSystemDirectoryW(system, MAX_PATH) > 0);
  std::wstring command = L"\"" + std::wstring(system) + L"\\cmd.exe\" /c exit 0";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
  // constant.
  REQUIRE(::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                           nullptr, &si, &pi));
  ::CloseHandle(pi.hThread);
  REQUIRE(::WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0);
  return pi.hProcess;
}

}  // namespace

TEST_CASE("the copy waits for what still holds the uninstaller's file or folder, then deletes both") {
  TTempDir root(L"uninstall-finish");
  const std::wstring dir = root / L"Мудрокрай программа", original = dir + L"\\uninstal.exe";
  const std::wstring copyDir = root / (std::wstring(FinisherFolderPrefix) + L"0a1b2c3d");
  const std::wstring copy = copyDir + L"\\uninstal.exe";
  MakeFolders(dir);
  MakeFolders(copyDir);
  REQUIRE(CopyTo(EnvPath("KIT_UNINSTAL"), original));
  REQUIRE(CopyTo(EnvPath("KIT_UNINSTAL"), copy));
  wchar_t current[MAX_PATH] = {};
  REQUIRE(::GetCurrentDirectoryW(MAX_PATH, current) > 0);

  // Declared before letGo, whose thread resets it; letGo is destroyed first and joins the thread
  // while this handle still exists.
  kit::THandle held;
  SUBCASE("its file still open") { held = Hold(original, false); }
  SUBCASE("its file deleted, its name still held") { held = Hold(original, true); }
  // A process keeps its current folder open, so the folder cannot be removed meanwhile. The
  // setting belongs to the whole process, which is why the thread below can undo it.
  SUBCASE("its folder another program's current one") { REQUIRE(::SetCurrentDirectoryW(dir.c_str())); }
  // One function serves the three subcases: resetting an empty handle, or setting the current
  // folder that is already set, changes nothing.
  TMeanwhile letGo([&] {
    ::Sleep(1000);
    held.Reset();
    ::SetCurrentDirectoryW(current);
  });
  TFinishArgs args;
  args.Process = EndedProcess();
  args.Original = original;
  TReport report;
  Finish(args, copy, report);
  // Joined before the checks, so the thread has let go of everything and the current folder is
  // back to what it was.
  letGo.Join();

  CHECK(report.Failed.empty());
  CHECK(report.AtReboot.empty());
  CHECK(report.UserFiles.empty());
  CHECK(Has(report.Deleted, original));
  CHECK(Has(report.Deleted, dir));
  CHECK_FALSE(FolderExists(dir));
  // Only the copy and its folder are left for the next start of Windows.
  std::vector<std::wstring> pending = PendingDeletionsBelow(root.Path(), true);
  // The file comes before its folder: Windows carries out pending deletions in order, and a folder
  // can be removed only when it is empty.
  REQUIRE(pending.size() == 2);
  CHECK(SamePath(pending[0], copy));
  CHECK(SamePath(pending[1], copyDir));
}

TEST_CASE("uninstal.exe keeps the system's rules for the kit's programs") {
  std::wstring exe = EnvPath("KIT_UNINSTAL");
  std::vector<std::string> problems = ImportProblems(exe);
  for (const auto& p : problems) CAPTURE(p);
  CHECK(problems.empty());
  // A GUI program: no console window when the Programs menu starts it.
  std::string pe = ReadFileBytes(exe);
  REQUIRE(pe.size() > 0x200);
  // The offset of the PE header is stored at 0x3C. From there 4 bytes of signature and 20 of file
  // header, 24 in all, lead to the optional header, where the subsystem is at offset 68 in both
  // the 32-bit and the 64-bit form.
  DWORD peOffset = *reinterpret_cast<const DWORD*>(&pe[0x3C]);
  WORD subsystem = *reinterpret_cast<const WORD*>(&pe[peOffset + 24 + 68]);
  CHECK(subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// The real program against a fixture install and the machine's real Programs menu.
namespace {

// Has to name the key that kit::WriteProgramEntry writes; Register checks that it exists right
// after writing.
const wchar_t EntryKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Drelam.Korvel7";

// Adds to the fixture what lies outside its folder: the shortcuts in the common Programs menu, the
// product's ini file and the entry under HKEY_LOCAL_MACHINE. These are the machine's own, so the
// account must be allowed to write them, and two such cases must not run at the same time.
struct TInstalledFixture : TFixture {
  std::wstring Exe = In(L"uninstal.exe");
  std::wstring Group = CommonPrograms() + L"\\Drelam";
  // The soft hyphen is a character of CP 1251, so this name survives being written to the list and
  // read back.
  std::wstring Victim = Root / L"Мудро\u00ADкрай программа\\victim.txt";
  TInstalledFixture() {
    REQUIRE(CopyTo(EnvPath("KIT_UNINSTAL"), Exe));
    std::vector<std::wstring> lines;
    for (const auto& n : Own) lines.push_back(In(n));
    // The uninstaller lists itself, last. The list does not name delfiles.lst, which goes all the
    // same.
    lines.push_back(Exe);
    WriteList(lines);
    RemoveTree(Group);
    MakeFolders(Group + L"\\" + Product);
    WriteFileBytes(Group + L"\\" + Product + L"\\Мудрокрай.lnk", "link");
    WriteFileBytes(Group + L"\\" + Product + L"\\Удалить Мудрокрай.lnk", "link");
    WriteFileBytes(Group + L"\\New from Drelam.lnk", "link");
    WriteFileBytes(ProductIni(), "[OPTIONS]\r\nSETUP=1\r\n");
    // The subfolder of the base fixture would count as the user's and keep the install folder, so
    // it goes here; cases that want such files make their own.
    RemoveTree(Deep.substr(0, Deep.rfind(L'\\')));
    MakeFolders(kit::ExtractFileDir(Victim));
    WriteFileBytes(Victim, "another folder's file");
    Register(Exe);
  }
  ~TInstalledFixture() {
    PendingDeletionsBelow(Root.Path(), true);
    RemoveTree(Group);
    ::DeleteFileW(ProductIni().c_str());
    DeleteRegTree(HKEY_LOCAL_MACHINE, EntryKey);
  }
  // The entry in the list of installed programs, as the installer writes it.
  static void Register(const std::wstring& uninstaller) {
    // Static and given the path, so a case can register an uninstaller elsewhere or do without the
    // fixture. The location and the icon follow from the folder of that path.
    kit::TProgramEntry e;
    e.Uninstaller = uninstaller;
    e.InstallLocation = kit::ExtractFileDir(uninstaller);
    e.DisplayIcon = e.InstallLocation + L"\\korvel7.exe";
    e.InstallDate = L"20261222";
    REQUIRE(kit::WriteProgramEntry(e) == ERROR_SUCCESS);
    REQUIRE(RegKeyExists(HKEY_LOCAL_MACHINE, EntryKey));
  }
  // The uninstaller's copy, and the folder made for it, left for the next start of
  // Windows: nothing else.
  static void CheckOnlyCopyLeft(const TUninstallRun& run) {
    // One child process: the copy that finishes the removal. What it leaves is listed file first
    // and folder second, as for the pending deletions above.
    REQUIRE(run.Children == 1);
    REQUIRE(run.LeftInTemp.size() == 2);
    std::wstring folder = run.LeftInTemp[1];
    CHECK(kit::ExtractFileName(folder).rfind(FinisherFolderPrefix, 0) == 0);
    CHECK(SamePath(kit::ExtractFileDir(folder), CanonicalPath(TempDir())));
    CHECK(SamePath(run.LeftInTemp[0], folder + L"\\uninstal.exe"));
    CHECK_FALSE(FolderExists(folder));
  }
};

}  // namespace

TEST_CASE("uninstal.exe asks first and, told no, deletes nothing") {
  TInstalledFixture f;
  TUninstallRun run = RunUninstaller(f.Exe, f.Dir, IDNO);
  CHECK(run.QuestionCaption == L"Удаление программы Мудрокрай");
  CHECK(Contains(run.Question, L"Удалить программу Мудрокрай"));
  CHECK(Contains(run.Question, f.Dir));
  // Exit code 1 stands for an answer of no; no copy was started either.
  CHECK(run.ExitCode == 1);
  CHECK(run.Children == 0);
  for (const auto& n : f.Own) CHECK(FileExists(f.In(n)));
  CHECK(FileExists(f.In(L"delfiles.lst")));
  CHECK(FileExists(f.Group + L"\\" + Product + L"\\Мудрокрай.lnk"));
  CHECK(FileExists(ProductIni()));
  CHECK(RegKeyExists(HKEY_LOCAL_MACHINE, EntryKey));
}

TEST_CASE("uninstal.exe removes the installation, its entry, itself and its folder, and leaves only its copy for the next start") {
  TInstalledFixture f;
  TUninstallRun run = RunUninstaller(f.Exe, f.Dir, IDYES);
  CHECK(run.ExitCode == 0);
  // Compared as a whole, so anything more in the report, such as a missing file or a folder left,
  // fails the case.
  CHECK(run.Report == L"Программа Мудрокрай удалена с компьютера.");
  CHECK_FALSE(FolderExists(f.Dir));
  CHECK_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, EntryKey));
  CHECK_FALSE(FolderExists(f.Group + L"\\" + Product));
  CHECK(FileExists(f.Group + L"\\New from Drelam.lnk"));
  CHECK_FALSE(FileExists(ProductIni()));
  CHECK(FileExists(f.Outside));
  CHECK(PendingDeletionsBelow(f.Root.Path(), false).empty());
  f.CheckOnlyCopyLeft(run);
}

TEST_CASE("uninstal.exe, a file of the product held, keeps what another removal needs; the next one finishes") {
  TInstalledFixture f;
  const std::wstring product = f.In(L"korvel7.exe");
  {
    // As the running product holds its file.
    kit::THandle held = Hold(product, false);
    TUninstallRun run = RunUninstaller(f.Exe, f.Dir, IDYES);
    CHECK(run.ExitCode == 2);
    // The uninstaller stays for another try, so it starts no copy to delete itself.
    CHECK(run.Children == 0);
    CHECK(run.Report.rfind(L"Удаление программы Мудрокрай выполнено не полностью.", 0) == 0);
    CHECK(Contains(run.Report, L"Не удалось удалить:\r\n" + product + L" — "));
    CHECK(Contains(run.Report, L"Закройте программу Мудрокрай и запустите удаление еще раз"));
    // True for the held file and false for the others: one failure does not keep the rest from
    // going.
    for (const auto& n : f.Own) CHECK(FileExists(f.In(n)) == (n == L"korvel7.exe"));
    CHECK(FileExists(f.Exe));
    // The list is written anew with only what is still to be deleted, in the old order. Otherwise
    // the next run would report the files already gone as missing and could not end with exit code
    // 0.
    CHECK(ReadFileBytes(f.In(L"delfiles.lst")) == Cp1251(product) + "\r\n" + Cp1251(f.Exe) + "\r\n");
    CHECK(TreeBelow(f.Dir) == std::vector<std::wstring>{L"delfiles.lst", L"korvel7.exe", L"uninstal.exe"});
    CHECK(RegKeyExists(HKEY_LOCAL_MACHINE, EntryKey));
    // The shortcut to the uninstaller stays with the entry, so the user has a way to start the
    // removal again.
    CHECK(FileExists(f.Group + L"\\" + Product + L"\\Удалить Мудрокрай.lnk"));
    CHECK(FileExists(ProductIni()));
    CHECK(run.LeftInTemp.empty());
  }
  // The block above has closed the handle, so this run can delete what the first one left.
  TUninstallRun again = RunUninstaller(f.Exe, f.Dir, IDYES);
  CHECK(again.ExitCode == 0);
  CHECK(again.Report == L"Программа Мудрокрай удалена с компьютера.");
  CHECK_FALSE(FolderExists(f.Dir));
  CHECK_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, EntryKey));
  CHECK_FALSE(FolderExists(f.Group + L"\\" + Product));
  CHECK_FALSE(FileExists(ProductIni()));
  f.CheckOnlyCopyLeft(again);
}

TEST_CASE("uninstal.exe waits for the names of deleted files that another program still holds") {
  TInstalledFixture f;
  // A virus scanner, say, that lets the file be deleted while it reads it.
  kit::THandle held = Hold(f.In(L"menu.swf"), true), list;
  bool letGo = true;
  // Empty on purpose: it gives doctest a run with the values set above, where the thread lets go
  // in time.
  SUBCASE("let go in time") {}
  SUBCASE("held past the wait, the list too") {
    letGo = false;
    list = Hold(f.In(L"delfiles.lst"), true);
  }
  TMeanwhile later([&] {
    // In the other subcase both handles stay open through the whole run and are closed only after
    // its report is checked.
    if (!letGo) return;
    // Once the file listed after it is gone, it was deleted while held.
    WaitUntil([&] { return !FileExists(f.In(L"только чтение.swf")); }, 30000);
    ::Sleep(500);
    held.Reset();
  });
  TUninstallRun run = RunUninstaller(f.Exe, f.Dir, IDYES);
  later.Join();
  CHECK(run.ExitCode == 0);
  if (letGo) {
    CHECK(run.Report == L"Программа Мудрокрай удалена с компьютера.");
    CHECK_FALSE(FolderExists(f.Dir));
    CHECK(PendingDeletionsBelow(f.Root.Path(), false).empty());
  } else {
    // No file of the user's: the folder goes at the next start of Windows, as said.
    CHECK(run.Report == L"Программа Мудрокрай удалена с компьютера.\r\n\r\nОставлены:\r\n" + f.Dir +
                            L" — удаленные файлы в ней еще открыты другой программой; Windows "
                            L"удалит папку при следующем запуске");
    held.Reset();
    // With the last handles closed the names of the deleted files vanish, so the folder is empty
    // and only it, no file, waits for the next start.
    list.Reset();
    CHECK(TreeBelow(f.Dir).empty());
    std::vector<std::wstring> pending = PendingDeletionsBelow(f.Root.Path(), false);
    REQUIRE(pending.size() == 1);
    CHECK(SamePath(pending[0], f.Dir));
  }
  CHECK_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, EntryKey));
  f.CheckOnlyCopyLeft(run);
}

TEST_CASE("uninstal.exe reports what it left: missing files, lines outside its folder or no path at all") {
  TInstalledFixture f;
  std::string bytes = ReadFileBytes(f.In(L"delfiles.lst"));
  // A line like the folder's but for a soft hyphen, one longer than any path, and the
  // folder's way out.
  std::wstring tooLong = f.In(std::wstring(10000, L'я'));
  for (const std::wstring& l : {f.In(L"пропавший.swf"), f.In(L"..\\чужой файл.txt"), f.Victim, tooLong})
    bytes += Cp1251(l) + "\r\n";
  WriteFileBytes(f.In(L"delfiles.lst"), bytes);
  TUninstallRun run = RunUninstaller(f.Exe, f.Dir, IDYES);
  // Every installed file is gone, yet the lines missing or outside make the result incomplete.
  // Unlike after a failed deletion, another run would have nothing to do, so the list, the entry
  // and the folder go too.
  CHECK(run.ExitCode == 2);
  for (const auto& n : f.Own) CHECK_FALSE(FileExists(f.In(n)));
  CHECK_FALSE(FileExists(f.In(L"delfiles.lst")));
  CHECK(FileExists(f.Outside));
  CHECK(FileExists(f.Victim));
  CHECK_FALSE(FolderExists(f.Group + L"\\" + Product));
  CHECK_FALSE(FileExists(ProductIni()));
  CHECK(Contains(run.Report, L"выполнено не полностью"));
  CHECK(Contains(run.Report, L"Не найдены"));
  CHECK(Contains(run.Report, f.In(L"пропавший.swf")));
  CHECK(Contains(run.Report, L"вне папки программы"));
  CHECK(Contains(run.Report, f.In(L"..\\чужой файл.txt")));
  CHECK(Contains(run.Report, f.Victim));
  // A line this long is shown by its first 300 characters and an ellipsis.
  CHECK(Contains(run.Report, tooLong.substr(0, 300) + L"…"));
  CHECK_FALSE(Contains(run.Report, L"при следующем запуске Windows"));
  // Its own file and the folder go all the same.
  CHECK_FALSE(FolderExists(f.Dir));
  CHECK_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, EntryKey));
  f.CheckOnlyCopyLeft(run);
}

TEST_CASE("uninstal.exe keeps a folder that holds the user's files, names them, and keeps another installation's entry") {
  TInstalledFixture f;
  WriteFileBytes(f.In(L"мои заметки.txt"), "the user's");
  MakeFolders(f.In(L"Сохранения"));
  WriteFileBytes(f.In(L"Сохранения\\игра 1.sav"), "the user's");
  // A later installation elsewhere owns the entry now.
  TTempDir other(L"uninstall-other");
  REQUIRE(CopyTo(EnvPath("KIT_UNINSTAL"), other / L"uninstal.exe"));
  // The entry now names the other uninstaller. The run below must compare that path with its own
  // and leave the entry alone.
  f.Register(other / L"uninstal.exe");

  TUninstallRun run = RunUninstaller(f.Exe, f.Dir, IDYES);
  // The user's files and another installation's entry are reported but are no failure, hence 0 and
  // not 2.
  CHECK(run.ExitCode == 0);
  CHECK(run.Report.rfind(L"Программа Мудрокрай удалена с компьютера.", 0) == 0);
  CHECK(Contains(run.Report, L"Папка программы " + f.Dir + L" оставлена"));
  CHECK(Contains(run.Report, f.In(L"мои заметки.txt")));
  CHECK(Contains(run.Report, f.In(L"Сохранения\\")));
  CHECK(Contains(run.Report, other / L"uninstal.exe"));
  CHECK(TreeBelow(f.Dir) == std::vector<std::wstring>{L"Сохранения\\", L"Сохранения\\игра 1.sav",
                                                      L"мои заметки.txt"});
  CHECK(RegKeyExists(HKEY_LOCAL_MACHINE, EntryKey));
  f.CheckOnlyCopyLeft(run);
}

TEST_CASE("uninstal.exe deletes nothing when it cannot read the list or the list is too large") {
  TInstalledFixture f;
  kit::THandle locked;
  std::wstring expected;
  SUBCASE("locked") {
    locked.Reset(::CreateFileW(f.In(L"delfiles.lst").c_str(), GENERIC_READ, 0, nullptr,
                               OPEN_EXISTING, 0, nullptr));
    REQUIRE(locked);
    expected = L"Не удалось прочитать список файлов";
  }
  SUBCASE("too large") {
    // The list already has some bytes, so adding LargestList more is sure to pass the bound.
    WriteFileBytes(f.In(L"delfiles.lst"),
                   ReadFileBytes(f.In(L"delfiles.lst")) + std::string(LargestList, '\n'));
    expected = L"слишком велик";
  }
  // Driven by hand and not through RunUninstaller, to follow the error box that comes after the
  // question has been answered with yes.
  TProcess proc;
  REQUIRE(proc.Start(f.Exe, L"", f.Dir));
  HWND box = WaitForMessageBox(proc.Id(), 20000);
  REQUIRE(box != nullptr);
  AnswerMessageBox(box, IDYES);
  HWND error = nullptr;
  // The question may still be found for a moment after it is answered, so only a box with another
  // handle counts.
  REQUIRE(WaitUntil([&] {
    error = FindMessageBox(proc.Id());
    return error != nullptr && error != box;
  }, 20000));
  std::wstring text = MessageBoxText(error);
  CHECK(Contains(text, expected));
  CHECK(Contains(text, L"Ничего не удалено"));
  AnswerMessageBox(error, IDOK);
  REQUIRE(proc.Wait(20000));
  // Exit code 3 is for a list that could not be used: unlike with 2, nothing has been deleted, and
  // the checks below hold it to that.
  CHECK(proc.ExitCode() == 3);
  locked.Reset();
  for (const auto& n : f.Own) CHECK(FileExists(f.In(n)));
  CHECK(FileExists(f.Exe));
  CHECK(FileExists(f.Group + L"\\" + Product + L"\\Мудрокрай.lnk"));
  CHECK(FileExists(ProductIni()));
  CHECK(RegKeyExists(HKEY_LOCAL_MACHINE, EntryKey));
}

TEST_CASE("uninstal.exe on the medium removes the shortcuts and its entry and leaves the medium") {
  TTempDir medium(L"uninstall-medium");
  std::wstring product = medium / L"KORVEL7", exe = product + L"\\uninstal.exe";
  MakeFolders(product);
  REQUIRE(CopyTo(EnvPath("KIT_UNINSTAL"), exe));
  // No delfiles.lst is written here, and the files are made read-only, as they are on a disc.
  WriteFileBytes(product + L"\\korvel7.exe", "product");
  for (const std::wstring& n : {exe, product + L"\\korvel7.exe"})
    ::SetFileAttributesW(n.c_str(), FILE_ATTRIBUTE_READONLY);
  std::wstring group = CommonPrograms() + L"\\Drelam";
  RemoveTree(group);
  MakeFolders(group + L"\\" + Product);
  WriteFileBytes(group + L"\\" + Product + L"\\Мудрокрай.lnk", "link");
  WriteFileBytes(group + L"\\" + Product + L"\\Удалить Мудрокрай.lnk", "link");
  TInstalledFixture::Register(exe);

  TUninstallRun run = RunUninstaller(exe, product, IDYES);
  CHECK(Contains(run.Question, L"работает с компакт-диска"));
  CHECK(run.Report == L"Ярлыки программы Мудрокрай удалены из меню «Программы».");
  CHECK(run.ExitCode == 0);
  // The uninstaller does not delete itself here, so no copy is started and nothing is left in the
  // temporary folder.
  CHECK(run.Children == 0);
  // Nothing of the maker's own was put into the group, so its folder goes together with the
  // product's.
  CHECK_FALSE(FolderExists(group));
  CHECK_FALSE(RegKeyExists(HKEY_LOCAL_MACHINE, EntryKey));
  CHECK(FileExists(exe));
  CHECK(FileExists(product + L"\\korvel7.exe"));
  CHECK(PendingDeletionsBelow(medium.Path(), false).empty());
  CHECK(run.LeftInTemp.empty());
  RemoveTree(group);
  // A read-only file cannot be deleted, so the attribute is cleared to let the temporary folder be
  // removed.
  for (const std::wstring& n : {exe, product + L"\\korvel7.exe"})
    ::SetFileAttributesW(n.c_str(), FILE_ATTRIBUTE_NORMAL);
}
