// The installation's entry in the system's list of installed programs, as one step of
// the run (TInstallRun::RegisterProduct) and the pieces a test checks on their own.
#pragma once
#include <windows.h>

#include <string>

#include "common/programentry.h"
#include "installer/install.h"

namespace install {

// The final question's line when the entry could not be written.
constexpr wchar_t NotRegisteredText[] =
    L"Программа установлена, но не внесена в список установленных программ Windows: ";

// The bytes of the files that installDir's installed-files list names and that are
// there, in KiB rounded up.
DWORD CopiedSizeKiB(const std::wstring& installDir);

// The entry for a product in installDir: the copying variant with the size of what it
// copied, the icons-only one (the medium's folder) without one.
kit::TProgramEntry ProgramEntryFor(TInstallVariant variant, const std::wstring& installDir);

}  // namespace install
