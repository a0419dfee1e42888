/*
 * Reads and rewrites the list of installed files, deletes what it names and removes the folder and
 * the menu entries, sorting each outcome into a TReport. A listed line passes through
 * CanonicalPath and IsInstalledFile before DeleteAnyFile touches the disk, so that short names,
 * ".." and letter case cannot disguise where a file lies. The report is also working state:
 * AwaitDeletions, UserEntries and RemoveInstallFolder look paths up in it to tell the program's
 * leftovers from the user's files. Files must therefore be deleted or scheduled, and recorded,
 * before the folder is tried.
 */
#include "uninstall/remove.h"

#include <algorithm>

#include "base/error.h"
#include "base/filesearch.h"
#include "base/handle.h"
#include "base/text.h"

namespace uninstall {

using namespace kit;

namespace {

bool IsSlash(wchar_t c) { return c == L'\\' || c == L'/'; }

// The first call returns the size with the terminating null, the second the length without it: for
// "C:\a" 5, then 4. A second result that is not smaller than the buffer means the path no longer
// fits, and it counts as a failure (empty).
std::wstring FullPathName(const std::wstring& path) {
  DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  n = ::GetFullPathNameW(path.c_str(), n, &buf[0], nullptr);
  if (n == 0 || n >= buf.size()) return {};
  buf.resize(n);
  return buf;
}

// The long form of an existing path; empty when it does not exist.
std::wstring LongPathName(const std::wstring& path) {
  DWORD n = ::GetLongPathNameW(path.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring buf(n, L'\0');
  n = ::GetLongPathNameW(path.c_str(), &buf[0], n);
  if (n == 0 || n >= buf.size()) return {};
  buf.resize(n);
  return buf;
}

// The caller passes the error code in, so it must be taken from GetLastError before any other
// system call can replace it.
void Fail(TReport& report, const std::wstring& path, DWORD error) {
  report.Failed.push_back({path, SysErrorMessage(error)});
}

bool Names(const std::vector<std::wstring>& paths, const std::wstring& p) {
  return std::any_of(paths.begin(), paths.end(), [&](const std::wstring& w) { return SamePath(w, p); });
}

bool Exists(const std::wstring& path) {
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Every name in a folder but "." and "..".
std::vector<std::wstring> Entries(const std::wstring& dir) {
  std::vector<std::wstring> out;
  ForEachEntry(dir, [&](const WIN32_FIND_DATAW& fd) { out.push_back(fd.cFileName); });
  return out;
}

}  // namespace

std::vector<std::wstring> ReadInstalledList(const std::wstring& file) {
  THandle h(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h) RaiseLastOSError(L"Не удалось прочитать список файлов " + file);
  const std::wstring tooLarge = L"Список файлов " + file +
                                L" слишком велик: такого списка программа установки не пишет.";
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(h.Get(), &size)) RaiseLastOSError(L"Не удалось прочитать список файлов " + file);
  // Checked before the first read, so an oversized file costs no memory. Exactly LargestList bytes
  // are still accepted.
  if (size.QuadPart > LargestList) throw EError(tooLarge);
  std::string bytes;
  char buf[16384];
  DWORD got = 0;
  for (;;) {
    if (!::ReadFile(h.Get(), buf, sizeof buf, &got, nullptr))
      RaiseLastOSError(L"Не удалось прочитать список файлов " + file);
    if (got == 0) break;
    // The file may grow while it is read.
    if (bytes.size() + got > LargestList) throw EError(tooLarge);
    bytes.append(buf, got);
  }
  std::vector<std::wstring> lines;
  for (const std::string& line : TextLines(bytes)) lines.push_back(AnsiToWide(line));
  return lines;
}

bool WriteInstalledList(const std::wstring& file, const std::vector<std::wstring>& lines, DWORD& error) {
  std::string bytes;
  for (const std::wstring& l : lines) bytes += WideToAnsi(l) + "\r\n";
  // Written beside it and put in its place whole: a failed write leaves the old list.
  const std::wstring fresh = file + L".new";
  {
    // The inner block closes the handle before the move below: it is opened without sharing, and
    // an open file could not be renamed.
    THandle h(::CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
      error = ::GetLastError();
      return false;
    }
    DWORD written = 0;
    if (!::WriteFile(h.Get(), bytes.data(), DWORD(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
      error = ::GetLastError();
      h.Reset();
      ::DeleteFileW(fresh.c_str());
      return false;
    }
  }
  // MoveFileExW does not replace a read-only file, so the old list loses that attribute first.
  DWORD attrs = ::GetFileAttributesW(file.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_READONLY))
    ::SetFileAttributesW(file.c_str(), attrs & ~DWORD(FILE_ATTRIBUTE_READONLY));
  if (!::MoveFileExW(fresh.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    error = ::GetLastError();
    ::DeleteFileW(fresh.c_str());
    return false;
  }
  return true;
}

// Gives a path one absolute, long spelling that SamePath can compare, or an empty string when the
// path is refused. Callers must treat empty as "do not touch". With an existing C:\Program
// Files\App\a.dll, "C:\PROGRA~1\App\x\..\a.dll" comes back as that long path.
std::wstring CanonicalPath(const std::wstring& path) {
  // The system's path routines are never handed more than a path the installer writes.
  if (path.size() < 3 || path.size() > LongestListedPath) return {};
  // "\\?\", "\\.\" and "\??\" reach devices and skip the normalising of "..".
  if (IsSlash(path[0]) && IsSlash(path[1]) && path.size() > 2 && (path[2] == L'?' || path[2] == L'.'))
    return {};
  if (path.find_first_of(L"*?\"<>|") != std::wstring::npos) return {};
  // The slash after the colon is required: "C:a.dll" would depend on the current folder of drive
  // C.
  bool drive = iswalpha(path[0]) && path[1] == L':' && IsSlash(path[2]);
  bool unc = IsSlash(path[0]) && IsSlash(path[1]);
  if (!drive && !unc) return {};
  // A colon past the drive names a stream of a file, not a file.
  if (path.find(L':', drive ? 2 : 0) != std::wstring::npos) return {};
  for (wchar_t c : path)
    if (c < 32) return {};

  std::wstring full = FullPathName(path);
  if (full.empty()) return {};
  std::wstring longForm = LongPathName(full);
  if (!longForm.empty()) return longForm;
  // A file that is gone: its folder still gets its long name.
  std::wstring dir = ExtractFileDir(full), name = ExtractFileName(full);
  // Without a separate folder and name there is nothing more to lengthen, so the absolute form is
  // the result.
  if (dir.empty() || name.empty() || dir == full) return full;
  std::wstring longDir = LongPathName(dir);
  return longDir.empty() ? full : IncludeTrailingBackslash(longDir) + name;
}

// Compares the text only, ignoring case and language rules. It does not resolve anything: "C:\App"
// and "C:\App\" differ, so both sides need the same form beforehand.
bool SamePath(const std::wstring& a, const std::wstring& b) {
  // Vista and later; looked up, since XP has none.
  using TCompareStringOrdinal = int(WINAPI*)(LPCWSTR, int, LPCWSTR, int, BOOL);
  static const auto compare = reinterpret_cast<TCompareStringOrdinal>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "CompareStringOrdinal")));
  if (!compare) return SamePathByUpperCase(a, b);
  return compare(a.c_str(), int(a.size()), b.c_str(), int(b.size()), TRUE) == CSTR_EQUAL;
}

bool SamePathByUpperCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  // LCMapStringW fails on a length of zero, so two empty strings are settled here.
  if (a.empty()) return true;
  // Without LCMAP_LINGUISTIC_CASING the mapping is the file system's, one character for
  // one, so the lengths stay.
  auto upper = [](const std::wstring& s) {
    std::wstring out(s.size(), L'\0');
    int n = ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, s.c_str(), int(s.size()), &out[0],
                           int(out.size()));
    out.resize(n > 0 ? size_t(n) : 0);
    return out;
  };
  std::wstring ua = upper(a), ub = upper(b);
  // A failed mapping leaves an empty string. The length check keeps two failed mappings from
  // passing as equal paths.
  return ua.size() == a.size() && ua == ub;
}

