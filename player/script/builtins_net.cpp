// The classes that reach other programs or machines: XMLSocket, NetConnection,
// NetStream, LocalConnection, and the two that talk to the system, PrintJob and
// ContextMenu. The player has no network: sockets never connect, a NetConnection only
// "connects" to nothing (null), as local video playback does, and LocalConnection
// messages go between the movies of this player only.
#include "player/script/amf.h"
#include "player/script/builtins.h"

#include <algorithm>

namespace script {

using namespace bi;
using M = TMachine;

namespace {

const uint16_t H = FlagDontEnum | FlagDontDelete;

TValue False(M&, TCall&) { return TValue(false); }
// A constructor that gives nothing back, to super() either; new makes the object.
TValue EmptyCtor(M&, TCall&) { return TValue(); }

TObject* StatusInfo(M& m, const char* code, const char* level) {
  TObject* info = m.NewPlain();
  m.SetOf(info, "code", TValue(code));
  m.SetOf(info, "level", TValue(level));
  return info;
}

void Getter(M& m, TObject* o, const char* name, TNative fn, int magic, uint16_t flags = H) {
  TProp& p = o->Put(name);
  p.Value = TValue();
  p.Getter = m.NewFunction(fn, magic);
  p.Setter = nullptr;
  p.Flags = flags;
}

// ---- XMLSocket -----------------------------------------------------------------------

// The default onData makes an XML document of the text and hands it to onXML.
TValue SocketOnData(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  TValue xml = m.Construct(m.GetOf(m.Global(), "XML"), {c.Arg(0)});
  m.CallMethodOf(o, "onXML", {xml});
  return TValue();
}

// ---- NetConnection, NetStream --------------------------------------------------------

struct THeader {
  std::string Name;
  bool MustUnderstand = false;
  TValue Value;
};
struct TMessage {
  std::string Method, Response;
  std::vector<TValue> Args;
};

struct TConnection : TNativeData {
  bool Connected = false;
  bool Remote = false;   // an http address: a remoting server, reached by calls
  TValue Uri;
  std::string Url;
  std::vector<THeader> Headers;
  std::vector<TMessage> Pending;  // calls of this frame, sent together
  unsigned NextCall = 1;
  // A connection takes no chain but one through the prototype it was made with (or none).
  TObject* ClassProto = nullptr;
  bool TakesProto(const TValue& v) const override {
    if (!v.IsObject() || !ClassProto) return true;
    int depth = 0;
    for (TObject* o = v.O; o && depth < 256; o = o->HasProto ? o->Proto : nullptr, ++depth)
      if (o == ClassProto) return true;
    return false;
  }
  void Mark(std::vector<TObject*>& todo) const override {
    if (ClassProto) todo.push_back(ClassProto);
    if (Uri.IsObject()) todo.push_back(Uri.O);
    for (const THeader& h : Headers)
      if (h.Value.IsObject()) todo.push_back(h.Value.O);
    for (const TMessage& msg : Pending)
      for (const TValue& v : msg.Args)
        if (v.IsObject()) todo.push_back(v.O);
  }
};

TConnection* ConnectionOf(const TValue& v) {
  if (!v.IsObject() || !v.O->Data) return nullptr;
  return dynamic_cast<TConnection*>(v.O->Data.get());
}

TValue ConnCtor(M& m, TCall& c) {
  if (!Constructing(m, c)) return TValue();
  auto* k = new TConnection;
  k->ClassProto = c.ThisObject()->Proto;
  c.ThisObject()->Data.reset(k);
  return TValue();  // even to super(): new makes the object
}

bool HttpAddress(const std::string& url) {
  std::string l = Lower(url.substr(0, 8));
  return l.rfind("http://", 0) == 0 || l.rfind("https://", 0) == 0;
}

// null, a connection to no server as local playback uses, succeeds; an http address
// names a remoting server, which calls reach later; any other server is out of reach.
TValue ConnConnect(M& m, TCall& c) {
  TObject* o = This(c);
  TConnection* k = ConnectionOf(c.This);
  if (!o || !k || c.Args.empty()) return TValue();
  TValue uri = c.Args[0];
  // a remoting connection that is replaced closes first
  if (k->Remote) {
    k->Remote = false;
    m.CallMethodOf(o, "onStatus", {TValue(StatusInfo(m, "NetConnection.Connect.Closed", "status"))});
  }
  k->Uri = uri;
  k->Pending.clear();
  k->Headers.clear();
  if (uri.IsString() && HttpAddress(uri.S)) {
    k->Connected = false;
    k->Remote = true;
    k->Url = uri.S;
    return TValue(true);
  }
  k->Connected = uri.Type == TType::Null;
  QueueEvent(m, o, "onStatus", {TValue(StatusInfo(m, k->Connected ? "NetConnection.Connect.Success"
                                                                 : "NetConnection.Connect.Failed",
                                                  k->Connected ? "status" : "error"))});
  return TValue(k->Connected);
}

// The frame's calls go out as one request: the headers, then each call with its
// arguments. No answer ever comes, so the connection hears of the failure.
TValue ConnSend(M& m, TCall& c) {
  std::vector<TValue>& x = c.Callee->ExtraValues;
  if (x.empty() || !x[0].IsObject()) return TValue();
  TObject* o = x[0].O;
  TConnection* k = ConnectionOf(x[0]);
  if (!k || !k->Remote || k->Pending.empty()) return TValue();
  std::vector<TMessage> calls;
  calls.swap(k->Pending);
  TAmfWriter w(m, true);
  w.U16(0);
  w.U16(unsigned(k->Headers.size()));
  for (const THeader& h : k->Headers) {
    w.Name(h.Name);
    w.U8(h.MustUnderstand ? 1 : 0);
    TAmfWriter v(m, true);
    v.Limit = 1u << 16;
    v.Value(h.Value);
    w.U32(uint32_t(v.Out.size()));
    w.Out += v.Out;
  }
  // what one request may carry: the calls past it are dropped
  std::vector<std::string> bodies;
  std::size_t total = w.Out.size();
  for (const TMessage& msg : calls) {
    TAmfWriter v(m, true);
    v.Name(msg.Method);
    v.Name(msg.Response);
    TAmfWriter args(m, true);
    args.U8(0x0A);
    args.U32(uint32_t(msg.Args.size()));
    for (const TValue& a : msg.Args) args.Value(a);
    v.U32(uint32_t(args.Out.size()));
    v.Out += args.Out;
    total += v.Out.size();
    if (total > (4u << 20)) break;
    bodies.push_back(std::move(v.Out));
  }
  w.U16(unsigned(bodies.size()));
  for (const std::string& b : bodies) w.Out += b;
  std::string answer;
  if (!m.Host().Fetch(k->Url, "POST", "application/x-amf", w.Out, answer))
    m.CallMethodOf(o, "onStatus", {});
  return TValue();
}

TValue ConnCall(M& m, TCall& c) {
  TObject* o = This(c);
  TConnection* k = ConnectionOf(c.This);
  if (!o || !k || !k->Remote || c.Args.empty() || k->Pending.size() >= 1024) return TValue();
  TMessage msg;
  msg.Method = m.ToString(c.Args[0]);
  msg.Response = "/" + std::to_string(k->NextCall++);
  msg.Args.assign(c.Args.begin() + std::min<std::size_t>(2, c.Args.size()), c.Args.end());
  if (k->Pending.empty()) {
    TObject* job = m.NewFunction(ConnSend);
    job->ExtraValues = {c.This};
    QueueCall(m, job);
  }
  k->Pending.push_back(std::move(msg));
  return TValue();
}

// A header that every later request carries; the same name again changes its value.
TValue ConnAddHeader(M& m, TCall& c) {
  TConnection* k = ConnectionOf(c.This);
  if (!k || c.Args.empty()) return TValue();
  std::string name = m.ToString(c.Args[0]);
  THeader* h = nullptr;
  for (THeader& e : k->Headers)
    if (e.Name == name) h = &e;
  if (!h) {
    if (k->Headers.size() >= 256) return TValue();
    k->Headers.push_back({name, false, TValue::Null()});
    h = &k->Headers.back();
  }
  if (c.Args.size() > 1) h->MustUnderstand = m.ToBoolean(c.Args[1]);
  h->Value = c.Args.size() > 2 ? c.Args[2] : TValue::Null();
  return TValue();
}

TValue ConnClose(M&, TCall& c) {
  if (TConnection* k = ConnectionOf(c.This)) k->Connected = false;
  return TValue();
}
TValue ConnGet(M&, TCall& c) {
  TConnection* k = ConnectionOf(c.This);
  if (!k) return TValue();
  switch (c.Callee->Fn->Magic) {
    case 0: return TValue(k->Connected);
    case 1: return k->Uri;
  }
  return TValue();
}

}  // namespace

bool NetConnectionConnected(const TValue& v) {
  TConnection* k = ConnectionOf(v);
  return k && k->Connected;
}

namespace {

// ---- LocalConnection -----------------------------------------------------------------

struct TLocal : TNativeData {
  std::string Name;  // the full name, "localhost:name" or "_name", lower case; empty while not connected
};

TLocal* LocalOf(const TValue& v) {
  if (!v.IsObject() || !v.O->Data) return nullptr;
  return dynamic_cast<TLocal*>(v.O->Data.get());
}

// The connected receivers, kept with the constructor.
TObject* LocalRegistry(M& m) {
  TValue ctor = m.GetOf(m.Global(), "LocalConnection");
  return ctor.IsObject() ? ctor.O : nullptr;
}

TObject* FindReceiver(M& m, const std::string& name) {
  TObject* reg = LocalRegistry(m);
  if (!reg) return nullptr;
  for (const TValue& v : reg->ExtraValues) {
    TLocal* l = LocalOf(v);
    if (l && l->Name == name) return v.O;
  }
  return nullptr;
}

// A channel's name as the receivers are known: a name of the movie's own domain
// carries it, one starting with "_" is the same for every domain.
std::string ChannelName(const std::string& name) {
  std::string n = Lower(name);
  if (n[0] == '_' || n.find(':') != std::string::npos) return n;
  return "localhost:" + n;
}

TValue LocalCtor(M& m, TCall& c) {
  if (!Constructing(m, c)) return TValue();
  c.ThisObject()->Data.reset(new TLocal);
  return c.This;
}

TValue LocalConnect(M& m, TCall& c) {
  TLocal* l = LocalOf(c.This);
  if (!l || !c.Arg(0).IsString() || c.Arg(0).S.empty() || c.Arg(0).S.find(':') != std::string::npos ||
      !l->Name.empty())
    return TValue(false);
  std::string name = ChannelName(c.Arg(0).S);
  if (FindReceiver(m, name)) return TValue(false);
  l->Name = name;
  if (TObject* reg = LocalRegistry(m)) reg->ExtraValues.push_back(c.This);
  return TValue(true);
}

TValue LocalClose(M& m, TCall& c) {
  TLocal* l = LocalOf(c.This);
  if (!l || l->Name.empty()) return TValue();
  l->Name.clear();
  if (TObject* reg = LocalRegistry(m)) {
    auto& v = reg->ExtraValues;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const TValue& x) { return x.O == c.This.O; }), v.end());
  }
  return TValue();
}

