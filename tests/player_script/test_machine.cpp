// The script machine on hand-assembled action bytes.
#define DOCTEST_CONFIG_IMPLEMENT_WITH_MAIN
#include <doctest/doctest.h>

#include "player/script/codepage.h"
#include "player/script/builtins.h"
#include "player/script/flv.h"
#include "player/script/machine.h"

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace script;

namespace {

// Writes action records.
struct TAsm {
  std::vector<uint8_t> B;
  TAsm& Op(uint8_t op) { B.push_back(op); return *this; }
  TAsm& Rec(uint8_t op, const std::vector<uint8_t>& data) {
    B.push_back(op);
    B.push_back(uint8_t(data.size()));
    B.push_back(uint8_t(data.size() >> 8));
    B.insert(B.end(), data.begin(), data.end());
    return *this;
  }
  static void PutStr(std::vector<uint8_t>& d, const std::string& s) {
    d.insert(d.end(), s.begin(), s.end());
    d.push_back(0);
  }
  TAsm& S(const std::string& s) { std::vector<uint8_t> d{0}; PutStr(d, s); return Rec(0x96, d); }
  TAsm& N(double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    std::vector<uint8_t> d{6};
    for (int i = 4; i < 8; ++i) d.push_back(uint8_t(u >> (8 * i)));
    for (int i = 0; i < 4; ++i) d.push_back(uint8_t(u >> (8 * i)));
    return Rec(0x96, d);
  }
  TAsm& Undef() { return Rec(0x96, {3}); }
  TAsm& Reg(uint8_t r) { return Rec(0x96, {4, r}); }
  TAsm& Branch(uint8_t op, int16_t off) { return Rec(op, {uint8_t(off), uint8_t(uint16_t(off) >> 8)}); }
  TAsm& Trace() { return Op(0x26); }
  TAsm& Set(const std::string& name, double v) { return S(name).N(v).Op(0x1D); }
  TAsm& Get(const std::string& name) { return S(name).Op(0x1C); }
  TAsm& Call(const std::string& name, int args) { return N(args).S(name).Op(0x3D); }
  TAsm& Method(const std::string& name, int args) { return S(name).Op(0x52); }
  // DefineFunction2 named name with parameters in registers 1.. and the body.
  TAsm& Function2(const std::string& name, const std::vector<std::string>& params, uint8_t regs,
                  uint16_t flags, const TAsm& body) {
    std::vector<uint8_t> d;
    PutStr(d, name);
    d.push_back(uint8_t(params.size()));
    d.push_back(0);
    d.push_back(regs);
    d.push_back(uint8_t(flags));
    d.push_back(uint8_t(flags >> 8));
    uint8_t r = uint8_t(regs - params.size());
    for (auto& p : params) { d.push_back(r++); PutStr(d, p); }
    d.push_back(uint8_t(body.B.size()));
    d.push_back(uint8_t(body.B.size() >> 8));
    Rec(0x8E, d);
    B.insert(B.end(), body.B.begin(), body.B.end());
    return *this;
  }
};

class TTestClip : public IClip {
 public:
  std::string Name() const override { return ""; }
  IClip* Parent() const override { return nullptr; }
  int Level() const override { return 0; }
  IClip* Child(const std::string&, bool) const override { return nullptr; }
};

class TTestHost : public IHost {
 public:
  std::vector<std::string> Lines;
  std::vector<std::string> Commands;
  void Trace(const std::string& line) override { Lines.push_back(line); }
  void FSCommand(const std::string& c, const std::string& a) override { Commands.push_back(c + "|" + a); }
};

struct TRun {
  TTestHost Host;
  TTestClip Root;
  TMachine Vm{Host};
  TRun() { Vm.SetRoot(&Root); }
  std::vector<std::string> Go(const TAsm& a, int version = 7) {
    Host.Lines.clear();
    Vm.BeginFrame();
    Vm.RunBlock(a.B, &Root, version);
    return Host.Lines;
  }
};

}  // namespace

TEST_CASE("numbers print as the reference player prints them") {
  struct { double v; const char* s; } cases[] = {
    {0, "0"}, {-0.0, "0"}, {1, "1"}, {-1.5, "-1.5"}, {0.1 + 0.2, "0.3"}, {1.0 / 3, "0.333333333333333"},
    {123456789012345.0, "123456789012345"}, {1e15, "1e+15"}, {1.5e20, "1.5e+20"}, {0.0001, "0.0001"},
    {0.00001, "0.00001"}, {0.000054, "0.000054"}, {5.4e-6, "5.4e-6"}, {1.25e-7, "1.25e-7"}, {NAN, "NaN"}, {INFINITY, "Infinity"},
    {-INFINITY, "-Infinity"}, {4294967296.0, "4294967296"}};
  for (auto& c : cases) CHECK(NumberToString(c.v) == c.s);
  CHECK(NumberToRadix(255, 16) == "ff");
  CHECK(NumberToRadix(-10, 2) == "-1010");
}

