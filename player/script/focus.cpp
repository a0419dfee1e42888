#include "player/script/focus.h"

#include "player/script/builtins.h"

#include <algorithm>
#include <cmath>

namespace script {

namespace {

const char* const ButtonHandlers[] = {"onPress", "onRelease", "onReleaseOutside", "onRollOver",
                                      "onRollOut", "onDragOver", "onDragOut"};

// A property through the prototypes, read without running getters (hit tests ask this
// outside any script).
const TProp* FindProp(TMachine& m, TObject* o, const std::string& name) {
  for (int depth = 0; o && depth < 64; ++depth, o = o->Proto)
    if (const TProp* p = o->Find(name, m.CaseSensitive()); p && p->Alive) return p;
  return nullptr;
}

// The clip's own property as scripts set it; undefined when it has none.
TValue Prop(TMachine& m, IClip* clip, const char* name) {
  TObject* o = m.ClipObject(clip);
  if (!o) return TValue();
  try {
    return m.GetOf(o, name);
  } catch (TThrow&) {
  } catch (TAbort&) {
  }
  return TValue();
}

// custom: the object has a tabIndex, which puts it in the order unless tabEnabled
// says otherwise.
bool Tabbable(TMachine& m, IClip* c, bool custom) {
  TValue enabled = Prop(m, c, "tabEnabled");
  if (!enabled.IsUndefined()) return m.ToBoolean(enabled);
  if (custom) return true;
  switch (c->Kind()) {
    case TClipKind::Button: return true;
    case TClipKind::Text: return c->Editable();
    case TClipKind::Movie: return ButtonMode(m, c);
    default: return false;
  }
}

// The objects Tab visits, in the order of the display: parents before their children.
struct TCandidate {
  IClip* Clip;
  double Index;  // NaN without a tabIndex
};

void Collect(TMachine& m, IClip* parent, std::vector<TCandidate>& out, int nesting) {
  if (nesting > 64) return;
  for (IClip* c : parent->Children()) {
    if (c->GetNumber(PropVisible) == 0) continue;
    if (c->Kind() == TClipKind::Movie || c->Kind() == TClipKind::Button ||
        c->Kind() == TClipKind::Text) {
      TValue index = Prop(m, c, "tabIndex");
      double n = index.IsNumber() ? index.N : NAN;
      if (Tabbable(m, c, !std::isnan(n))) out.push_back({c, n});
    }
    if (c->Kind() == TClipKind::Movie) {
      TValue children = Prop(m, c, "tabChildren");
      if (children.IsUndefined() || m.ToBoolean(children)) Collect(m, c, out, nesting + 1);
    }
  }
}

struct TPlace {
  IClip* Clip;
  double X, Y;
};

// Positions closer than this count as the same line, and as the same place.
constexpr double Near = 10;

// a comes before b in the reading order of the stage: by lines from the top, then
// from the left. Objects at (nearly) the same place are neither before nor after.
bool Before(const TPlace& a, const TPlace& b) {
  if (std::fabs(a.Y - b.Y) > Near) return a.Y < b.Y;
  if (std::fabs(a.X - b.X) > Near) return a.X < b.X;
  return false;
}

TValue ClipValue(TObject* o) { return o ? TValue(o) : TValue::Null(); }

}  // namespace

bool ButtonMode(TMachine& m, IClip* clip) {
  if (!clip || clip->Kind() != TClipKind::Movie) return false;
  if (clip->ButtonClipEvents()) return true;
  TObject* o = clip->Script;  // a clip no script has seen has no handlers
  if (!o) return false;
  // The handler's name is enough, whatever it holds.
  for (const char* name : ButtonHandlers)
    if (FindProp(m, o, name)) return true;
  return false;
}

bool Focusable(TMachine& m, IClip* clip) {
  if (!clip || !clip->Parent()) return false;
  switch (clip->Kind()) {
    case TClipKind::Button: case TClipKind::Text: return true;
    case TClipKind::Movie: return m.ToBoolean(Prop(m, clip, "focusEnabled")) || ButtonMode(m, clip);
    default: return false;
  }
}

bool ShowsFocus(TMachine& m, IClip* clip) {
  if (clip && clip->FocusRect >= 0) return clip->FocusRect != 0;
  IClip* root = m.Host().Level(0);
  if (root && root->FocusRect >= 0) return root->FocusRect != 0;
  return m.FFocusRect != 0;
}

void SetFocus(TMachine& m, IClip* clip, bool highlight) {
  IClip* old = m.FFocus;
  if (highlight) m.FFocusLit = true;
  if (old == clip) return;
  m.FFocus = clip;
  if (highlight) m.Host().Highlight(clip, false);
  if (highlight && clip && clip->Kind() == TClipKind::Text) {
    // A field the keyboard or a script focuses has its whole text selected; later
    // players leave it without a selection.
    if (clip->SwfVersion() <= 8) {
      clip->SelNone = false;
      clip->SelBegin = 0;
      clip->SelEnd = clip->SelCaret = int32_t(clip->TextLength());
    } else {
      clip->SelNone = true;
    }
  }
  // The objects, not the display ones: a handler may remove either.
  TObject* was = m.ClipObject(old);
  TObject* now = m.ClipObject(clip);
  if (was && was->Clip) m.CallHandler(was->Clip, "onKillFocus", {ClipValue(now)});
  if (now && now->Clip) m.CallHandler(now->Clip, "onSetFocus", {ClipValue(was)});
  m.Broadcast("Selection", "onSetFocus", {ClipValue(was), ClipValue(now)});
}

IClip* NextInTabOrder(TMachine& m, bool reverse) {
  IClip* root = m.Host().Level(0);
  if (!root) return nullptr;
  std::vector<TCandidate> found;
  TValue children = Prop(m, root, "tabChildren");
  if (children.IsUndefined() || m.ToBoolean(children)) Collect(m, root, found, 0);
  IClip* current = m.FFocus;

  // Objects with a tabIndex, when any has one, in its order (display order on a tie).
  std::vector<std::pair<double, IClip*>> custom;
  for (const TCandidate& c : found)
    if (!std::isnan(c.Index)) custom.push_back({c.Index, c.Clip});
  if (!custom.empty()) {
    std::stable_sort(custom.begin(), custom.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t n = custom.size(), at = n;
    for (std::size_t i = 0; i < n; ++i)
      if (custom[i].second == current) at = i;
    if (at == n) return reverse ? custom[n - 1].second : custom[0].second;
    return custom[(at + (reverse ? n - 1 : 1)) % n].second;
  }

  // Otherwise by place on the stage: the first object after the focused one, or the
  // first of all when none is after it (or nothing has the focus).
  std::vector<IClip*> all;
  for (const TCandidate& c : found)
    if (Tabbable(m, c.Clip, false)) all.push_back(c.Clip);
  if (all.empty()) return nullptr;
  std::vector<TPlace> places;
  TPlace from{nullptr, 0, 0};
  for (IClip* c : all) {
    double x0, y0, x1, y1;
    if (!c->Bounds(nullptr, x0, y0, x1, y1)) x0 = y0 = 0;
    places.push_back({c, x0, y0});
    if (c == current) from = places.back();
  }
  if (current && !from.Clip) {
    double x0, y0, x1, y1;
    if (current->Bounds(nullptr, x0, y0, x1, y1)) from = {current, x0, y0};
  }
  auto pick = [&](bool bounded) -> IClip* {
    const TPlace* best = nullptr;
    for (const TPlace& p : places) {
      if (bounded && !(reverse ? Before(p, from) : Before(from, p))) continue;
      if (!best || (reverse ? Before(*best, p) : Before(p, *best))) best = &p;
    }
    return best ? best->Clip : nullptr;
  };
  IClip* next = from.Clip ? pick(true) : nullptr;
  return next ? next : pick(false);
}

namespace {

IClip* FocusTarget(TMachine& m, const TValue& v) {
  if (v.IsObject() && v.O->Kind == TKind::Clip) return v.O->Clip;
  if (v.IsString()) return m.ResolveClipPath(m.Root(), v.S);
  return nullptr;
}

TValue SelGetFocus(TMachine& m, TCall&) {
  if (!m.FFocus) return TValue::Null();
  return TValue(m.ClipTarget(m.FFocus, false));
}

TValue SelSetFocus(TMachine& m, TCall& c) {
  TValue v = c.Arg(0);
  if (c.Args.size() != 1) return TValue(false);
  IClip* clip = v.IsNullish() ? nullptr : FocusTarget(m, v);
  if (clip && !Focusable(m, clip)) return TValue(false);
  if (!clip && !v.IsNullish()) return TValue(false);
  // Focus given again lights its object up again.
  if (clip == m.FFocus) m.Host().Highlight(clip, true);
  SetFocus(m, clip, true);
  return TValue(true);
}

IClip* FocusedField(TMachine& m) {
  IClip* f = m.FFocus;
  return f && f->Kind() == TClipKind::Text ? f : nullptr;
}

// The selection within the field's text as it is now.
void ClampSelection(IClip* f) {
  int32_t n = int32_t(std::min<std::size_t>(f->TextLength(), 0x7FFFFFFF));
  f->SelBegin = std::max(0, std::min(f->SelBegin, n));
  f->SelEnd = std::max(f->SelBegin, std::min(f->SelEnd, n));
  f->SelCaret = std::max(0, std::min(f->SelCaret, n));
}

TValue SelIndex(TMachine& m, TCall& c) {
  IClip* f = FocusedField(m);
  if (!f || f->SelNone) return TValue(-1.0);
  ClampSelection(f);
  switch (c.Callee->Fn->Magic) {
    case 0: return TValue(double(f->SelBegin));
    case 1: return TValue(double(f->SelEnd));
    default: return TValue(double(f->SelCaret));
  }
}

TValue SelSetSelection(TMachine& m, TCall& c) {
  IClip* f = FocusedField(m);
  // Before version 9 it takes exactly a begin and an end.
  if (!f || c.Args.empty() || (m.Version() <= 8 && c.Args.size() != 2)) return TValue();
  double n = double(f->TextLength());
  auto index = [&](const TValue& v) {
    double d = m.ToNumber(v);
    if (std::isnan(d)) return v.IsUndefined() ? int32_t(n) : 0;
    return int32_t(std::max(0.0, std::min(n, std::trunc(d))));
  };
  int32_t a = index(c.Arg(0)), b = index(c.Arg(1));
  f->SelNone = false;
  f->SelBegin = std::min(a, b);
  f->SelEnd = std::max(a, b);
  f->SelCaret = b;
  return TValue();
}

// TextField.replaceSel(text): the selection, or the caret's place, becomes text.
TValue FieldReplaceSel(TMachine& m, TCall& c) {
  TObject* o = c.ThisObject();
  IClip* f = o && o->Kind == TKind::Clip ? o->Clip : nullptr;
  if (!f || f->Kind() != TClipKind::Text || c.Args.empty()) return TValue();
  ClampSelection(f);
  std::string text = m.ToString(c.Arg(0));
  // Before version 8 an empty text leaves the selection as it is.
  if (text.empty() && m.Version() < 8) return TValue();
  std::size_t before = f->TextLength();
  f->ReplaceText(std::size_t(f->SelBegin), std::size_t(f->SelEnd), text);
  int32_t at = f->SelBegin + int32_t(f->TextLength() + (f->SelEnd - f->SelBegin) - before);
  f->SelNone = false;
  f->SelBegin = f->SelEnd = f->SelCaret = at;
  return TValue();
}


}  // namespace

void InstallSelection(TMachine& m) {
  TObject* sel = m.NewPlain();
  m.Define(m.Global(), "Selection", sel, FlagDontEnum);
  bi::LockProto(sel);
  m.DefineNative(sel, "getFocus", SelGetFocus);
  m.DefineNative(sel, "setFocus", SelSetFocus);
  m.DefineNative(sel, "getBeginIndex", SelIndex, 0);
  m.DefineNative(sel, "getEndIndex", SelIndex, 1);
  m.DefineNative(sel, "getCaretIndex", SelIndex, 2);
  m.DefineNative(sel, "setSelection", SelSetSelection);
  InitializeBroadcaster(m, sel);
  if (m.FTextProto) m.DefineNative(m.FTextProto, "replaceSel", FieldReplaceSel);
}

}  // namespace script
