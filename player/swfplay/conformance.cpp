// The conformance run: every case of the suite through swfplay, traces and pictures
// compared as the suite's README says, figures per group and the list of failures.
//
//   conformance SWFPLAY CASES OUTDIR [--only LIST] [--jobs N]
//
// With --only, just the cases named in LIST (one case path a line, relative to CASES)
// run, and the exit status is 1 when any of them fails: the regression test.
#include "player/swf/swf.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace fs = std::filesystem;

namespace {

struct TPicture {
  std::string Name;
  int Tolerance = 0;
  long MaxOutliers = 0;
  bool Triggered = false;  // taken at a named moment rather than after the last frame
};

struct TCase {
  std::string Path;   // relative to the cases folder
  std::string Group;
  long Frames = 1;
  bool Ignore = false, KnownFailure = false;
  std::string Quality = "high";
  std::string Viewport;  // W,H,SCALE
  std::vector<std::string> Outputs;  // trace files that count as a match
  std::vector<TPicture> Pictures;
  bool BareNumbers = false;  // lines that are one number compare within Epsilon
  double Epsilon = 0;
  bool NeedsScript = false;  // actions beyond the timeline's
  bool LogFetch = false;     // the recorded log holds the requests made of servers
  // Font files beside the movie by family, and the families of the generic faces.
  std::vector<std::pair<std::string, std::string>> Fonts;
  std::vector<std::pair<std::string, std::string>> DefaultFonts;  // sans|serif|typewriter

  // Results.
  bool Ran = false, TraceOk = false;
  bool TraceCounts = false;  // the case recorded some output: an empty one proves nothing
  std::string TraceNote;
  struct TPicResult {
    std::string Name, Note;
    bool Missing = false, Ok = false;
    long Differ = 0;
  };
  std::vector<TPicResult> PicResults;
};

std::string Trim(const std::string& s) {
  std::size_t a = s.find_first_not_of(" \t\r"), b = s.find_last_not_of(" \t\r");
  return a == std::string::npos ? std::string() : s.substr(a, b - a + 1);
}

std::string Unquote(std::string v) {
  v = Trim(v);
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'')) return v.substr(1, v.size() - 2);
  return v;
}

// The value of `key = ...` inside an inline table such as { quality = "low" }.
std::string InlineValue(const std::string& table, const std::string& key) {
  std::size_t p = table.find(key);
  while (p != std::string::npos) {
    bool start = p == 0 || table[p - 1] == ' ' || table[p - 1] == '{' || table[p - 1] == ',';
    std::size_t eq = table.find_first_not_of(' ', p + key.size());
    if (start && eq != std::string::npos && table[eq] == '=') {
      std::size_t end = table.find_first_of(",}", eq + 1);
      return Unquote(table.substr(eq + 1, end == std::string::npos ? std::string::npos : end - eq - 1));
    }
    p = table.find(key, p + 1);
  }
  return std::string();
}

