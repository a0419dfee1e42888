// The application object: title, forms, message loop, wait cursor and the default
// error box for anything a handler throws.
#pragma once
#include <windows.h>
#include <memory>
#include <string>
#include <vector>

namespace kit {

class TForm;

class TApplication {
public:
  // Common controls and OLE for the UI thread.
  void Initialize();
  HINSTANCE Instance() const { return ::GetModuleHandleW(nullptr); }
  const std::wstring& Title() const { return FTitle; }
  void SetTitle(const std::wstring& title);

  // Makes a form of type T, creates its window (hidden) and runs its creation event.
  // The first form made becomes the main form, which Run shows.
  template <class T>
  T* CreateForm(T*& ref) {
    auto form = std::make_unique<T>();
    ref = form.get();
    AdoptForm(std::move(form));
    return ref;
  }
  // The same, but the window is made when the form is first shown (or HandleNeeded):
  // for the dialogs that most runs never open.
  template <class T>
  T* CreateFormOnDemand(T*& ref) {
    auto form = std::make_unique<T>();
    ref = form.get();
    AdoptForm(std::move(form), false);
    return ref;
  }
  TForm* MainForm() const { return FMainForm; }

  // Shows the main form and handles messages until the program is told to end.
  void Run();
  // Handles every message waiting in the queue, then returns.
  void ProcessMessages();
  void Terminate();
  bool Terminated() const { return FTerminated; }
  // Destroys every form; called at the end of the program.
  void Shutdown();

  void SetWaitCursor(bool wait);
  bool WaitCursor() const { return FWaitCursor; }

  // Shows the text of the exception being handled in an error box. Call from a catch.
  void HandleException();
  // The plain message box of the program's own checks: the text and an OK button.
  void ShowMessage(const std::wstring& text);
  int MessageBox(const std::wstring& text, const std::wstring& caption, UINT flags);
  HWND ActiveWindowHandle() const;

  // Keyboard navigation between the controls of the active form.
  void SetActiveForm(TForm* form) { FActiveForm = form; }
  TForm* ActiveForm() const { return FActiveForm; }
  bool IsFormMessage(MSG& msg);

private:
  void AdoptForm(std::unique_ptr<TForm> form, bool create = true);
  std::wstring FTitle;
  std::vector<std::unique_ptr<TForm>> FForms;
  TForm* FMainForm = nullptr;
  TForm* FActiveForm = nullptr;
  bool FTerminated = false;
  bool FWaitCursor = false;
  bool FOleInitialized = false;
};

extern TApplication Application;

// Shows the wait cursor for the scope and the default one again on every way out.
class TWaitCursor {
public:
  TWaitCursor() { Application.SetWaitCursor(true); }
  ~TWaitCursor() { Application.SetWaitCursor(false); }
  TWaitCursor(const TWaitCursor&) = delete;
  TWaitCursor& operator=(const TWaitCursor&) = delete;
};

}  // namespace kit
