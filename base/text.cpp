/*
 * Converts between UTF-16 and code-page bytes, splits text into lines and cuts up paths, keeping
 * no state between calls. Both conversions ask the system for the length first and then fill a
 * string of that size; a failed first call gives an empty string. The path helpers work on the
 * characters alone, without looking at the disk.
 */
#include "base/text.h"

#include <vector>

namespace kit {

std::string WideToCodePage(const std::wstring& text, UINT codePage) {
  if (text.empty()) return {};
  // The explicit length keeps embedded nulls and leaves a terminator out of n.
  int n = ::WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), nullptr, 0, nullptr,
                                nullptr);
  std::string out(size_t(n > 0 ? n : 0), '\0');
  if (n > 0)
    ::WideCharToMultiByte(codePage, 0, text.data(), int(text.size()), &out[0], n, nullptr, nullptr);
  return out;
}

std::wstring CodePageToWide(const std::string& text, UINT codePage) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), &out[0], n);
  return out;
}

std::vector<std::string> TextLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    // After a last line without LF this is size + 1, which ends the loop.
    start = end + 1;
  }
  return lines;
}

std::wstring LowerCase(std::wstring text) {
  if (!text.empty()) ::CharLowerBuffW(&text[0], DWORD(text.size()));
  return text;
}

static size_t LastDelimiter(const std::wstring& path) {
  // The colon counts too, so "C:b.exe" splits into "C:" and "b.exe"; a forward slash does not.
  return path.find_last_of(L"\\:");
}

std::wstring ExtractFilePath(const std::wstring& path) {
  size_t p = LastDelimiter(path);
  return p == std::wstring::npos ? std::wstring() : path.substr(0, p + 1);
}

std::wstring ExtractFileDir(const std::wstring& path) {
  size_t p = LastDelimiter(path);
  if (p == std::wstring::npos) return {};
  // Keep "C:" and "\\" roots whole, drop the backslash otherwise.
  if (path[p] == L'\\' && p > 0 && path[p - 1] != L':' && path[p - 1] != L'\\')
    return path.substr(0, p);
  // "C:\b.exe" has p = 2 and loses the backslash; "C:b.exe" has p = 1 and keeps the colon.
  return path.substr(0, p + (path[p] == L':' ? 1 : 0));
}

std::wstring ExtractFileName(const std::wstring& path) {
  size_t p = LastDelimiter(path);
  return p == std::wstring::npos ? path : path.substr(p + 1);
}

std::wstring IncludeTrailingBackslash(const std::wstring& path) {
  // An empty path becomes a lone backslash.
  return !path.empty() && path.back() == L'\\' ? path : path + L"\\";
}

std::wstring ExcludeTrailingBackslash(const std::wstring& path) {
  return !path.empty() && path.back() == L'\\' ? path.substr(0, path.size() - 1) : path;
}

std::wstring ModuleFileName(HMODULE module) {
  std::vector<wchar_t> buf(MAX_PATH);
  for (;;) {
    DWORD n = ::GetModuleFileNameW(module, buf.data(), DWORD(buf.size()));
    if (n == 0) return {};
    // A truncated name returns the full buffer size, so only a smaller n proves that it fitted.
    if (n < buf.size()) return std::wstring(buf.data(), n);
    // Doubling from 260 stops at 33280, whatever was returned.
    if (buf.size() >= 32768) return std::wstring(buf.data(), n);
    buf.resize(buf.size() * 2);
  }
}

}  // namespace kit
