/*
 * Builds four small movies in memory and writes each to the given path. A movie starts with a
 * stage of 16000 x 12000 twips and a background, then defines its characters, places them, adds a
 * script and closes the frame; Finish then yields the bytes. AddButton draws from the id and depth
 * counters local to each writer function, so one movie never reuses a number. Most commands hang
 * on button conditions, while the key listener's script is assembled record by record with
 * TActions.
 */
#include "tests/shell/movies.h"

#include <string>
#include <vector>

#include "player/swf/writer.h"
#include "support/testsupport.h"

namespace fixture {

namespace {

swf::TRgba Rgba(COLORREF c) { return swf::TRgba{GetRValue(c), GetGValue(c), GetBValue(c), 255}; }

// A pixel is 20 twips: the "exit" button's 20..90 across becomes 400..1800.
swf::TRect Twips(const RECT& r) { return swf::TRect{r.left * 20, r.top * 20, r.right * 20, r.bottom * 20}; }

// A button that is one rectangle in every state, with the given actions.
void AddButton(swf::TMovieWriter& w, uint16_t& nextId, uint16_t& depth, const RECT& place,
               COLORREF colour, const std::vector<swf::TButtonCondAction>& actions) {
  // Both counters are references: a call uses up two ids and one depth, so later characters must
  // go on from the same variables.
  uint16_t shape = nextId++;
  uint16_t button = nextId++;
  w.DefineShape(shape, Twips(place), Rgba(colour));
  swf::TButton b;
  b.Records.push_back(swf::ButtonRecord(shape, 1,
                                        swf::StateUp | swf::StateOver | swf::StateDown |
                                            swf::StateHitTest));
  b.Conditions = actions;
  w.DefineButton2(button, b);
  // The shape already holds stage coordinates, so no offset is given here.
  w.Place(depth++, button);
}

}  // namespace

// The comparison is exact in case and blanks, so "exit", "Exit" and " exit" find three different
// buttons.
RECT ButtonOf(const std::string& command) {
  for (const auto& b : CommandButtons)
    if (command == b.Command) return b.Place;
  return RECT{0, 0, 0, 0};
}

void WriteCommandMovie(const std::wstring& path) {
  swf::TMovieWriter w(6, swf::TRect{0, 0, 16000, 12000});
  w.SetBackgroundColor(Rgba(Background));
  uint16_t id = 1, depth = 1;
  const uint16_t releaseAnywhere = swf::CondOverDownToOverUp | swf::CondOutDownToIdle;
  AddButton(w, id, depth, TitleBar, TitleColor,
            {swf::OnConditions(swf::CondOverUpToOverDown, {swf::ActFSCommand("press", "")}),
             swf::OnConditions(releaseAnywhere, {swf::ActFSCommand("release", "")})});
  AddButton(w, id, depth, DragExitBar, RGB(0x30, 0xA0, 0x40),
            {swf::OnConditions(swf::CondOverUpToOverDown, {swf::ActFSCommand("press", "")}),
             swf::OnConditions(swf::CondOverDownToOutDown, {swf::ActFSCommand("exit", "")})});
  for (const auto& b : CommandButtons)
    AddButton(w, id, depth, b.Place, RGB(0xE0, 0xD0, 0x40),
              {swf::OnConditions(swf::CondOverDownToOverUp,
                                 {swf::ActFSCommand(b.Command, "argument text")})});
  w.DoAction({swf::ActStop()});
  w.ShowFrame();
  std::vector<uint8_t> file = w.Finish();
  test::WriteFileBytes(path, std::string(file.begin(), file.end()));
}

void WriteKeyMovie(const std::wstring& path) {
  swf::TMovieWriter w(6, swf::TRect{0, 0, 16000, 12000});
  w.SetBackgroundColor(Rgba(Background));
  uint16_t id = 1, depth = 1;
  AddButton(w, id, depth, TitleBar, TitleColor, {});
  // A button heard by its key alone: only a hit area, far from the title bar.
  const uint16_t area = id++, button = id++;
  w.DefineShape(area, Twips(RECT{700, 500, 720, 520}), Rgba(Background));
  swf::TButton b;
  // With the hit test as its only state, the button has no picture to show.
  b.Records.push_back(swf::ButtonRecord(area, 1, swf::StateHitTest));
  // No mouse transition is set, which leaves the key code below as the only trigger.
  swf::TButtonCondAction esc = swf::OnConditions(0, {swf::ActFSCommand("exit", "")});
  esc.KeyCode = 19;  // the player's code of Esc in a key-press condition
  b.Conditions.push_back(esc);
  w.DefineButton2(button, b);
  w.Place(depth++, button);
  w.DoAction({swf::ActStop()});
  w.ShowFrame();
  std::vector<uint8_t> file = w.Finish();
  test::WriteFileBytes(path, std::string(file.begin(), file.end()));
}

void WriteEndlessScriptMovie(const std::wstring& path) {
  swf::TMovieWriter w(6, swf::TRect{0, 0, 16000, 12000});
  w.SetBackgroundColor(Rgba(Background));
  uint16_t id = 1, depth = 1;
  AddButton(w, id, depth, TitleBar, TitleColor, {});
  AddButton(w, id, depth, ButtonOf("exit"), RGB(0xE0, 0xD0, 0x40),
            {swf::OnConditions(swf::CondOverDownToOverUp, {swf::ActFSCommand("exit", "")})});
  // A jump to itself, then the end of the actions.
  const std::vector<uint8_t> endless = {0x99, 0x02, 0x00, 0xFB, 0xFF, 0x00};
  // The jump record is five bytes long and its offset, FB FF, is -5 counted from the record's end,
  // so it lands on its own start. Both frames carry it, so moving on to the second meets the loop
  // again.
  for (int frame = 0; frame < 2; ++frame) {
    w.RawTag(12, endless);  // DoAction
    w.ShowFrame();
  }
  std::vector<uint8_t> file = w.Finish();
  test::WriteFileBytes(path, std::string(file.begin(), file.end()));
}

namespace {

// Action records written by hand, as a compiler of scripts would.
struct TActions {
  std::vector<uint8_t> B;
  TActions& Op(uint8_t code) { B.push_back(code); return *this; }
  // The length is 16 bits, low byte first, and covers the body alone; a body must stay below 65536
  // bytes.
  TActions& Long(uint8_t code, const std::vector<uint8_t>& body) {
    B.push_back(code);
    B.push_back(uint8_t(body.size()));
    B.push_back(uint8_t(body.size() >> 8));
    B.insert(B.end(), body.begin(), body.end());
    return *this;
  }
  TActions& Str(const std::string& s) {  // Push of a string
    std::vector<uint8_t> body{0};
    body.insert(body.end(), s.begin(), s.end());
    body.push_back(0);
    return Long(0x96, body);
  }
  // The value goes low byte first after its type byte: 37 gives 7, 37, 0, 0, 0.
  TActions& Int(int32_t v) {  // Push of an integer
    return Long(0x96, {7, uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
  }
  // The first zero ends the URL, the second is an empty target string.
  TActions& FSCommand(const std::string& command) {
    std::vector<uint8_t> body;
    const std::string url = "FSCommand:" + command;
    body.insert(body.end(), url.begin(), url.end());
    body.push_back(0);
    body.push_back(0);
    return Long(0x83, body);
  }
  TActions& Append(const TActions& a) { B.insert(B.end(), a.B.begin(), a.B.end()); return *this; }
};

}  // namespace

void WriteKeyListenerMovie(const std::wstring& path) {
  swf::TMovieWriter w(6, swf::TRect{0, 0, 16000, 12000});
  w.SetBackgroundColor(Rgba(Background));
  uint16_t id = 1, depth = 1;
  AddButton(w, id, depth, TitleBar, TitleColor, {});
  // function () { if (Key.getCode() == 37) fscommand("exit"); }
  TActions exit;
  // Built first because the branch below needs its size.
  exit.FSCommand("exit");
  TActions body;
  // A method call takes its name, object and argument count off the stack, so the count is pushed
  // first. The comparison is negated because the branch skips the command: its offset is the size
  // of exit, 3 + 16 = 19 bytes.
  body.Int(0).Str("Key").Op(0x1C).Str("getCode").Op(0x52).Int(37).Op(0x49).Op(0x12)
      .Long(0x9D, {uint8_t(exit.B.size()), uint8_t(exit.B.size() >> 8)}).Append(exit);
  // o = {}; o.onKeyDown = that function; Key.addListener(o); stop();
  TActions frame;
  frame.Str("o").Int(0).Op(0x43).Op(0x1D);
  // The function record has an empty name, no parameters and the body's size, here 64. The body
  // follows the record and is not counted in its length, so it must be appended at once.
  frame.Str("o").Op(0x1C).Str("onKeyDown")
      .Long(0x9B, {0, 0, 0, uint8_t(body.B.size()), uint8_t(body.B.size() >> 8)}).Append(body)
      .Op(0x4F);
  // The 1 is the argument count; the last operation drops the call's unused result.
  frame.Str("o").Op(0x1C).Int(1).Str("Key").Op(0x1C).Str("addListener").Op(0x52).Op(0x17);
  frame.Op(0x07).Op(0x00);
  w.RawTag(12, frame.B);  // DoAction
  w.ShowFrame();
  std::vector<uint8_t> file = w.Finish();
  test::WriteFileBytes(path, std::string(file.begin(), file.end()));
}

}  // namespace fixture
