// Small movies for the reader and stage tests, built with the movie writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/swf/stage.h"
#include "player/swf/writer.h"

namespace fixture {

using Bytes = std::vector<uint8_t>;

inline const swf::TRect Stage{0, 0, 16000, 12000};

// A text field with the usual flags of a dynamic, read-only label.
inline swf::TEditText Label(const swf::TRect& bounds, const std::string& text,
                            uint16_t font = 0) {
  swf::TEditText t;
  t.Bounds = bounds;
  t.HasText = true;
  t.Text = text;
  t.ReadOnly = true;
  t.NoSelect = true;
  if (font) {
    t.HasFont = true;
    t.FontId = font;
    t.FontHeight = 300;
  }
  return t;
}

// A button of one rectangle (character `shape`, which the caller defines) that is its
// picture in every state and its hit area.
inline swf::TButton SimpleButton(uint16_t shape, std::vector<swf::TButtonCondAction> conds) {
  swf::TButton b;
  b.Records.push_back(swf::ButtonRecord(
      shape, 1, swf::StateUp | swf::StateOver | swf::StateDown | swf::StateHitTest));
  b.Conditions = std::move(conds);
  return b;
}

// One frame with a button at depth 1 over 1000..3000 x 1000..2000 twips sending
// "press" on press, "release" on release and "outside" on release outside.
inline Bytes ButtonMovie(bool trackAsMenu = false) {
  swf::TMovieWriter w(6, Stage);
  w.DefineShape(1, {1000, 1000, 3000, 2000}, {10, 20, 30, 255});
  swf::TButton b = SimpleButton(1, {
      swf::OnConditions(swf::CondOverUpToOverDown, {swf::ActFSCommand("press", "p")}),
      swf::OnConditions(swf::CondOverDownToOverUp, {swf::ActFSCommand("release", "r")}),
      swf::OnConditions(swf::CondOutDownToIdle, {swf::ActFSCommand("outside", "o")}),
  });
  b.TrackAsMenu = trackAsMenu;
  w.DefineButton2(2, b);
  w.Place(1, 2);
  w.ShowFrame();
  return w.Finish();
}

// One frame that places a button of 1024 records of one square at each of the 65535
// depths: 67 million draw items if nothing bounds the expansion.
inline Bytes ButtonAtEveryDepth(const swf::TRect& stage) {
  swf::TMovieWriter w(6, stage);
  w.DefineShape(1, {0, 0, 100, 100}, {255, 0, 0, 255});
  swf::TButton b;
  for (uint16_t i = 0; i < 1024; ++i)
    b.Records.push_back(swf::ButtonRecord(
        1, i, swf::StateUp | swf::StateOver | swf::StateDown | swf::StateHitTest));
  w.DefineButton2(2, b);
  for (uint32_t d = 1; d <= 65535; ++d) {
    swf::TPlacement p;
    p.Depth = uint16_t(d);
    p.HasCharacter = true;
    p.CharacterId = 2;
    w.PlaceObject2(p);
  }
  w.ShowFrame();
  return w.Finish();
}

inline swf::TMovie Read(const Bytes& file) { return swf::ReadMovie(file).Movie; }

// The commands the stage queued, as "command(args)" in order.
inline std::vector<std::string> Commands(swf::TStage& stage) {
  std::vector<std::string> out;
  for (const swf::TEvent& e : stage.TakeEvents()) {
    if (e.Kind == swf::TEventKind::FSCommand) out.push_back(e.Command + "(" + e.Args + ")");
    else out.push_back("url:" + e.Url + "|" + e.Target);
  }
  return out;
}

}  // namespace fixture
