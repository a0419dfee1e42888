// Listing and copying the medium's files for the main window, with FormCopy showing
// the progress.
#include "installer/copyfile.h"
#include "installer/files.h"
#include "installer/main.h"
#include "ui/app.h"

bool TFormMain::FolderExists(const std::wstring& path) { return install::FolderExists(path); }

// Fills FSourceFiles for CopyListedFiles; UpdateAdFolder empties the list first. The callback
// pumps messages, so clicks can arrive during the listing.
void TFormMain::ListFolderTree(const std::wstring& dir) {
  install::ListFolderTree(dir, FSourceFiles, [] { kit::Application.ProcessMessages(); });
}

int TFormMain::CountFolderEntries(const std::wstring& dir) {
  return install::CountFolderEntries(dir);
}

void TFormMain::CopyFolderFiles(const std::wstring& source, const std::wstring& target,
                                bool writeList) {
  TFormCopyProgress progress;
  install::CopyFolderFiles(source, target, writeList, InstalledFiles, progress);
}

// Copies what FSourceFiles holds, so the listing must come first. On false, UpdateAdFolder marks
// the pages incomplete and leaves the recorded version as it was.
bool TFormMain::CopyListedFiles(const std::wstring& target, bool writeList) {
  TFormCopyProgress progress;
  return install::CopyListedFiles(FSourceDir, FSourceFiles, target, writeList, InstalledFiles,
                                  progress);
}
