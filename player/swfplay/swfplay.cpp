// swfplay: the stand-in player without a window. Runs a movie for some frames, hands
// in recorded input, prints what its trace calls printed and writes the stage as a PNG.
//
//   swfplay [--frames N] [--input EVENTS.json] [--trace] [--png OUT.png]
//           [--font FAMILY=FILE]... [--default-font sans|serif|typewriter=FAMILY]...
//           [--quality low|medium|high|best] [--viewport W,H,SCALE]
//           [--clock YYYY-MM-DDTHH:MM:SS[.mmm][Z|+HH:MM]] [--utc-offset +HH:MM] MOVIE.swf
//
// --clock fixes the moment the movie starts at (Date then moves on with the movie's
// frames, not with the wall clock); without a zone of its own it is a local time of the
// --utc-offset zone. --utc-offset fixes the local zone that Date shows. Without them the
// system's clock and zone are used.
//
// Standard output carries the trace lines only; messages go to standard error. Exit 0
// when the movie ran (damaged or not), 1 when it could not be read at all, 2 on a usage
// error.
#include "player/render/stage_draw.h"
#include "player/script/runner.h"
#include "player/swf/font.h"
#include "player/swf/stage.h"
#include "player/swfplay/input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBIW_WINDOWS_UTF8
#include <stb/stb_image_write.h>

namespace {

const char Usage[] =
    "usage: swfplay [--frames N] [--input EVENTS.json] [--trace] [--log-requests] [--png OUT.png]\n"
    "               [--quality low|medium|high|best] [--viewport W,H,SCALE]\n"
    "               [--font FAMILY=FILE]... [--default-font sans|serif|typewriter=FAMILY]...\n"
    "               [--clock YYYY-MM-DDTHH:MM:SS[.mmm][Z|+HH:MM]] [--utc-offset +HH:MM] MOVIE.swf\n";

struct TOptions {
  long Frames = 1;
  std::string Input, Png, Movie;
  bool Trace = false;
  bool LogRequests = false;  // trace what the movie asks of servers (nothing is sent)
  render::TQuality Quality = render::TQuality::High;
  bool Viewport = false;
  int ViewW = 0, ViewH = 0;
  double ViewScale = 1;
  std::string Clock;
  bool HasZone = false;
  double ZoneMinutes = 0;
  script::TScriptClock ScriptClock;
  std::vector<std::pair<std::string, std::string>> Fonts;  // family, file
  std::vector<std::pair<swf::TGenericFace, std::string>> DefaultFonts;
};

// "+05:45", "-0300", "Z": minutes east of UTC.
bool ParseZone(const std::string& s, double& minutes) {
  if (s == "Z" || s == "z") { minutes = 0; return true; }
  if (s.size() < 3 || (s[0] != '+' && s[0] != '-')) return false;
  std::string d;
  for (std::size_t i = 1; i < s.size(); ++i) {
    if (s[i] == ':' && i == 3) continue;
    if (s[i] < '0' || s[i] > '9') return false;
    d += s[i];
  }
  if (d.size() != 2 && d.size() != 4) return false;
  int h = std::atoi(d.substr(0, 2).c_str()), m = d.size() == 4 ? std::atoi(d.substr(2).c_str()) : 0;
  if (h > 14 || m > 59) return false;
  minutes = (s[0] == '-' ? -1 : 1) * (h * 60 + m);
  return true;
}

// Days from 1970-01-01 of a date of the Gregorian calendar.
long long DaysFromCivil(long long y, int m, int d) {
  y -= m <= 2;
  long long era = (y >= 0 ? y : y - 399) / 400;
  long long yoe = y - era * 400;
  long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

// "2001-02-03T04:05:06[.mmm][zone]" to milliseconds from 1970 UTC; a time without a
// zone is of the zone given (defaultZone minutes east).
bool ParseClock(const std::string& s, double defaultZone, double& ms) {
  int y, mo, d, h, mi, sec, n = 0;
  if (std::sscanf(s.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &y, &mo, &d, &h, &mi, &sec, &n) != 6 || n != 19)
    return false;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 59) return false;
  std::size_t i = 19;
  double frac = 0;
  if (i < s.size() && s[i] == '.') {
    std::size_t j = ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == j || i - j > 3) return false;
    frac = std::atof(("0." + s.substr(j, i - j)).c_str()) * 1000;
  }
  double zone = defaultZone;
  if (i < s.size() && !ParseZone(s.substr(i), zone)) return false;
  ms = double(DaysFromCivil(y, mo, d)) * 86400000.0 + (h * 3600.0 + mi * 60.0 + sec) * 1000.0 + frac -
       zone * 60000.0;
  return true;
}

