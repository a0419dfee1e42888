// The installation's entry in the system's list of installed programs: written by the
// run without windows in both variants, read back value by value with its type through
// the registry API, and as the system's console tool shows it.
#include <doctest/doctest.h>

#include <aclapi.h>
#include <sddl.h>

#include <map>

#include "base/handle.h"
#include "base/text.h"
#include "common/flashplayer.h"
#include "common/programentry.h"
#include "install/checks.h"
#include "installer/install.h"
#include "installer/register.h"
#include "support/testsupport.h"

using namespace test;
using install::TInstallResult;
using install::TInstallVariant;

namespace {

// Runs the installer inside the test process and compares what it leaves in the registry with
// literal expectations. Each case starts through TFixture, which resets the machine, then calls
// Install, whose questions and messages TPrompt records. ReadEntry takes a snapshot of the entry
// into a map for CheckString and CheckNumber, so it must be taken again after every further
// Install. The second case gets the same values by a different path, parsing the text of a child
// process, and the third locks the key beforehand to provoke the failure.
const wchar_t UninstallRoot[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t EntryKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Drelam.Korvel7";
const std::wstring TargetRoot = L"C:\\kit-tests\\install\\target";

// Answers no to every question, so the offer to start the installed program is declined. The lists
// are never cleared: a prompt passed to several Install calls gathers the texts of all of them.
struct TPrompt : install::TInstallPrompt {
  std::vector<std::wstring> Messages, Questions;
  void ShowMessage(const std::wstring& text) override { Messages.push_back(text); }
  bool Ask(const std::wstring& text) override {
    Questions.push_back(text);
    return false;
  }
};

struct TProgress : install::TCopyProgress {};

// One value as the registry holds it.
struct TValue {
  DWORD Type = REG_NONE;
  std::wstring Text;  // REG_SZ
  DWORD Number = 0;   // REG_DWORD
};

// Every value of the entry, by name; empty when there is no entry.
std::map<std::wstring, TValue> ReadEntry() {
  std::map<std::wstring, TValue> out;
  kit::TRegKey key;
  // A missing key and one that cannot be opened look the same to the caller: an empty map, on
  // which the REQUIRE in CheckString or CheckNumber then fails.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, EntryKey, 0, KEY_READ, key.Out()) != ERROR_SUCCESS)
    return out;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    // The length goes in as the buffer's size in characters and comes back as the name's length
    // without its zero, so it has to be set afresh for each value. The data size works likewise,
    // but in bytes.
    DWORD nameLen = 256, type = 0, size = 0;
    BYTE data[4096];
    size = sizeof data;
    // Any failure ends the loop; the normal one is running past the last value. The buffers take
    // names up to 255 characters and data up to 4096 bytes.
    if (::RegEnumValueW(key.Get(), i, name, &nameLen, nullptr, &type, data, &size) != ERROR_SUCCESS)
      break;
    TValue v;
    v.Type = type;
    if (type == REG_SZ) {
      // Written with its terminating zero, as the registry expects.
      REQUIRE(size % 2 == 0);
      REQUIRE(size >= 2);
      const wchar_t* text = reinterpret_cast<const wchar_t*>(data);
      CHECK(text[size / 2 - 1] == L'\0');
      // The size is in bytes and includes the zero: "1.0" is stored as 8 bytes, and 8 / 2 - 1
      // leaves 3 characters.
      v.Text.assign(text, size / 2 - 1);
    } else if (type == REG_DWORD) {
      REQUIRE(size == 4);
      v.Number = *reinterpret_cast<const DWORD*>(data);
    }
    out[std::wstring(name, nameLen)] = v;
  }
  return out;
}

// The entries below Uninstall that name our product.
int EntriesNamingProduct() {
  // Goes by the displayed name and not by the key's name, so a second entry written under another
  // key would be counted too.
  kit::TRegKey root;
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, UninstallRoot, 0, KEY_READ, root.Out()) != ERROR_SUCCESS)
    return 0;
  int n = 0;
  for (DWORD i = 0;; ++i) {
    wchar_t name[256];
    DWORD len = 256;
    if (::RegEnumKeyExW(root.Get(), i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      break;
    kit::TRegKey sub;
    if (::RegOpenKeyExW(root.Get(), name, 0, KEY_READ, sub.Out()) != ERROR_SUCCESS) continue;
    wchar_t display[256] = {};
    // One character less than the zeroed buffer is offered, so the text stays terminated even if
    // the stored value has no zero of its own.
    DWORD size = sizeof display - sizeof(wchar_t), type = 0;
    if (::RegQueryValueExW(sub.Get(), L"DisplayName", nullptr, &type, reinterpret_cast<BYTE*>(display),
                           &size) == ERROR_SUCCESS &&
        std::wstring(display) == L"Мудрокрай")
      ++n;
  }
  return n;
}

// Local date as eight digits, year first, with month and day padded: March gives 03.
std::wstring Today() {
  SYSTEMTIME t{};
  ::GetLocalTime(&t);
  wchar_t buf[16];
  swprintf(buf, 16, L"%04u%02u%02u", unsigned(t.wYear), unsigned(t.wMonth), unsigned(t.wDay));
  return buf;
}

// Bytes of the files of a folder that the installed-files list names, in KiB rounded up.
DWORD ListedKiB(const std::wstring& dir) {
  // The list holds one path per line in code page 1251, used as it stands without putting the
  // folder in front. Each line, the last included, must end with CR LF, because the next start is
  // taken as two past the end found.
  unsigned long long bytes = 0;
  std::string list = ReadFileBytes(dir + L"\\delfiles.lst");
  size_t start = 0;
  while (start < list.size()) {
    size_t end = list.find("\r\n", start);
    std::wstring path = kit::CodePageToWide(list.substr(start, end - start), 1251);
    bytes += ReadFileBytes(path).size();
    start = end + 2;
  }
  // Adding 1023 before dividing rounds up: 1024 bytes give 1, 1025 give 2, and an empty list gives
  // 0.
  return DWORD((bytes + 1023) / 1024);
}

// What a console program writes to its standard output, read to its end.
std::string ConsoleOutput(const std::wstring& commandLine, DWORD& exitCode) {
  // The pipe is created inheritable so that the child can use its write end; the read end is taken
  // out of inheritance again below and stays with this process.
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  REQUIRE(::CreatePipe(&readEnd, &writeEnd, &sa, 0));
  kit::THandle reader(readEnd), writer(writeEnd);
  ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  // Error output goes into the same pipe, so a complaint from the tool appears in the returned
  // text.
  si.hStdOutput = si.hStdError = writeEnd;
  si.hStdInput = nullptr;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into its command line, so it gets a modifiable copy.
  std::wstring command = commandLine;
  REQUIRE(::CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                           nullptr, &si, &pi));
  kit::THandle process(pi.hProcess), thread(pi.hThread);
  // This process must give up its own write end before reading. While it stays open the pipe has a
  // writer, and the read loop would not end when the child exits.
  writer.Reset();
  std::string out;
  char buf[4096];
  DWORD got = 0;
  while (::ReadFile(readEnd, buf, sizeof buf, &got, nullptr) && got > 0) out.append(buf, got);
  // Waiting comes after the reading: a child that fills the pipe blocks until someone reads, and
  // would never exit. The exit code is only final once the process has ended.
  REQUIRE(::WaitForSingleObject(pi.hProcess, 20000) == WAIT_OBJECT_0);
  ::GetExitCodeProcess(pi.hProcess, &exitCode);
  return out;
}

