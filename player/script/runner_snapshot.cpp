// TextSnapshot: the characters of the static texts placed directly in a clip, as they
// were when the snapshot was taken, with a selection of its own.
#include "player/script/builtins.h"
#include "player/script/runner_text.h"
#include "player/swf/font.h"

#include <algorithm>
#include <cmath>

namespace script {

namespace {

using namespace bi;

struct TSnapshot : TNativeData {
  bool Valid = false;
  std::u32string Text;
  std::vector<bool> Line;      // a new line of the text starts before the character
  std::vector<bool> Selected;
};

void Capture(const swf::TDisplayObject& clip, const swf::TMovie& movie, TSnapshot& s) {
  for (const auto& [depth, child] : clip.Children) {
    const swf::TCharacter* c = child->Character;
    if (child->Kind != swf::TObjectKind::StaticText || !c || !c->StaticText) continue;
    const swf::TMovie& m = child->Movie ? *child->Movie : movie;
    bool first = true;
    int32_t y = 0;
    for (const swf::TTextRecord& r : c->StaticText->Records) {
      const swf::TFont* font = m.FindFont(r.FontId);
      const swf::TFontFace* face = font ? font->Face.get() : nullptr;
      bool newLine = !s.Text.empty() && (first || r.Y != y);
      for (const swf::TTextGlyph& g : r.Glyphs) {
        if (!face || g.Index >= face->Glyphs.size()) continue;
        if (s.Text.size() >= swf::MaxFieldChars) return;
        s.Text += char32_t(face->Glyphs[g.Index].Code);
        s.Line.push_back(newLine);
        newLine = false;
      }
      first = false;
      y = r.Y;
    }
  }
  s.Selected.assign(s.Text.size(), false);
}

TSnapshot* SnapshotOf(TCall& c) {
  TObject* o = c.ThisObject();
  auto* s = o ? dynamic_cast<TSnapshot*>(o->Data.get()) : nullptr;
  return s && s->Valid ? s : nullptr;
}

// An index argument within the text.
std::size_t Index(TMachine& m, const TValue& v, std::size_t n) {
  double d = m.ToNumber(v);
  if (std::isnan(d) || d < 0) return 0;
  return std::size_t(std::min(double(n), std::floor(d)));
}

std::string Range(const TSnapshot& s, std::size_t a, std::size_t b, bool lineEnds, bool selectedOnly) {
  std::u32string out;
  for (std::size_t i = a; i < b && i < s.Text.size(); ++i) {
    if (selectedOnly && !s.Selected[i]) continue;
    if (lineEnds && s.Line[i] && !out.empty()) out += U'\n';
    out += s.Text[i];
  }
  return swf::U32ToUtf8(out);
}

TValue SnapshotCtor(TMachine& m, TCall& c) {
  TObject* o = c.ThisObject();
  if (!o) return TValue();
  auto s = std::make_unique<TSnapshot>();
  if (c.Args.size() == 1) {
    TObject* target = c.Args[0].IsObject() ? c.Args[0].O : nullptr;
    const swf::TDisplayObject* d = StageObjectOf(target);
    const swf::TMovie* movie = StageMovieOf(target);
    if (d && movie && (d->Kind == swf::TObjectKind::Sprite || d->Kind == swf::TObjectKind::Root) &&
        !d->SnapshotLost) {
      s->Valid = true;
      o->Native = true;
      Capture(*d, d->Movie ? *d->Movie : *movie, *s);
    }
  }
  o->Data = std::move(s);
  (void)m;
  return c.This;
}

TValue GetCount(TMachine&, TCall& c) {
  TSnapshot* s = SnapshotOf(c);
  if (!s || !c.Args.empty()) return TValue();
  return TValue(double(s->Text.size()));
}

TValue FindText(TMachine& m, TCall& c) {
  TSnapshot* s = SnapshotOf(c);
  if (!s || c.Args.size() != 3) return TValue();
  std::size_t from = Index(m, c.Args[0], s->Text.size());
  std::u32string what = swf::Utf8ToU32(m.ToString(c.Args[1]));
  bool exact = m.ToBoolean(c.Args[2]);
  auto fold = [](char32_t ch) { return ch < 128 ? char32_t(std::tolower(int(ch))) : ch; };
  if (what.empty()) return TValue(-1.0);
  for (std::size_t i = from; i + what.size() <= s->Text.size(); ++i) {
    bool same = true;
    for (std::size_t k = 0; k < what.size() && same; ++k)
      same = exact ? s->Text[i + k] == what[k] : fold(s->Text[i + k]) == fold(what[k]);
    if (same) return TValue(double(i));
  }
  return TValue(-1.0);
}

TValue GetSelected(TMachine& m, TCall& c) {
  TSnapshot* s = SnapshotOf(c);
  if (!s || c.Args.size() != 2) return TValue();
  std::size_t a = Index(m, c.Args[0], s->Text.size()), b = Index(m, c.Args[1], s->Text.size());
  for (std::size_t i = a; i < b; ++i)
    if (s->Selected[i]) return TValue(true);
  return TValue(false);
}

TValue GetSelectedText(TMachine& m, TCall& c) {
  TSnapshot* s = SnapshotOf(c);
  if (!s || c.Args.size() > 1) return TValue();
  return TValue(Range(*s, 0, s->Text.size(), m.ToBoolean(c.Arg(0)), true));
}

TValue GetText(TMachine& m, TCall& c) {
  TSnapshot* s = SnapshotOf(c);
  if (!s || c.Args.size() < 2 || c.Args.size() > 3) return TValue();
  std::size_t a = Index(m, c.Args[0], s->Text.size()), b = Index(m, c.Args[1], s->Text.size());
  return TValue(Range(*s, a, std::max(a, b), m.ToBoolean(c.Arg(2)), false));
}

TValue HitTestTextNearPos(TMachine&, TCall& c) {
  TSnapshot* s = SnapshotOf(c);
  if (!s || c.Args.size() < 2 || c.Args.size() > 3) return TValue();
  return TValue(-1.0);
}

TValue SetSelected(TMachine& m, TCall& c) {
  TSnapshot* s = SnapshotOf(c);
  if (!s || c.Args.size() != 3) return TValue();
  std::size_t a = Index(m, c.Args[0], s->Text.size()), b = Index(m, c.Args[1], s->Text.size());
  bool on = m.ToBoolean(c.Args[2]);
  for (std::size_t i = a; i < b; ++i) s->Selected[i] = on;
  return TValue();
}


TValue ClipGetTextSnapshot(TMachine& m, TCall& c) {
  TValue ctor = m.GetOf(m.Global(), "TextSnapshot");
  if (!ctor.IsObject() || !c.This.IsObject()) return TValue();
  return m.Construct(ctor, {c.This});
}

}  // namespace

void InstallTextSnapshot(TMachine& m) {
  TObject* proto = m.NewPlain();
  DefineClass(m, m.Global(), "TextSnapshot", SnapshotCtor, proto);
  m.DefineNative(proto, "findText", FindText);
  m.DefineNative(proto, "getCount", GetCount);
  m.DefineNative(proto, "getSelected", GetSelected);
  m.DefineNative(proto, "getSelectedText", GetSelectedText);
  m.DefineNative(proto, "getText", GetText);
  m.DefineNative(proto, "setSelectColor", Nothing);
  m.DefineNative(proto, "hitTestTextNearPos", HitTestTextNearPos);
  m.DefineNative(proto, "setSelected", SetSelected);
  if (m.FClipProto) m.DefineNative(m.FClipProto, "getTextSnapshot", ClipGetTextSnapshot);
}

}  // namespace script
