// The errors that the kit raises: a text for the user, in the program's own words.
#pragma once
#include <windows.h>
#include <exception>
#include <string>

namespace kit {

class EError : public std::exception {
public:
  explicit EError(std::wstring message) : FMessage(std::move(message)) {}
  const std::wstring& Message() const { return FMessage; }
  const char* what() const noexcept override { return "kit::EError"; }

private:
  std::wstring FMessage;
};

// A failed system call: the context and the system's own description of the error.
class EOSError : public EError {
public:
  EOSError(const std::wstring& context, DWORD code);
  DWORD Code() const { return FCode; }

private:
  DWORD FCode;
};

// The system's text for an error code, without the trailing line break.
std::wstring SysErrorMessage(DWORD code);

[[noreturn]] void RaiseLastOSError(const std::wstring& context);

}  // namespace kit
