#include "installer/files.h"

#include <map>
#include <set>
#include <vector>

#include "base/filesearch.h"
#include "base/folders.h"
#include "base/handle.h"
#include "base/text.h"

using namespace kit;

namespace install {

ECopyError::ECopyError(const std::wstring& source, const std::wstring& target, DWORD code)
    : EOSError(L"Не удается скопировать файл " + source + L" в " + target, code),
      FSource(source),
      FTarget(target) {}

namespace {

bool IsBareDrive(const std::wstring& p) {
  return p.size() == 2 && p[1] == L':' &&
         ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z'));
}

// The progress routine of CopyFileEx: lets the message loop run while a large file
// is on its way, so that the windows stay live.
DWORD CALLBACK CopyProgressRoutine(LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER, LARGE_INTEGER,
                                   DWORD, DWORD, HANDLE, HANDLE, LPVOID data) {
  static_cast<TCopyProgress*>(data)->Pump();
  return PROGRESS_CONTINUE;
}

// Copies one file, replacing the target; the system's error code, 0 on success.
// A target that its folder's listing showed blocked loses its blocking bits first; one
// that the system refuses all the same (it changed since) once more after a refusal.
DWORD CopyOne(const std::wstring& from, const std::wstring& to, bool blocked,
              TCopyProgress& progress) {
  auto copy = [&] {
    return ::CopyFileExW(from.c_str(), to.c_str(), CopyProgressRoutine, &progress, nullptr, 0);
  };
  if (blocked) MakeReplaceable(to);
  if (copy()) return 0;
  DWORD code = ::GetLastError();
  if (code == ERROR_ACCESS_DENIED && MakeReplaceable(to)) {
    if (copy()) return 0;
    code = ::GetLastError();
  }
  return code ? code : ERROR_GEN_FAILURE;
}

// The installed-files list of target, replacing an earlier one.
void SaveInstalledList(const TStringList& list, const std::wstring& target) {
  std::wstring file = target + L"\\" + InstalledListName;
  MakeReplaceable(file);
  list.SaveToFile(file);
}

// The system's upper-case form of a path, one character for one, as the file system
// folds names: two spellings of one file give the same key.
std::wstring PathKey(const std::wstring& path) {
  std::wstring out(path.size(), L'\0');
  if (path.empty()) return out;
  int n = ::LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, path.c_str(), int(path.size()),
                         &out[0], int(out.size()));
  out.resize(n > 0 ? size_t(n) : 0);
  return n > 0 ? out : path;
}

constexpr DWORD BlockingBits =
    FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

// The files of a folder that a copy may not replace as they are (read-only, hidden or
// system), by PathKey of the name: one listing per folder instead of a look-up per file.
std::set<std::wstring> BlockedFiles(const std::wstring& folder) {
  std::set<std::wstring> names;
  TFileSearch search;
  if (search.First(folder + L"\\*.*", faAnyFile)) {
    do {
      if (!search.IsFolder() && (search.Attributes() & BlockingBits))
        names.insert(PathKey(search.Name()));
    } while (search.Next());
  }
  return names;
}

bool IsBlocked(const std::set<std::wstring>& blocked, const std::wstring& name) {
  return !blocked.empty() && blocked.count(PathKey(name)) != 0;
}

bool IsFile(const std::wstring& path) {
  DWORD a = ::GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// Closes the progress window on every way out.
class TProgressRun {
public:
  TProgressRun(TCopyProgress& p, int max) : FProgress(p) { FProgress.Begin(max); }
  ~TProgressRun() { FProgress.End(); }
  TProgressRun(const TProgressRun&) = delete;
  TProgressRun& operator=(const TProgressRun&) = delete;

private:
  TCopyProgress& FProgress;
};

}  // namespace

bool MakeReplaceable(const std::wstring& path) {
  // Windows refuses to replace a read-only or hidden file (CopyFileEx fails with access
  // denied), and a system one too unless the new file carries the same bits: an earlier
  // copy made read-only by hand, or pages that were hidden on the medium, would stop the
  // next installation. The copy brings the source's own attributes, which the rules
  // after the copy then deal with.
  DWORD a = ::GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) || !(a & BlockingBits))
    return false;
  DWORD rest = a & ~BlockingBits;
  return ::SetFileAttributesW(path.c_str(), rest ? rest : FILE_ATTRIBUTE_NORMAL) != FALSE;
}

