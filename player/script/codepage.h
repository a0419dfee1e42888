// Text read from files while System.useCodepage is set: bytes that are no UTF-8 are
// read in the legacy code page that fits them (the reference player reads such text in
// a code page, not as UTF-8).
#pragma once

#include <string>

namespace script {

class TMachine;

// Whether the movie asked for code-page text (System.useCodepage is true).
bool UsesCodepage(TMachine& m);
// UTF-8 stays as it is; other bytes are read as Shift_JIS where they form it (and the
// platform can read it), else as Windows-1252.
std::string CodepageToUtf8(const std::string& bytes);

}  // namespace script
