// One installation from the medium, in either variant, as a unit of its own: the steps
// in their order, the state they share and what came of them. It knows no windows:
// progress goes to a progress sink, messages and the final question to a prompt sink,
// so that a test runs it against real folders without a window.
#pragma once
#include <windows.h>
#include <functional>
#include <string>
#include <vector>

#include "base/stringlist.h"
#include "installer/files.h"

namespace install {

// The two ways of installing: the product copied to the disk, or left on the medium
// with only its shortcuts made.
enum class TInstallVariant { Copy, IconsOnly };

// The messages of the run's own checks and its final question.
class TInstallPrompt {
public:
  virtual ~TInstallPrompt() = default;
  // A message with an OK button; the run stops after it.
  virtual void ShowMessage(const std::wstring& text) = 0;
  // The final question with OK and Cancel; true for OK.
  virtual bool Ask(const std::wstring& text) = 0;
};

// What a run is given.
struct TInstallSetup {
  TInstallVariant Variant = TInstallVariant::Copy;
  // The medium: the installer's folder without its trailing backslash.
  std::wstring SourceDir;
  std::wstring WindowsDir;
  // The install folder as the user typed it (copying variant only).
  std::wstring InstallPath;
  // Owner of what the shell may show while the Programs folders are looked up.
  HWND Owner = nullptr;
  // Makes sure the movie player is there (runs its installer and waits when it is not).
  std::function<void(const std::wstring& sourceDir)> CheckPlayer;
};

// How a run ended. Errors of the platform (a file that cannot be copied, a shortcut that
// cannot be saved) are raised as kit::EError and also end the run early.
enum class TInstallResult {
  Stopped,   // after a message of the run's own checks; nothing more was done
  Finished,  // every step ran and the final question was answered
};

struct TInstallOutcome {
  TInstallResult Result = TInstallResult::Stopped;
  std::wstring InstallDir;  // the folder that holds the product
  bool Started = false;     // the product was started from the final question
};

class TInstallRun {
public:
  TInstallRun(TInstallSetup setup, TCopyProgress& progress, TInstallPrompt& prompt);

  // Runs the steps in order until one stops the run.
  TInstallOutcome Execute();

  // A step of the run: false stops it (after the step's own message).
  using TStep = bool (TInstallRun::*)();
  // The steps in the order they run.
  static const std::vector<TStep>& Steps();

  // The steps.
  bool CheckMedium();
  bool CheckPlayer();
  bool PrepareInstallDir();
  bool CopyProduct();
  bool UpdateAdFolder();  // installer/ads.cpp
  bool CreateProgramGroup();
  bool CreateShortcuts();
  bool WriteSettings();
  bool RegisterProduct();  // installer/register.cpp
  bool FinalQuestion();

  // A line of the final question in place of "Установка завершена!": something the
  // user should know about an installation that went on to its end.
  void Note(const std::wstring& text);
  // The final question as it is asked.
  std::wstring FinalText() const;

  const TInstallSetup& Setup() const { return FSetup; }
  const std::wstring& InstallDir() const { return FInstallDir; }
  const kit::TStringList& SourceFiles() const { return FSourceFiles; }
  const kit::TStringList& InstalledFiles() const { return FInstalledFiles; }
  const std::wstring& ProductGroupDir() const { return FProductGroupDir; }
  const std::wstring& MakerGroupDir() const { return FMakerGroupDir; }
  double AdVersion() const { return FAdVersion; }
  // Whether the pages were refreshed in this run and their page is there.
  bool AdPagesFresh() const;
  const std::vector<std::wstring>& Notes() const { return FNotes; }

private:
  TInstallSetup FSetup;
  TCopyProgress& FProgress;
  TInstallPrompt& FPrompt;
  TInstallOutcome FOutcome;

  std::wstring FInstallDir;
  kit::TStringList FSourceFiles;
  kit::TStringList FInstalledFiles;
  std::wstring FProductGroupDir;
  std::wstring FMakerGroupDir;
  double FAdVersion = 0;
  std::vector<std::wstring> FNotes;
};

// "C:\Games\" -> "C:\Games", "D:\" -> "D:": folders are held without the backslash.
std::wstring WithoutTrailingBackslashes(std::wstring path);

}  // namespace install