TValue LocalDomain(M&, TCall&) { return TValue("localhost"); }

TObject* LocalStatus(M& m, const char* level) {
  TObject* info = m.NewPlain();
  m.SetOf(info, "level", TValue(level));
  return info;
}

// Runs at the end of the frame: a message reaches the receiver that is on the channel
// then, if one was there when it was sent too. The sender hears first how it went.
TValue LocalDeliver(M& m, TCall& c) {
  std::vector<TValue>& x = c.Callee->ExtraValues;
  if (x.size() < 4) return TValue();
  TObject* sender = x[0].IsObject() ? x[0].O : nullptr;
  TObject* receiver = x[3].B ? FindReceiver(m, x[1].S) : nullptr;
  // the arguments went as AMF0, as the reference sends them: functions and clips within
  // them are lost
  std::vector<TValue> args;
  for (auto it = x.begin() + 4; it != x.end(); ++it) {
    TAmfReader r{m, it->S};
    TValue v = it->IsString() ? r.Value() : TValue();
    args.push_back(r.Ok ? v : TValue());
  }
  if (sender)
    m.CallMethodOf(sender, "onStatus", {TValue(LocalStatus(m, receiver ? "status" : "error"))});
  if (receiver) {
    TValue fn = m.GetOf(receiver, x[2].S);
    try {
      if (IsFn(fn)) m.Call(fn, TValue(receiver), args);
    } catch (TThrow&) {
      // what the receiver throws stays with it
    }
  }
  return TValue();
}

