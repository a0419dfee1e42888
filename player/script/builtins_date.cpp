// Date: a time value in milliseconds from 1970 UTC, shown in the local zone the host
// names (the system's, or a fixed offset for reproducible runs), with the reference
// player's readings of odd arguments: every part is truncated to an integer, a two-digit
// year of the constructor and of Date.UTC is of the 1900s, a setter's result past
// 100 million days is invalid.
#include "player/script/builtins.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace script {

namespace {

using M = TMachine;
using bi::Num;
using bi::This;

const double MsPerDay = 86400000.0;
const double MaxTime = 8.64e15;
// The constructor keeps times far past MaxTime (the reference does); beyond this one
// the days no longer fit the integers of the calendar, and the date is invalid.
const double MaxShownTime = 1e20;
bool Shown(double t) { return std::isfinite(t) && std::fabs(t) < MaxShownTime; }

// Days from 1970-01-01 to the first of the month; month from 0, any integer.
double DayFromYearMonth(double year, double month) {
  double y = year + std::floor(month / 12);
  double mo = month - std::floor(month / 12) * 12;
  if (!(std::fabs(y) < 4e9)) return NAN;
  long long yy = (long long)y - (mo < 2 ? 1 : 0);
  long long era = (yy >= 0 ? yy : yy - 399) / 400;
  long long yoe = yy - era * 400;
  long long mp = ((long long)mo + 10) % 12;  // March is 0
  long long doy = (153 * mp + 2) / 5;
  long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return double(era * 146097 + doe - 719468);
}

struct TParts { double Year, Month, Date, Hours, Minutes, Seconds, Ms, Day; };

TParts Split(double t) {
  TParts p;
  double days = std::floor(t / MsPerDay);
  double ms = std::floor(t - days * MsPerDay);
  long long z = (long long)days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long mo = mp < 10 ? mp + 3 : mp - 9;  // 1..12
  p.Year = double(yoe + era * 400 + (mo <= 2 ? 1 : 0));
  p.Month = double(mo - 1);
  p.Date = double(doy - (153 * mp + 2) / 5 + 1);
  p.Hours = std::floor(ms / 3600000.0);
  p.Minutes = std::floor(std::fmod(ms, 3600000.0) / 60000.0);
  p.Seconds = std::floor(std::fmod(ms, 60000.0) / 1000.0);
  p.Ms = std::fmod(ms, 1000.0);
  double wd = std::fmod(days + 4, 7);
  p.Day = wd < 0 ? wd + 7 : wd;
  return p;
}

// The time of the parts, each truncated; NaN when one is not finite.
double Compose(double y, double mo, double d, double h, double mi, double s, double ms) {
  for (double v : {y, mo, d, h, mi, s, ms})
    if (!std::isfinite(v)) return NAN;
  double day = DayFromYearMonth(std::trunc(y), std::trunc(mo));
  if (std::isnan(day)) return NAN;
  return (day + std::trunc(d) - 1) * MsPerDay + std::trunc(h) * 3600000.0 +
         std::trunc(mi) * 60000.0 + std::trunc(s) * 1000.0 + std::trunc(ms);
}

double Offset(M& m, double utc) { return std::isfinite(utc) ? m.Host().UtcOffsetMs(utc) : NAN; }
double ToLocal(M& m, double utc) { return utc + Offset(m, utc); }
// A local time back to UTC: the offset of the zone at about that moment.
double ToUtc(M& m, double local) {
  if (!std::isfinite(local)) return NAN;
  double off = m.Host().UtcOffsetMs(local);
  return local - m.Host().UtcOffsetMs(local - off);
}

std::string DateText(M& m, double t) {
  if (!Shown(t) || !Shown(t + Offset(m, t))) return "Invalid Date";
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  double off = Offset(m, t);
  TParts p = Split(t + off);
  long long mins = (long long)std::llround(off / 60000.0);
  char sign = mins < 0 ? '-' : '+';
  if (mins < 0) mins = -mins;
  char buf[128];
  std::snprintf(buf, sizeof buf, "%s %s %.0f %02d:%02d:%02d GMT%c%02lld%02lld %.0f", days[int(p.Day)],
                months[int(p.Month)], p.Date, int(p.Hours), int(p.Minutes), int(p.Seconds), sign,
                mins / 60, mins % 60, p.Year);
  return buf;
}

TObject* ThisDate(TCall& c) {
  TObject* o = This(c);
  return o && o->Kind == TKind::Date ? o : nullptr;
}

double Now(M& m) { return std::floor(m.Host().ClockMs()); }

// new Date(), new Date(time), new Date(year, month [, date, hours, minutes, seconds, ms])
TValue DateCtor(M& m, TCall& c) {
  if (!bi::Constructing(m, c)) return DateText(m, Now(m));
  TObject* o = c.ThisObject();
  o->Kind = TKind::Date;
  double t;
  if (c.Args.empty() || (c.Args.size() == 1 && c.Args[0].IsUndefined())) {
    t = Now(m);
  } else if (c.Args.size() == 1) {
    const TValue& v = c.Args[0];
    t = v.IsObject() && v.O->Kind == TKind::Date ? v.O->Prim.N : m.ToNumber(v);
  } else {
    auto arg = [&](std::size_t i, double def) { return i < c.Args.size() ? Num(m, c, i) : def; };
    double y = Num(m, c, 0);
    if (y < 100 && std::isfinite(y)) y = std::trunc(y) + 1900;
    t = ToUtc(m, Compose(y, Num(m, c, 1), arg(2, 1), arg(3, 0), arg(4, 0), arg(5, 0), arg(6, 0)));
  }
  o->Prim = TValue(t);
  return c.This;
}

enum : int {
  GFullYear, GYear, GMonth, GDate, GDay, GHours, GMinutes, GSeconds, GMs,
  GTime, GOffset, GString, GUtc = 32,
};

TValue DateGet(M& m, TCall& c) {
  TObject* o = ThisDate(c);
  if (!o) return TValue();
  double t = o->Prim.N;
  int magic = c.Callee->Fn->Magic;
  if (magic == GTime) return t;
  if (magic == GString) return DateText(m, t);
  if (!Shown(t) || !Shown(ToLocal(m, t))) return NAN;
  if (magic == GOffset) return (t - ToLocal(m, t)) / 60000.0;
  TParts p = Split(magic & GUtc ? t : ToLocal(m, t));
  switch (magic & ~GUtc) {
    case GFullYear: return p.Year;
    case GYear: return p.Year - 1900;
    case GMonth: return p.Month;
    case GDate: return p.Date;
    case GDay: return p.Day;
    case GHours: return p.Hours;
    case GMinutes: return p.Minutes;
    case GSeconds: return p.Seconds;
    case GMs: return p.Ms;
  }
  return TValue();
}

enum : int { SFullYear, SYear, SMonth, SDate, SHours, SMinutes, SSeconds, SMs, STime };

// The setters take the parts they name from their arguments (missing ones stay as
// they were); setYear, setFullYear and setMonth start from 1970 when the date is invalid.
TValue DateSet(M& m, TCall& c) {
  TObject* o = ThisDate(c);
  if (!o) return TValue();
  int magic = c.Callee->Fn->Magic;
  bool utc = magic & GUtc;
  magic &= ~GUtc;
  if (magic == STime) {
    double v = Num(m, c, 0);
    o->Prim = TValue(std::isfinite(v) ? std::trunc(v) : double(NAN));
    return o->Prim;
  }
  if (c.Args.empty()) {
    o->Prim = TValue(double(NAN));
    return o->Prim;
  }
  double t = o->Prim.N;
  bool yearly = magic == SFullYear || magic == SYear;
  if (!Shown(t) || !Shown(ToLocal(m, t))) {
    if (!yearly) return o->Prim;
    t = 0;
  }
  double local = utc ? t : ToLocal(m, t);
  TParts p = Split(local);
  auto arg = [&](std::size_t i, double& part) { if (i < c.Args.size()) part = Num(m, c, i); };
  switch (magic) {
    case SFullYear: arg(0, p.Year); arg(1, p.Month); arg(2, p.Date); break;
    case SYear: {
      arg(0, p.Year);
      if (p.Year >= 0 && p.Year < 100) p.Year = std::trunc(p.Year) + 1900;
      break;
    }
    case SMonth: arg(0, p.Month); arg(1, p.Date); break;
    case SDate: arg(0, p.Date); break;
    case SHours: arg(0, p.Hours); arg(1, p.Minutes); arg(2, p.Seconds); arg(3, p.Ms); break;
    case SMinutes: arg(0, p.Minutes); arg(1, p.Seconds); arg(2, p.Ms); break;
    case SSeconds: arg(0, p.Seconds); arg(1, p.Ms); break;
    case SMs: arg(0, p.Ms); break;
  }
  double r = Compose(p.Year, p.Month, p.Date, p.Hours, p.Minutes, p.Seconds, p.Ms);
  if (!utc) r = ToUtc(m, r);
  if (!(std::fabs(r) <= MaxTime)) r = NAN;
  o->Prim = TValue(r);
  return o->Prim;
}

TValue DateUTC(M& m, TCall& c) {
  if (c.Args.size() < 2) return TValue();
  auto arg = [&](std::size_t i, double def) { return i < c.Args.size() ? Num(m, c, i) : def; };
  double y = Num(m, c, 0);
  if (y < 100 && std::isfinite(y)) y = std::trunc(y) + 1900;
  return Compose(y, Num(m, c, 1), arg(2, 1), arg(3, 0), arg(4, 0), arg(5, 0), arg(6, 0));
}

}  // namespace