TEST_CASE("strings become numbers by the movie's version") {
  CHECK(StringToNumber("12", 7) == 12);
  CHECK(StringToNumber("  1.5e3", 7) == 1500);
  CHECK(std::isnan(StringToNumber("12abc", 7)));
  CHECK(std::isnan(StringToNumber("", 7)));
  CHECK(StringToNumber("abc", 4) == 0);  // version 4 reads a non-number as 0
  CHECK(StringToNumber("0x10", 6) == 16);
  CHECK(std::isnan(StringToNumber("0x10", 5)));
  CHECK(StringToNumber("010", 6) == 8);
  CHECK(StringToNumber("010", 5) == 10);
  CHECK(ToInt32(4294967297.0) == 1);
  CHECK(ToInt32(-1.9) == -1);
  CHECK(ToInt32(2147483648.0) == -2147483648LL);
  CHECK(ToInt32(NAN) == 0);
}

TEST_CASE("addition, undefined in text and division follow the version") {
  TRun r;
  TAsm a;
  a.S("a").N(2).Op(0x47).Trace();           // "a" + 2
  a.N(2).N(3).Op(0x47).Trace();             // 5
  a.S("x").Undef().Op(0x47).Trace();        // undefined in a string
  a.N(3).N(0).Op(0x0D).Trace();             // 3 / 0
  CHECK(r.Go(a, 7) == std::vector<std::string>{"a2", "5", "xundefined", "Infinity"});
  CHECK(r.Go(a, 6) == std::vector<std::string>{"a2", "5", "x", "Infinity"});
  CHECK(r.Go(a, 4) == std::vector<std::string>{"a2", "5", "x", "#ERROR#"});
}

TEST_CASE("variables are case-insensitive before version 7") {
  TRun r;
  TAsm a;
  a.Set("Speed", 3).Get("speed").Trace();
  CHECK(r.Go(a, 6) == std::vector<std::string>{"3"});
  TRun r7;
  CHECK(r7.Go(a, 7) == std::vector<std::string>{"undefined"});
}

TEST_CASE("a function with registers, arguments and this") {
  TRun r;
  TAsm body;
  body.Reg(3).Reg(4).Op(0x47);                       // a + b from registers
  body.Reg(1).S("length").Op(0x4E).Op(0x47);         // + arguments.length
  body.Op(0x3E);
  TAsm a;
  // registers: 1 this? no: flags preload arguments (0x04) into r1; this suppressed (0x02)
  a.Function2("sum", {"a", "b"}, 5, 0x04 | 0x02, body);
  a.N(20).N(10).Call("sum", 2).Trace();
  CHECK(r.Go(a) == std::vector<std::string>{"32"});
}

TEST_CASE("throw reaches the catch, finally runs once, uncaught is reported") {
  TRun r;
  TAsm a;
  // try { throw "boom" } catch (e) { trace(e) } finally { trace("fin") }
  TAsm tryBody, catchBody, finBody;
  tryBody.S("boom").Op(0x2A);
  catchBody.Get("e").Trace();
  finBody.S("fin").Trace();
  std::vector<uint8_t> d{1 | 2};
  auto put16 = [&](std::size_t v) { d.push_back(uint8_t(v)); d.push_back(uint8_t(v >> 8)); };
  put16(tryBody.B.size());
  put16(catchBody.B.size());
  put16(finBody.B.size());
  TAsm::PutStr(d, "e");
  a.Rec(0x8F, d);
  a.B.insert(a.B.end(), tryBody.B.begin(), tryBody.B.end());
  a.B.insert(a.B.end(), catchBody.B.begin(), catchBody.B.end());
  a.B.insert(a.B.end(), finBody.B.begin(), finBody.B.end());
  a.S("after").Trace();
  a.S("Oh no!").Op(0x2A);
  a.S("never").Trace();
  CHECK(r.Go(a) == std::vector<std::string>{"boom", "fin", "after", "Warning: Uncaught exception, Oh no!"});
}

TEST_CASE("an endless loop and endless recursion are stopped, the next block runs") {
  TRun r;
  TAsm loop;
  loop.S("start").Trace().Branch(0x99, -5);
  CHECK(r.Go(loop) == std::vector<std::string>{"start"});
  TAsm body;
  body.N(0).S("f").Op(0x3D).Op(0x3E);
  TAsm rec;
  rec.Function2("f", {}, 1, 0, body);
  rec.N(0).S("f").Op(0x3D).Op(0x17).S("survived").Trace();
  CHECK(r.Go(rec).empty());  // the whole block stops
  TAsm next;
  next.S("next").Trace();
  CHECK(r.Go(next) == std::vector<std::string>{"next"});
}