// Accepts only direct children of folder: for C:\App, "C:\App\a.dll" passes, while
// "C:\App\sub\a.dll" and "C:\App" itself do not. The line is made canonical here, but folder must
// be so already; an empty folder, as CanonicalPath gives for a refused one, rejects every line.
bool IsInstalledFile(const std::wstring& folder, const std::wstring& line) {
  std::wstring p = CanonicalPath(line);
  if (p.empty() || folder.empty()) return false;
  std::wstring name = ExtractFileName(p);
  if (name.empty() || name == L"." || name == L"..") return false;
  return SamePath(ExcludeTrailingBackslash(ExtractFilePath(p)), ExcludeTrailingBackslash(folder));
}

bool DeleteAnyFile(const std::wstring& file, DWORD& error) {
  DWORD attrs = ::GetFileAttributesW(file.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) {
    error = ::GetLastError();
    return false;
  }
  // Folders are refused with an error other than "not found", so callers don't take them for
  // missing files.
  if (attrs & FILE_ATTRIBUTE_DIRECTORY) {
    error = ERROR_ACCESS_DENIED;
    return false;
  }
  // DeleteFileW refuses a read-only file, so the attribute is cleared first.
  if (attrs & FILE_ATTRIBUTE_READONLY)
    ::SetFileAttributesW(file.c_str(), attrs & ~DWORD(FILE_ATTRIBUTE_READONLY));
  if (::DeleteFileW(file.c_str())) return true;
  // Saved before the attributes are put back, since that call may change the last error.
  error = ::GetLastError();
  // Leaves a file that stays as it was.
  if (attrs & FILE_ATTRIBUTE_READONLY) ::SetFileAttributesW(file.c_str(), attrs);
  return false;
}