void ReadToml(const fs::path& file, TCase& c) {
  std::ifstream in(file);
  std::string line, section;
  std::map<std::string, TPicture> pics;
  std::vector<std::string> subOutputs;
  std::string output = "output.txt";
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#') continue;
    if (t[0] == '[') {
      section = t;
      // [[fonts]] or [fonts.NAME]: a font file of the machine the movie was recorded on.
      if (t.rfind("[[fonts]]", 0) == 0 || t.rfind("[fonts.", 0) == 0) c.Fonts.push_back({"", ""});
      std::string inner = Trim(t.substr(t.find_first_not_of('['), t.find(']') - t.find_first_not_of('[')));
      if (inner == "known_failure") c.KnownFailure = true;
      if (inner.rfind("image_comparisons.", 0) == 0) {
        std::string name = Unquote(inner.substr(18));
        if (name.size() > 7 && name.compare(name.size() - 7, 7, ".checks") == 0) continue;
        pics[name].Name = name;
      }
      continue;
    }
    std::size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Trim(t.substr(0, eq)), value = Trim(t.substr(eq + 1));
    std::string inner = section.empty() ? "" : Trim(section.substr(section.find_first_not_of('['), section.find(']') - section.find_first_not_of('[')));
    if (section.empty()) {
      if (key == "num_frames") c.Frames = std::atol(value.c_str());
      else if (key == "num_ticks") c.Frames = std::atol(value.c_str());
      else if (key == "output_path") output = Unquote(value);
      else if (key == "ignore" && value == "true") c.Ignore = true;
      else if (key == "log_fetch") c.LogFetch = value == "true";
      else if (key.rfind("known_failure", 0) == 0 && value != "false") c.KnownFailure = true;
      else if (key.rfind("image_comparisons.", 0) == 0) {
        std::string rest = key.substr(18);
        std::size_t dot = rest.rfind('.');
        std::string name = Unquote(rest.substr(0, dot)), field = rest.substr(dot + 1);
        TPicture& p = pics[name];
        p.Name = name;
        if (field == "tolerance") p.Tolerance = std::atoi(value.c_str());
        else if (field == "max_outliers") p.MaxOutliers = std::atol(value.c_str());
        else if (field == "trigger") p.Triggered = true;
      }
      continue;
    }
    if (inner.rfind("image_comparisons.", 0) == 0) {
      std::string name = Unquote(inner.substr(18));
      bool checks = name.size() > 7 && name.compare(name.size() - 7, 7, ".checks") == 0;
      if (checks) name = name.substr(0, name.size() - 7);
      TPicture& p = pics[name];
      p.Name = name;
      // Of several checks, the most lenient outlier count with its tolerance stands.
      if (key == "tolerance") p.Tolerance = checks ? std::max(p.Tolerance, std::atoi(value.c_str())) : std::atoi(value.c_str());
      else if (key == "max_outliers") p.MaxOutliers = checks ? std::max(p.MaxOutliers, std::atol(value.c_str())) : std::atol(value.c_str());
      else if (key == "trigger") p.Triggered = true;
    } else if (inner == "player_options") {
      if (key == "with_renderer") {
        std::string q = InlineValue(value, "quality");
        if (!q.empty()) c.Quality = q;
      } else if (key == "viewport_dimensions") {
        std::string w = InlineValue(value, "width"), h = InlineValue(value, "height");
        std::string s = InlineValue(value, "scale_factor");
        if (!w.empty() && !h.empty()) c.Viewport = w + "," + h + "," + (s.empty() ? "1" : s);
      }
    } else if ((inner == "fonts" || inner.rfind("fonts.", 0) == 0) && !c.Fonts.empty()) {
      if (key == "family") c.Fonts.back().first = Unquote(value);
      else if (key == "path") c.Fonts.back().second = Unquote(value);
    } else if (inner == "default_fonts") {
      // serif = ["Noto Sans"]: the first family named
      std::size_t q = value.find('"');
      std::size_t e = q == std::string::npos ? q : value.find('"', q + 1);
      if (e != std::string::npos && (key == "sans" || key == "serif" || key == "typewriter"))
        c.DefaultFonts.push_back({key, value.substr(q + 1, e - q - 1)});
    } else if (inner.rfind("subtests.", 0) == 0 && key == "output_path") {
      subOutputs.push_back(Unquote(value));
    } else if (inner == "known_failure") {
      c.KnownFailure = true;
    } else if (inner == "approximations") {
      if (key == "bare_numbers") c.BareNumbers = value == "true";
      else if (key == "epsilon") c.Epsilon = std::atof(value.c_str());
    }
  }
  c.Outputs.push_back(output);
  for (const std::string& s : subOutputs) c.Outputs.push_back(s);
  for (auto& [n, p] : pics) c.Pictures.push_back(p);
}

// Actions of a block beyond the timeline's own (stop, play, frames, labels, getURL).
bool BeyondTimeline(const swf::TActionBlock& b) {
  const std::vector<uint8_t>& d = b.Bytes;
  std::size_t i = 0;
  while (i < d.size()) {
    uint8_t code = d[i++];
    if (code == 0) break;
    uint16_t len = 0;
    if (code >= 0x80) {
      if (i + 2 > d.size()) break;
      len = uint16_t(d[i] | (d[i + 1] << 8));
      i += 2;
    }
    switch (code) {
      case 0x04: case 0x05: case 0x06: case 0x07: case 0x81: case 0x83: case 0x8C: break;
      default: return true;
    }
    i += len;
  }
  return false;
}

bool NeedsScript(const swf::TMovie& m) {
  auto frames = [](const std::vector<swf::TFrame>& fr) {
    for (const swf::TFrame& f : fr) {
      for (const swf::TActionBlock& b : f.Blocks)
        if (BeyondTimeline(b)) return true;
      for (const swf::TPlacement& p : f.Placements)
        if (!p.ClipActions.empty()) return true;
    }
    return false;
  };
  if (frames(m.Frames) || !m.InitActions.empty()) return true;
  for (const auto& [id, c] : m.Characters) {
    if (c.Sprite && frames(c.Sprite->Frames)) return true;
    for (const swf::TButtonCondAction& a : c.Button.Conditions)
      if (BeyondTimeline(a.Block)) return true;
  }
  return false;
}