// One complete installation from the test medium, reduced to its result; what the user would have
// seen is left in the prompt.
TInstallResult Install(TInstallVariant variant, const std::wstring& path, TPrompt& prompt) {
  install::TInstallSetup setup;
  setup.Variant = variant;
  setup.SourceDir = MediumDir();
  setup.WindowsDir = WindowsDir();
  setup.InstallPath = path;
  setup.CheckPlayer = [](const std::wstring& dir) { kit::CheckFlashPlayer(dir); };
  TProgress progress;
  return install::TInstallRun(setup, progress, prompt).Execute().Result;
}

// doctest builds the fixture anew for each case, so no case sees the entry or files of an earlier
// one.
struct TFixture : TInstallFixture {
  TFixture() { ResetMachine(true); }
};

void CheckString(const std::map<std::wstring, TValue>& e, const wchar_t* name, const std::wstring& text) {
  // Converted to UTF-8 so that a failing check reports which value it was about.
  std::string shown = kit::WideToUtf8(name);
  CAPTURE(shown);
  auto it = e.find(name);
  // Stops the case when the value is missing, since the iterator is dereferenced next.
  REQUIRE(it != e.end());
  CHECK(it->second.Type == DWORD(REG_SZ));
  CHECK(it->second.Text == text);
}

void CheckNumber(const std::map<std::wstring, TValue>& e, const wchar_t* name, DWORD n) {
  std::string shown = kit::WideToUtf8(name);
  CAPTURE(shown);
  auto it = e.find(name);
  REQUIRE(it != e.end());
  CHECK(it->second.Type == DWORD(REG_DWORD));
  CHECK(it->second.Number == n);
}

}  // namespace