TEST_CASE("objects no script can reach are collected, cycles included") {
  TRun r;
  // the built-ins of the movie's version are made when its first code runs
  TAsm warm;
  warm.S("o").N(0).Op(0x43).Op(0x1D);
  r.Go(warm);
  r.Vm.Collect();
  std::size_t base = r.Vm.HeapSize();
  TAsm a;
  // for 200 times: o = {}; o.self = o (a cycle) -- as straight code
  for (int i = 0; i < 200; ++i) {
    a.S("o").N(0).Op(0x43).Op(0x1D);
    a.Get("o").S("self").Get("o").Op(0x4F);
  }
  r.Go(a);
  r.Vm.Collect();
  CHECK(r.Vm.HeapSize() <= base + 2);  // only the last o stays
}

TEST_CASE("built-ins: prototypes, getters, watch, sort flags") {
  TRun r;
  TAsm a;
  // arr = [3, 10, 2]; trace(arr.sort()); trace(arr.sort(Array.NUMERIC | Array.DESCENDING))
  a.N(2).N(10).N(3).N(3).Op(0x42).S("arr").Op(0x4D).Op(0x1D);
  a.N(0).Get("arr").S("sort").Op(0x52).Trace();
  a.N(18).N(1).Get("arr").S("sort").Op(0x52).Trace();
  // o = new Object(); o.__proto__ = {k: "inherited"}; trace(o.k)
  a.S("o").N(0).S("Object").Op(0x40).Op(0x1D);
  a.Get("o").S("__proto__").S("k").S("inherited").N(1).Op(0x43).Op(0x4F);
  a.Get("o").S("k").Op(0x4E).Trace();
  CHECK(r.Go(a) == std::vector<std::string>{"10,2,3", "10,3,2", "inherited"});
}

TEST_CASE("dates past the range of time values are invalid, not a crash") {
  TRun r;
  TAsm a;
  // trace(new Date(0)); trace(new Date(Infinity)); trace(new Date(-1e300).getFullYear());
  // trace(new Date(1e300)); trace(Date.UTC(-1e300, 0))
  a.N(0).N(1).S("Date").Op(0x40).Trace();
  a.N(INFINITY).N(1).S("Date").Op(0x40).Trace();
  a.N(0).N(-1e300).N(1).S("Date").Op(0x40).S("getFullYear").Op(0x52).Trace();
  a.N(1e300).N(1).S("Date").Op(0x40).Trace();
  a.N(0).N(-1e300).N(2).Get("Date").S("UTC").Op(0x52).Trace();
  CHECK(r.Go(a) == std::vector<std::string>{"Thu Jan 1 00:00:00 GMT+0000 1970", "Invalid Date", "NaN",
                                             "Invalid Date", "NaN"});
}

// A host at a fixed moment in a zone east of UTC by a fraction of an hour, as swfplay's
// --clock and --utc-offset make it.
class TZoneHost : public TTestHost {
 public:
  double ClockMs() override { return 981152406000.0; }  // 2001-02-02 22:20:06 UTC
  double UtcOffsetMs(double) override { return 345 * 60000.0; }
};

TEST_CASE("dates show the host's clock and zone; local setters and Date.UTC agree with it") {
  TZoneHost host;
  TTestClip root;
  TMachine vm{host};
  vm.SetRoot(&root);
  TAsm a;
  // trace(Date()); d = new Date(); trace(d.getTimezoneOffset()); trace(d.getUTCDate());
  // d.setHours(0); trace(d); trace(Date.UTC(2000, 0, 1)); trace(new Date(1, 2))
  a.N(0).S("Date").Op(0x3D).Trace();
  a.S("d").N(0).S("Date").Op(0x40).Op(0x1D);
  a.N(0).Get("d").S("getTimezoneOffset").Op(0x52).Trace();
  a.N(0).Get("d").S("getUTCDate").Op(0x52).Trace();
  a.N(0).N(1).Get("d").S("setHours").Op(0x52).Op(0x17);
  a.Get("d").Trace();
  a.N(1).N(0).N(2000).N(3).Get("Date").S("UTC").Op(0x52).Trace();
  a.N(2).N(1).N(2).S("Date").Op(0x40).Trace();
  vm.BeginFrame();
  vm.RunBlock(a.B, &root, 7);
  CHECK(host.Lines == std::vector<std::string>{
      "Sat Feb 3 04:05:06 GMT+0545 2001", "-345", "2", "Sat Feb 3 00:05:06 GMT+0545 2001",
      "946684800000", "Fri Mar 1 00:00:00 GMT+0545 1901"});
}

// A host that keeps SharedObject stores in memory, as a profile folder would on disk.
class TStoreHost : public TTestHost {
 public:
  std::map<std::string, std::string>* Store = nullptr;
  bool ReadShared(const std::string& key, std::string& bytes) override {
    auto it = Store->find(key);
    if (it == Store->end()) return false;
    bytes = it->second;
    return true;
  }
  bool WriteShared(const std::string& key, const std::string& bytes) override {
    (*Store)[key] = bytes;
    return true;
  }
};