double SystemClockMs() {
  using namespace std::chrono;
  return double(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// The system zone's offset at a moment, from the broken-down local time; where the C
// library cannot tell (before 1970 on some systems, far dates), the offset of the
// nearest moment it can.
double SystemUtcOffsetMs(double utcMs) {
  double secs = std::floor(utcMs / 1000.0);
  if (secs < 0) secs = 0;
  if (secs > 32503680000.0) secs = 32503680000.0;  // year 3000
  std::time_t tt = std::time_t(secs);
  std::tm* lt = std::localtime(&tt);
  if (!lt) return 0;
  double local = (DayFromYearMonth(lt->tm_year + 1900.0, lt->tm_mon) + lt->tm_mday - 1) * 86400.0 +
                 lt->tm_hour * 3600.0 + lt->tm_min * 60.0 + lt->tm_sec;
  return (local - secs) * 1000.0;
}

double IHost::ClockMs() { return SystemClockMs(); }
double IHost::UtcOffsetMs(double utcMs) { return SystemUtcOffsetMs(utcMs); }

void InstallDate(TMachine& m) {
  TObject* dp = m.FDateProto = m.NewObject(m.FObjectProto);
  TObject* ctor = bi::DefineClass(m, m.Global(), "Date", DateCtor, dp);
  m.DefineNative(ctor, "UTC", DateUTC);
  struct { const char* n; int magic; } getters[] = {
    {"getFullYear", GFullYear}, {"getYear", GYear}, {"getMonth", GMonth}, {"getDate", GDate},
    {"getDay", GDay}, {"getHours", GHours}, {"getMinutes", GMinutes}, {"getSeconds", GSeconds},
    {"getMilliseconds", GMs}, {"getTime", GTime}, {"getTimezoneOffset", GOffset},
    {"toString", GString}, {"valueOf", GTime},
    {"getUTCFullYear", GUtc | GFullYear}, {"getUTCYear", GUtc | GYear},
    {"getUTCMonth", GUtc | GMonth}, {"getUTCDate", GUtc | GDate}, {"getUTCDay", GUtc | GDay},
    {"getUTCHours", GUtc | GHours}, {"getUTCMinutes", GUtc | GMinutes},
    {"getUTCSeconds", GUtc | GSeconds}, {"getUTCMilliseconds", GUtc | GMs}};
  for (auto& g : getters) m.DefineNative(dp, g.n, DateGet, g.magic);
  struct { const char* n; int magic; } setters[] = {
    {"setFullYear", SFullYear}, {"setYear", SYear}, {"setMonth", SMonth}, {"setDate", SDate},
    {"setHours", SHours}, {"setMinutes", SMinutes}, {"setSeconds", SSeconds},
    {"setMilliseconds", SMs}, {"setTime", STime},
    {"setUTCFullYear", GUtc | SFullYear}, {"setUTCMonth", GUtc | SMonth},
    {"setUTCDate", GUtc | SDate}, {"setUTCHours", GUtc | SHours},
    {"setUTCMinutes", GUtc | SMinutes}, {"setUTCSeconds", GUtc | SSeconds},
    {"setUTCMilliseconds", GUtc | SMs}};
  for (auto& s : setters) m.DefineNative(dp, s.n, DateSet, s.magic);
}

}  // namespace script
