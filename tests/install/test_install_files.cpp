// The listing, copying, group and shortcut routines against real folders, and the
// progress window's layout.
#include <doctest/doctest.h>
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <algorithm>

#include "base/text.h"
#include "installer/ads.h"
#include "installer/copyfile.h"
#include "installer/files.h"
#include "install/medium.h"
#include "installer/shortcuts.h"
#include "support/testsupport.h"
#include "ui/app.h"

using namespace test;

namespace {

// Records what a copy routine reports.
struct TRecorder : install::TCopyProgress {
  int Max = -1, Steps = 0, Pumps = 0, Begins = 0, Ends = 0;
  void Begin(int max) override { Max = max; ++Begins; }
  void Step() override { ++Steps; }
  void End() override { ++Ends; }
  void Pump() override { ++Pumps; }
};

void Put(const std::wstring& path, const std::string& data, DWORD attributes = 0) {
  WriteFileBytes(path, data);
  if (attributes) ::SetFileAttributesW(path.c_str(), attributes);
}

// The entry count makes the counted folder current; the test's folders are left again
// so that they can be removed.
struct TLeaveFolders {
  ~TLeaveFolders() { ::SetCurrentDirectoryW(L"C:\\"); }
};

std::wstring Upper(std::wstring s) {
  ::CharUpperBuffW(&s[0], DWORD(s.size()));
  return s;
}

std::vector<std::wstring> Sorted(std::vector<std::wstring> v) {
  std::sort(v.begin(), v.end());
  return v;
}

}  // namespace