TEST_CASE("a SharedObject keeps its data from one run to the next, sized as its file") {
  std::map<std::string, std::string> store;
  auto run = [&](const TAsm& a) {
    TStoreHost host;
    host.Store = &store;
    TTestClip root;
    TMachine vm(host);
    vm.SetRoot(&root);
    vm.RunBlock(a.B, &root, 8);
    return host.Lines;
  };
  auto getLocal = [](TAsm& a, const std::string& name) {
    a.S(name).N(1).Get("SharedObject").Method("getLocal", 1);
  };
  TAsm first;
  first.S("so");
  getLocal(first, "menu");
  first.Op(0x1D);
  first.Get("so").S("data").Op(0x4E).S("section").N(3).Op(0x4F);
  first.Get("so").S("data").Op(0x4E).S("title").S("Главная").Op(0x4F);
  first.N(0).Get("so").Method("getSize", 0).Trace();
  first.N(0).Get("so").Method("flush", 0).Trace();
  getLocal(first, "a:b");  // a name the player refuses
  first.Trace();
  // header 26 bytes; "title" 7 + string 17 + 1; "section" 9 + number 9 + 1
  CHECK(run(first) == std::vector<std::string>{"70", "true", "null"});
  CHECK(store.size() == 1);

  TAsm second;
  getLocal(second, "menu");
  second.S("data").Op(0x4E).S("title").Op(0x4E).Trace();
  getLocal(second, "menu");
  second.S("data").Op(0x4E).S("section").Op(0x4E).Trace();
  CHECK(run(second) == std::vector<std::string>{"Главная", "3"});
}

// A host with files beside the movie, held in memory.
class TFileHost : public TTestHost {
 public:
  std::map<std::string, std::string> Files;
  bool ReadLocal(const std::string& url, std::string& bytes) override {
    auto it = Files.find(url);
    if (it == Files.end()) return false;
    bytes = it->second;
    return true;
  }
};

namespace {
// MPEG-1 layer III frames of 128 kbit/s at 44.1 kHz: 417 bytes, 1152 samples each.
std::string Mp3Frames(int count) {
  std::string frame("\xFF\xFB\x90\x00", 4);
  frame.resize(417, '\0');
  std::string out;
  for (int i = 0; i < count; ++i) out += frame;
  return out;
}
std::string Id3(uint8_t flags, const std::string& body, uint32_t declared) {
  std::string h("ID3\x03\x00", 5);
  h += char(flags);
  for (int shift : {21, 14, 7, 0}) h += char((declared >> shift) & 0x7F);
  return h + body;
}
std::string TextFrame(const std::string& id, const std::string& text, uint32_t declared) {
  std::string f = id;
  for (int shift : {24, 16, 8, 0}) f += char((declared >> shift) & 0xFF);
  f += std::string(2, '\0');
  return f + '\0' + text;
}
}  // namespace

TEST_CASE("loadSound reads an MP3's length and tags; a damaged file reads as far as it holds") {
  std::string title = TextFrame("TIT2", "Menu", 5);
  struct {
    const char* what;
    std::string file;
    std::vector<std::string> want;  // loaded, duration, songname
  } cases[] = {
    {"frames alone", Mp3Frames(10), {"true", "261", "undefined"}},
    {"a tag, then frames", Id3(0, title, uint32_t(title.size())) + Mp3Frames(10), {"true", "261", "Menu"}},
    {"a tag longer than the file", Id3(0, title, 0x0FFFFFFF), {"false", "undefined", "undefined"}},
    {"an extended header past the tag", Id3(0x40, std::string("\xFF\xFF\xFF\xF0", 4) + title, 14) + Mp3Frames(2),
     {"true", "52", "undefined"}},
    {"a frame running past the tag", Id3(0, TextFrame("TIT2", "Menu", 4000), 15) + Mp3Frames(1),
     {"true", "26", "undefined"}},
    {"no sound at all", "just some text", {"false", "undefined", "undefined"}},
  };
  for (auto& k : cases) {
    std::string what = k.what;
    CAPTURE(what);
    TFileHost host;
    host.Files["a.mp3"] = k.file;
    TTestClip root;
    TMachine vm(host);
    vm.SetRoot(&root);
    TAsm a;
    a.S("s").N(0).S("Sound").Op(0x40).Op(0x1D);  // s = new Sound()
    // s.onLoad = function (ok) { trace(ok) }
    a.Get("s").S("onLoad");
    a.Function2("", {"ok"}, 2, 0, TAsm().Reg(1).Trace());
    a.Op(0x4F);
    a.Rec(0x96, {5, 0}).S("a.mp3").N(2).Get("s").Method("loadSound", 2).Op(0x17);
    a.N(0).Get("s").Method("getDuration", 0).Trace();
    a.Get("s").S("id3").Op(0x4E).S("songname").Op(0x4E).Trace();
    vm.RunBlock(a.B, &root, 8);
    CHECK(host.Lines == k.want);
  }
}

