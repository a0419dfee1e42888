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

// A failed call into a component object: the context and the reason, in words.
class EOleError : public EError {
public:
  EOleError(const std::wstring& context, HRESULT code);
  HRESULT Code() const { return FCode; }

private:
  HRESULT FCode;
};

// The system's text for an error code, without the trailing line break.
std::wstring SysErrorMessage(DWORD code);
// The system's text for an HRESULT with its number, or the number alone where the
// system has no words for it.
std::wstring OleErrorMessage(HRESULT code);

[[noreturn]] void RaiseLastOSError(const std::wstring& context);

}  // namespace kit