// Three installations follow one another without a reset, so each has to replace what the previous
// one wrote.
TEST_CASE_FIXTURE(TFixture, "the entry: every value with its type, in both variants, one entry however often installed") {
  const std::wstring first = TargetRoot + L"\\Мои программы\\KORVEL7";
  TPrompt prompt;
  REQUIRE(Install(TInstallVariant::Copy, first, prompt) == TInstallResult::Finished);
  CHECK(prompt.Questions == std::vector<std::wstring>{L"Установка завершена!\r\nЗапустить программу сейчас?"});
  std::map<std::wstring, TValue> e = ReadEntry();
  CheckString(e, L"DisplayName", L"Мудрокрай");
  CheckString(e, L"DisplayIcon", first + L"\\korvel7.exe");
  CheckString(e, L"DisplayVersion", L"1.0");
  CheckString(e, L"Publisher", L"Drelam");
  CheckString(e, L"InstallLocation", first);
  CheckString(e, L"UninstallString", L"\"" + first + L"\\uninstal.exe\"");
  CheckString(e, L"InstallDate", Today());
  CheckNumber(e, L"NoModify", 1);
  CheckNumber(e, L"NoRepair", 1);
  DWORD kib = ListedKiB(first);
  // Guards the comparison below: an empty list would make the expected size zero.
  CHECK(kib > 0);
  CheckNumber(e, L"EstimatedSize", kib);
  // No silent switch, so no quiet command.
  CHECK(e.size() == 10);
  CHECK(e.count(L"QuietUninstallString") == 0);
  // The command as the system starts it names the installed uninstaller.
  CHECK(FileExists(kit::CommandLineProgram(e[L"UninstallString"].Text)));

  // Icons only over it: the same entry rewritten for the medium, without a size.
  const std::wstring onMedium = MediumDir() + L"\\KORVEL7";
  REQUIRE(Install(TInstallVariant::IconsOnly, L"", prompt) == TInstallResult::Finished);
  e = ReadEntry();
  CheckString(e, L"DisplayIcon", onMedium + L"\\korvel7.exe");
  CheckString(e, L"InstallLocation", onMedium);
  CheckString(e, L"UninstallString", L"\"" + onMedium + L"\\uninstal.exe\"");
  CheckNumber(e, L"NoModify", 1);
  CHECK(e.count(L"EstimatedSize") == 0);
  // One less than the ten before: the size left by the copy must have been removed, not merely
  // left unwritten.
  CHECK(e.size() == 9);

  // Copying again, elsewhere: still one entry, now for that folder.
  const std::wstring second = TargetRoot + L"\\Другая папка";
  // The path is given with a trailing backslash, and the entry is expected to hold the folder
  // without it.
  REQUIRE(Install(TInstallVariant::Copy, second + L"\\", prompt) == TInstallResult::Finished);
  e = ReadEntry();
  CheckString(e, L"InstallLocation", second);
  CheckString(e, L"UninstallString", L"\"" + second + L"\\uninstal.exe\"");
  CheckNumber(e, L"EstimatedSize", ListedKiB(second));
  CHECK(EntriesNamingProduct() == 1);
  CHECK(prompt.Messages.empty());
}