TEST_CASE("a started sound ends on the movie's clock unless stopped") {
  std::string frame("\xFF\xFB\x90\x00", 4);
  frame.resize(417, '\0');
  std::string file;
  for (int i = 0; i < 10; ++i) file += frame;  // 261 ms
  struct {
    const char* what;
    uint8_t stop;  // 0: none, else the action that stops it: 0x09 stopAllSounds, 1 s.stop()
    std::vector<std::string> want;
  } cases[] = {
    {"plays out", 0, {"0", "100", "end", "261"}},
    {"stopAllSounds", 0x09, {"0", "100", "100"}},
    {"stop", 1, {"0", "100", "100"}},
  };
  for (auto& k : cases) {
    std::string what = k.what;
    CAPTURE(what);
    TFileHost host;
    host.Files["a.mp3"] = file;
    TTestClip root;
    TMachine vm(host);
    vm.SetRoot(&root);
    TAsm a;
    a.S("s").N(0).S("Sound").Op(0x40).Op(0x1D);
    a.Get("s").S("onSoundComplete");
    a.Function2("", {}, 1, 0, TAsm().S("end").Trace());
    a.Op(0x4F);
    a.Rec(0x96, {5, 0}).S("a.mp3").N(2).Get("s").Method("loadSound", 2).Op(0x17);
    a.N(0).Get("s").Method("start", 0).Op(0x17);
    a.N(0).Get("s").Method("getPosition", 0).Trace();
    TAsm later;
    later.N(0).Get("s").Method("getPosition", 0).Trace();
    TAsm halt;
    if (k.stop == 0x09) halt.Op(0x09);
    else if (k.stop == 1) halt.N(0).Get("s").Method("stop", 0).Op(0x17);
    vm.RunBlock(a.B, &root, 8);
    vm.AdvanceTime(100);
    vm.RunTimers();
    vm.RunBlock(later.B, &root, 8);
    vm.RunBlock(halt.B, &root, 8);
    vm.AdvanceTime(500);
    vm.RunTimers();
    vm.RunBlock(later.B, &root, 8);
    std::string got;
    for (auto& l : host.Lines) got += l + "|";
    CAPTURE(got);
    CHECK(host.Lines == k.want);
  }
}

TEST_CASE("movies up to version 6 and from 7 on have built-ins of their own; Key reaches both") {
  TRun r;
  auto listen = [](const char* word) {
    TAsm body;
    body.S(word).Trace();
    TAsm a;
    a.S("o").N(0).Op(0x43).Op(0x1D);                                // o = {}
    a.Get("o").S("onKeyDown").Function2("", {}, 1, 0, body).Op(0x4F);
    a.Get("o").N(1).Get("Key").S("addListener").Op(0x52).Op(0x17);  // Key.addListener(o)
    return a;
  };
  TAsm six = listen("six");
  six.Get("_global").S("mark").N(6).Op(0x4F);
  TAsm eight = listen("eight");
  eight.Get("_global").S("mark").Op(0x4E).Trace();
  TAsm sixAgain;
  sixAgain.Get("_global").S("mark").Op(0x4E).Trace();
  CHECK(r.Go(six, 6).empty());
  CHECK(r.Go(eight, 8) == std::vector<std::string>{"undefined"});
  CHECK(r.Go(sixAgain, 6) == std::vector<std::string>{"6"});
  r.Host.Lines.clear();
  r.Vm.Broadcast("Key", "onKeyDown");
  CHECK(r.Host.Lines == std::vector<std::string>{"six", "eight"});
}

TEST_CASE("code-page text: UTF-8 stays, Shift_JIS and Windows-1252 are told apart") {
  struct { const char* in; const char* want; } cases[] = {
      {"plain", "plain"},
      {"\xC3\x84\xC3\x96 \xE7\x89\x87", "\xC3\x84\xC3\x96 \xE7\x89\x87"},   // UTF-8 as it is
      {"\xC4\xD6\xDC \xDF", "\xC3\x84\xC3\x96\xC3\x9C \xC3\x9F"},           // Latin-1 letters
      {"Gr\xFC\xDF" "e", "Gr\xC3\xBC\xC3\x9F" "e"},                         // no Shift_JIS pair
      {"\x80 \x93q\x94", "\xE2\x82\xAC \xE2\x80\x9Cq\xE2\x80\x9D"},         // 1252 punctuation
#if __has_include(<iconv.h>)
      {"\x95\xD0\x89\xBC\x96\xBC", "\xE7\x89\x87\xE4\xBB\xAE\xE5\x90\x8D"},  // Shift_JIS kanji
#endif
  };
  for (auto& c : cases) {
    CAPTURE(c.in);
    CHECK(script::CodepageToUtf8(c.in) == c.want);
  }
}