TValue LocalSend(M& m, TCall& c) {
  if (!This(c) || c.Args.size() < 2 || !c.Args[0].IsString() || c.Args[0].S.empty() || !c.Args[1].IsString())
    return TValue(false);
  const std::string& method = c.Args[1].S;
  std::string lower = Lower(method);
  for (const char* reserved : {"", "send", "connect", "close", "domain", "onstatus", "allowdomain",
                               "allowinsecuredomain"})
    if (lower == reserved) return TValue(false);
  std::string channel = ChannelName(c.Args[0].S);
  TObject* job = m.NewFunction(LocalDeliver);
  job->ExtraValues = {c.This, TValue(channel), TValue(method), TValue(FindReceiver(m, channel) != nullptr)};
  for (std::size_t i = 2; i < c.Args.size(); ++i) {
    TAmfWriter w(m);
    w.FunctionAsObject = true;
    w.Copies = true;
    w.Limit = 40u << 10;  // what one message may carry
    w.Value(c.Args[i]);
    job->ExtraValues.push_back(TValue(std::move(w.Out)));
  }
  // delivered in a later frame, after the frame's other messages have gone
  QueueCall(m, job, {}, 1);
  return TValue(true);
}

// ---- PrintJob ------------------------------------------------------------------------

TValue Zero(M&, TCall&) { return 0.0; }