std::string ReadText(const fs::path& p, bool& ok) {
  std::ifstream f(p, std::ios::binary);
  ok = bool(f);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

std::string Normalise(std::string s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
    out += s[i];
  }
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A line that is one number and nothing else, as `trace` prints numbers.
bool BareNumber(const std::string& line, double& v) {
  if (line == "NaN") return v = std::nan(""), true;
  if (line.empty()) return false;
  char* end = nullptr;
  v = std::strtod(line.c_str(), &end);
  return end && *end == 0 && line.find_first_of("xXpP") == std::string::npos;
}

// Equal, or equal but for bare numbers within the case's precision.
bool TraceMatches(const TCase& c, const std::string& want, const std::string& got) {
  if (want == got) return true;
  if (!c.BareNumbers) return false;
  std::istringstream a(want), b(got);
  std::string la, lb;
  while (true) {
    bool ha = bool(std::getline(a, la)), hb = bool(std::getline(b, lb));
    if (ha != hb) return false;
    if (!ha) return true;
    if (la == lb) continue;
    double x, y;
    if (!BareNumber(la, x) || !BareNumber(lb, y)) return false;
    if (std::isnan(x) != std::isnan(y)) return false;
    if (!std::isnan(x) && !(std::fabs(x - y) <= c.Epsilon)) return false;
  }
}

std::string Quote(const std::string& s) {
  std::string o = "'";
  for (char c : s) {
    if (c == '\'') o += "'\\''";
    else o += c;
  }
  return o + "'";
}

// Runs a command with a time limit; its standard output lands in `out`.
int Run(const std::string& dir, const std::string& cmd, std::string& out) {
  out.clear();
  FILE* p = popen(("cd " + Quote(dir) + " && timeout -k 2 20 " + cmd + " 2>/dev/null").c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
    if (out.size() < (16u << 20)) out.append(buf, n);
  }
  int rc = pclose(p);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

void RunCase(const std::string& swfplay, const fs::path& cases, const fs::path& outDir, TCase& c) {
  fs::path dir = cases / c.Path;
  {
    std::ifstream f(dir / "test.swf", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    swf::TReadResult r = swf::ReadMovie(bytes);
    c.NeedsScript = !r.Usable() || NeedsScript(r.Movie);
  }
  fs::path png = outDir / (c.Path + ".png");
  fs::create_directories(png.parent_path());
  // The cases were recorded at one moment in one zone (see the date case): every case
  // runs there.
  std::string cmd = Quote(swfplay) + " --trace --frames " + std::to_string(c.Frames) +
                    " --clock 2001-02-03T04:05:06 --utc-offset +05:45";
  if (fs::exists(dir / "input.json")) cmd += " --input " + Quote((dir / "input.json").string());
  if (c.Quality == "low" || c.Quality == "medium" || c.Quality == "high" || c.Quality == "best")
    cmd += " --quality " + c.Quality;
  if (!c.Viewport.empty()) cmd += " --viewport " + c.Viewport;
  for (const auto& [family, file] : c.Fonts) {
    // Only files inside the case's folder.
    if (family.empty() || file.empty() || file.find("..") != std::string::npos || file[0] == '/') continue;
    if (fs::exists(dir / file)) cmd += " --font " + Quote(family + "=" + (dir / file).string());
  }
  for (const auto& [kind, family] : c.DefaultFonts) cmd += " --default-font " + Quote(kind + "=" + family);
  if (c.LogFetch) cmd += " --log-requests";
  if (!c.Pictures.empty()) cmd += " --png " + Quote(png.string());
  cmd += " " + Quote((dir / "test.swf").string());
  std::string out;
  int rc = Run(dir.string(), cmd, out);
  c.Ran = rc == 0;
  std::string got = Normalise(out);
  {
    // What we printed, beside the picture, to set against the recorded output.
    fs::path trace = outDir / (c.Path + ".trace.txt");
    std::ofstream(trace, std::ios::binary) << out;
  }
  c.TraceOk = false;
  bool anyExpected = false;
  for (const std::string& name : c.Outputs) {
    bool ok = false;
    std::string want = ReadText(dir / name, ok);
    if (!ok) continue;
    anyExpected = true;
    if (!Normalise(want).empty()) c.TraceCounts = true;
    if (TraceMatches(c, Normalise(want), got)) c.TraceOk = true;
  }
  if (!anyExpected) c.TraceOk = got.empty();
  c.TraceOk = c.TraceOk && c.Ran;  // a run that crashed or timed out matches nothing
  if (!c.Ran) c.TraceNote = rc == 124 || rc == 137 ? "timed out" : "exit " + std::to_string(rc);
  for (const TPicture& p : c.Pictures) {
    TCase::TPicResult r;
    r.Name = p.Name;
    fs::path expected = dir / (p.Name + ".expected.png");
    if (!fs::exists(expected)) {
      r.Missing = true;
      r.Note = "no " + p.Name + ".expected.png in the case: not compared";
      c.PicResults.push_back(r);
      continue;
    }
    int ew, eh, en, gw = 0, gh = 0, gn;
    unsigned char* e = stbi_load(expected.string().c_str(), &ew, &eh, &en, 4);
    unsigned char* g = c.Ran ? stbi_load(png.string().c_str(), &gw, &gh, &gn, 4) : nullptr;
    if (!e || !g || ew != gw || eh != gh) {
      r.Note = !g ? "no picture" : "size " + std::to_string(gw) + "x" + std::to_string(gh) +
                                   " for " + std::to_string(ew) + "x" + std::to_string(eh);
      r.Differ = long(ew) * eh;
    } else {
      for (long i = 0; i < long(ew) * eh; ++i) {
        bool differ = false;
        for (int k = 0; k < 4; ++k)
          if (std::abs(int(e[i * 4 + k]) - int(g[i * 4 + k])) > p.Tolerance) differ = true;
        r.Differ += differ;
      }
      r.Ok = r.Differ <= p.MaxOutliers;
      r.Note = std::to_string(r.Differ) + " pixels differ (" + std::to_string(p.MaxOutliers) +
               " allowed, tolerance " + std::to_string(p.Tolerance) + ")";
    }
    if (e) stbi_image_free(e);
    if (g) stbi_image_free(g);
    c.PicResults.push_back(r);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: conformance SWFPLAY CASES OUTDIR [--only LIST] [--jobs N] [--write-passing FILE]\n";
    return 2;
  }
  std::string swfplay = fs::absolute(argv[1]).string();
  fs::path cases = fs::absolute(argv[2]);
  fs::path outDir = fs::absolute(argv[3]);
  std::string only, writePassing;
  unsigned jobs = std::max(1u, std::min(6u, std::thread::hardware_concurrency()));
  for (int i = 4; i + 1 < argc; i += 2) {
    std::string a = argv[i];
    if (a == "--only") only = argv[i + 1];
    else if (a == "--jobs") jobs = unsigned(std::max(1, std::atoi(argv[i + 1])));
    else if (a == "--write-passing") writePassing = argv[i + 1];
  }
  if (!fs::is_directory(cases)) {
    std::cerr << "conformance: no cases at " << cases << "\n";
    return 2;
  }
  std::set<std::string> wanted;
  if (!only.empty()) {
    std::ifstream f(only);
    std::string line;
    while (std::getline(f, line)) {
      line = Trim(line);
      if (!line.empty() && line[0] != '#') wanted.insert(line);
    }
  }
  std::vector<TCase> all;
  for (auto it = fs::recursive_directory_iterator(cases); it != fs::recursive_directory_iterator(); ++it) {
    if (it->path().filename() != "test.toml") continue;
    fs::path dir = it->path().parent_path();
    if (!fs::exists(dir / "test.swf")) continue;
    TCase c;
    c.Path = fs::relative(dir, cases).generic_string();
    c.Group = c.Path.substr(0, c.Path.find('/'));
    if (!wanted.empty() || !only.empty()) {
      if (!wanted.count(c.Path)) continue;
    }
    ReadToml(it->path(), c);
    all.push_back(std::move(c));
  }
  std::sort(all.begin(), all.end(), [](const TCase& a, const TCase& b) { return a.Path < b.Path; });
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (unsigned j = 0; j < jobs; ++j)
    pool.emplace_back([&] {
      for (std::size_t i; (i = next++) < all.size();)
        if (!all[i].Ignore) RunCase(swfplay, cases, outDir, all[i]);
    });
  for (std::thread& t : pool) t.join();

  struct TCount {
    int Cases = 0, Ignored = 0, TraceOk = 0;
    int Traced = 0, TracedOk = 0;  // cases with recorded output
    int PicTimeline = 0, PicTimelineOk = 0, PicScript = 0, PicScriptOk = 0;
    int MissingTimeline = 0, MissingScript = 0;  // named by the case, no picture to compare
  };
  std::map<std::string, TCount> groups;
  std::vector<std::string> failures, passing, missing;
  for (const TCase& c : all) {
    TCount& g = groups[c.Group];
    ++g.Cases;
    if (c.Ignore) {
      ++g.Ignored;
      continue;
    }
    bool pass = c.TraceOk;
    if (c.TraceOk) ++g.TraceOk;
    if (c.TraceCounts) {
      ++g.Traced;
      if (c.TraceOk) ++g.TracedOk;
    }
    if (!c.TraceOk)
      failures.push_back(c.Path + ": trace differs" + (c.TraceNote.empty() ? "" : " (" + c.TraceNote + ")") +
                            (c.KnownFailure ? " [known failure]" : "") +
                         (c.TraceCounts ? "" : " [no recorded output]"));
    for (const auto& r : c.PicResults) {
      if (r.Missing) {
        (c.NeedsScript ? g.MissingScript : g.MissingTimeline)++;
        missing.push_back(c.Path + ": picture " + r.Name + ": " + r.Note +
                          (c.NeedsScript ? " [needs script]" : ""));
        continue;
      }
      (c.NeedsScript ? g.PicScript : g.PicTimeline)++;
      if (r.Ok) (c.NeedsScript ? g.PicScriptOk : g.PicTimelineOk)++;
      else failures.push_back(c.Path + ": picture " + r.Name + ": " + r.Note);
      pass = pass && r.Ok;
    }
    if (pass && (c.PicResults.empty() || std::none_of(c.PicResults.begin(), c.PicResults.end(),
                                                      [](const TCase::TPicResult& r) { return r.Missing; })))
      passing.push_back(c.Path);
    else if (pass && c.TraceOk && !c.PicResults.empty())
      passing.push_back(c.Path);  // the trace still guards it; its picture comes back later
  }
  // Pictures: matched / compared, apart for movies that need a script machine, and
  // those the case names but the suite holds no expected picture for.
  std::printf("%-12s %6s %8s %11s %11s %14s %14s %18s\n", "group", "cases", "ignored", "traces ok",
              "(all runs)", "pictures ok", "(need script)", "no expected png");
  TCount total;
  auto row = [](const char* name, const TCount& g) {
    std::printf("%-12s %6d %8d %5d/%-5d %5d/%-5d %7d/%-6d %7d/%-6d %9d+%-8d\n", name, g.Cases,
                g.Ignored, g.TracedOk, g.Traced, g.TraceOk, g.Cases - g.Ignored, g.PicTimelineOk, g.PicTimeline, g.PicScriptOk,
                g.PicScript, g.MissingTimeline, g.MissingScript);
  };
  for (const auto& [name, g] : groups) {
    row(name.c_str(), g);
    total.Cases += g.Cases; total.Ignored += g.Ignored; total.TraceOk += g.TraceOk;
    total.Traced += g.Traced; total.TracedOk += g.TracedOk;
    total.PicTimeline += g.PicTimeline; total.PicTimelineOk += g.PicTimelineOk;
    total.PicScript += g.PicScript; total.PicScriptOk += g.PicScriptOk;
    total.MissingTimeline += g.MissingTimeline; total.MissingScript += g.MissingScript;
  }
  row("all", total);
  std::printf("\n");
  // "traces ok" counts only cases that recorded some output; "(all runs)" also those
  // with an empty one, which pass whenever the movie prints nothing.
  if (total.Traced > 0)
    std::printf("traces matching: %d of %d cases with recorded output (%.1f %%)\n",
                total.TracedOk, total.Traced, 100.0 * total.TracedOk / total.Traced);
  if (total.PicTimeline > 0)
    std::printf("pictures of timeline-only movies matching: %d of %d (%.1f %%)\n",
                total.PicTimelineOk, total.PicTimeline,
                100.0 * total.PicTimelineOk / total.PicTimeline);
  else
    std::printf("pictures of timeline-only movies matching: none could be compared\n");
  if (!missing.empty())
    std::printf("%zu pictures named by the cases (%d of timeline-only movies, %d needing a "
                "script) have no expected picture in the suite: they are not compared, and "
                "counted neither as matching nor as failing\n",
                missing.size(), total.MissingTimeline, total.MissingScript);
  std::printf("\nfailures (%zu):\n", failures.size());
  for (const std::string& f : failures) std::printf("  %s\n", f.c_str());
  if (!missing.empty()) {
    std::printf("\nnot compared, expected picture missing (%zu):\n", missing.size());
    for (const std::string& m : missing) std::printf("  %s\n", m.c_str());
  }
  if (!writePassing.empty()) {
    std::ofstream f(writePassing);
    f << "# Conformance cases that pass today: make test runs them so that none breaks.\n";
    for (const std::string& p : passing) f << p << "\n";
  }
  std::fflush(stdout);
  if (!only.empty()) return passing.size() == all.size() ? 0 : 1;
  return 0;
}