// A clip that keeps what its drawing methods hand on.
class TDrawClip : public TTestClip {
 public:
  std::vector<TDrawCommand> Drawn;
  void Draw(const TDrawCommand& cmd) override { Drawn.push_back(cmd); }
};

TEST_CASE("beginGradientFill hands on its spread, interpolation and focal point") {
  TTestHost host;
  TDrawClip root;
  TMachine vm{host};
  vm.SetRoot(&root);
  // this.beginGradientFill(type, [0xFF0000, 0xFF], [100, 100], [0, 255],
  //                        {matrixType: "box", w: 10, h: 10, x: 0, y: 0, r: 0}, extra...)
  auto fill = [](TAsm& a, const char* type, const std::vector<TValue>& extra) {
    for (auto it = extra.rbegin(); it != extra.rend(); ++it) {
      if (it->IsString()) a.S(it->S);
      else a.N(it->N);
    }
    a.S("matrixType").S("box").S("w").N(10).S("h").N(10).S("x").N(0).S("y").N(0).S("r").N(0).N(6).Op(0x43);
    a.N(255).N(0).N(2).Op(0x42);
    a.N(100).N(100).N(2).Op(0x42);
    a.N(255).N(0xFF0000).N(2).Op(0x42);
    a.S(type).N(double(5 + extra.size())).S("this").Op(0x1C).S("beginGradientFill").Op(0x52).Op(0x17);
  };
  TAsm a;
  fill(a, "radial", {TValue("repeat"), TValue("linearRGB"), TValue(0.5)});
  fill(a, "linear", {TValue("reflect"), TValue("RGB"), TValue(0.5)});
  fill(a, "radial", {TValue("sideways"), TValue("other"), TValue(-7.0)});
  fill(a, "radial", {});
  vm.BeginFrame();
  vm.RunBlock(a.B, &root, 8);
  REQUIRE(root.Drawn.size() == 4);
  struct { uint8_t Spread, Interpolation; double Focal; } want[4] = {
    {2, 1, 0.5}, {1, 0, 0}, {0, 0, -1}, {0, 0, 0}};  // focal only for radial, within -1 .. 1
  for (int i = 0; i < 4; ++i) {
    CAPTURE(i);
    CHECK(root.Drawn[i].Op == TDrawOp::Gradient);
    CHECK(root.Drawn[i].Spread == want[i].Spread);
    CHECK(root.Drawn[i].Interpolation == want[i].Interpolation);
    CHECK(root.Drawn[i].Focal == want[i].Focal);
  }
}

TEST_CASE("an object of a built-in class keeps its storage when Date is run on it") {
  TRun r;
  TAsm a;
  auto null = [](TAsm& t) -> TAsm& { return t.Rec(0x96, {2}); };
  // for each class: o = new C(); o.__proto__ = Date.prototype; Date.call(o, 0);
  // trace(typeof Date.prototype.getTime.call(o))
  for (const char* cls : {"Array", "Sound", "LoadVars", "Object", "Error"}) {
    a.S("o").N(0).S(cls).Op(0x40).Op(0x1D);
    a.Get("o").S("__proto__").Get("Date").S("prototype").Op(0x4E).Op(0x4F);
    a.N(0).Get("o").N(2).Get("Date").S("call").Op(0x52).Op(0x17);
    a.Get("o").N(1).Get("Date").S("prototype").Op(0x4E).S("getTime").Op(0x4E).S("call").Op(0x52);
    a.Op(0x44).Trace();
  }
  // Math keeps its __proto__ until ASSetPropFlags clears the flag
  for (int pass = 0; pass < 2; ++pass) {
    if (pass) a.N(4).N(0).S("__proto__").Get("Math").N(4).S("ASSetPropFlags").Op(0x3D).Op(0x17);
    null(a.Get("Math").S("__proto__")).Op(0x4F);
    null(a.Get("Math").S("__proto__").Op(0x4E)).Op(0x66).Trace();
  }
  // a connection takes no chain but its own, or none
  a.S("n").N(0).S("NetConnection").Op(0x40).Op(0x1D);
  a.Get("n").S("__proto__").Get("Date").S("prototype").Op(0x4E).Op(0x4F);
  a.Get("n").S("__proto__").Op(0x4E).Get("Date").S("prototype").Op(0x4E).Op(0x66).Trace();
  null(a.Get("n").S("__proto__")).Op(0x4F);
  null(a.Get("n").S("__proto__").Op(0x4E)).Op(0x66).Trace();
  std::vector<std::string> got = r.Go(a, 8);
  std::string all;
  for (const std::string& l : got) all += l + "|";
  INFO(all);
  CHECK(got == std::vector<std::string>{"undefined", "undefined", "undefined", "number", "number",
                                        "false", "true", "false", "true"});
}