TEST_CASE("FolderExists: folders, files, bare drives and what a folder search passes over") {
  TTempDir dir(L"install-files-exists");
  MakeFolders(dir / L"sub");
  MakeFolders(dir / L"hidden");
  ::SetFileAttributesW((dir / L"hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
  Put(dir / L"file.txt", "x");
  CHECK(install::FolderExists(dir / L"sub"));
  CHECK(install::FolderExists(dir / L"sub\\"));
  CHECK_FALSE(install::FolderExists(dir / L"file.txt"));
  CHECK_FALSE(install::FolderExists(dir / L"missing"));
  CHECK_FALSE(install::FolderExists(L""));
  // A bare drive counts by its root folder, whatever its first entry is.
  CHECK(install::FolderExists(L"C:"));
  CHECK(install::FolderExists(L"C:\\"));
  CHECK(install::FolderExists(L"c:"));
  // The folder search leaves hidden folders out: such a folder is then made again,
  // which must succeed.
  CHECK_FALSE(install::FolderExists(dir / L"hidden"));
  CHECK(install::ForceDirectories(dir / L"hidden"));
}

TEST_CASE("ForceDirectories makes every missing level and fails where a file is in the way") {
  TTempDir dir(L"install-files-force");
  CHECK(install::ForceDirectories(dir / L"a\\b\\c"));
  CHECK(FolderExists(dir / L"a\\b\\c"));
  CHECK(install::ForceDirectories(dir / L"a\\b\\c\\"));
  Put(dir / L"file", "x");
  CHECK_FALSE(install::ForceDirectories(dir / L"file\\sub"));
  CHECK_FALSE(install::ForceDirectories(L""));
  CHECK(install::ForceDirectories(L"C:\\"));
}

TEST_CASE("IsFullPath: a drive and a backslash, or a network path") {
  struct {
    const wchar_t* Path;
    bool Full;
  } cases[] = {
      {L"C:\\Drelam\\KORVEL7", true}, {L"d:\\", true}, {L"C:\\Мои программы\\KORVEL7", true},
      {L"\\\\server\\share", true},    {L"\\\\server\\share\\dir", true},
      {L"", false},                    {L"C:", false},
      {L"C:KORVEL7", false},           {L"KORVEL7", false},
      {L"\\KORVEL7", false},           {L"\\\\server", false},
      {L"\\\\server\\", false},        {L"\\\\\\share", false},
      {L"C:\\Dre*", false},            {L"C:\\a?b", false},
      {L"C:\\a:b", false},             {L"1:\\x", false},
      {L"C:\\a|b", false},             {L"C:\\a\"b", false},
  };
  for (const auto& c : cases) {
    CAPTURE(kit::WideToUtf8(c.Path));
    CHECK(install::IsFullPath(c.Path) == c.Full);
  }
}

TEST_CASE("ListFolderTree lists every file below a folder, hidden and system ones too") {
  TTempDir dir(L"install-files-list");
  MakeFolders(dir / L"Tree\\Sub\\Deep");
  MakeFolders(dir / L"Tree\\Hidden");
  ::SetFileAttributesW((dir / L"Tree\\Hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
  Put(dir / L"Tree\\Index.HTM", "i");
  Put(dir / L"Tree\\Sub\\Страница.htm", "p", FILE_ATTRIBUTE_READONLY);
  Put(dir / L"Tree\\Sub\\Deep\\Sys.dat", "s", FILE_ATTRIBUTE_SYSTEM);
  Put(dir / L"Tree\\Hidden\\H.css", "h", FILE_ATTRIBUTE_HIDDEN);

  kit::TStringList out;
  int pumps = 0;
  install::ListFolderTree(dir / L"Tree", out, [&] { ++pumps; });
  std::wstring base = kit::LowerCase(dir / L"Tree");
  CHECK(Sorted(out.Items()) == Sorted({base + L"\\index.htm", base + L"\\sub\\страница.htm",
                                       base + L"\\sub\\deep\\sys.dat", base + L"\\hidden\\h.css"}));
  // The loop ran after every entry, "." and ".." of every folder included.
  CHECK(pumps >= 4 + 3 + 2 * 4);

  kit::TStringList none;
  install::ListFolderTree(dir / L"missing", none);
  CHECK(none.Count() == 0);
}

TEST_CASE("CountFolderEntries counts everything, and the copy bar runs to three less") {
  TTempDir dir(L"install-files-count");
  TLeaveFolders leave;
  MakeFolders(dir / L"src\\sub");
  Put(dir / L"src\\a.txt", "a");
  Put(dir / L"src\\b.txt", "b", FILE_ATTRIBUTE_HIDDEN);
  CHECK(install::CountFolderEntries(dir / L"src") == 5);
  CHECK(install::CountFolderEntries(dir / L"src\\") == 5);
  CHECK(install::CountFolderEntries(dir / L"missing") == 0);

  MakeFolders(dir / L"dst");
  kit::TStringList installed;
  TRecorder progress;
  install::CopyFolderFiles(dir / L"src", dir / L"dst", false, installed, progress);
  CHECK(progress.Max == 2);  // three entries besides "." and ".."
  CHECK(progress.Steps == 1);
  CHECK(progress.Begins == 1);
  CHECK(progress.Ends == 1);
}

TEST_CASE("CopyFolderFiles copies the plain top-level files, writable, and lists them") {
  TTempDir dir(L"install-files-copy");
  TLeaveFolders leave;
  MakeFolders(dir / L"src\\sub");
  Put(dir / L"src\\korvel7.exe", std::string(200000, 'k'), FILE_ATTRIBUTE_READONLY);
  Put(dir / L"src\\Фильм.swf", "movie", FILE_ATTRIBUTE_READONLY);
  Put(dir / L"src\\plain.txt", "plain");
  Put(dir / L"src\\hidden.dat", "h", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  Put(dir / L"src\\system.dat", "s", FILE_ATTRIBUTE_SYSTEM);
  Put(dir / L"src\\sub\\inner.swf", "i");
  MakeFolders(dir / L"dst");
  Put(dir / L"dst\\plain.txt", "older");  // replaced

  kit::TStringList installed;
  TRecorder progress;
  install::CopyFolderFiles(dir / L"src", dir / L"dst", true, installed, progress);
  std::vector<std::wstring> expected = {dir / L"dst\\korvel7.exe", dir / L"dst\\Фильм.swf",
                                        dir / L"dst\\plain.txt"};
  CHECK(Sorted(installed.Items()) == Sorted(expected));
  for (const auto& to : expected) {
    CAPTURE(kit::WideToUtf8(to));
    CHECK(ReadFileBytes(to) == ReadFileBytes(dir / (L"src\\" + kit::ExtractFileName(to))));
    DWORD a = ::GetFileAttributesW(to.c_str());
    CHECK((a & ~DWORD(FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NORMAL)) == 0);
  }
  CHECK_FALSE(FileExists(dir / L"dst\\hidden.dat"));
  CHECK_FALSE(FileExists(dir / L"dst\\system.dat"));
  CHECK_FALSE(FolderExists(dir / L"dst\\sub"));
  // The list: copy order, the Russian code page, CR LF.
  std::string list;
  for (const auto& to : installed) list += kit::WideToCodePage(to, 1251) + "\r\n";
  CHECK(ReadFileBytes(dir / L"dst\\delfiles.lst") == list);
  CHECK(progress.Steps == 3);
  // The message loop runs between files (and, on Windows, also from the copy's own
  // progress routine, which Wine does not call).
  CHECK(progress.Pumps >= 3);
}

// Windows refuses to replace a read-only or hidden file (CopyFileEx fails with access
// denied, and so for a system file whose bits the new one lacks). Wine replaces it and
// keeps the old file's bits on the new one, so what shows here is that the bits were
// taken off before the copy: the copy ends with the source's attributes under the usual
// rules, not with the old target's.
TEST_CASE("an existing target loses read-only, hidden and system before it is replaced") {
  TTempDir dir(L"install-files-replace");
  TLeaveFolders leave;
  constexpr DWORD R = FILE_ATTRIBUTE_READONLY, H = FILE_ATTRIBUTE_HIDDEN,
                  S = FILE_ATTRIBUTE_SYSTEM, A = FILE_ATTRIBUTE_ARCHIVE;
  for (DWORD before : {R, H | A, R | H | S | A, S, A, DWORD(FILE_ATTRIBUTE_NORMAL)}) {
    CAPTURE(before);
    std::wstring f = dir / L"one.txt";
    ::SetFileAttributesW(f.c_str(), FILE_ATTRIBUTE_NORMAL);
    Put(f, "x", before);
    install::MakeReplaceable(f);
    DWORD after = ::GetFileAttributesW(f.c_str());
    CHECK((after & (R | H | S)) == 0);
    if (before & A) CHECK((after & A) != 0);
  }
  // A folder, and nothing at all, stay as they are.
  MakeFolders(dir / L"folder");
  ::SetFileAttributesW((dir / L"folder").c_str(), FILE_ATTRIBUTE_HIDDEN);
  install::MakeReplaceable(dir / L"folder");
  CHECK(::GetFileAttributesW((dir / L"folder").c_str()) ==
        (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY));
  install::MakeReplaceable(dir / L"missing.txt");
  CHECK_FALSE(FileExists(dir / L"missing.txt"));

  // A reinstallation over a copy whose files were made read-only, hidden and system.
  MakeFolders(dir / L"src");
  MakeFolders(dir / L"dst");
  Put(dir / L"src\\korvel7.exe", "new shell", R | A);
  Put(dir / L"src\\menu.swf", "new movie");
  DWORD plain = ::GetFileAttributesW((dir / L"src\\menu.swf").c_str());
  Put(dir / L"dst\\korvel7.exe", "old shell", R | H | S);
  Put(dir / L"dst\\menu.swf", "old movie", R | H);
  Put(dir / L"dst\\delfiles.lst", "old list", R | H);
  kit::TStringList installed;
  TRecorder progress;
  install::CopyFolderFiles(dir / L"src", dir / L"dst", true, installed, progress);
  CHECK(installed.Count() == 2);
  CHECK(ReadFileBytes(dir / L"dst\\korvel7.exe") == "new shell");
  CHECK(ReadFileBytes(dir / L"dst\\menu.swf") == "new movie");
  CHECK(::GetFileAttributesW((dir / L"dst\\korvel7.exe").c_str()) == A);
  CHECK(::GetFileAttributesW((dir / L"dst\\menu.swf").c_str()) == plain);
  CHECK(ReadFileBytes(dir / L"dst\\delfiles.lst") == installed.Text());
  CHECK((::GetFileAttributesW((dir / L"dst\\delfiles.lst").c_str()) & (R | H)) == 0);

  // The maker's pages refreshed twice, a page hidden on the medium: the second copy
  // replaces the hidden page of the first. On Windows it then ends hidden as the first
  // did, the copy taking the source's bits; Wine keeps those of the file it replaced,
  // which were taken off. A page the user made read-only and system takes the medium's
  // bits.
  std::wstring medium = dir / L"Medium";
  MakeFolders(medium + L"\\ADS");
  Put(medium + L"\\ADS\\hidden.htm", "page", H | R);
  Put(medium + L"\\ADS\\index.htm", "index");
  DWORD index = ::GetFileAttributesW((medium + L"\\ADS\\index.htm").c_str());
  kit::TStringList pages;
  install::ListFolderTree(medium + L"\\ADS", pages);
  for (int round = 0; round < 2; ++round) {
    CAPTURE(round);
    if (round == 1) {
      Put(medium + L"\\ADS\\hidden.htm", "page again", H | R);
      ::SetFileAttributesW((dir / L"C\\ads\\index.htm").c_str(), R | S);
    }
    kit::TStringList copied;
    TRecorder p;
    CHECK(install::CopyListedFiles(medium, pages, dir / L"C", false, copied, p));
    DWORD hidden = ::GetFileAttributesW((dir / L"C\\ads\\hidden.htm").c_str());
    if (round == 0) CHECK(hidden == (H | A));
    CHECK((hidden & (R | S)) == 0);
    CHECK(::GetFileAttributesW((dir / L"C\\ads\\index.htm").c_str()) == index);
  }
  CHECK(ReadFileBytes(dir / L"C\\ads\\hidden.htm") == "page again");
}

TEST_CASE("CopyFolderFiles without plain files still writes an empty list") {
  TTempDir dir(L"install-files-empty");
  TLeaveFolders leave;
  MakeFolders(dir / L"src\\sub");
  Put(dir / L"src\\hidden.dat", "h", FILE_ATTRIBUTE_HIDDEN);
  MakeFolders(dir / L"dst");
  kit::TStringList installed;
  TRecorder progress;
  install::CopyFolderFiles(dir / L"src", dir / L"dst", true, installed, progress);
  CHECK(installed.Count() == 0);
  CHECK(FileExists(dir / L"dst\\delfiles.lst"));
  CHECK(ReadFileBytes(dir / L"dst\\delfiles.lst").empty());
}

TEST_CASE("a file that fails to copy raises its name and reason; the list keeps what arrived") {
  TTempDir dir(L"install-files-fail");
  TLeaveFolders leave;
  MakeFolders(dir / L"src");
  for (const wchar_t* n : {L"1.swf", L"2.swf", L"3.swf", L"4.swf"}) Put(dir / L"src" + L"\\" + n, "x");
  const std::vector<std::wstring> order = PlainFilesInSearchOrder(dir / L"src");
  REQUIRE(order.size() == 4);
  MakeFolders(dir / L"dst");
  std::wstring locked = dir / (L"dst\\" + order[1]);
  Put(locked, "held");
  kit::THandle hold(::CreateFileW(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
  REQUIRE(hold);

  kit::TStringList installed;
  TRecorder progress;
  bool raised = false;

  try {
    install::CopyFolderFiles(dir / L"src", dir / L"dst", true, installed, progress);
  } catch (const install::ECopyError& e) {
    raised = true;
    CHECK(e.Source() == dir / (L"src\\" + order[1]));
    CHECK(e.Message().find(dir / (L"src\\" + order[1])) != std::wstring::npos);
    CHECK(e.Message().find(kit::SysErrorMessage(e.Code())) != std::wstring::npos);
  }
  CHECK(raised);
  CHECK(progress.Ends == 1);  // the progress window is closed on the way out
  CHECK(installed.Items() == std::vector<std::wstring>{dir / (L"dst\\" + order[0])});
  CHECK(ReadFileBytes(dir / L"dst\\delfiles.lst") ==
        kit::WideToCodePage(dir / (L"dst\\" + order[0]), 1251) + "\r\n");
}

TEST_CASE("a reinstallation that stops at a file keeps the earlier list's files that are there") {
  TTempDir dir(L"install-files-relist");
  TLeaveFolders leave;
  MakeFolders(dir / L"src");
  for (const wchar_t* n : {L"1.swf", L"2.swf", L"3.swf", L"4.swf"}) Put(dir / L"src" + L"\\" + n, "new");
  const std::vector<std::wstring> order = PlainFilesInSearchOrder(dir / L"src");
  REQUIRE(order.size() == 4);
  // The earlier installation: its files, one more that this medium lacks, and its list.
  std::wstring dst = dir / L"dst";
  MakeFolders(dst + L"\\sub");
  for (const auto& n : order) Put(dst + L"\\" + n, "old");
  for (const wchar_t* n : {L"uninstal.exe", L"old.dat", L"Фильм.swf"}) Put(dst + L"\\" + n, "old");
  std::vector<std::wstring> lines = {
      Upper(dst + L"\\" + order[0]),  // the same file as this run's first
      dst + L"\\uninstal.exe",
      dst + L"\\gone.dat",                      // no longer there
      dst + L"\\old.dat",
      dst + L"\\OLD.DAT",                       // listed twice
      dst + L"\\sub",                           // a folder, not a file
      L"",
      order[3],                                 // relative: would find the medium's file
      dst + L"\\" + std::wstring(300, L'a'),    // longer than any path the copy writes
      dst + L"\\" + order[1],                   // the file that fails
      dst + L"\\Фильм.swf",
      dst + L"\\" + order[2],                   // not reached by this run
  };
  std::string earlier;
  for (const auto& l : lines) earlier += kit::WideToCodePage(l, 1251) + "\r\n";
  WriteFileBytes(dst + L"\\delfiles.lst", earlier);

  kit::THandle hold(::CreateFileW((dst + L"\\" + order[1]).c_str(), GENERIC_READ | GENERIC_WRITE,
                                  0, nullptr, OPEN_EXISTING, 0, nullptr));
  REQUIRE(hold);
  kit::TStringList installed;
  TRecorder progress;
  CHECK_THROWS_AS(install::CopyFolderFiles(dir / L"src", dst, true, installed, progress),
                  install::ECopyError);
  // This run's files first, then the earlier ones still there, each once.
  std::vector<std::wstring> want = {dst + L"\\" + order[0], dst + L"\\uninstal.exe",
                                    dst + L"\\old.dat", dst + L"\\" + order[1],
                                    dst + L"\\Фильм.swf", dst + L"\\" + order[2]};
  std::string list;
  for (const auto& l : want) list += kit::WideToCodePage(l, 1251) + "\r\n";
  CHECK(ReadFileBytes(dst + L"\\delfiles.lst") == list);
  CHECK(installed.Items() == std::vector<std::wstring>{dst + L"\\" + order[0]});
  CHECK(install::ReadInstalledList(dst + L"\\delfiles.lst") == want);

  // A run that gets through lists what it copied, as a first installation does.
  hold.Reset();
  kit::TStringList again;
  install::CopyFolderFiles(dir / L"src", dst, true, again, progress);
  CHECK(again.Count() == 4);
  CHECK(ReadFileBytes(dst + L"\\delfiles.lst") == again.Text());

  // A list larger than any the copy writes is not read at all.
  WriteFileBytes(dst + L"\\big.lst", std::string(size_t(install::LargestInstalledList) + 1, 'C'));
  CHECK(install::ReadInstalledList(dst + L"\\big.lst").empty());
  CHECK(install::ReadInstalledList(dst + L"\\missing.lst").empty());
}

TEST_CASE("CopyListedFiles rebuilds the tree below the target, read-only cleared") {
  TTempDir dir(L"install-files-listed");
  std::wstring src = dir / L"Medium";
  MakeFolders(src + L"\\ADS\\Pages\\Deep");
  Put(src + L"\\ADS\\Index.htm", "i", FILE_ATTRIBUTE_READONLY);
  Put(src + L"\\ADS\\Pages\\Hidden.CSS", "h", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY);
  Put(src + L"\\ADS\\Pages\\Deep\\Note.txt", "n");
  kit::TStringList files;
  install::ListFolderTree(src + L"\\ADS", files);
  REQUIRE(files.Count() == 3);

  MakeFolders(dir / L"C");
  kit::TStringList installed;
  TRecorder progress;
  CHECK(install::CopyListedFiles(src, files, dir / L"C", false, installed, progress));
  CHECK(progress.Max == 3);
  CHECK(progress.Steps == 3);
  CHECK(NamesIn(dir / L"C") == std::vector<std::wstring>{L"ads"});
  CHECK(NamesIn(dir / L"C\\ads") == std::vector<std::wstring>{L"index.htm", L"pages"});
  CHECK(NamesIn(dir / L"C\\ads\\pages") == std::vector<std::wstring>{L"deep", L"hidden.css"});
  DWORD hidden = ::GetFileAttributesW((dir / L"C\\ads\\pages\\hidden.css").c_str());
  CHECK(hidden == (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  DWORD index = ::GetFileAttributesW((dir / L"C\\ads\\index.htm").c_str());
  CHECK(index == FILE_ATTRIBUTE_ARCHIVE);
  CHECK(ReadFileBytes(dir / L"C\\ads\\pages\\deep\\note.txt") == "n");
  CHECK_FALSE(FileExists(dir / L"C\\delfiles.lst"));

  // One page that cannot arrive: the others still do, and the result says so.
  TTempDir other(L"install-files-listed-fail");
  MakeFolders(other / L"ads\\pages\\hidden.css");  // a folder in the file's place
  kit::TStringList installed2;
  TRecorder progress2;
  CHECK_FALSE(install::CopyListedFiles(src, files, other.Path(), false, installed2, progress2));
  CHECK(FileExists(other / L"ads\\index.htm"));
  CHECK(FileExists(other / L"ads\\pages\\deep\\note.txt"));
  CHECK(progress2.Steps == 3);
}

TEST_CASE("the advertising version: plain decimals, anything else as version 1") {
  struct {
    const wchar_t* Text;
    double Value;
  } cases[] = {{L"1", 1},     {L"1.4", 1.4},   {L" 1.4 ", 1.4}, {L"2.05", 2.05}, {L"10", 10},
               {L"", 1},      {L"abc", 1},     {L"1,4", 1},     {L"1.4.1", 1},   {L".5", 1},
               {L"1.", 1},    {L"-2", 1},      {L"1e3", 1},     {L"новая", 1}};
  for (const auto& c : cases) {
    CAPTURE(kit::WideToUtf8(c.Text));
    CHECK(install::ParseAdVersion(c.Text) == doctest::Approx(c.Value));
  }
  CHECK(install::ParseAdVersion(L"1.4") >= 1.4);  // exactly the carried version: no refresh
  CHECK(install::ParseAdVersion(L"1.39") < 1.4);
}

TEST_CASE("the group folders and a shortcut read back through the shell") {
  kit::TComInit com;
  TTempDir dir(L"install-files-group");
  install::TProgramGroup group = install::MakeGroupIn(dir.Path(), L"Drelam", L"Мудрокрай");
  CHECK(group.MakerDir == dir / L"Drelam");
  CHECK(group.ProductDir == dir / L"Drelam\\Мудрокрай");
  CHECK(FolderExists(group.ProductDir));
  CHECK(install::MakeGroupIn(dir.Path(), L"Drelam", L"").ProductDir == dir / L"Drelam");

  // A Programs folder where the group cannot be made, or none at all: no group.
  TTempDir blocked(L"install-files-group-blocked");
  Put(blocked / L"Drelam", "");
  CHECK_FALSE(install::MakeGroupIn(blocked.Path(), L"Drelam", L"Мудрокрай").Valid());
  CHECK_FALSE(install::MakeGroupIn(L"", L"Drelam", L"Мудрокрай").Valid());
  CHECK_FALSE(install::MakeGroupIn(dir / L"missing", L"Drelam", L"Мудрокрай").Valid());

  install::TShellLink link;
  std::wstring target = L"C:\\Мои программы\\KORVEL7\\korvel7.exe";
  std::wstring lnk = group.ProductDir + L"\\Мудрокрай.lnk";
  link.Save(target, lnk);
  link.Save(target, lnk);  // replaced, not refused
  kit::TComPtr<IShellLinkW> reader;
  kit::TComPtr<IPersistFile> file;
  REQUIRE(SUCCEEDED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                       IID_IShellLinkW, reader.OutVoid())));
  REQUIRE(SUCCEEDED(reader.As(file, IID_IPersistFile)));
  REQUIRE(SUCCEEDED(file->Load(lnk.c_str(), STGM_READ)));
  wchar_t buf[MAX_PATH] = {};
  reader->GetPath(buf, MAX_PATH, nullptr, SLGP_RAWPATH);
  CHECK(std::wstring(buf) == target);
  reader->GetWorkingDirectory(buf, MAX_PATH);
  CHECK(std::wstring(buf) == L"C:\\Мои программы\\KORVEL7\\");

  // A shortcut that cannot be saved is an error that names it.
  std::wstring bad = group.ProductDir + L"\\Блок.lnk";
  MakeFolders(bad);
  bool raised = false;
  try {
    link.Save(target, bad);
  } catch (const kit::EError& e) {
    raised = true;
    CHECK(e.Message().find(bad) != std::wstring::npos);
  }
  CHECK(raised);
}

TEST_CASE("the progress window: a dialog frame without icons, 365 x 80, the bar at 8, 24") {
  kit::Application.Initialize();
  kit::Application.CreateForm(FormCopy);
  REQUIRE(FormCopy->Handle());
  HWND wnd = FormCopy->Handle();
  RECT client;
  ::GetClientRect(wnd, &client);
  CHECK(client.right == 365);
  CHECK(client.bottom == 80);
  CHECK(WindowText(wnd) == L"Идет копирование");
  CHECK(ClassName(wnd) == L"TFormCopy");
  LONG style = ::GetWindowLongW(wnd, GWL_STYLE);
  CHECK((style & WS_CAPTION) == WS_CAPTION);
  CHECK((style & (WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX)) == 0);
  CHECK((::GetWindowLongW(wnd, GWL_EXSTYLE) & WS_EX_DLGMODALFRAME) != 0);
  CHECK_FALSE(::IsWindowVisible(wnd));
  // Centred on the screen.
  RECT r;
  ::GetWindowRect(wnd, &r);
  CHECK(std::abs((r.left + r.right) / 2 - ::GetSystemMetrics(SM_CXSCREEN) / 2) <= 1);
  CHECK(std::abs((r.top + r.bottom) / 2 - ::GetSystemMetrics(SM_CYSCREEN) / 2) <= 1);

  HWND bar = ::GetWindow(wnd, GW_CHILD);
  REQUIRE(bar);
  CHECK(ClassName(bar) == L"msctls_progress32");
  RECT b;
  ::GetWindowRect(bar, &b);
  ::MapWindowPoints(nullptr, wnd, reinterpret_cast<POINT*>(&b), 2);
  CHECK(b.left == 8);
  CHECK(b.top == 24);
  CHECK(b.right - b.left == 345);
  CHECK(b.bottom - b.top == 25);
  CHECK(::SendMessageW(bar, PBM_GETRANGE, FALSE, 0) == 100);

  // A copy run shows it with the bar at 0 of the run's maximum, steps it, and hides it.
  TFormCopyProgress progress;
  progress.Begin(7);
  CHECK(::IsWindowVisible(wnd));
  CHECK(::SendMessageW(bar, PBM_GETRANGE, FALSE, 0) == 7);
  CHECK(::SendMessageW(bar, PBM_GETPOS, 0, 0) == 0);
  progress.Step();
  progress.Step();
  progress.Pump();
  CHECK(::SendMessageW(bar, PBM_GETPOS, 0, 0) == 2);
  progress.End();
  CHECK_FALSE(::IsWindowVisible(wnd));
  kit::Application.Shutdown();
}

TEST_CASE("the copy bar is told its position when it moves a pixel, at a rate its paint allows") {
  // A bar 345 pixels wide over 2,000 files moves a pixel every six files or so.
  struct TCase {
    int Shown, Pos, Max;
    double Since;
    bool Due;
  };
  const TCase cases[] = {
      {0, 0, 2000, 100, false},   // nothing new
      {0, 5, 2000, 1, false},     // the same pixel, just told
      {0, 6, 2000, 1, true},      // the next pixel
      {0, 5, 2000, 30, true},     // the same pixel, but a while ago
      {0, 1, 7, 0, true},         // few files: every step is pixels
      {0, 1, 0, 0, false},        // no range (a folder of one file): by time only
      {0, 1, 0, 31, true},
  };
  for (const TCase& c : cases) {
    CAPTURE(c.Pos);
    CAPTURE(c.Since);
    CHECK(TFormCopyProgress::BarDue(c.Shown, c.Pos, c.Max, 341, c.Since) == c.Due);
  }
  // A cheap paint waits for the next frame; a dear one keeps painting to a small share.
  CHECK(TFormCopyProgress::NextBarAfter(0.1) == TFormCopyProgress::FrameMs);
  CHECK(TFormCopyProgress::NextBarAfter(16) == doctest::Approx(16 * TFormCopyProgress::PaintShare));
}
