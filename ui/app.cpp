/*
 * Sets up common controls and OLE, owns the forms and runs the message loop until the program
 * ends. Run and ProcessMessages both offer a message to the active form before dispatching it the
 * normal way, and both watch FTerminated. Exceptions caught in window and timer callbacks end in
 * HandleException. Initialize has to precede windows that use the common controls, and Shutdown
 * destroys the forms before it closes OLE.
 */
#include "ui/app.h"

#include <commctrl.h>
#include <ole2.h>

#include <exception>

#include "base/error.h"
#include "base/text.h"
#include "ui/form.h"

namespace kit {

TApplication Application;

void TApplication::Initialize() {
  INITCOMMONCONTROLSEX icc{sizeof(icc), ICC_WIN95_CLASSES | ICC_PROGRESS_CLASS |
                                            ICC_USEREX_CLASSES | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&icc);
  // S_FALSE (OLE already initialized on this thread) counts as success too, and needs its own
  // OleUninitialize just as S_OK does.
  FOleInitialized = SUCCEEDED(::OleInitialize(nullptr));
}

void TApplication::SetTitle(const std::wstring& title) { FTitle = title; }

void TApplication::AdoptForm(std::unique_ptr<TForm> form, bool create) {
  TForm* f = form.get();
  // Ownership passes to the list before the window is made, so a throw from CreateForm leaves the
  // form alive and the caller's pointer valid.
  FForms.push_back(std::move(form));
  if (!FMainForm) FMainForm = f;
  if (create) f->CreateForm();
}

void TApplication::Run() {
  if (FMainForm && !FTerminated) FMainForm->Show();
  MSG msg;
  while (!FTerminated) {
    BOOL got = ::GetMessageW(&msg, nullptr, 0, 0);
    // 0 means WM_QUIT and -1 means an error that left msg unfilled, so neither may be dispatched.
    if (got == 0 || got == -1) break;
    if (IsFormMessage(msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
  FTerminated = true;
}

bool TApplication::IsFormMessage(MSG& msg) {
  if (!FActiveForm || !FActiveForm->Handle()) return false;
  if (FActiveForm->PreTranslateMessage(msg)) return true;
  // IsDialogMessage translates and dispatches what it accepts, so after true the caller must not
  // dispatch the message again.
  return ::IsDialogMessageW(FActiveForm->Handle(), &msg) != FALSE;
}

void TApplication::ProcessMessages() {
  MSG msg;
  while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    // The quit message is posted again because an outer loop, which may be waiting in GetMessage,
    // has to see it as well.
    if (msg.message == WM_QUIT) {
      FTerminated = true;
      ::PostQuitMessage(int(msg.wParam));
      return;
    }
    if (IsFormMessage(msg)) continue;
    ::TranslateMessage(&msg);
    ::DispatchMessageW(&msg);
  }
}

void TApplication::Terminate() {
  if (!FTerminated) ::PostQuitMessage(0);
  FTerminated = true;
}

// Forms go in reverse order of creation, the main form normally last.
void TApplication::Shutdown() {
  while (!FForms.empty()) FForms.pop_back();
  FMainForm = FActiveForm = nullptr;
  if (FOleInitialized) ::OleUninitialize();
  FOleInitialized = false;
}

void TApplication::SetWaitCursor(bool wait) {
  FWaitCursor = wait;
  POINT pt;
  ::GetCursorPos(&pt);
  // Re-evaluate the cursor at once rather than at the next mouse move.
  ::SetCursor(::LoadCursorW(nullptr, wait ? IDC_WAIT : IDC_ARROW));
  ::SetCursorPos(pt.x, pt.y);
}

HWND TApplication::ActiveWindowHandle() const {
  HWND active = ::GetActiveWindow();
  if (active) return active;
  return FMainForm ? FMainForm->Handle() : nullptr;
}

void TApplication::HandleException() {
  std::wstring text;
  try {
    // Rethrows the exception in flight to sort it by type. With none in flight this would end the
    // process. bad_alloc stands before its base std::exception, or its own text would never show.
    throw;
  } catch (const EError& e) {
    text = e.Message();
  } catch (const std::bad_alloc&) {
    text = L"Недостаточно памяти";
  } catch (const std::exception& e) {
    // what() is narrow text of the system's code page, not UTF-16 byte by byte.
    text = AnsiToWide(e.what());
  } catch (...) {
    text = L"Непредвиденная ошибка";
  }
  bool wait = FWaitCursor;
  if (wait) SetWaitCursor(false);
  MessageBox(text, FTitle, MB_OK | MB_ICONERROR);
}

void TApplication::ShowMessage(const std::wstring& text) {
  // TControl::Dispatch shows the hourglass while the flag is set, so it is cleared for the box and
  // put back afterwards.
  bool wait = FWaitCursor;
  if (wait) SetWaitCursor(false);
  MessageBox(text, FTitle, MB_OK);
  if (wait) SetWaitCursor(true);
}

int TApplication::MessageBox(const std::wstring& text, const std::wstring& caption, UINT flags) {
  return ::MessageBoxW(ActiveWindowHandle(), text.c_str(), caption.c_str(), flags);
}

}  // namespace kit
