// FLV, the video file a NetStream plays: the kind and time of each of its tags, the
// size of the pictures its video tags carry (read from their headers; the player
// decodes no frame) and the script data (onMetaData, cue points) the stream hands to
// the movie.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace script {

constexpr std::size_t MaxFlvTags = 1u << 18;          // an hour of video and sound
constexpr std::size_t MaxFlvScriptBytes = 4u << 20;   // script data kept from one file

enum TFlvTagType : uint8_t { FlvAudio = 8, FlvVideo = 9, FlvScript = 18 };

struct TFlvTag {
  uint8_t Type = 0;                 // TFlvTagType
  uint32_t Time = 0;                // milliseconds
  bool KeyFrame = false;            // video
  uint16_t Width = 0, Height = 0;   // video: the picture's size, 0 when the header has none
  std::string Data;                 // script data: its AMF0 values as stored
};

struct TFlv {
  uint32_t Bytes = 0;               // the file's size
  std::vector<TFlvTag> Tags;        // in file order
  uint32_t LastTime = 0;            // the latest time of any tag
  bool Damaged = false;             // cut short or over the limits: Tags holds what came first
};

// Reads an FLV file; false when the bytes are no FLV file at all. Never reads outside
// [data, data + size).
bool ReadFlv(const uint8_t* data, std::size_t size, TFlv& out) noexcept;

// The picture size a video tag's header gives (its codec byte first), or false.
bool FlvFrameSize(const uint8_t* data, std::size_t size, uint16_t& width, uint16_t& height) noexcept;

}  // namespace script
