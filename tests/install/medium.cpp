/*
 * Lays out on disk the folder tree that plays the CD, and reads folders and shortcuts back for the
 * checks. BuildMedium starts from nothing, writes the product folder and the maker's pages, and
 * marks the files read-only as its last step; MediumSnapshot and PlainFilesInSearchOrder then
 * describe that tree. A shortcut is read by running lnkinfo in a host shell, with the state folder
 * holding its report, so that folder must exist before ReadLinkWithLnkinfo is called. Nothing is
 * cached between calls: listings and reports come from the disk as it is then.
 */
#include "install/medium.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <stdexcept>

#include "base/filesearch.h"
#include "base/handle.h"
#include "base/text.h"
#include "support/testsupport.h"

namespace test {

namespace {

void Put(const std::wstring& path, const std::string& data, DWORD extraAttributes = 0) {
  WriteFileBytes(path, data);
  if (extraAttributes) ::SetFileAttributesW(path.c_str(), extraAttributes);
}

void CopyFixture(const std::wstring& from, const std::wstring& to) {
  // A medium lacking one of its programs would make later checks fail for the wrong reason, so the
  // build stops here.
  if (!CopyTo(from, to)) throw std::runtime_error("cannot copy " + kit::WideToUtf8(from));
}

// A CD's files come read-only; this marks every file so (hidden and system marks kept),
// which is what the installer sees of a CD. Wine also takes the Unix write permission
// away, and the tests check that the installer wrote nothing here.
void MakeReadOnly(const std::wstring& folder) {
  kit::ForEachEntry(folder, [&](const WIN32_FIND_DATAW& fd) {
    std::wstring full = folder + L"\\" + fd.cFileName;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
      MakeReadOnly(full);
    else
      ::SetFileAttributesW(full.c_str(), (fd.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN |
                                                                  FILE_ATTRIBUTE_SYSTEM |
                                                                  FILE_ATTRIBUTE_ARCHIVE)) |
                                             FILE_ATTRIBUTE_READONLY);
  });
}

// Adds one line per entry, a folder before its contents, with path, attribute bits and size.
// Contents and times are not part of the line, so a file rewritten with the same size and
// attributes gives the same line.
void Snapshot(const std::wstring& folder, std::vector<std::wstring>& out) {
  kit::ForEachEntry(folder, [&](const WIN32_FIND_DATAW& fd) {
    std::wstring full = folder + L"\\" + fd.cFileName;
    out.push_back(full + L" " + std::to_wstring(fd.dwFileAttributes) + L" " +
                  std::to_wstring(fd.nFileSizeLow));
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) Snapshot(full, out);
  });
}

std::wstring Special(int csidl) {
  wchar_t buf[MAX_PATH] = {};
  // FALSE asks for the path without creating the folder. A failure gives an empty string, which a
  // caller must test before appending to it, or the path would start at the root.
  if (!::SHGetSpecialFolderPathW(nullptr, buf, csidl, FALSE)) return {};
  return buf;
}

std::wstring Trimmed(std::wstring s) {
  while (!s.empty() && (s.back() == L'\r' || s.back() == L'\n' || s.back() == L' ')) s.pop_back();
  size_t b = s.find_first_not_of(L" \t");
  // Nothing but tabs can be left when no other character is found, and that counts as empty.
  return b == std::wstring::npos ? std::wstring() : s.substr(b);
}

// The value of a "Name<tabs>: value" line of lnkinfo's report.
std::wstring LnkField(const std::wstring& report, const std::wstring& name) {
  size_t p = 0;
  while ((p = report.find(name, p)) != std::wstring::npos) {
    size_t colon = report.find(L':', p + name.size());
    size_t eol = report.find(L'\n', p);
    // The name may also occur inside another line, so it counts only when nothing but tabs and
    // spaces lies between it and the colon. In "Local path<tab><tab>: C:\a.exe" the name ends at
    // 10 and the colon is at 12; the value is taken from 13 up to the line end and trimmed, its
    // own drive colon untouched.
    bool onlyTabs = colon != std::wstring::npos &&
                    report.find_first_not_of(L"\t ", p + name.size()) == colon;
    // On a last line without a newline eol is npos; the count is then larger than the rest, and
    // substr stops at the end of the text.
    if (onlyTabs && colon < eol) return Trimmed(report.substr(colon + 1, eol - colon - 1));
    p += name.size();
  }
  return {};
}

}  // namespace

