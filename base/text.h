// Text conversion and path helpers. Text is UTF-16 inside the programs; a code page
// only where a peer reads bytes.
#pragma once
#include <windows.h>
#include <string>
#include <vector>

namespace kit {

std::string WideToCodePage(const std::wstring& text, UINT codePage);
std::wstring CodePageToWide(const std::string& text, UINT codePage);
inline std::string WideToAnsi(const std::wstring& t) { return WideToCodePage(t, CP_ACP); }
inline std::wstring AnsiToWide(const std::string& t) { return CodePageToWide(t, CP_ACP); }
inline std::string WideToUtf8(const std::wstring& t) { return WideToCodePage(t, CP_UTF8); }
inline std::wstring Utf8ToWide(const std::string& t) { return CodePageToWide(t, CP_UTF8); }

// Lower case by the system's rules (so that Cyrillic letters fold too).
std::wstring LowerCase(std::wstring text);
// The lines of a text whose lines end in LF or CR LF, the empty ones left out.
std::vector<std::string> TextLines(const std::string& text);

// "C:\a\b.exe" -> "C:\a\" (the folder part with its trailing backslash).
std::wstring ExtractFilePath(const std::wstring& path);
// "C:\a\b.exe" -> "C:\a"; "C:\b.exe" -> "C:".
std::wstring ExtractFileDir(const std::wstring& path);
// "C:\a\b.exe" -> "b.exe".
std::wstring ExtractFileName(const std::wstring& path);
std::wstring IncludeTrailingBackslash(const std::wstring& path);
std::wstring ExcludeTrailingBackslash(const std::wstring& path);

// Full path of the running executable, or of a module.
std::wstring ModuleFileName(HMODULE module = nullptr);

}  // namespace kit
