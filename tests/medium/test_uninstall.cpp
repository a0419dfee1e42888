// The uninstaller: its removal routines on real folders, and uninstal.exe itself run
// against a fixture install folder with a list in the Russian ANSI code page.
#include <doctest/doctest.h>

#include <algorithm>

#include "base/handle.h"
#include "base/text.h"
#include "medium/common.h"
#include "support/testsupport.h"
#include "uninstall/remove.h"

using namespace test;
using namespace uninstall;

namespace {

const wchar_t Product[] = L"Мудрокрай";

bool Has(const std::vector<std::wstring>& v, const std::wstring& s) {
  return std::any_of(v.begin(), v.end(), [&](const std::wstring& x) { return SamePath(x, s); });
}

bool Contains(const std::wstring& text, const std::wstring& part) {
  return text.find(part) != std::wstring::npos;
}

std::wstring ShortName(const std::wstring& path) {
  wchar_t buf[MAX_PATH] = {};
  DWORD n = ::GetShortPathNameW(path.c_str(), buf, MAX_PATH);
  return n && n < MAX_PATH ? std::wstring(buf) : std::wstring();
}

// An install folder as the installer leaves it, beside files that are not its own.
struct TFixture {
  TTempDir Root{L"uninstall"};
  std::wstring Dir = Root / L"Мудрокрай программа";
  std::wstring Outside = Root / L"чужой файл.txt";
  std::wstring Sibling = Root / L"Мудрокрай программа 2\\соседний.txt";
  std::wstring Deep = Dir + L"\\Подпапка\\вложенный.txt";
  std::vector<std::wstring> Own = {L"korvel7.exe", L"Фильм 1.swf", L"menu.swf", L"только чтение.swf"};

  TFixture() {
    MakeFolders(Dir + L"\\Подпапка");
    MakeFolders(Root / L"Мудрокрай программа 2");
    for (const auto& n : Own) WriteFileBytes(Dir + L"\\" + n, "content of " + Cp1251(n));
    ::SetFileAttributesW((Dir + L"\\только чтение.swf").c_str(), FILE_ATTRIBUTE_READONLY);
    WriteFileBytes(Outside, "not the product's");
    WriteFileBytes(Sibling, "not the product's");
    WriteFileBytes(Deep, "not listed by the installer");
  }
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
  std::vector<std::wstring> lines = ReadInstalledList(dir / L"delfiles.lst");
  REQUIRE(lines.size() == 3);
  CHECK(lines[0] == L"C:\\Программа\\Фильм.swf");
  CHECK(lines[1] == L"C:\\a\\b.exe");
  CHECK(lines[2] == L"C:\\Ё\\ё.txt");
  CHECK_THROWS(ReadInstalledList(dir / L"no such list.lst"));
}

TEST_CASE("only a file directly inside the install folder counts as installed") {
  TFixture f;
  std::wstring dir = CanonicalPath(f.Dir);
  REQUIRE(!dir.empty());
  std::wstring shortDir = ShortName(f.Dir);
  std::wstring shortOutside = ShortName(f.Outside);
  REQUIRE(!shortOutside.empty());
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
  };
  for (const auto& c : cases) {
    CAPTURE(kit::WideToUtf8(c.Line));
    CHECK(IsInstalledFile(dir, c.Line) == c.Installed);
  }
}

TEST_CASE("the listed files go, read-only ones too; what lies outside stays; missing ones are reported") {
  TFixture f;
  std::wstring keep = f.In(L"uninstal.exe");
  WriteFileBytes(keep, "the running uninstaller");
  std::wstring zFile = BuildPath(L"tests/medium/outside on z.txt");
  WriteFileBytes(zFile, "other drive");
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
  CHECK_FALSE(r.Clean());
  ::DeleteFileW(zFile.c_str());
}