// ---- ContextMenu ---------------------------------------------------------------------

const char* const BuiltInItems[] = {"print", "forward_back", "rewind", "loop", "play",
                                    "quality", "zoom", "save"};

TValue MenuCtor(M& m, TCall& c) {
  if (!Constructing(m, c)) return TValue();
  TObject* o = c.ThisObject();
  m.SetOf(o, "onSelect", c.Arg(0));
  TObject* items = m.NewPlain();
  for (const char* n : BuiltInItems) m.SetOf(items, n, TValue(true));
  m.SetOf(o, "builtInItems", items);
  m.SetOf(o, "customItems", m.NewArray());
  return c.This;
}

// The built-in items become a new set, all of them off.
TValue MenuHideBuiltIns(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  TObject* items = m.NewPlain();
  for (const char* n : BuiltInItems) m.SetOf(items, n, TValue(false));
  m.SetOf(o, "builtInItems", items);
  return TValue();
}

// A new menu with the same handler, the same built-in items (shared, not copied) and
// a new list of the custom items, each made by its own copy (nothing for what is none).
TValue MenuCopy(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  TValue copy = m.Construct(m.GetOf(m.Global(), "ContextMenu"), {m.GetOf(o, "onSelect")});
  if (!copy.IsObject()) return TValue();
  m.SetOf(copy.O, "builtInItems", m.GetOf(o, "builtInItems"));
  TValue custom = m.GetOf(o, "customItems");
  std::vector<TValue> out;
  double n = custom.IsObject() ? m.ToNumber(m.GetOf(custom.O, "length")) : 0;
  for (double i = 0; n > 0 && i < n && i < 100000; ++i) {
    m.ChargeSteps(1);
    TValue it = m.GetOf(custom.O, NumberToString(i));
    TValue f = it.IsObject() ? m.GetOf(it.O, "copy") : TValue();
    out.push_back(IsFn(f) ? m.Call(f, it, {}) : TValue());
  }
  m.SetOf(copy.O, "customItems", m.NewArray(out));
  return copy;
}

TValue ItemCtor(M& m, TCall& c) {
  if (!Constructing(m, c)) return TValue();
  TObject* o = c.ThisObject();
  m.SetOf(o, "caption", c.Arg(0));
  m.SetOf(o, "onSelect", c.Arg(1));
  m.SetOf(o, "separatorBefore", TValue(c.Args.size() > 2 ? m.ToBoolean(c.Args[2]) : false));
  m.SetOf(o, "enabled", TValue(c.Args.size() > 3 ? m.ToBoolean(c.Args[3]) : true));
  m.SetOf(o, "visible", TValue(c.Args.size() > 4 ? m.ToBoolean(c.Args[4]) : true));
  return c.This;
}

TValue ItemCopy(M& m, TCall& c) {
  TObject* o = This(c);
  if (!o) return TValue();
  return m.Construct(m.GetOf(m.Global(), "ContextMenuItem"),
                     {m.GetOf(o, "caption"), m.GetOf(o, "onSelect"), m.GetOf(o, "separatorBefore"),
                      m.GetOf(o, "enabled"), m.GetOf(o, "visible")});
}

// ---- flash.net.FileReference, FileReferenceList -----------------------------------

// No file dialog is ever shown: browsing finds nothing.
TValue FileCtor(M& m, TCall& c) {
  if (!Constructing(m, c)) return TValue();
  InitializeBroadcaster(m, c.ThisObject());
  return TValue();
}

}  // namespace

