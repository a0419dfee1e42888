// Device fonts on Windows: the TrueType file of the font that GDI picks for a name,
// handed to the portable core through its font source.
#pragma once

#include "player/swf/font.h"

#include <map>
#include <memory>
#include <string>

namespace player {

class TGdiFontSource : public swf::TFontSource {
 public:
  std::shared_ptr<const TFile> FontFile(const std::string& name, bool bold,
                                        bool italic) override;
  // The face GDI chose for the last file handed out, for tests.
  const std::wstring& LastFace() const { return FLastFace; }

 private:
  std::map<std::string, std::shared_ptr<const TFile>> FFiles;
  std::wstring FLastFace;
};

// The Windows face name for a movie's font name: the three generic names map to the
// fonts the reference player used for them.
std::wstring WindowsFaceName(const std::string& name);

}  // namespace player