TEST_CASE("a file that cannot be deleted is reported with the system's reason and kept as it was") {
  TFixture f;
  std::wstring busy = f.In(L"korvel7.exe");
  kit::THandle open(::CreateFileW(busy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  REQUIRE(open);
  TReport r;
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
  TReport kept;
  RemoveInstallFolder(f.Dir, kept);  // the subfolder with its file is the user's
  CHECK(FolderExists(f.Dir));
  REQUIRE(kept.Failed.size() == 1);
  CHECK(kept.Failed[0].Path == f.Dir);

  RemoveTree(f.Dir + L"\\Подпапка");
  TReport gone;
  RemoveInstallFolder(f.Dir, gone);
  CHECK_FALSE(FolderExists(f.Dir));
  CHECK(gone.Clean());
}

TEST_CASE("the product's Programs-menu folder goes; the maker's stays while it holds the maker's shortcut") {
  TTempDir programs(L"uninstall-programs");
  std::wstring maker = programs / L"Drelam", folder = maker + L"\\" + Product;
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
    CHECK(r.Clean());
  }
  SUBCASE("an empty maker's folder goes with the product's") {
    makeGroup();
    ::SetFileAttributesW((folder + L"\\Мудрокрай.lnk").c_str(), FILE_ATTRIBUTE_READONLY);
    TReport r;
    RemoveProgramGroup(programs.Path(), L"Drelam", Product, r);
    CHECK_FALSE(FolderExists(maker));
    CHECK(r.Clean());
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
    CHECK(r.Failed[0].Path == folder);
  }
  SUBCASE("no group at all is no problem") {
    TReport r;
    RemoveProgramGroup(programs.Path(), L"Drelam", Product, r);
    CHECK(r.Clean());
    CHECK(r.Deleted.empty());
  }
}

TEST_CASE("uninstal.exe keeps the system's rules for the kit's programs") {
  std::wstring exe = EnvPath("KIT_UNINSTAL");
  std::vector<std::string> problems = ImportProblems(exe);
  for (const auto& p : problems) CAPTURE(p);
  CHECK(problems.empty());
  // A GUI program: no console window when the Programs menu starts it.
  std::string pe = ReadFileBytes(exe);
  REQUIRE(pe.size() > 0x200);
  DWORD peOffset = *reinterpret_cast<const DWORD*>(&pe[0x3C]);
  WORD subsystem = *reinterpret_cast<const WORD*>(&pe[peOffset + 24 + 68]);
  CHECK(subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

// The real program against a fixture install and the machine's real Programs menu.
namespace {

struct TInstalledFixture : TFixture {
  std::wstring Exe = In(L"uninstal.exe");
  std::wstring Group = CommonPrograms() + L"\\Drelam";
  TInstalledFixture() {
    REQUIRE(CopyTo(EnvPath("KIT_UNINSTAL"), Exe));
    std::vector<std::wstring> lines;
    for (const auto& n : Own) lines.push_back(In(n));
    lines.push_back(Exe);
    lines.push_back(In(L"пропавший.swf"));
    lines.push_back(In(L"..\\чужой файл.txt"));
    WriteList(lines);
    RemoveTree(Group);
    MakeFolders(Group + L"\\" + Product);
    WriteFileBytes(Group + L"\\" + Product + L"\\Мудрокрай.lnk", "link");
    WriteFileBytes(Group + L"\\" + Product + L"\\Удалить Мудрокрай.lnk", "link");
    WriteFileBytes(Group + L"\\New from Drelam.lnk", "link");
    WriteFileBytes(ProductIni(), "[OPTIONS]\r\nSETUP=1\r\n");
    RemoveTree(Deep.substr(0, Deep.rfind(L'\\')));
  }
  ~TInstalledFixture() {
    PendingDeletionsBelow(Root.Path(), true);
    RemoveTree(Group);
    ::DeleteFileW(ProductIni().c_str());
  }
};

}  // namespace

TEST_CASE("uninstal.exe asks first and, told no, deletes nothing") {
  TInstalledFixture f;
  TUninstallRun run = RunUninstaller(f.Exe, f.Dir, IDNO);
  CHECK(run.QuestionCaption == L"Удаление программы Мудрокрай");
  CHECK(Contains(run.Question, L"Удалить программу Мудрокрай"));
  CHECK(Contains(run.Question, f.Dir));
  CHECK(run.ExitCode == 1);
  for (const auto& n : f.Own) CHECK(FileExists(f.In(n)));
  CHECK(FileExists(f.In(L"delfiles.lst")));
  CHECK(FileExists(f.Group + L"\\" + Product + L"\\Мудрокрай.lnk"));
  CHECK(FileExists(ProductIni()));
}

TEST_CASE("uninstal.exe removes the installation and reports what it left") {
  TInstalledFixture f;
  TUninstallRun run = RunUninstaller(f.Exe, f.Dir, IDYES);
  CHECK(run.ExitCode == 2);
  for (const auto& n : f.Own) CHECK_FALSE(FileExists(f.In(n)));
  CHECK_FALSE(FileExists(f.In(L"delfiles.lst")));
  CHECK(FileExists(f.Outside));
  CHECK_FALSE(FolderExists(f.Group + L"\\" + Product));
  CHECK(FileExists(f.Group + L"\\New from Drelam.lnk"));
  CHECK_FALSE(FileExists(ProductIni()));
  CHECK(Contains(run.Report, L"выполнено не полностью"));
  CHECK(Contains(run.Report, L"Не найдены"));
  CHECK(Contains(run.Report, f.In(L"пропавший.swf")));
  CHECK(Contains(run.Report, L"вне папки программы"));
  CHECK(Contains(run.Report, f.In(L"..\\чужой файл.txt")));

  // Its own file and then the folder: gone at once where the system lets a running
  // program's file go (Wine does), otherwise left to the next start of Windows.
  std::vector<std::wstring> pending = PendingDeletionsBelow(f.Dir, false);
  if (FileExists(f.Exe)) {
    REQUIRE(pending.size() == 2);
    CHECK(SamePath(pending[0], f.Exe));
    CHECK(SamePath(pending[1], f.Dir));
    CHECK(Contains(run.Report, L"при следующем запуске Windows"));
    PendingDeletionsBelow(f.Dir, true);
  } else {
    CHECK(pending.empty());
  }
  CHECK_FALSE(FolderExists(f.Dir));
}

TEST_CASE("uninstal.exe deletes nothing when it cannot read the list") {
  TInstalledFixture f;
  kit::THandle locked(::CreateFileW(f.In(L"delfiles.lst").c_str(), GENERIC_READ, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
  REQUIRE(locked);
  TProcess proc;
  REQUIRE(proc.Start(f.Exe, L"", f.Dir));
  HWND box = WaitForMessageBox(proc.Id(), 20000);
  REQUIRE(box != nullptr);
  AnswerMessageBox(box, IDYES);
  HWND error = nullptr;
  REQUIRE(WaitUntil([&] {
    error = FindMessageBox(proc.Id());
    return error != nullptr && error != box;
  }, 20000));
  std::wstring text = MessageBoxText(error);
  CHECK(Contains(text, L"Не удалось прочитать список файлов"));
  CHECK(Contains(text, L"Ничего не удалено"));
  AnswerMessageBox(error, IDOK);
  REQUIRE(proc.Wait(20000));
  CHECK(proc.ExitCode() == 3);
  locked.Reset();
  for (const auto& n : f.Own) CHECK(FileExists(f.In(n)));
  CHECK(FileExists(f.Group + L"\\" + Product + L"\\Мудрокрай.lnk"));
  CHECK(FileExists(ProductIni()));
}

TEST_CASE("uninstal.exe on the medium removes the shortcuts and leaves the medium") {
  TTempDir medium(L"uninstall-medium");
  std::wstring product = medium / L"KORVEL7", exe = product + L"\\uninstal.exe";
  MakeFolders(product);
  REQUIRE(CopyTo(EnvPath("KIT_UNINSTAL"), exe));
  WriteFileBytes(product + L"\\korvel7.exe", "product");
  for (const std::wstring& n : {exe, product + L"\\korvel7.exe"})
    ::SetFileAttributesW(n.c_str(), FILE_ATTRIBUTE_READONLY);
  std::wstring group = CommonPrograms() + L"\\Drelam";
  RemoveTree(group);
  MakeFolders(group + L"\\" + Product);
  WriteFileBytes(group + L"\\" + Product + L"\\Мудрокрай.lnk", "link");
  WriteFileBytes(group + L"\\" + Product + L"\\Удалить Мудрокрай.lnk", "link");

  TUninstallRun run = RunUninstaller(exe, product, IDYES);
  CHECK(Contains(run.Question, L"работает с компакт-диска"));
  CHECK(Contains(run.Report, L"Ярлыки программы Мудрокрай удалены"));
  CHECK(run.ExitCode == 0);
  CHECK_FALSE(FolderExists(group));
  CHECK(FileExists(exe));
  CHECK(FileExists(product + L"\\korvel7.exe"));
  CHECK(PendingDeletionsBelow(medium.Path(), false).empty());
  RemoveTree(group);
}
