// Playback of a movie: the timeline, the display list, button tracking and the small
// action machine of the stand-in player.
#include "player/swf/stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace swf {

namespace {

// What the action machine may hold at once, so that a movie that copies one long
// string many times costs little memory.
constexpr std::size_t MaxStack = 4096;
constexpr std::size_t MaxStringBytes = 64u * 1024u;      // one string built or sent
constexpr std::size_t MaxStackBytes = 4u * 1024u * 1024u;
constexpr std::size_t MaxVariables = 256;
constexpr std::size_t MaxVariableBytes = 4u * 1024u * 1024u;

bool StartsWithNoCase(const std::string& s, const char* prefix) {
  for (std::size_t i = 0; prefix[i]; ++i) {
    if (i >= s.size()) return false;
    char a = s[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// The picture a button shows in each tracking state.
uint8_t StateBit(TButtonState s) {
  switch (s) {
    case TButtonState::Idle: return StateUp;
    case TButtonState::OverUp: return StateOver;
    case TButtonState::OverDown: return StateDown;
    case TButtonState::OutDown: return StateOver;  // a push button dragged off shows "over"
  }
  return StateUp;
}

int32_t Scaled(double v) {
  if (!(v == v)) return 0;
  v = std::fabs(v);
  if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  return int32_t(std::lround(v));
}

// One asterisk per character of a password field.
std::string Masked(const std::string& utf8) {
  std::string out;
  for (unsigned char c : utf8)
    if ((c & 0xC0) != 0x80) out += '*';
  return out;
}

const TRect* CharacterBounds(const TCharacter& c) {
  if (c.Kind == TCharacterKind::Shape) return &c.Shape.Bounds;
  if (c.Kind == TCharacterKind::Text) return &c.Text.Bounds;
  return nullptr;
}

}  // namespace

TStage::TStage() = default;

TStage::TStage(TMovie movie) : FMovie(std::move(movie)) {}

unsigned TStage::FrameIntervalMs() const {
  long ms = std::lround(1000.0 / FMovie.FramesPerSecond());
  return unsigned(std::max(1L, ms));
}

void TStage::BeginInput() {
  FSteps = 0;
  FEntries = 0;
}

void TStage::Advance() {
  if (Empty()) return;
  BeginInput();
  if (FCurrent < 0) {
    EnterFrame(0);
  } else if (FPlaying) {
    int32_t next = FCurrent + 1;
    // A one-frame movie stays put: looping would only run its actions again.
    if (next >= int32_t(FrameCount())) next = FrameCount() > 1 ? 0 : FCurrent;
    if (next != FCurrent) EnterFrame(next);
  }
  RunPending();
}

// Shows a frame: one step forward applies that frame's changes, any other jump rebuilds
// the display list from the first frame, as the file describes it.
void TStage::EnterFrame(int32_t frame) {
  if (frame < 0 || frame >= int32_t(FrameCount())) return;
  if (FCurrent >= 0 && frame == FCurrent + 1) {
    ApplyPlacements(FDisplay, FMovie.Frames[std::size_t(frame)]);
    FSteps += FMovie.Frames[std::size_t(frame)].Placements.size();
  } else {
    TDisplayList list;
    for (int32_t f = 0; f <= frame; ++f) {
      ApplyPlacements(list, FMovie.Frames[std::size_t(f)]);
      FSteps += FMovie.Frames[std::size_t(f)].Placements.size();
    }
    // A button that stays where it was keeps its tracking state.
    for (auto& [depth, inst] : list) {
      auto old = FDisplay.find(depth);
      if (old != FDisplay.end() && old->second.CharacterId == inst.CharacterId)
        inst.State = old->second.State;
    }
    FDisplay = std::move(list);
  }
  FCurrent = frame;
  ++FEntries;
  ++FRevision;
  DropStaleButtons();
  for (const TActionList& actions : FMovie.Frames[std::size_t(frame)].Actions)
    FPendingActions.push_back(&actions);
}

void TStage::ApplyPlacements(TDisplayList& list, const TFrame& frame) const {
  for (const TPlacement& p : frame.Placements) {
    if (p.Remove) {
      list.erase(p.Depth);
      continue;
    }
    auto it = list.find(p.Depth);
    if (!p.Move) {
      if (!p.HasCharacter) continue;
      TInstance inst;
      inst.CharacterId = p.CharacterId;
      if (p.HasMatrix) inst.Matrix = p.Matrix;
      inst.Name = p.Name;
      list[p.Depth] = std::move(inst);
      continue;
    }
    if (it == list.end()) {
      // Moving an empty depth places the character if the tag names one.
      if (!p.HasCharacter) continue;
      TInstance inst;
      inst.CharacterId = p.CharacterId;
      if (p.HasMatrix) inst.Matrix = p.Matrix;
      inst.Name = p.Name;
      list[p.Depth] = std::move(inst);
      continue;
    }
    TInstance& inst = it->second;
    if (p.HasCharacter && inst.CharacterId != p.CharacterId) {
      inst.CharacterId = p.CharacterId;
      inst.State = TButtonState::Idle;
    }
    if (p.HasMatrix) inst.Matrix = p.Matrix;
    if (!p.Name.empty()) inst.Name = p.Name;
  }
}

void TStage::DropStaleButtons() {
  if (FHover >= 0 && !ButtonAt(uint16_t(FHover))) FHover = -1;
  if (FPressed >= 0 && !ButtonAt(uint16_t(FPressed))) FPressed = -1;
}

// Runs queued actions and the frame changes they ask for, within the step budget.
void TStage::RunPending() {
  for (;;) {
    while (!FPendingActions.empty()) {
      std::vector<const TActionList*> batch;
      batch.swap(FPendingActions);
      for (const TActionList* actions : batch) {
        if (FSteps >= MaxActionSteps) break;
        RunActions(*actions);
      }
      if (FSteps >= MaxActionSteps) {
        FPendingActions.clear();
        FPendingGoto = -1;
        return;
      }
    }
    if (FPendingGoto < 0) return;
    int32_t target = FPendingGoto;
    FPendingGoto = -1;
    if (FEntries >= MaxGotoChain || FSteps >= MaxActionSteps) return;
    if (target != FCurrent) EnterFrame(target);
  }
}

void TStage::RequestGoto(int32_t frame) {
  if (Empty()) return;
  int32_t last = int32_t(FrameCount()) - 1;
  FPendingGoto = std::max(0, std::min(frame, last));
}

void TStage::Emit(const std::string& url, const std::string& target) {
  if (FEvents.size() >= MaxQueuedEvents) return;
  // No host command is this long; such a request is dropped rather than cut.
  if (url.size() > MaxStringBytes || target.size() > MaxStringBytes) return;
  TEvent e;
  static const char prefix[] = "FSCommand:";
  if (StartsWithNoCase(url, prefix)) {
    e.Kind = TEventKind::FSCommand;
    e.Command = url.substr(sizeof prefix - 1);
    e.Args = target;
  } else {
    e.Kind = TEventKind::GetURL;
    e.Url = url;
    e.Target = target;
  }
  FEvents.push_back(std::move(e));
}

std::string TStage::ToString(const TValue& v) const {
  switch (v.Type) {
    case TValueType::String: return v.Str;
    case TValueType::Null: return "null";
    case TValueType::Undefined: return FMovie.Version >= 7 ? "undefined" : "";
    case TValueType::Boolean: return v.Number != 0 ? "true" : "false";
    default: break;
  }
  double d = v.Number;
  if (d != d) return "NaN";
  if (d == std::numeric_limits<double>::infinity()) return "Infinity";
  if (d == -std::numeric_limits<double>::infinity()) return "-Infinity";
  char buf[32];
  if (d == 0) return "0";
  if (d == std::floor(d) && std::fabs(d) < 1e15) std::snprintf(buf, sizeof buf, "%.0f", d);
  else std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

TStage::TValue TStage::Pop() {
  if (FStack.empty()) return TValue();
  TValue v = std::move(FStack.back());
  FStack.pop_back();
  FStackBytes -= std::min(FStackBytes, v.Str.size());
  return v;
}

void TStage::PushValue(TValue v) {
  if (FStack.size() >= MaxStack) return;
  if (v.Str.size() > MaxStringBytes || FStackBytes + v.Str.size() > MaxStackBytes)
    v = TValue();  // over the budget: undefined
  FStackBytes += v.Str.size();
  FStack.push_back(std::move(v));
}

void TStage::RunActions(const TActionList& actions) {
  FStack.clear();
  FStackBytes = 0;
  for (const TAction& a : actions) {
    if (++FSteps > MaxActionSteps) return;
    switch (a.Code) {
      case TActionCode::Stop: FPlaying = false; break;
      case TActionCode::Play: FPlaying = true; break;
      case TActionCode::NextFrame:
        FPlaying = false;
        RequestGoto(std::max(FCurrent, 0) + 1);
        break;
      case TActionCode::PreviousFrame:
        FPlaying = false;
        RequestGoto(std::max(FCurrent - 1, 0));
        break;
      case TActionCode::GotoFrame:
        FPlaying = false;
        RequestGoto(a.Frame);
        break;
      case TActionCode::GetURL: Emit(a.Url, a.Target); break;
      case TActionCode::ConstantPool: FPool = a.Pool; break;
      case TActionCode::Push:
        for (const TPushValue& p : a.Values) {
          TValue v;
          switch (p.Type) {
            case TValueType::String: v.Type = TValueType::String; v.Str = p.Str; break;
            case TValueType::Constant8:
            case TValueType::Constant16:
              // An index past the pool pushes undefined, as a damaged pool would.
              if (p.Index < FPool.size()) {
                v.Type = TValueType::String;
                v.Str = FPool[p.Index];
              }
              break;
            case TValueType::Float:
            case TValueType::Double:
            case TValueType::Integer: v.Type = TValueType::Double; v.Number = p.Number; break;
            case TValueType::Boolean: v.Type = TValueType::Boolean; v.Number = p.Number; break;
            case TValueType::Null: v.Type = TValueType::Null; break;
            default: break;  // registers are not kept: undefined
          }
          PushValue(std::move(v));
        }
        break;
      case TActionCode::GetURL2: {
        std::string target = ToString(Pop());
        std::string url = ToString(Pop());
        Emit(url, target);
        break;
      }
      case TActionCode::Pop: Pop(); break;
      case TActionCode::GetVariable: {
        std::string name = ToString(Pop());
        TValue v;
        auto it = FVariables.find(name);
        if (it != FVariables.end()) {
          v.Type = TValueType::String;
          v.Str = it->second;
        }
        PushValue(std::move(v));
        break;
      }
      case TActionCode::SetVariable: {
        std::string value = ToString(Pop());
        std::string name = ToString(Pop());
        auto it = FVariables.find(name);
        std::size_t freed = it == FVariables.end() ? 0 : it->first.size() + it->second.size();
        std::size_t need = name.size() + value.size();
        bool fits = FVariableBytes - freed + need <= MaxVariableBytes &&
                    (it != FVariables.end() || FVariables.size() < MaxVariables);
        if (fits) {
          FVariableBytes = FVariableBytes - freed + need;
          FVariables[name] = std::move(value);
        }
        break;
      }
      case TActionCode::StringAdd:
      case TActionCode::Add2: {
        TValue b = Pop(), a2 = Pop();
        TValue r;
        bool numeric = a.Code == TActionCode::Add2 && a2.Type != TValueType::String &&
                       b.Type != TValueType::String;
        if (numeric) {
          r.Type = TValueType::Double;
          r.Number = a2.Number + b.Number;
        } else {
          r.Type = TValueType::String;
          std::string left = ToString(a2), right = ToString(b);
          if (left.size() + right.size() <= MaxStringBytes) r.Str = left + right;
          else r = TValue();  // too long to build: undefined
        }
        PushValue(std::move(r));
        break;
      }
      default: break;
    }
  }
}

const TButton* TStage::ButtonAt(uint16_t depth) const {
  auto it = FDisplay.find(depth);
  if (it == FDisplay.end()) return nullptr;
  const TCharacter* c = FMovie.Find(it->second.CharacterId);
  return c && c->Kind == TCharacterKind::Button ? &c->Button : nullptr;
}

// A button is hit inside the bounds of the characters of its hit-test state.
bool TStage::HitTest(const TInstance& inst, const TButton& button, int32_t x,
                     int32_t y) const {
  for (const TButtonRecord& r : button.Records) {
    if (!(r.States & StateHitTest)) continue;
    const TCharacter* c = FMovie.Find(r.CharacterId);
    const TRect* bounds = c ? CharacterBounds(*c) : nullptr;
    if (bounds && r.Matrix.Then(inst.Matrix).Apply(*bounds).Contains(x, y)) return true;
  }
  return false;
}

int32_t TStage::FindButtonAt(int32_t x, int32_t y) const {
  for (auto it = FDisplay.rbegin(); it != FDisplay.rend(); ++it) {
    const TButton* b = ButtonAt(it->first);
    if (b && HitTest(it->second, *b, x, y)) return it->first;
  }
  return -1;
}

void TStage::SetState(uint16_t depth, TButtonState to, uint16_t conditions) {
  auto it = FDisplay.find(depth);
  const TButton* button = ButtonAt(depth);
  if (it == FDisplay.end() || !button) return;
  if (it->second.State != to) ++FRevision;
  it->second.State = to;
  for (const TButtonCondAction& ca : button->Conditions)
    if (ca.Conditions & conditions) FPendingActions.push_back(&ca.Actions);
}

// Moves the pointer and makes the transitions that the move means for the buttons.
void TStage::UpdatePointer(int32_t x, int32_t y) {
  FMouseX = x;
  FMouseY = y;
  FMouseInside = true;
  int32_t hit = FindButtonAt(x, y);
  if (!FMouseDown) {
    if (hit != FHover) {
      if (FHover >= 0) SetState(uint16_t(FHover), TButtonState::Idle, CondOverUpToIdle);
      if (hit >= 0) SetState(uint16_t(hit), TButtonState::OverUp, CondIdleToOverUp);
      FHover = hit;
    }
    return;
  }
  if (FPressed >= 0 && !ButtonAt(uint16_t(FPressed))->TrackAsMenu) {
    // A push button keeps the press while the pointer is away from it.
    TButtonState s = ButtonState(uint16_t(FPressed));
    if (hit == FPressed && s == TButtonState::OutDown)
      SetState(uint16_t(FPressed), TButtonState::OverDown, CondOutDownToOverDown);
    else if (hit != FPressed && s == TButtonState::OverDown)
      SetState(uint16_t(FPressed), TButtonState::OutDown, CondOverDownToOutDown);
    FHover = hit == FPressed ? hit : -1;
    return;
  }
  // Menu tracking, or a press that began outside every button: menu buttons light up
  // under the pointer as it moves across them.
  if (hit != FHover) {
    if (FHover >= 0 && ButtonState(uint16_t(FHover)) == TButtonState::OverDown)
      SetState(uint16_t(FHover), TButtonState::Idle, CondOverDownToIdle);
    FHover = -1;
    if (hit >= 0 && ButtonAt(uint16_t(hit))->TrackAsMenu) {
      SetState(uint16_t(hit), TButtonState::OverDown, CondIdleToOverDown);
      FHover = hit;
      FPressed = hit;
    } else if (FPressed >= 0) {
      FPressed = -1;
    }
  }
}

void TStage::MouseMove(int32_t x, int32_t y) {
  if (Empty()) return;
  BeginInput();
  UpdatePointer(x, y);
  RunPending();
}

void TStage::MouseDown(int32_t x, int32_t y) {
  if (Empty()) return;
  BeginInput();
  // A press without the release of the one before ends that one first, so that the
  // movie always sees press and release in pairs.
  if (FMouseDown) Release();
  UpdatePointer(x, y);
  FMouseDown = true;
  FPressed = FHover;
  if (FPressed >= 0)
    SetState(uint16_t(FPressed), TButtonState::OverDown, CondOverUpToOverDown);
  RunPending();
}

void TStage::Release() {
  FMouseDown = false;
  if (FPressed >= 0) {
    uint16_t d = uint16_t(FPressed);
    if (ButtonState(d) == TButtonState::OverDown)
      SetState(d, TButtonState::OverUp, CondOverDownToOverUp);
    else if (ButtonState(d) == TButtonState::OutDown)
      SetState(d, TButtonState::Idle, CondOutDownToIdle);
    FHover = ButtonState(d) == TButtonState::OverUp ? FPressed : -1;
  }
  FPressed = -1;
}

void TStage::MouseUp(int32_t x, int32_t y) {
  if (Empty()) return;
  BeginInput();
  if (FMouseDown) {
    UpdatePointer(x, y);
    Release();
  }
  UpdatePointer(x, y);  // the button now under the pointer lights up
  RunPending();
}

void TStage::MouseLeave() {
  if (Empty()) return;
  BeginInput();
  FMouseInside = false;
  if (FMouseDown) {
    // Without capture the release will not come here; tracking goes on as if the
    // pointer were far away, so a later release counts as outside.
    if (FPressed >= 0 && ButtonState(uint16_t(FPressed)) == TButtonState::OverDown &&
        !ButtonAt(uint16_t(FPressed))->TrackAsMenu)
      SetState(uint16_t(FPressed), TButtonState::OutDown, CondOverDownToOutDown);
    else if (FPressed >= 0 && ButtonState(uint16_t(FPressed)) == TButtonState::OverDown)
      SetState(uint16_t(FPressed), TButtonState::Idle, CondOverDownToIdle);
    FHover = -1;
  } else if (FHover >= 0) {
    SetState(uint16_t(FHover), TButtonState::Idle, CondOverUpToIdle);
    FHover = -1;
  }
  RunPending();
}

void TStage::Play() { FPlaying = true; }

void TStage::Stop() { FPlaying = false; }

void TStage::GotoFrame(uint32_t frame) {
  if (Empty()) return;
  BeginInput();
  RequestGoto(int32_t(std::min<uint32_t>(frame, FrameCount() - 1)));
  RunPending();
}

std::vector<TEvent> TStage::TakeEvents() {
  std::vector<TEvent> out;
  out.swap(FEvents);
  return out;
}

bool TStage::OverButton() const { return FHover >= 0; }

TButtonState TStage::ButtonState(uint16_t depth) const {
  auto it = FDisplay.find(depth);
  if (it == FDisplay.end() || !ButtonAt(depth)) return TButtonState::Idle;
  return it->second.State;
}

std::vector<TDrawItem> TStage::DrawList() const {
  std::vector<TDrawItem> out;
  auto add = [&](uint16_t depth, uint16_t id, const TMatrix& m, bool inButton) {
    const TCharacter* c = FMovie.Find(id);
    if (!c || c->Kind == TCharacterKind::Button) return;
    TDrawItem item;
    item.Depth = depth;
    item.CharacterId = id;
    item.InButton = inButton;
    if (c->Kind == TCharacterKind::Shape) {
      item.Kind = TItemKind::Shape;
      item.Bounds = m.Apply(c->Shape.Bounds);
      item.HasFill = c->Shape.HasFill;
      item.Fill = c->Shape.Fill;
    } else {
      const TEditText& t = c->Text;
      item.Kind = TItemKind::Text;
      item.Bounds = m.Apply(t.Bounds);
      item.Text = t.Password ? Masked(t.Text) : t.Text;
      item.TextColor = t.HasTextColor ? t.TextColor : TRgba{0, 0, 0, 255};
      item.FontHeight = Scaled(t.FontHeight * m.ScaleY);
      item.Align = t.Align;
      item.Multiline = t.Multiline;
      item.WordWrap = t.WordWrap;
      item.Border = t.Border;
      item.LeftMargin = Scaled(t.LeftMargin * m.ScaleX);
      item.RightMargin = Scaled(t.RightMargin * m.ScaleX);
      if (const TFont* f = t.HasFont ? FMovie.FindFont(t.FontId) : nullptr) {
        item.FontName = f->Name;
        item.Bold = f->Bold;
        item.Italic = f->Italic;
      }
    }
    out.push_back(std::move(item));
  };
  for (const auto& [depth, inst] : FDisplay) {
    const TCharacter* c = FMovie.Find(inst.CharacterId);
    if (!c) continue;
    if (c->Kind != TCharacterKind::Button) {
      add(depth, inst.CharacterId, inst.Matrix, false);
      continue;
    }
    // The records of the current state, by their depth inside the button.
    uint8_t bit = StateBit(inst.State);
    std::vector<const TButtonRecord*> records;
    for (const TButtonRecord& r : c->Button.Records)
      if (r.States & bit) records.push_back(&r);
    std::stable_sort(records.begin(), records.end(),
                     [](const TButtonRecord* a, const TButtonRecord* b) {
                       return a->Depth < b->Depth;
                     });
    for (const TButtonRecord* r : records)
      add(depth, r->CharacterId, r->Matrix.Then(inst.Matrix), true);
  }
  return out;
}

}  // namespace swf
