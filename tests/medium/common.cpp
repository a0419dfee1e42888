/*
 * Drives an uninstaller through its message boxes, records what it said, started and left behind,
 * and carries out deletions postponed to the next boot. Both run functions start a process and
 * hand it to one shared routine, which answers the question, collects the child processes after a
 * yes, and waits for them before it clears the temporary folder. That last step edits a registry
 * value that the whole machine shares, so entries for other folders are written back. Folder
 * listings come sorted, which lets tests compare them directly.
 */
#include "medium/common.h"

#include <shlobj.h>
#include <tlhelp32.h>

#include <algorithm>

#include <doctest/doctest.h>

#include "base/filesearch.h"
#include "base/handle.h"
#include "base/text.h"
#include "support/testsupport.h"

namespace test {

namespace {

std::wstring Special(int csidl) {
  wchar_t buf[MAX_PATH] = {};
  // FALSE means the folder is not created when missing; a failed lookup gives an empty string.
  return ::SHGetSpecialFolderPathW(nullptr, buf, csidl, FALSE) ? std::wstring(buf) : std::wstring();
}

const wchar_t SessionManager[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
const wchar_t PendingValue[] = L"PendingFileRenameOperations";

bool StartsWithNoCase(const std::wstring& s, const std::wstring& prefix) {
  return s.size() >= prefix.size() &&
         ::CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, s.c_str(), int(prefix.size()),
                          prefix.c_str(), int(prefix.size())) == CSTR_EQUAL;
}

// A folder is listed before its contents, and rel is either empty or ends with a backslash, so
// names can be appended as they are.
void Walk(const std::wstring& dir, const std::wstring& rel, std::vector<std::wstring>& out) {
  kit::ForEachEntry(dir, [&](const WIN32_FIND_DATAW& fd) {
    std::wstring name = fd.cFileName;
    if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out.push_back(rel + name + L"\\");
      Walk(dir + L"\\" + name, rel + name + L"\\", out);
    } else {
      out.push_back(rel + name);
    }
  });
}

}  // namespace

std::wstring CommonPrograms() { return Special(CSIDL_COMMON_PROGRAMS); }
std::wstring UserPrograms() { return Special(CSIDL_PROGRAMS); }
std::wstring ProductIni() { return WindowsDir() + L"\\korvel7.ini"; }
std::string Cp1251(const std::wstring& s) { return kit::WideToCodePage(s, 1251); }

std::wstring TempDir() {
  wchar_t buf[MAX_PATH + 1] = {};
  DWORD n = ::GetTempPathW(MAX_PATH + 1, buf);
  // When the buffer is too small, GetTempPathW returns the size needed instead of the length
  // written; that case and a failure (0) both give an empty string.
  return kit::ExcludeTrailingBackslash(std::wstring(buf, n <= MAX_PATH ? n : 0));
}