TEST_CASE_FIXTURE(TFixture, "reg query shows the entry with every value and its type") {
  const std::wstring dir = TargetRoot + L"\\Мои программы\\KORVEL7";
  TPrompt prompt;
  REQUIRE(Install(TInstallVariant::Copy, dir, prompt) == TInstallResult::Finished);
  // The tool as an administrator runs it. A 32-bit program starts the 32-bit tool on
  // 64-bit Windows, which sees the same view as the installer; its output into a pipe
  // is in the OEM code page there, and so it is under Wine.
  wchar_t system[MAX_PATH] = {};
  REQUIRE(::GetSystemDirectoryW(system, MAX_PATH) > 0);
  // Starts as a failure, so that zero can only come from the tool itself.
  DWORD rc = 1;
  std::string bytes = ConsoleOutput(L"\"" + std::wstring(system) + L"\\reg.exe\" query \"HKLM\\" +
                                        EntryKey + L"\"",
                                    rc);
  CHECK(rc == 0);
  std::wstring text = kit::CodePageToWide(bytes, ::GetOEMCP());
  CHECK(text.find(L"HKEY_LOCAL_MACHINE\\" + std::wstring(EntryKey)) != std::wstring::npos);
  // "    name    type    data", one line each.
  std::map<std::wstring, std::pair<std::wstring, std::wstring>> shown;
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find(L"\r\n", start);
    // A last line without CR LF runs to the end of the text; start then lies beyond the size and
    // the loop ends.
    if (end == std::wstring::npos) end = text.size();
    std::wstring line = text.substr(start, end - start);
    start = end + 2;
    size_t type = line.find(L"    REG_");
    // Passes over blank lines and the heading with the key's path, which is not indented.
    if (line.rfind(L"    ", 0) != 0 || type == std::wstring::npos) continue;
    size_t data = line.find(L"    ", type + 4);
    std::wstring name = line.substr(4, type - 4);
    // For "    NoModify    REG_DWORD    0x1", type is 12 and data is 25: the name is 8 characters
    // from 4, the kind is 25 - 12 - 4 = 9 characters from 16, and the data starts at 29. Without a
    // data column the kind runs to the end of the line.
    std::wstring kind = line.substr(type + 4, data == std::wstring::npos ? std::wstring::npos : data - type - 4);
    shown[name] = {kind, data == std::wstring::npos ? std::wstring() : line.substr(data + 4)};
  }
  wchar_t size[16];
  swprintf(size, 16, L"0x%x", unsigned(ListedKiB(dir)));
  const std::map<std::wstring, std::pair<std::wstring, std::wstring>> expected = {
      {L"DisplayName", {L"REG_SZ", L"Мудрокрай"}},
      {L"DisplayIcon", {L"REG_SZ", dir + L"\\korvel7.exe"}},
      {L"DisplayVersion", {L"REG_SZ", L"1.0"}},
      {L"Publisher", {L"REG_SZ", L"Drelam"}},
      {L"InstallLocation", {L"REG_SZ", dir}},
      {L"UninstallString", {L"REG_SZ", L"\"" + dir + L"\\uninstal.exe\""}},
      {L"InstallDate", {L"REG_SZ", Today()}},
      {L"EstimatedSize", {L"REG_DWORD", size}},
      {L"NoModify", {L"REG_DWORD", L"0x1"}},
      {L"NoRepair", {L"REG_DWORD", L"0x1"}},
  };
  for (const auto& e : expected) {
    std::string name = kit::WideToUtf8(e.first);
    CAPTURE(name);
    // Must come before the lookups below, as operator[] would insert a missing name and distort
    // the final count.
    REQUIRE(shown.count(e.first) == 1);
    CHECK(shown[e.first].first == e.second.first);
    CHECK(shown[e.first].second == e.second.second);
  }
  CHECK(shown.size() == expected.size());
}

TEST_CASE_FIXTURE(TFixture, "an entry that cannot be written: the installation goes on and the final question says so") {
  // The entry exists and denies setting values to everyone, as the machine's registry
  // does to a user without administrator rights.
  kit::TRegKey key;
  REQUIRE(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, EntryKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            key.Out(), nullptr) == ERROR_SUCCESS);
  PSECURITY_DESCRIPTOR sd = nullptr;
  // The deny rule comes first and covers setting values and creating subkeys for everyone; the
  // second rule grants the rest, so the key can still be read and deleted.
  REQUIRE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(D;;0x0006;;;WD)(A;;KA;;;WD)",
                                                                 SDDL_REVISION_1, &sd, nullptr));
  CHECK(::RegSetKeySecurity(key.Get(), DACL_SECURITY_INFORMATION, sd) == ERROR_SUCCESS);
  ::LocalFree(sd);
  key.Reset();
  kit::TRegKey probe;
  // Proves that the denial holds for the account running the tests; without that the case would
  // check an ordinary installation.
  LONG denied = ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, EntryKey, 0, KEY_SET_VALUE, probe.Out());
  REQUIRE(denied == ERROR_ACCESS_DENIED);

  const std::wstring dir = TargetRoot + L"\\KORVEL7";
  TPrompt prompt;
  REQUIRE(Install(TInstallVariant::Copy, dir, prompt) == TInstallResult::Finished);
  REQUIRE(prompt.Questions.size() == 1);
  // The warning has to open the question, taking the place of the usual sentence about completion.
  CHECK(prompt.Questions[0].rfind(install::NotRegisteredText, 0) == 0);
  CHECK(prompt.Questions[0].find(L"Установка завершена!") == std::wstring::npos);
  CHECK(prompt.Messages.empty());
  CHECK(ReadEntry().count(L"UninstallString") == 0);
  CHECK(FileExists(dir + L"\\korvel7.exe"));
  // The files and the product's settings are in place although the entry failed.
  CHECK(IniRead(ProductIni(), L"OPTIONS", L"SETUP") == L"1");
  // Also clears the locked key away, so that it does not outlast the case.
  CHECK(kit::DeleteProgramEntry() == ERROR_SUCCESS);
}