bool ParseLong(const char* s, long lo, long hi, long& out) {
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (!*s || *end || v < lo || v > hi) return false;
  out = v;
  return true;
}

// false: a usage error, already reported.
bool ParseArgs(int argc, char** argv, TOptions& o) {
  auto fail = [](const std::string& why) {
    std::cerr << "swfplay: " << why << "\n" << Usage;
    return false;
  };
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&](const char* name) -> const char* {
      if (i + 1 >= argc) return nullptr;
      (void)name;
      return argv[++i];
    };
    if (a == "--frames") {
      const char* v = value("--frames");
      if (!v || !ParseLong(v, 0, 10000000, o.Frames)) return fail("--frames takes a count of frames");
    } else if (a == "--input") {
      const char* v = value("--input");
      if (!v) return fail("--input takes a file of events");
      o.Input = v;
    } else if (a == "--png") {
      const char* v = value("--png");
      if (!v) return fail("--png takes the name of the picture to write");
      o.Png = v;
    } else if (a == "--trace") {
      o.Trace = true;
    } else if (a == "--log-requests") {
      o.LogRequests = true;
    } else if (a == "--quality") {
      const char* v = value("--quality");
      std::string q = v ? v : "";
      if (q == "low") o.Quality = render::TQuality::Low;
      else if (q == "medium") o.Quality = render::TQuality::Medium;
      else if (q == "high") o.Quality = render::TQuality::High;
      else if (q == "best") o.Quality = render::TQuality::Best;
      else return fail("--quality is one of low, medium, high, best");
    } else if (a == "--clock") {
      const char* v = value("--clock");
      if (!v) return fail("--clock takes a date and time, YYYY-MM-DDTHH:MM:SS");
      o.Clock = v;
    } else if (a == "--utc-offset") {
      const char* v = value("--utc-offset");
      if (!v || !ParseZone(v, o.ZoneMinutes)) return fail("--utc-offset takes +HH:MM or -HH:MM");
      o.HasZone = true;
    } else if (a == "--viewport") {
      const char* v = value("--viewport");
      int w = 0, h = 0;
      double s = 0;
      char extra = 0;
      if (!v || std::sscanf(v, "%d,%d,%lf%c", &w, &h, &s, &extra) != 3 || w <= 0 || h <= 0 ||
          w > 8192 || h > 8192 || !(s > 0) || s > 64)
        return fail("--viewport takes WIDTH,HEIGHT,SCALE");
      o.Viewport = true;
      o.ViewW = w;
      o.ViewH = h;
      o.ViewScale = s;
    } else if (a == "--font") {
      const char* v = value("--font");
      std::string f = v ? v : "";
      std::size_t eq = f.find('=');
      if (eq == std::string::npos || eq == 0 || eq + 1 == f.size())
        return fail("--font takes FAMILY=FILE");
      o.Fonts.push_back({f.substr(0, eq), f.substr(eq + 1)});
    } else if (a == "--default-font") {
      const char* v = value("--default-font");
      std::string f = v ? v : "";
      std::size_t eq = f.find('=');
      std::string kind = eq == std::string::npos ? "" : f.substr(0, eq);
      swf::TGenericFace g = kind == "serif" ? swf::TGenericFace::Serif
                          : kind == "typewriter" ? swf::TGenericFace::Mono
                                                 : swf::TGenericFace::Sans;
      if ((kind != "sans" && kind != "serif" && kind != "typewriter") || eq + 1 >= f.size())
        return fail("--default-font takes sans|serif|typewriter=FAMILY");
      o.DefaultFonts.push_back({g, f.substr(eq + 1)});
    } else if (a.size() > 1 && a[0] == '-' && a != "-") {
      return fail("unknown option " + a);
    } else if (o.Movie.empty()) {
      o.Movie = a;
    } else {
      return fail("one movie at a time");
    }
  }
  if (o.Movie.empty()) return fail("no movie given");
  o.ScriptClock.FixedZone = o.HasZone;
  o.ScriptClock.UtcOffsetMinutes = o.ZoneMinutes;
  if (!o.Clock.empty()) {
    if (!ParseClock(o.Clock, o.ZoneMinutes, o.ScriptClock.ClockStartMs))
      return fail("--clock takes a date and time, YYYY-MM-DDTHH:MM:SS[.mmm][Z|+HH:MM]");
    o.ScriptClock.Fixed = true;
  }
  return true;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return !f.bad();
}