namespace {

// FLV files: tags of a type, time (ms) and body, each with its "previous tag size".
std::string FlvTag(uint8_t type, uint32_t ms, const std::string& body) {
  std::string t;
  t += char(type);
  for (int s : {16, 8, 0}) t += char(body.size() >> s);
  for (int s : {16, 8, 0}) t += char(ms >> s);
  t += char(ms >> 24);
  t += std::string(3, '\0');
  t += body;
  uint32_t all = uint32_t(t.size());
  for (int s : {24, 16, 8, 0}) t += char(all >> s);
  return t;
}

std::string AmfNumber(double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  std::string s(1, '\0');
  for (int i = 7; i >= 0; --i) s += char(u >> (8 * i));
  return s;
}

// onMetaData with its duration; a key frame of H.263 at 128 by 96; sound at 0, 250, 500.
std::string SmallFlv() {
  std::string meta = std::string("\x02\x00\x0AonMetaData\x08\x00\x00\x00\x01\x00\x08", 20) + "duration" +
                     AmfNumber(0.5) + std::string("\x00\x00\x09", 3);
  std::string file("FLV\x01\x05\x00\x00\x00\x09\x00\x00\x00\x00", 13);
  file += FlvTag(18, 0, meta);
  file += FlvTag(9, 0, std::string("\x12\x00\x00\x80\x02\x00", 6));
  for (uint32_t ms : {0u, 250u, 500u}) file += FlvTag(8, ms, std::string("\x2E\x00\x00\x00", 4));
  return file;
}

class TVideoClip : public TTestClip {
 public:
  TClipKind Kind() const override { return TClipKind::Video; }
  bool VideoSettings(bool& smoothing, int& deblocking) const override {
    smoothing = true;
    deblocking = 2;
    return true;
  }
};

}  // namespace

TEST_CASE("a NetStream plays a local FLV: its status in order, its metadata once, its pictures' size") {
  std::string flv = SmallFlv();
  struct {
    const char* what;
    std::string file;
    bool pause, seekOnStop;
    std::vector<std::string> first, later;  // what the first two frames trace
  } cases[] = {
      {"plays through", flv, false, false,
       {"NetStream.Play.Start", "meta 0.5", "NetStream.Buffer.Full", "NetStream.Buffer.Flush",
        "NetStream.Play.Stop", "NetStream.Buffer.Empty"},
       {"0.5 0 " + std::to_string(flv.size()) + " 128x96"}},
      {"paused at once", flv, true, false,
       {"NetStream.Play.Start", "meta 0.5"},
       {"0 0.5 " + std::to_string(flv.size()) + " 128x96", "NetStream.Buffer.Full",
        "NetStream.Buffer.Flush", "NetStream.Play.Stop", "NetStream.Buffer.Empty"}},
      {"a seek when it stops", flv, false, true,
       {"NetStream.Play.Start", "meta 0.5", "NetStream.Buffer.Full", "NetStream.Buffer.Flush",
        "NetStream.Play.Stop"},
       {"0 0.5 " + std::to_string(flv.size()) + " 128x96", "NetStream.Buffer.Full",
        "NetStream.Seek.Complete", "NetStream.Buffer.Flush", "NetStream.Play.Stop", "NetStream.Buffer.Empty"}},
      {"cut inside its last tag", flv.substr(0, flv.size() - 8), false, false,
       {"NetStream.Play.Start", "meta 0.5", "NetStream.Buffer.Full", "NetStream.Buffer.Flush",
        "NetStream.Play.Stop", "NetStream.Buffer.Empty"},
       {"0.25 0 " + std::to_string(flv.size() - 8) + " 128x96"}},
      {"no video file", "just some text", false, false, {"NetStream.Play.StreamNotFound"}, {"0 0 0 0x0"}},
  };
  for (auto& k : cases) {
    std::string what = k.what;
    CAPTURE(what);
    TFileHost host;
    host.Files["a.flv"] = k.file;
    TTestClip root;
    TVideoClip video;
    TMachine vm(host);
    vm.SetRoot(&root);
    // a movie of version 6 throughout, as the test clips are
    VideoPlaced(vm, &video);
    vm.SetOf(vm.Global(), "v", TValue(vm.ClipObject(&video)));
    vm.SetOf(vm.Global(), "seekOnStop", TValue(k.seekOnStop));
    TAsm a;
    a.S("nc").N(0).S("NetConnection").Op(0x40).Op(0x1D);            // nc = new NetConnection()
    a.Rec(0x96, {2}).N(1).Get("nc").Method("connect", 1).Op(0x17);  // nc.connect(null)
    a.S("s").Get("nc").N(1).S("NetStream").Op(0x40).Op(0x1D);       // s = new NetStream(nc)
    a.Get("s").N(1).Get("v").Method("attachVideo", 1).Op(0x17);
    // s.onStatus = function (i) { trace(i.code); if (i.code == "...Stop" && seekOnStop) ... }
    TAsm seek;
    seek.Set("seekOnStop", 0).N(0).N(1).Get("s").Method("seek", 1).Op(0x17);
    TAsm second;
    second.Get("seekOnStop").Op(0x12).Branch(0x9D, int16_t(seek.B.size()));
    TAsm status;
    status.Reg(1).S("code").Op(0x4E).Trace();
    status.Reg(1).S("code").Op(0x4E).S("NetStream.Play.Stop").Op(0x49).Op(0x12)
        .Branch(0x9D, int16_t(second.B.size() + seek.B.size()));
    status.B.insert(status.B.end(), second.B.begin(), second.B.end());
    status.B.insert(status.B.end(), seek.B.begin(), seek.B.end());
    a.Get("s").S("onStatus").Function2("", {"i"}, 2, 0, status).Op(0x4F);
    a.Get("s").S("onMetaData").Function2("", {"m"}, 2, 0,
                                         TAsm().S("meta ").Reg(1).S("duration").Op(0x4E).Op(0x47).Trace()).Op(0x4F);
    a.S("a.flv").N(1).Get("s").Method("play", 1).Op(0x17);
    if (k.pause) a.Rec(0x96, {5, 1}).N(1).Get("s").Method("pause", 1).Op(0x17);
    // trace(s.time + " " + s.bufferLength + " " + s.bytesTotal + " " + v.width + "x" + v.height)
    TAsm report;
    report.Get("s").S("time").Op(0x4E).S(" ").Op(0x47).Get("s").S("bufferLength").Op(0x4E).Op(0x47)
        .S(" ").Op(0x47).Get("s").S("bytesTotal").Op(0x4E).Op(0x47).S(" ").Op(0x47)
        .Get("v").S("width").Op(0x4E).Op(0x47).S("x").Op(0x47).Get("v").S("height").Op(0x4E).Op(0x47).Trace();
    if (k.pause) report.Rec(0x96, {5, 0}).N(1).Get("s").Method("pause", 1).Op(0x17);
    vm.RunBlock(a.B, &root, 6);
    vm.AdvanceTime(40);
    vm.RunTimers();
    std::string got;
    for (auto& l : host.Lines) got += l + "|";
    CAPTURE(got);
    CHECK(host.Lines == k.first);
    host.Lines.clear();
    vm.RunBlock(report.B, &root, 6);
    vm.AdvanceTime(40);
    vm.RunTimers();
    CHECK(host.Lines == k.later);
    // the settings come from the video's definition until a script sets them
    host.Lines.clear();
    TAsm settings;
    settings.Get("v").S("smoothing").Op(0x4E).Trace().Get("v").S("deblocking").Op(0x4E).Trace();
    settings.Get("v").S("smoothing").Rec(0x96, {5, 0}).Op(0x4F).Get("v").S("smoothing").Op(0x4E).Trace();
    vm.RunBlock(settings.B, &root, 6);
    CHECK(host.Lines == std::vector<std::string>{"true", "2", "false"});
  }
}