void RemoveListedFiles(const std::wstring& installDir, const std::vector<std::wstring>& lines,
                       const std::wstring& keep, TReport& report) {
  std::wstring dir = CanonicalPath(installDir);
  std::wstring keepPath = keep.empty() ? std::wstring() : CanonicalPath(keep);
  for (const std::wstring& line : lines) {
    if (!IsInstalledFile(dir, line)) {
      // The line goes in as it was read, because it may have no canonical form; the other lists
      // get the canonical path.
      report.Outside.push_back(line);
      continue;
    }
    std::wstring file = CanonicalPath(line);
    // The kept file is passed over without an entry in the report, so its removal is left to the
    // caller.
    if (!keepPath.empty() && SamePath(file, keepPath)) continue;
    DWORD error = 0;
    if (DeleteAnyFile(file, error))
      report.Deleted.push_back(file);
    else if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      report.Missing.push_back(file);
    else
      Fail(report, file, error);
  }
}

void RemoveOrSchedule(const std::wstring& file, TReport& report) {
  DWORD error = 0;
  if (DeleteAnyFile(file, error)) {
    report.Deleted.push_back(file);
    return;
  }
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    report.Missing.push_back(file);
    return;
  }
  // Windows keeps a running program's file open; it deletes it at its next start.
  if (::MoveFileExW(file.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
    report.AtReboot.push_back(file);
  else
    Fail(report, file, ::GetLastError());
}

// Returns full paths in sorted order. Folders end in a backslash, so a subfolder "C:\App\data\"
// does not match a report entry "C:\App\data".
std::vector<std::wstring> FolderEntries(const std::wstring& dir, const std::wstring& except) {
  std::vector<std::wstring> out;
  ForEachEntry(dir, [&](const WIN32_FIND_DATAW& fd) {
    std::wstring path = IncludeTrailingBackslash(dir) + fd.cFileName;
    if (!except.empty() && SamePath(path, except)) return;
    out.push_back(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY ? path + L"\\" : path);
  });
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::wstring> UserEntries(const std::wstring& dir, const std::wstring& except,
                                      const TReport& report) {
  std::vector<std::wstring> out;
  for (const std::wstring& p : FolderEntries(dir, except)) {
    // Entries that failed to delete count as known too: they are already reported as failures and
    // must not show up again as the user's.
    bool known = Names(report.Deleted, p) || Names(report.AtReboot, p) ||
                 std::any_of(report.Failed.begin(), report.Failed.end(),
                             [&](const TProblem& f) { return SamePath(f.Path, p); });
    if (!known) out.push_back(p);
  }
  return out;
}

// A deleted file's name can stay in the folder while another program still has it open, and until
// it goes the folder is not empty. Returns the names still there at the timeout; the folder is
// listed at least once, even with a timeout of 0.
std::vector<std::wstring> AwaitDeletions(const std::wstring& dir, const TReport& report, DWORD timeoutMs) {
  // The report's paths are canonical; so must the listed ones be.
  std::wstring folder = CanonicalPath(dir);
  if (folder.empty()) folder = dir;
  const DWORD start = ::GetTickCount();
  for (;;) {
    std::vector<std::wstring> lingering;
    for (const std::wstring& p : FolderEntries(folder))
      if (Names(report.Deleted, p)) lingering.push_back(p);
    // The unsigned difference stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10
    // gives 0x20, 32 ms.
    if (lingering.empty() || ::GetTickCount() - start >= timeoutMs) return lingering;
    ::Sleep(50);
  }
}

void RemoveInstallFolder(const std::wstring& dir, TReport& report) {
  if (!Exists(dir)) return;
  // RemoveDirectoryW removes only an empty folder, so trying it first cannot lose anything.
  if (::RemoveDirectoryW(dir.c_str())) {
    report.Deleted.push_back(dir);
    return;
  }
  DWORD error = ::GetLastError();
  std::vector<std::wstring> left = FolderEntries(dir);
  // Empty yet not removable, for instance because a program has it as its current folder: a
  // failure, not a matter of user files.
  if (left.empty()) {
    Fail(report, dir, error);
    return;
  }
  auto going = [&](const std::wstring& p) { return Names(report.AtReboot, p) || Names(report.Deleted, p); };
  // Windows carries out delayed removals in the order they were requested. The files in AtReboot
  // were scheduled earlier, so the folder is empty when its turn comes. One entry of any other
  // origin rules this out.
  if (std::all_of(left.begin(), left.end(), going) &&
      ::MoveFileExW(dir.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) {
    report.AtReboot.push_back(dir);
    return;
  }
  for (const std::wstring& p : UserEntries(dir, L"", report)) report.UserFiles.push_back(p);
}

// Works from the inside out, since each folder can go only once it is empty: the two shortcuts,
// the product's folder, then the maker's. Shortcuts are found by exact name, so others in the
// folder stay and keep it in place.
void RemoveProgramGroup(const std::wstring& programs, const std::wstring& maker,
                        const std::wstring& product, TReport& report) {
  if (programs.empty()) return;
  std::wstring group = programs + L"\\" + maker;
  std::wstring folder = group + L"\\" + product;
  for (const std::wstring& link : {folder + L"\\" + product + L".lnk",
                                   folder + L"\\Удалить " + product + L".lnk"}) {
    if (!Exists(link)) continue;
    DWORD error = 0;
    if (DeleteAnyFile(link, error))
      report.Deleted.push_back(link);
    else
      Fail(report, link, error);
  }
  if (Exists(folder)) {
    if (::RemoveDirectoryW(folder.c_str()))
      report.Deleted.push_back(folder);
    else if (!Entries(folder).empty())
      report.Failed.push_back({folder, L"В папке меню остались другие ярлыки."});
    else
      Fail(report, folder, ::GetLastError());
  }
  // The maker's folder goes only when the maker has nothing else there.
  if (Exists(group) && Entries(group).empty() && ::RemoveDirectoryW(group.c_str()))
    report.Deleted.push_back(group);
}

}  // namespace uninstall