namespace {

// When a process was created; 0 when it cannot be asked.
ULONGLONG CreationTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!::GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  return (ULONGLONG(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

// The processes that process started, still running. A snapshot names each process's
// parent by id alone, and Wine gives the ids of ended processes out again: a program
// that outlives its parent (Wine's services, the desktop) would pass for a child of
// whichever process has that id now. A child is never older than its parent.
std::vector<kit::THandle> ChildProcesses(HANDLE process, DWORD processId) {
  std::vector<kit::THandle> out;
  ULONGLONG born = CreationTime(process);
  kit::THandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  // With an unknown birth time of 0 every process would pass the age test below, so no children
  // are reported.
  if (!snap || !born) return out;
  PROCESSENTRY32W e{};
  e.dwSize = sizeof e;
  for (BOOL ok = ::Process32FirstW(snap.Get(), &e); ok; ok = ::Process32NextW(snap.Get(), &e)) {
    if (e.th32ParentProcessID != processId || e.th32ProcessID == processId) continue;
    // SYNCHRONIZE lets the caller wait for the child, and the query right is what GetProcessTimes
    // needs. A process that cannot be opened is left out.
    kit::THandle h(::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, e.th32ProcessID));
    if (h && CreationTime(h.Get()) >= born) out.push_back(std::move(h));
  }
  return out;
}

TUninstallRun AnswerUninstaller(TProcess& proc, int answer) {
  TUninstallRun run;
  // The copy that removes the uninstaller's own file starts before the report; seen
  // while the uninstaller still runs, its id cannot yet belong to another process.
  std::vector<kit::THandle> children;
  HWND box = WaitForMessageBox(proc.Id(), 20000);
  REQUIRE(box != nullptr);
  run.Question = MessageBoxText(box);
  run.QuestionCaption = WindowText(box);
  AnswerMessageBox(box, answer);
  CHECK(WaitUntil([&] { return !::IsWindow(box) || !::IsWindowVisible(box); }, 10000));
  if (answer == IDYES) {
    HWND report = nullptr;
    CHECK(WaitUntil([&] {
      report = FindMessageBox(proc.Id());
      // The question's window may still be found while it closes, so only a different window
      // counts as the report.
      return report != nullptr && report != box;
    }, 30000));
    children = ChildProcesses(proc.Handle(), proc.Id());
    if (report) {
      run.Report = MessageBoxText(report);
      AnswerMessageBox(report, IDOK);
    }
  }
  CHECK(proc.Wait(20000));
  run.ExitCode = proc.ExitCode();
  run.Children = int(children.size());
  // The children must end first, because Windows does not delete the file of a running program and
  // the next step deletes such files.
  for (const kit::THandle& h : children) CHECK(::WaitForSingleObject(h.Get(), 30000) == WAIT_OBJECT_0);
  run.LeftInTemp = PendingDeletionsBelow(TempDir(), true);
  return run;
}

}  // namespace

TUninstallRun RunUninstaller(const std::wstring& exe, const std::wstring& workDir, int answer) {
  TProcess proc;
  REQUIRE(proc.Start(exe, L"", workDir));
  return AnswerUninstaller(proc, answer);
}

TUninstallRun RunUninstallCommand(const std::wstring& commandLine, int answer) {
  TProcess proc;
  REQUIRE(proc.StartCommandLine(commandLine));
  return AnswerUninstaller(proc, answer);
}

std::vector<std::wstring> PendingDeletionsBelow(const std::wstring& folder, bool apply) {
  std::vector<std::wstring> found;
  HKEY raw = nullptr;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, SessionManager, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                      &raw) != ERROR_SUCCESS)
    return found;
  kit::TRegKey key(raw);
  DWORD type = 0, size = 0;
  if (::RegQueryValueExW(key.Get(), PendingValue, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
      type != REG_MULTI_SZ)
    return found;
  // One character more than the value holds, so a value stored without its final null still ends
  // with one.
  std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
  ::RegQueryValueExW(key.Get(), PendingValue, nullptr, &type, reinterpret_cast<BYTE*>(&data[0]),
                     &size);
  // Pairs of strings: the source ("\??\C:\...") and the new name, empty for a deletion.
  std::vector<std::wstring> items;
  // Empty strings are kept as items, since an empty second string marks a deletion. One deletion
  // is stored as source, null, null, null and gives three items; the pair loop below ignores the
  // odd last one.
  for (size_t i = 0, n = size / sizeof(wchar_t); i < n;) {
    size_t end = data.find(L'\0', i);
    if (end == std::wstring::npos || end >= n) end = n;
    items.push_back(data.substr(i, end - i));
    i = end + 1;
  }
  std::vector<std::wstring> kept;
  for (size_t i = 0; i + 1 < items.size(); i += 2) {
    std::wstring from = items[i];
    if (from.rfind(L"\\??\\", 0) == 0) from = from.substr(4);
    if (items[i + 1].empty() && StartsWithNoCase(from, folder)) {
      found.push_back(from);
      // DeleteFileW fails on a folder, and RemoveDirectoryW then removes it only if it is empty,
      // so the stored order, files before their folder, matters.
      if (apply && !::DeleteFileW(from.c_str())) ::RemoveDirectoryW(from.c_str());
    } else {
      kept.push_back(items[i]);
      kept.push_back(items[i + 1]);
    }
  }
  if (apply && !found.empty()) {
    if (kept.empty()) {
      ::RegDeleteValueW(key.Get(), PendingValue);
    } else {
      std::wstring out;
      // Each string gets its own null, including the empty ones, which keeps the pairs aligned;
      // one more null closes the list.
      for (const auto& k : kept) out += k + L'\0';
      out += L'\0';
      ::RegSetValueExW(key.Get(), PendingValue, 0, REG_MULTI_SZ,
                       reinterpret_cast<const BYTE*>(out.data()), DWORD(out.size() * sizeof(wchar_t)));
    }
  }
  return found;
}

std::vector<std::wstring> TreeBelow(const std::wstring& root) {
  std::vector<std::wstring> out;
  Walk(root, L"", out);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace test