std::wstring MediumDir() { return L"C:\\kit-tests\\install\\CD диск"; }
std::wstring StateDir() { return L"C:\\kit-tests\\install-state"; }

void BuildMedium() {
  std::wstring m = MediumDir();
  RemoveTree(m);
  MakeFolders(m + L"\\KORVEL7\\extras");
  CopyFixture(EnvPath("KIT_SETUP"), m + L"\\setup.exe");
  CopyFixture(EnvPath("KIT_FAKE_PLAYER"), m + L"\\flashplayer6_winax.exe");
  std::wstring p = m + L"\\KORVEL7";
  CopyFixture(EnvPath("KIT_FAKE_PRODUCT"), p + L"\\korvel7.exe");
  CopyFixture(EnvPath("KIT_FAKE_PRODUCT"), p + L"\\uninstal.exe");
  // The length 4 covers the signature and the version byte, so this file has 3004 bytes.
  Put(p + L"\\menu.swf", std::string("FWS\x06", 4) + std::string(3000, 'm'));
  Put(p + L"\\Movie1.SWF", std::string("FWS\x06", 4) + std::string(70000, '1'));
  Put(p + L"\\Фильм 2.swf", std::string("FWS\x06", 4) + std::string(500, '2'));
  Put(p + L"\\readme.txt", "Read me\r\n");
  // These two and the extras folder must not be copied. The six files above them are the plain
  // ones, a number CheckProductCopied requires, so a plain file added here changes that check too.
  Put(p + L"\\hidden.dat", "hidden", FILE_ATTRIBUTE_HIDDEN);
  Put(p + L"\\system.dat", "system", FILE_ATTRIBUTE_SYSTEM);
  Put(p + L"\\extras\\bonus.swf", "bonus");

  std::wstring a = m + L"\\DRELAMREC";
  MakeFolders(a + L"\\Pages\\Images\\Deep\\Level4");
  MakeFolders(a + L"\\Cache");
  ::SetFileAttributesW((a + L"\\Cache").c_str(), FILE_ATTRIBUTE_HIDDEN);
  // CheckAdTreeCopied lists these names again in lower case, with their hidden and system marks; a
  // change here needs the same change there.
  Put(a + L"\\index.htm", "<html>index</html>");
  Put(a + L"\\Logo.GIF", "GIF89a");
  Put(a + L"\\Pages\\Page1.HTM", "<html>1</html>");
  Put(a + L"\\Pages\\Страница.HTM", "<html>2</html>");
  Put(a + L"\\Pages\\Hidden.CSS", "body{}", FILE_ATTRIBUTE_HIDDEN);
  Put(a + L"\\Pages\\Images\\Sys.DAT", "sys", FILE_ATTRIBUTE_SYSTEM);
  Put(a + L"\\Pages\\Images\\Deep\\Level4\\Note.Txt", "deep");
  Put(a + L"\\Cache\\Old.HTM", "old");
  // Must stay last, since it marks what exists at this moment: a file put later would stay
  // writable.
  MakeReadOnly(m);
}

std::vector<std::wstring> MediumSnapshot() {
  std::vector<std::wstring> out;
  Snapshot(MediumDir(), out);
  return out;
}