TEST_CASE("the size of an FLV picture comes from its header; a header cut short gives none") {
  struct {
    const char* what;
    std::string tag;
    bool found;
    uint16_t w, h;
  } cases[] = {
      {"H.263 of a standard size", std::string("\x12\x00\x00\x80\x02\x00", 6), true, 128, 96},
      {"H.263 of its own size", std::string("\x12\x00\x00\x80\x00\x64\x4B\x00", 8), true, 200, 150},
      {"H.263 without its start code", std::string("\x12\x00\x01\x80\x02\x00", 6), false, 0, 0},
      {"H.263 cut inside its size", std::string("\x12\x00\x00\x80\x00\x64", 6), false, 0, 0},
      {"screen video", std::string("\x13\x31\x40\x30\xF0", 5), true, 320, 240},
      {"VP6 key frame", std::string("\x14\x00\x00\x40\x00\x00\x0F\x14\x0F\x14", 10), true, 320, 240},
      {"VP6 cropped", std::string("\x14\x48\x00\x40\x00\x00\x0F\x14\x0F\x14", 10), true, 316, 232},
      {"VP6 between key frames", std::string("\x24\x00\x80\x46\x00\x00\x0F\x14", 8), false, 0, 0},
      {"VP6 cut", std::string("\x14\x00\x00\x46\x00", 5), false, 0, 0},
      {"a command frame", std::string("\x52\x00", 2), false, 0, 0},
      {"H.264 keeps it elsewhere", std::string("\x17\x00\x00\x00\x00", 5), false, 0, 0},
  };
  for (auto& k : cases) {
    std::string what = k.what;
    CAPTURE(what);
    uint16_t w = 0, h = 0;
    CHECK(FlvFrameSize(reinterpret_cast<const uint8_t*>(k.tag.data()), k.tag.size(), w, h) == k.found);
    if (k.found) {
      CHECK(w == k.w);
      CHECK(h == k.h);
    }
  }
}