void InstallFileReference(TMachine& m) {
  TObject* pkg = geom::Package(m, "net");
  if (!pkg) return;
  TObject* fp = m.NewPlain();
  InitializeBroadcaster(m, fp);
  for (const char* n : {"browse", "upload", "download", "cancel", "convertToPPT", "deleteConvertedPPT"})
    m.DefineNative(fp, n, False);
  DefineClass(m, pkg, "FileReference", FileCtor, fp, 0)->Fn->NativeStorage = true;
  TObject* lp = m.NewPlain();
  InitializeBroadcaster(m, lp);
  m.DefineNative(lp, "browse", False);
  DefineClass(m, pkg, "FileReferenceList", FileCtor, lp, 0);
}

void QueueCall(TMachine& m, TObject* fn, std::vector<TValue> args, double delayMs) {
  static int next = -1;
  if (m.FTimers.size() >= 10000) return;
  TTimer t;
  t.Id = next--;
  if (next < -1000000000) next = -1;
  t.Callee = TValue(fn);
  t.Args = std::move(args);
  t.Once = true;
  t.Due = m.Time() + delayMs;
  m.FTimers.push_back(std::move(t));
}

void QueueEvent(TMachine& m, TObject* target, const std::string& method, std::vector<TValue> args) {
  static int next = -1000000001;
  if (m.FTimers.size() >= 10000 || !target) return;
  TTimer t;
  t.Id = next--;
  if (next < -2000000000) next = -1000000001;
  t.Callee = TValue(target);
  t.Method = method;
  t.Args = std::move(args);
  t.Once = true;
  t.Due = m.Time();
  m.FTimers.push_back(std::move(t));
}

void InstallNet(TMachine& m) {
  TObject* g = m.Global();

  TObject* sp = m.NewPlain();
  DefineClass(m, g, "XMLSocket", EmptyCtor, sp);
  m.DefineNative(sp, "connect", False);
  m.DefineNative(sp, "send", Nothing);
  m.DefineNative(sp, "close", Nothing);
  m.DefineNative(sp, "onData", SocketOnData);
  m.DefineNative(sp, "getTimeout", Nothing, 0, H | FlagV8);
  m.DefineNative(sp, "setTimeout", Nothing, 0, H | FlagV8);

  TObject* cp = m.NewPlain();
  DefineClass(m, g, "NetConnection", ConnCtor, cp);
  m.Define(cp, "proxyType", TValue("none"), FlagDontEnum);
  m.DefineNative(cp, "connect", ConnConnect);
  m.DefineNative(cp, "close", ConnClose);
  m.DefineNative(cp, "call", ConnCall);
  m.DefineNative(cp, "addHeader", ConnAddHeader);
  Getter(m, cp, "isConnected", ConnGet, 0);
  Getter(m, cp, "uri", ConnGet, 1);

  InstallNetStream(m);

  TObject* lp = m.NewPlain();
  DefineClass(m, g, "LocalConnection", LocalCtor, lp)->Fn->NativeStorage = true;
  m.DefineNative(lp, "connect", LocalConnect);
  m.DefineNative(lp, "send", LocalSend);
  m.DefineNative(lp, "close", LocalClose);
  m.DefineNative(lp, "domain", LocalDomain);

  // PrintJob's prototype stands alone, outside Object's; its page sizes read 0 until
  // a job starts, and no job ever does.
  TObject* pp = m.NewObject(nullptr);
  DefineClass(m, g, "PrintJob", StubCtor, pp)->Fn->NativeStorage = true;
  for (const char* n : {"paperHeight", "paperWidth", "pageHeight", "pageWidth", "orientation"})
    Getter(m, pp, n, Zero, 0, FlagDontDelete);
  m.DefineNative(pp, "start", False, 0, H | FlagV7);
  m.DefineNative(pp, "addPage", False, 0, H | FlagV7);
  m.DefineNative(pp, "send", Nothing, 0, H | FlagV7);

  TObject* mp = m.NewPlain();
  DefineClass(m, g, "ContextMenu", MenuCtor, mp);
  m.DefineNative(mp, "copy", MenuCopy);
  m.DefineNative(mp, "hideBuiltInItems", MenuHideBuiltIns);
  TObject* ip = m.NewPlain();
  DefineClass(m, g, "ContextMenuItem", ItemCtor, ip);
  m.DefineNative(ip, "copy", ItemCopy);
}

}  // namespace script