bool WritePng(const std::string& path, const render::TCanvas& c) {
  std::vector<uint8_t> rgba(std::size_t(c.Width()) * c.Height() * 4);
  for (int y = 0; y < c.Height(); ++y)
    for (int x = 0; x < c.Width(); ++x) {
      swf::TRgba p = c.At(x, y);
      uint8_t* o = &rgba[(std::size_t(y) * c.Width() + x) * 4];
      o[0] = p.R; o[1] = p.G; o[2] = p.B; o[3] = p.A;
    }
  return stbi_write_png(path.c_str(), c.Width(), c.Height(), 4, rgba.data(), c.Width() * 4) != 0;
}

// Only names inside the movie's folder tree: no scheme, drive, absolute path or "..".
bool LocalName(const std::string& url) {
  return !url.empty() && url.find(':') == std::string::npos && url[0] != '/' && url[0] != '\\' &&
         url.find("..") == std::string::npos;
}

// The assets a movie imports from movies beside it, theirs first (a few levels deep).
void ResolveImports(swf::TMovie& movie, const std::string& folder, int nesting) {
  for (const swf::TImport& imp : movie.Imports) {
    if (!LocalName(imp.Url) || nesting > 3) continue;
    std::vector<uint8_t> bytes;
    if (!ReadFile(folder + "/" + imp.Url, bytes)) continue;
    swf::TReadResult other = swf::ReadMovie(bytes);
    if (!other.Usable()) continue;
    ResolveImports(other.Movie, folder, nesting + 1);
    swf::ImportAssets(movie, other.Movie, imp);
  }
}

}  // namespace

// A run's SharedObjects live in a folder of their own, gone when the run ends, so that
// no run sees what another stored.
struct TSharedFolder {
  std::string Path;
  TSharedFolder() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "swfplay-so-XXXXXX").string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!ec && ::mkdtemp(buf.data())) Path = buf.data();
  }
  ~TSharedFolder() {
    std::error_code ec;
    if (!Path.empty()) std::filesystem::remove_all(Path, ec);
  }
};

