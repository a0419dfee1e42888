// The layout of the built-in objects as the reference player makes them: for each object,
// its own properties in the order they were made (for..in lists them backwards) with
// their flags. The installers build what works; this pass puts the members in that
// order, gives them those flags and adds, as stubs, the members this player has no
// service behind (a function that gives undefined, a value of the member's type).
#include "player/script/builtins.h"
#include "player/script/builtins_layout_table.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

namespace script {
namespace {

struct TMember {
  std::string Name;
  uint16_t Flags = 0;  // FlagDontEnum | FlagDontDelete | FlagReadOnly as the reference has them
  bool KeepDelete = false;  // whether it can be deleted is not known: left as it is
  bool KeepAll = false;     // its flags are not known: left as they are
  char Type = 'u';
};

std::vector<TMember> Members(const char* spec) {
  std::vector<TMember> out;
  std::istringstream in(spec);
  std::string w;
  while (in >> w) {
    std::size_t colon = w.rfind(':');
    if (colon == std::string::npos || colon + 2 >= w.size() + 1) continue;
    TMember mb;
    mb.Name = w.substr(0, colon);
    int f = std::atoi(w.c_str() + colon + 1);
    mb.Type = w.back();
    mb.Flags = uint16_t(f & 7);
    mb.KeepDelete = (f & 8) != 0;
    mb.KeepAll = (f & 16) != 0;
    out.push_back(std::move(mb));
  }
  return out;
}


TValue SwitchGet(TMachine&, TCall& c) {
  return c.Callee && !c.Callee->ExtraValues.empty() ? c.Callee->ExtraValues[0] : TValue(false);
}

TValue SwitchSet(TMachine& m, TCall& c) {
  if (c.Callee && !c.Callee->Extra.empty() && !c.Callee->Extra[0]->ExtraValues.empty())
    c.Callee->Extra[0]->ExtraValues[0] = TValue(m.ToBoolean(c.Arg(0)));
  return TValue();
}

// Names whose hiding the layout cannot tell: it leaves their DontEnum as it is.
bool EnumUnknown(const std::string& n) {
  static const std::set<std::string> names = {
      "__proto__", "constructor", "watch", "unwatch", "addProperty", "valueOf", "toString",
      "hasOwnProperty", "isPrototypeOf", "isPropertyEnumerable", "toLocaleString"};
  return names.count(n) != 0;
}

TValue Stub(TMachine& m, char type) {
  switch (type) {
    case 'f': {
      // without the service, new makes nothing either
      TObject* f = m.NewFunction(bi::Nothing);
      f->Fn->NewMayFail = true;
      return TValue(f);
    }
    case 'o': return TValue(m.NewPlain());
    case 's': return TValue(std::string());
    case 'n': return TValue(0.0);
    case 'b': return TValue(false);
    case 'l': return TValue::Null();
    default: return TValue();
  }
}

void Lay(TMachine& m, TObject* o, const std::vector<TMember>& want) {
  std::vector<TProp> props;
  std::vector<bool> used(o->Props.size(), false);
  uint32_t protoSlot = 0;
  bool seenProto = false, seenLength = false;
  for (const TMember& mb : want) {
    if (mb.Name == "__proto__" && !o->Find("__proto__", true)) {
      seenProto = true;
      protoSlot = uint32_t(props.size()) + 1;
      if (!o->HasProto && o != m.FObjectProto) o->SetProto(TValue(m.FObjectProto));
      if (o->HasProto && !mb.KeepDelete)
        o->ProtoFlags = uint16_t((o->ProtoFlags & ~FlagDontDelete) | (mb.Flags & FlagDontDelete));
      if (o->HasProto) o->ProtoFlags = uint16_t((o->ProtoFlags & ~FlagReadOnly) | (mb.Flags & FlagReadOnly));
      continue;
    }
    if (mb.Name == "length" && o->Kind == TKind::Array) seenLength = true;
    TProp* p = o->Find(mb.Name, true);
    TProp np;
    if (p && p->Alive) {
      used[std::size_t(p - o->Props.data())] = true;
      np = std::move(*p);
    } else {
      np.Name = mb.Name;
      // constructor: what it reads as now, through the chain
      if (mb.Name == "constructor")
        np.Value = o == m.FObjectProto ? m.GetOf(m.Global(), "Object") : m.GetOf(o, "constructor");
      else
        np.Value = Stub(m, mb.Type);
      // a class of its own: its prototype knows it
      if (mb.Name == "prototype" && o->IsFunction() && np.Value.IsObject())
        m.Define(np.Value.O, "constructor", TValue(o), FlagDontEnum | FlagDontDelete);
      np.Flags = uint16_t(mb.KeepAll || EnumUnknown(mb.Name) ? FlagDontEnum : mb.Flags & FlagReadOnly);
    }
    uint16_t f = np.Flags;
    if (mb.KeepAll) {
      props.push_back(std::move(np));
      continue;
    }
    if (!EnumUnknown(mb.Name)) f = uint16_t((f & ~FlagDontEnum) | (mb.Flags & FlagDontEnum));
    if (!mb.KeepDelete) f = uint16_t((f & ~FlagDontDelete) | (mb.Flags & FlagDontDelete));
    // a getter's read-only look is its setter ignoring the prototype, not a flag,
    // and a plain value that reads back changed after a write may be a setter's doing (one
    // that converts): only objects take the reference's read-only flag
    if (!np.Getter && !np.Setter) {
      if (np.Value.Type == TType::Boolean && (mb.Flags & FlagReadOnly) && !(f & FlagReadOnly)) {
        // a switch the movie may set: it keeps what it is given as true or false
        TObject* get = m.NewFunction(SwitchGet);
        get->ExtraValues.push_back(np.Value);
        TObject* set = m.NewFunction(SwitchSet);
        set->Extra.push_back(get);
        np.Getter = get;
        np.Setter = set;
      } else {
        f = uint16_t((f & ~FlagReadOnly) | (mb.Flags & FlagReadOnly));
      }
    }
    np.Flags = f;
    props.push_back(std::move(np));
  }
  for (std::size_t i = 0; i < o->Props.size(); ++i)
    if (!used[i] && o->Props[i].Alive) {
      // a constructor the reference's object has not: read through the chain instead
      if (o->Props[i].Name == "constructor") continue;
      if (std::getenv("INV_DEBUG")) std::fprintf(stderr, "extra %s\n", o->Props[i].Name.c_str());
      props.push_back(std::move(o->Props[i]));
      props.back().Flags |= FlagUnlisted | FlagDontEnum;
    }
  o->Props.swap(props);
  o->Dead = 0;
  for (TProp& p : o->Props) p.Alive = true;
  o->Reindex();
  o->ProtoSlot = protoSlot;
  // the reference lists none of these here
  if (!seenProto && o->HasProto && !o->Find("__proto__", true)) {
    // a function made before Function was has no chain at all
    if (o->IsFunction()) {
      o->HasProto = false;
      o->Proto = nullptr;
      o->ProtoOther.reset();
    } else {
      o->ProtoFlags |= FlagUnlisted;
    }
  }
  if (!seenLength && o->Kind == TKind::Array) o->LengthFlags |= FlagUnlisted;
}

}  // namespace

void ApplyLayout(TMachine& m) {
  std::set<TObject*> done;
  for (const char* entry : KLayout) {
    const char* bar = std::strchr(entry, '|');
    if (!bar) continue;
    std::string path(entry, bar);
    std::vector<std::string> parts;
    std::size_t s = 0;
    while (true) {
      std::size_t d = path.find('.', s);
      parts.push_back(path.substr(s, d == std::string::npos ? d : d - s));
      if (d == std::string::npos) break;
      s = d + 1;
    }
    if (parts.empty() || parts[0] != "_global") continue;
    TObject* o = m.Global();
    for (std::size_t i = 1; o && i < parts.size(); ++i) {
      const TProp* p = nullptr;
      int depth = 0;
      for (TObject* up = o; up && !p && depth < 64; up = up->Proto, ++depth) {
        p = up->Find(parts[i], true);
        if (p && !p->Alive) p = nullptr;
      }
      o = p && !p->Getter && p->Value.IsObject() ? p->Value.O : nullptr;
    }
    if (std::getenv("INV_DEBUG")) std::fprintf(stderr, "%s %s\n", o ? "lay" : "MISSING", path.c_str());
    if (!o || !done.insert(o).second) continue;
    Lay(m, o, Members(bar + 1));
  }
}

}  // namespace script
