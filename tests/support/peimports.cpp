// Reads the import table of a 32-bit PE file straight from its bytes, so that a test can
// check which DLLs and functions a program of the kit needs from the system.
#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include "base/text.h"
#include "support/testsupport.h"

namespace test {

namespace {

// Keeps the bytes of one file and reads headers, sections and names out of them. Offset turns an
// address into a file position; At and String read there and throw std::runtime_error when it lies
// past the data. FNt points into FBytes, so an image has to stay where it was built: a copy would
// still point into the first one's bytes.
class TImage {
public:
  explicit TImage(std::string bytes) : FBytes(std::move(bytes)) {
    auto* dos = At<IMAGE_DOS_HEADER>(0);
    if (dos->e_magic != IMAGE_DOS_SIGNATURE) throw std::runtime_error("not a PE file");
    FNt = At<IMAGE_NT_HEADERS32>(dos->e_lfanew);
    // A 64-bit file has the same signature but another Magic and a different optional header, so
    // its data directories would be read from the wrong place through the 32-bit structure.
    if (FNt->Signature != IMAGE_NT_SIGNATURE ||
        FNt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR32_MAGIC)
      throw std::runtime_error("not a 32-bit PE file");
    // The section table follows the optional header, whose length the file itself states. With
    // e_lfanew 0x80 and an optional header of 0xE0 bytes the table starts at 0x80 + 0x18 + 0xE0 =
    // 0x178.
    size_t sections = size_t(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                      FNt->FileHeader.SizeOfOptionalHeader;
    for (unsigned i = 0; i < FNt->FileHeader.NumberOfSections; ++i)
      FSections.push_back(*At<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER)));
  }

  const IMAGE_DATA_DIRECTORY& Directory(int index) const {
    return FNt->OptionalHeader.DataDirectory[index];
  }

  // The file offset of a relative virtual address.
  size_t Offset(DWORD rva) const {
    for (const auto& s : FSections) {
      // The raw size is rounded up to the file alignment and the virtual one may count zero-filled
      // data, so the larger is taken. For a section at 0x2000 stored at 0x600, address 0x2010
      // gives offset 0x610.
      DWORD size = std::max(s.Misc.VirtualSize, s.SizeOfRawData);
      if (rva >= s.VirtualAddress && rva < s.VirtualAddress + size)
        return rva - s.VirtualAddress + s.PointerToRawData;
    }
    throw std::runtime_error("address outside every section");
  }

  template <class T>
  const T* At(size_t offset) const {
    // Compares by subtraction, since offset + sizeof(T) could wrap. In a file of 100 bytes a DWORD
    // can be read at 96 but not at 98, where two bytes are left.
    if (offset > FBytes.size() || FBytes.size() - offset < sizeof(T))
      throw std::runtime_error("truncated PE file");
    return reinterpret_cast<const T*>(FBytes.data() + offset);
  }