int main(int argc, char** argv) {
  static TSharedFolder shared;
  TOptions o;
  if (!ParseArgs(argc, argv, o)) return 2;
  std::vector<uint8_t> bytes;
  if (!ReadFile(o.Movie, bytes)) {
    std::cerr << "swfplay: cannot read " << o.Movie << "\n";
    return 1;
  }
  std::vector<swfplay::TInputEvent> events;
  if (!o.Input.empty()) {
    std::vector<uint8_t> text;
    std::string why;
    if (!ReadFile(o.Input, text)) {
      std::cerr << "swfplay: cannot read " << o.Input << "\n";
      return 2;
    }
    if (!swfplay::ParseEvents(std::string(text.begin(), text.end()), events, why)) {
      std::cerr << "swfplay: " << o.Input << ": " << why << "\n";
      return 2;
    }
  }
  swf::TReadResult read = swf::ReadMovie(bytes);
  if (!read.Usable()) {
    std::cerr << "swfplay: " << o.Movie << ": " << read.Message << "\n";
    return 1;
  }
  if (read.Status != swf::TReadStatus::Ok)
    std::cerr << "swfplay: " << o.Movie << ": " << read.Message << "\n";

  // Device text is drawn from the packaged fonts that Wine substitutes, so that the
  // pictures match the control's under Wine.
  if (o.Fonts.empty() && o.DefaultFonts.empty()) {
    swf::SetSystemFonts(swf::TFolderFontSource::System());
  } else {
    // The fonts of the machine the movie is played as on, before the packaged ones.
    auto named = std::make_shared<swf::TNamedFontSource>(swf::TFolderFontSource::System());
    for (const auto& [family, file] : o.Fonts) named->AddFile(family, file);
    for (const auto& [face, family] : o.DefaultFonts) named->SetDefault(face, family);
    swf::SetSystemFonts(named);
  }
  std::string folder = o.Movie.find('/') == std::string::npos ? "." : o.Movie.substr(0, o.Movie.rfind('/'));
  ResolveImports(read.Movie, folder.empty() ? "/" : folder, 0);
  swf::TStage stage(std::move(read.Movie));
  stage.Root()->BytesTotal = swf::MovieBytesTotal(bytes.data(), bytes.size());
  if (o.Viewport) {
    stage.ViewportWidth = o.ViewW / o.ViewScale;
    stage.ViewportHeight = o.ViewH / o.ViewScale;
  }
  stage.SetRunner(script::MakeStageRunner(folder.empty() ? "/" : folder, o.ScriptClock, shared.Path,
                                          o.LogRequests));
  auto flush = [&] {
    std::vector<std::string> lines = stage.TakeTrace();
    if (!o.Trace) return;
    for (const std::string& l : lines) {
      // Line ends of every kind print as the reference's log writes them: "\n".
      for (std::size_t i = 0; i < l.size(); ++i) {
        char ch = l[i];
        if (ch == '\0') continue;
        if (ch == '\r') {
          if (i + 1 < l.size() && l[i + 1] == '\n') continue;
          ch = '\n';
        }
        std::cout.put(ch);
      }
      std::cout.put('\n');
    }
  };
  bool quit = false;
  auto events_ = [&] {
    for (const swf::TEvent& e : stage.TakeEvents())
      if (e.Kind == swf::TEventKind::FSCommand && e.Command == "quit") quit = true;
  };
  // The stage in the window, as the picture below shows it.
  swfplay::TPointerMap pointer;
  {
    swf::TRect fs = stage.FrameSize();
    double mw = fs.Width() / 20.0, mh = fs.Height() / 20.0;
    pointer.Left = fs.Left / 20.0;
    pointer.Top = fs.Top / 20.0;
    if (o.Viewport) {
      double s = std::min(o.ViewW / std::max(1.0, mw * o.ViewScale), o.ViewH / std::max(1.0, mh * o.ViewScale)) *
                 o.ViewScale;
      pointer.Scale = s;
      pointer.OffsetX = (o.ViewW - mw * s) / 2;
      pointer.OffsetY = (o.ViewH - mh * s) / 2;
    }
    stage.PixelScale = pointer.Scale;
    stage.PixelOffsetX = pointer.OffsetX;
    stage.PixelOffsetY = pointer.OffsetY;
  }
  std::size_t next = 0;
  const bool types = !swfplay::HasTextInput(events);
  stage.PressMoves = false;  // recorded input: the pointer goes where the moves take it
  for (long f = 0; f < o.Frames && !quit; ++f) {
    stage.Advance();
    flush();
    events_();
    // The events up to and including the next Wait come between this frame and the next.
    while (next < events.size() && !quit) {
      const swfplay::TInputEvent& e = events[next++];
      if (e.Kind == swfplay::TInputKind::Wait) break;
      swfplay::Deliver(stage, e, types, pointer);
      flush();
      events_();
    }
  }
  std::cout.flush();

  if (!o.Png.empty()) {
    swf::TRect fs = stage.FrameSize();
    double mw = fs.Width() / 20.0, mh = fs.Height() / 20.0;
    int w = std::max(1, int(mw + 0.5)), h = std::max(1, int(mh + 0.5));
    render::TStageView view;
    view.Quality = o.Quality;
    view.MovieToDevice = render::TAffine::Translate(-fs.Left, -fs.Top).Then(render::TAffine::Scale(1 / 20.0));
    if (o.Viewport) {
      // The viewport shows the whole stage, centred, at the viewport's scale.
      w = o.ViewW;
      h = o.ViewH;
      double s = pointer.Scale, ox = pointer.OffsetX, oy = pointer.OffsetY;
      view.MovieToDevice = render::TAffine::Translate(-fs.Left, -fs.Top)
                               .Then(render::TAffine::Scale(s / 20.0))
                               .Then(render::TAffine::Translate(ox, oy));
    }
    w = std::min(w, 8192);
    h = std::min(h, 8192);
    render::TCanvas canvas(w, h);
    render::DrawStage(canvas, stage, view);
    if (!WritePng(o.Png, canvas)) {
      std::cerr << "swfplay: cannot write " << o.Png << "\n";
      return 1;
    }
  }
  return 0;
}