std::vector<std::wstring> ReadInstalledList(const std::wstring& file) {
  std::vector<std::wstring> lines;
  THandle h(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size{};
  if (!h || !::GetFileSizeEx(h.Get(), &size) || size.QuadPart > LargestInstalledList) return lines;
  std::string bytes(size_t(size.QuadPart), '\0');
  DWORD got = 0;
  if (!bytes.empty() && !::ReadFile(h.Get(), &bytes[0], DWORD(bytes.size()), &got, nullptr))
    return lines;
  bytes.resize(got);
  for (const std::string& line : TextLines(bytes)) {
    // Only what the copy itself could have written: a full path no longer than the
    // system's plain path routines take. A relative line would be judged against
    // whatever folder is current.
    if (line.size() >= MAX_PATH) continue;
    std::wstring path = AnsiToWide(line);
    if (IsFullPath(path)) lines.push_back(path);
  }
  return lines;
}

TStringList WithEarlierFiles(const TStringList& copied, const std::vector<std::wstring>& earlier) {
  TStringList out;
  std::set<std::wstring> listed;
  for (const std::wstring& f : copied)
    if (listed.insert(PathKey(f)).second) out.Add(f);
  for (const std::wstring& f : earlier)
    if (IsFile(f) && listed.insert(PathKey(f)).second) out.Add(f);
  return out;
}

bool FolderExists(const std::wstring& path) {
  std::wstring p = ExcludeTrailingBackslash(path);
  // A drive's root has no entry of its own; the root folder itself is what counts, not
  // whatever entry the search happens to return first.
  if (IsBareDrive(p)) return IsFolder(p + L"\\");
  if (p.empty()) return false;
  TFileSearch search;
  bool found = search.First(p, faDirectory) && search.IsFolder();
  search.Close();
  return found;
}

bool ForceDirectories(const std::wstring& path) {
  std::wstring p = ExcludeTrailingBackslash(path);
  if (p.empty()) return false;
  if (IsBareDrive(p)) return IsFolder(p + L"\\");
  if (IsFolder(p)) return true;
  std::wstring parent = ExtractFileDir(p);
  // The top of a network path ("\\server\share") cannot be made, only found.
  if (parent.empty() || parent == p || parent == L"\\\\" || parent == L"\\") return false;
  if (parent.size() > 2 && parent[0] == L'\\' && parent[1] == L'\\' &&
      parent.find(L'\\', 2) == std::wstring::npos)
    return false;
  if (!ForceDirectories(parent)) return false;
  return ::CreateDirectoryW(p.c_str(), nullptr) || IsFolder(p);
}

bool IsFullPath(const std::wstring& path) {
  if (path.find_first_of(L"*?\"<>|") != std::wstring::npos) return false;
  for (wchar_t c : path)
    if (c < 32) return false;
  if (path.size() >= 3 && IsBareDrive(path.substr(0, 2)) && path[2] == L'\\')
    return path.find(L':', 2) == std::wstring::npos;
  // \\server\share with a name on each side of the backslash.
  if (path.size() >= 5 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\') {
    size_t slash = path.find(L'\\', 2);
    return slash != std::wstring::npos && slash + 1 < path.size() && path[slash + 1] != L'\\' &&
           path.find(L':') == std::wstring::npos;
  }
  return false;
}

void ListFolderTree(const std::wstring& dir, TStringList& out, const std::function<void()>& pump) {
  TFileSearch search;
  if (!search.First(dir + L"\\*.*", faAnyFile)) return;
  do {
    std::wstring name = search.Name();
    if (name != L"." && name != L"..") {
      if (search.IsFolder())
        ListFolderTree(dir + L"\\" + name, out, pump);
      else
        out.Add(LowerCase(dir + L"\\" + name));
    }
    if (pump) pump();
  } while (search.Next());
}

int CountFolderEntries(const std::wstring& dir) {
  ::SetCurrentDirectoryW(dir.c_str());
  std::wstring d = ExcludeTrailingBackslash(dir);
  TFileSearch search;
  int count = 0;
  if (search.First(d + L"\\*.*", faAnyFile)) {
    do ++count;
    while (search.Next());
  }
  return count;
}

void CopyFolderFiles(const std::wstring& source, const std::wstring& target, bool writeList,
                     TStringList& installed, TCopyProgress& progress) {
  // An earlier installation's list, for a copy that stops half-way: its files that are
  // still there stay listed, so that a removal still finds them.
  std::vector<std::wstring> earlier;
  if (writeList) earlier = ReadInstalledList(target + L"\\" + InstalledListName);
  {
    TProgressRun run(progress, CountFolderEntries(source) - 3);
    const std::set<std::wstring> blocked = BlockedFiles(target);
    TFileSearch search;
    if (search.First(source + L"\\*.*", faArchive)) {
      do {
        std::wstring from = source + L"\\" + search.Name();
        std::wstring to = target + L"\\" + search.Name();
        if (DWORD code = CopyOne(from, to, IsBlocked(blocked, search.Name()), progress)) {
          // What arrived so far stays and is listed, so that it can still be removed,
          // and so does what an earlier installation left.
          if (writeList) SaveInstalledList(WithEarlierFiles(installed, earlier), target);
          throw ECopyError(from, to, code);
        }
        // The copy carries the source's attributes, which the search has already read.
        DWORD a = search.Attributes();
        if (a & FILE_ATTRIBUTE_READONLY) {
          // Nothing but the archive bit; "normal" stands for no bit at all.
          DWORD keep = a & FILE_ATTRIBUTE_ARCHIVE;
          ::SetFileAttributesW(to.c_str(), keep ? keep : FILE_ATTRIBUTE_NORMAL);
        }
        installed.Add(to);
        progress.Step();
        progress.Pump();
      } while (search.Next());
    }
  }
  if (writeList) SaveInstalledList(installed, target);
}

bool CopyListedFiles(const std::wstring& sourceDir, const TStringList& files,
                     const std::wstring& target, bool writeList, TStringList& installed,
                     TCopyProgress& progress) {
  bool all = true;
  {
    TProgressRun run(progress, files.Count());
    const size_t skip = sourceDir.size() + 1;
    // The list comes folder by folder: a folder that is there is not asked again.
    std::set<std::wstring> there;
    // The blocked files of each folder that was there before; a folder made by this
    // copy has none.
    std::map<std::wstring, std::set<std::wstring>> blocked;
    const std::set<std::wstring> none;
    for (const std::wstring& entry : files) {
      std::wstring rel = entry.size() > skip ? entry.substr(skip) : std::wstring();
      std::wstring to = target + L"\\" + rel;
      std::wstring folder = ExcludeTrailingBackslash(ExtractFilePath(rel));
      std::wstring toFolder = folder.empty() ? target : target + L"\\" + folder;
      if (!there.count(toFolder)) {
        bool existed = IsFolder(toFolder);
        if (existed || ForceDirectories(toFolder)) {
          there.insert(toFolder);
          if (existed) {
            std::set<std::wstring> b = BlockedFiles(toFolder);
            if (!b.empty()) blocked.emplace(toFolder, std::move(b));
          }
        } else {
          all = false;
        }
      }
      auto b = blocked.find(toFolder);
      bool isBlocked = IsBlocked(b == blocked.end() ? none : b->second, ExtractFileName(rel));
      if (CopyOne(entry, to, isBlocked, progress) == 0) {
        DWORD a = ::GetFileAttributesW(to.c_str());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
          ::SetFileAttributesW(to.c_str(),
                               (a & ~DWORD(FILE_ATTRIBUTE_READONLY)) | FILE_ATTRIBUTE_ARCHIVE);
        installed.Add(to);
      } else {
        all = false;
      }
      progress.Step();
      progress.Pump();
    }
  }
  if (writeList) SaveInstalledList(installed, target);
  return all;
}

}  // namespace install