  std::string String(size_t offset) const {
    if (offset >= FBytes.size()) throw std::runtime_error("truncated PE file");
    size_t end = FBytes.find('\0', offset);
    if (end == std::string::npos) throw std::runtime_error("unterminated name");
    return FBytes.substr(offset, end - offset);
  }

private:
  std::string FBytes;
  const IMAGE_NT_HEADERS32* FNt = nullptr;
  std::vector<IMAGE_SECTION_HEADER> FSections;
};

std::string Lower(std::string s) {
  for (auto& c : s) c = char(::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

bool EndsWith(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  // The length test comes first because s.size() - n would wrap for a shorter s, and compare would
  // throw.
  return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

}  // namespace

// Walks two nested tables: a descriptor for each DLL and, below it, a list of 32-bit entries for
// its functions. Neither has a count; a zero Name or a zero entry ends it. Delay-loaded DLLs stand
// in another directory and are not listed.
std::vector<TImportedDll> ReadImports(const std::wstring& peFile) {
  TImage image(ReadFileBytes(peFile));
  std::vector<TImportedDll> result;
  const auto& dir = image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
  if (!dir.VirtualAddress) return result;
  for (size_t at = image.Offset(dir.VirtualAddress);; at += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
    auto* desc = image.At<IMAGE_IMPORT_DESCRIPTOR>(at);
    if (!desc->Name) break;
    TImportedDll dll{Lower(image.String(image.Offset(desc->Name))), {}};
    // FirstThunk may hold bound addresses instead of names, so it is the second choice, for files
    // whose linker left OriginalFirstThunk zero.
    DWORD thunks = desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk;
    for (size_t t = image.Offset(thunks);; t += sizeof(DWORD)) {
      DWORD entry = *image.At<DWORD>(t);
      if (!entry) break;
      // The top bit marks an import by number: 0x80000011 becomes "#17". Otherwise the entry is
      // the address of a 16-bit hint followed by the name, so the name starts two bytes on.
      if (entry & IMAGE_ORDINAL_FLAG32)
        dll.Functions.push_back("#" + std::to_string(entry & 0xFFFF));
      else
        dll.Functions.push_back(image.String(image.Offset(entry) + 2));
    }
    result.push_back(std::move(dll));
  }
  return result;
}

bool IsSystemDll(const std::string& dll) {
  static const std::set<std::string> known = {
      "kernel32.dll", "user32.dll",  "gdi32.dll",   "advapi32.dll", "shell32.dll",
      "ole32.dll",    "oleaut32.dll", "comctl32.dll", "comdlg32.dll", "msvcrt.dll",
      "version.dll",  "shlwapi.dll", "winmm.dll",   "uuid.dll",     "olepro32.dll",
      "msimg32.dll",  "imm32.dll",   "ws2_32.dll",  "rpcrt4.dll",   "psapi.dll"};
  return known.count(Lower(dll)) != 0;
}

// Lower-cases the DLL name but compares function names exactly, as exports are case-sensitive. An
// ordinal such as "#17" fits none of the names or patterns and so counts as old enough.
bool IsNewerThanXP(const std::string& dllName, const std::string& fn) {
  std::string dll = Lower(dllName);
  if (dll == "kernel32.dll") {
    static const std::set<std::string> names = {
        "GetTickCount64", "SetDefaultDllDirectories", "AddDllDirectory",
        "RemoveDllDirectory", "GetFileInformationByHandleEx", "SetFileInformationByHandle",
        "CreateFile2", "GetSystemTimePreciseAsFileTime", "GetThreadId", "GetProcessId",
        "CancelIoEx", "InitializeCriticalSectionEx", "GetThreadErrorMode",
        "SetThreadErrorMode", "GetErrorMode", "GetCurrentProcessorNumber",
        "WerRegisterRuntimeExceptionModule", "GetNumaNodeProcessorMaskEx",
        "K32GetProcessMemoryInfo", "K32EnumProcesses", "GetLogicalProcessorInformationEx",
        "RaiseFailFastException", "GetCurrentPackageId", "IsWow64Process2",
        "SetThreadDescription", "GetThreadDescription", "WaitOnAddress",
        "WakeByAddressSingle", "WakeByAddressAll", "CompareStringEx", "LCMapStringEx",
        "GetDynamicTimeZoneInformation", "GetTimeZoneInformationForYear"};
    // The patterns take in families of functions. The last one wants three things at once:
    // CreateEventExW starts with Create, ends in ExW and contains Event, while CreateEventW fails
    // the second test.
    return names.count(fn) || StartsWith(fn, "InitOnce") || EndsWith(fn, "SRWLock") ||
           StartsWith(fn, "InitializeSRW") || StartsWith(fn, "AcquireSRW") ||
           StartsWith(fn, "ReleaseSRW") || StartsWith(fn, "TryAcquireSRW") ||
           fn.find("ConditionVariable") != std::string::npos || StartsWith(fn, "Fls") ||
           fn.find("LocaleName") != std::string::npos || StartsWith(fn, "CreateSymbolicLink") ||
           StartsWith(fn, "GetFinalPathNameByHandle") ||
           StartsWith(fn, "QueryFullProcessImageName") ||
           fn.find("Threadpool") != std::string::npos ||
           (StartsWith(fn, "Create") && (EndsWith(fn, "ExW") || EndsWith(fn, "ExA")) &&
            (fn.find("Event") != std::string::npos || fn.find("Mutex") != std::string::npos ||
             fn.find("Semaphore") != std::string::npos ||
             fn.find("WaitableTimer") != std::string::npos));
  }
  if (dll == "user32.dll")
    return fn == "SetProcessDPIAware" || StartsWith(fn, "ChangeWindowMessageFilter") ||
           fn.find("Dpi") != std::string::npos || fn.find("DPI") != std::string::npos ||
           StartsWith(fn, "ShutdownBlockReason") || fn == "AddClipboardFormatListener" ||
           fn == "GetPointerType" || fn.find("Touch") != std::string::npos;
  if (dll == "shell32.dll")
    return fn.find("KnownFolder") != std::string::npos || fn == "SHCreateItemFromParsingName" ||
           fn == "SHGetStockIconInfo" || fn == "SHGetPropertyStoreForWindow" ||
           fn == "SetCurrentProcessExplicitAppUserModelID";
  // Event has to be a prefix: it catches EventRegister but leaves out ReportEventW and
  // OpenEventLogW, which XP has.
  if (dll == "advapi32.dll")
    return StartsWith(fn, "RegGetValue") || StartsWith(fn, "RegDeleteTree") ||
           StartsWith(fn, "RegSetKeyValue") || StartsWith(fn, "RegDeleteKeyEx") ||
           StartsWith(fn, "RegCopyTree") || StartsWith(fn, "RegLoadMUIString") ||
           StartsWith(fn, "Event");
  if (dll == "comctl32.dll") return StartsWith(fn, "TaskDialog");
  if (dll == "msvcrt.dll")
    return EndsWith(fn, "_s") || fn == "_set_invalid_parameter_handler" ||
           fn == "_fseeki64" || fn == "_ftelli64" || fn == "_get_errno" || fn == "_set_errno" ||
           fn == "_create_locale" || fn == "_free_locale";
  return false;
}

std::vector<std::string> ImportProblems(const std::wstring& peFile) {
  std::vector<std::string> problems;
  for (const auto& dll : ReadImports(peFile)) {
    // A foreign DLL gets a single line; its functions are skipped because the XP lists cover
    // system DLLs.
    if (!IsSystemDll(dll.Dll)) {
      problems.push_back("imports " + dll.Dll + ", which is not a system DLL");
      continue;
    }
    for (const auto& fn : dll.Functions)
      if (IsNewerThanXP(dll.Dll, fn))
        problems.push_back("imports " + dll.Dll + "!" + fn + ", which Windows XP lacks");
  }
  return problems;
}

}  // namespace test