std::vector<std::wstring> PlainFilesInSearchOrder(const std::wstring& folder) {
  std::vector<std::wstring> out;
  WIN32_FIND_DATAW fd;
  kit::TFindHandle h(::FindFirstFileW((folder + L"\\*.*").c_str(), &fd));
  if (!h) return out;
  do {
    // "." and ".." are folders and drop out here too. The continue goes to the loop's condition,
    // so the search still moves on.
    if (fd.dwFileAttributes &
        (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
      continue;
    // Left unsorted on purpose of the comparison: the installed-files list is checked line by line
    // in this order, and TLockedCopy picks its third name.
    out.push_back(fd.cFileName);
  } while (::FindNextFileW(h.Get(), &fd));
  return out;
}

namespace {
std::wstring UnixPathOf(const std::wstring& path) {
  using TUnixName = char*(CDECL*)(const wchar_t*);
  auto unixName = reinterpret_cast<TUnixName>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  // Only Wine's kernel32 exports this function; elsewhere the path is empty and the shortcut
  // counts as not read.
  if (!unixName) return {};
  char* name = unixName(path.c_str());
  if (!name) return {};
  std::wstring out = kit::Utf8ToWide(name);
  ::HeapFree(::GetProcessHeap(), 0, name);
  return out;
}
}  // namespace

TLinkInfo ReadLinkWithLnkinfo(const std::wstring& linkPath) {
  TLinkInfo info;
  // lnkinfo is a host program. Wine starts a Unix executable named by its Windows path
  // (Z:\bin\sh here) with CreateProcess, but the handle it gives back may be signalled
  // before that program is done; so a shell writes the report under a temporary name
  // and renames it when lnkinfo has ended, and we wait for the final name. lnkinfo
  // wants Unix paths, which Wine's kernel32 tells.
  std::wstring report = StateDir() + L"\\lnkinfo.txt";
  ::DeleteFileW(report.c_str());
  std::wstring unixLink = UnixPathOf(linkPath), unixReport = UnixPathOf(report);
  if (unixLink.empty() || unixReport.empty()) return info;
  // Wine keeps the link's local path in the ANSI code page.
  std::wstring cmd =
      L"/bin/sh -c \"/usr/bin/lnkinfo -c windows-1251 \\\"$0\\\" >\\\"$1.tmp\\\" 2>&1; "
      L"/bin/mv \\\"$1.tmp\\\" \\\"$1\\\"\" \"" + unixLink + L"\" \"" + unixReport + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write to the command line, hence the modifiable buffer. The shell receives
  // the two paths as $0 and $1. The semicolon lets the rename run even when lnkinfo fails, so the
  // wait below ends early with a report that has no target.
  if (!::CreateProcessW(L"Z:\\bin\\sh", &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &si, &pi))
    return info;
  kit::THandle process(pi.hProcess), thread(pi.hThread);
  // The old report was deleted before the start, so a file of this name comes from this run and is
  // complete.
  if (!WaitUntil([&] { return FileExists(report); }, 20000)) return info;
  std::wstring text = kit::Utf8ToWide(ReadFileBytes(report));
  info.Target = LnkField(text, L"Local path");
  info.WorkDir = LnkField(text, L"Working directory");
  // The target alone decides; a missing working folder shows as an empty WorkDir.
  info.Read = !info.Target.empty();
  return info;
}

std::wstring CommonPrograms() { return Special(CSIDL_COMMON_PROGRAMS); }
std::wstring UserPrograms() { return Special(CSIDL_PROGRAMS); }

std::vector<std::wstring> NamesIn(const std::wstring& folder) {
  std::vector<std::wstring> out;
  kit::ForEachEntry(folder, [&](const WIN32_FIND_DATAW& fd) { out.push_back(fd.cFileName); });
  // Sorted by character value: capitals come before small letters, and Cyrillic after Latin, as in
  // the lists the checks compare with.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::wstring> LinksIn(const std::wstring& folder) {
  std::vector<std::wstring> out;
  // The extension matches in either case, while the name is returned as spelled. A file called
  // just ".lnk" has four characters and is left out.
  for (const auto& n : NamesIn(folder))
    if (n.size() > 4 && kit::LowerCase(n.substr(n.size() - 4)) == L".lnk") out.push_back(n);
  return out;
}

}  // namespace test
