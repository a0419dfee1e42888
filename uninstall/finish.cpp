#include "uninstall/finish.h"

#include "base/error.h"
#include "base/handle.h"
#include "base/text.h"

namespace uninstall {

using namespace kit;

std::wstring QuoteArgument(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  // Backslashes are plain unless they stand before a quote: there each one is doubled,
  // and the quote itself gets one.
  std::wstring out = L"\"";
  size_t slashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    if (c == L'"') {
      out.append(slashes * 2 + 1, L'\\');
    } else {
      out.append(slashes, L'\\');
    }
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  out += L'"';
  return out;
}

namespace {

// A folder of our own under tempDir, made fresh, so that nothing planted beforehand
// lies beside the copy.
std::wstring MakeOwnFolder(const std::wstring& tempDir, DWORD& error) {
  std::wstring base = IncludeTrailingBackslash(tempDir) + FinisherFolderPrefix;
  DWORD seed = ::GetTickCount() ^ (::GetCurrentProcessId() << 16);
  for (DWORD i = 0; i < 1000; ++i) {
    wchar_t hex[16];
    DWORD v = seed + i * 7919;
    for (int k = 7; k >= 0; --k, v >>= 4) hex[k] = L"0123456789abcdef"[v & 15];
    hex[8] = L'\0';
    std::wstring dir = base + hex;
    if (::CreateDirectoryW(dir.c_str(), nullptr)) return dir;
    error = ::GetLastError();
    if (error != ERROR_ALREADY_EXISTS) return {};
  }
  return {};
}

// An empty folder that another program holds (as its current folder, say) cannot be
// removed until that program lets it go.
void RemoveFreedFolder(const std::wstring& dir, TReport& report) {
  for (const DWORD start = ::GetTickCount(); ::GetTickCount() - start < PatienceMs;) {
    if (::RemoveDirectoryW(dir.c_str())) {
      report.Deleted.push_back(dir);
      return;
    }
    DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || !FolderEntries(dir).empty())
      break;
    ::Sleep(100);
  }
  RemoveInstallFolder(dir, report);
}

}  // namespace

bool StartFinisher(const std::wstring& self, const std::wstring& tempDir, DWORD& error) {
  error = ERROR_SUCCESS;
  if (tempDir.empty()) {
    error = ERROR_PATH_NOT_FOUND;
    return false;
  }
  std::wstring dir = MakeOwnFolder(tempDir, error);
  if (dir.empty()) return false;
  std::wstring copy = dir + L"\\" + ExtractFileName(self);
  auto undo = [&] {
    error = ::GetLastError();
    ::DeleteFileW(copy.c_str());
    ::RemoveDirectoryW(dir.c_str());
    return false;
  };
  if (!::CopyFileW(self.c_str(), copy.c_str(), TRUE)) return undo();
  // A read-only uninstaller (from a medium) would make a copy that cannot be deleted.
  ::SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);

  // A handle rather than a process id: an id may belong to another process by the time
  // the copy looks it up.
  HANDLE raw = nullptr;
  if (!::DuplicateHandle(::GetCurrentProcess(), ::GetCurrentProcess(), ::GetCurrentProcess(), &raw,
                         SYNCHRONIZE | PROCESS_QUERY_INFORMATION, TRUE, 0))
    return undo();
  THandle inherited(raw);
  std::wstring commandLine = QuoteArgument(copy) + L" " + FinishSwitch + L" " +
                             std::to_wstring(reinterpret_cast<UINT_PTR>(raw)) + L" " +
                             QuoteArgument(self);
  std::vector<wchar_t> buffer(commandLine.begin(), commandLine.end());
  buffer.push_back(L'\0');
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Its own folder as the working folder: the install folder must not be held.
  if (!::CreateProcessW(copy.c_str(), buffer.data(), nullptr, nullptr, TRUE, 0, nullptr, dir.c_str(),
                        &si, &pi))
    return undo();
  THandle process(pi.hProcess), thread(pi.hThread);
  return true;
}

bool ParseFinishArgs(const std::vector<std::wstring>& args, TFinishArgs& out) {
  if (args.size() != 4 || !SamePath(args[1], FinishSwitch)) return false;
  const std::wstring& number = args[2];
  if (number.empty() || number.size() > 10 ||
      number.find_first_not_of(L"0123456789") != std::wstring::npos)
    return false;
  unsigned long long v = std::stoull(number);
  if (v == 0 || v > 0xFFFFFFFFull || args[3].empty()) return false;
  out.Process = reinterpret_cast<HANDLE>(UINT_PTR(v));
  out.Original = args[3];
  return true;
}

bool IsFinisherCopy(const std::wstring& self, const std::wstring& tempDir) {
  std::wstring dir = ExtractFileDir(CanonicalPath(self));
  std::wstring temp = CanonicalPath(ExcludeTrailingBackslash(tempDir));
  if (dir.empty() || temp.empty()) return false;
  std::wstring name = ExtractFileName(dir);
  std::wstring prefix = FinisherFolderPrefix;
  return SamePath(ExtractFileDir(dir), temp) && name.size() > prefix.size() &&
         SamePath(name.substr(0, prefix.size()), prefix);
}

bool SameContents(const std::wstring& a, const std::wstring& b) {
  THandle fa(::CreateFileW(a.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr));
  THandle fb(::CreateFileW(b.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr));
  if (!fa || !fb) return false;
  LARGE_INTEGER sa{}, sb{};
  if (!::GetFileSizeEx(fa.Get(), &sa) || !::GetFileSizeEx(fb.Get(), &sb) ||
      sa.QuadPart != sb.QuadPart)
    return false;
  static char ba[65536], bb[65536];
  for (;;) {
    DWORD na = 0, nb = 0;
    if (!::ReadFile(fa.Get(), ba, sizeof ba, &na, nullptr) ||
        !::ReadFile(fb.Get(), bb, sizeof bb, &nb, nullptr) || na != nb)
      return false;
    if (na == 0) return true;
    if (memcmp(ba, bb, na) != 0) return false;
  }
}

void Finish(const TFinishArgs& args, const std::wstring& self, TReport& report) {
  // Only a handle of a process: any other kind would never be waited for rightly.
  DWORD code = 0;
  if (!::GetExitCodeProcess(args.Process, &code)) return;
  DWORD waited = ::WaitForSingleObject(args.Process, INFINITE);
  ::CloseHandle(args.Process);
  if (waited != WAIT_OBJECT_0) return;

  std::wstring original = CanonicalPath(args.Original);
  std::wstring own = CanonicalPath(self);
  if (!original.empty() && !own.empty() && !SamePath(original, own) &&
      SamePath(ExtractFileName(original), ExtractFileName(own)) && SameContents(original, own)) {
    // The system may hold the ended program's file a moment longer.
    DWORD error = 0;
    bool deleted = false;
    for (const DWORD start = ::GetTickCount(); !(deleted = DeleteAnyFile(original, error));) {
      if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) break;
      if (::GetTickCount() - start >= PatienceMs) break;
      ::Sleep(100);
    }
    std::wstring dir = ExtractFileDir(original);
    if (deleted) {
      report.Deleted.push_back(original);
      // Stays when it holds what the user added: the uninstaller said so already.
      AwaitDeletions(dir, report, PatienceMs);
      if (FolderEntries(dir).empty()) RemoveFreedFolder(dir, report);
    } else if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) {
      RemoveOrSchedule(original, report);
      std::vector<std::wstring> left = FolderEntries(dir);
      if (left.size() == 1 && SamePath(left[0], original)) RemoveInstallFolder(dir, report);
    }
  }
  // The only thing left for the next start of Windows: this copy and its folder, in
  // that order.
  if (::MoveFileExW(own.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT))
    ::MoveFileExW(ExtractFileDir(own).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace uninstall
