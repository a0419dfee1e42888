// Date: a time value in milliseconds from 1970 UTC, shown in the local zone the host
// names (the system's, or a fixed offset for reproducible runs), with the reference
// player's readings of odd arguments: every part is truncated to an integer, a two-digit
// year of the constructor and of Date.UTC is of the 1900s, a setter's result past
// 100 million days is invalid, and the parts of times far out of range come out of its
// 32-bit integers as they do there.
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
const int32_t IntMin = INT32_MIN;
// The constructor keeps times far past MaxTime (the reference does); beyond this one
// the days no longer fit the integers of the calendar, and the date is invalid.
const double MaxShownTime = 1e20;
bool TooFar(double t) { return std::isfinite(t) && !(std::fabs(t) < MaxShownTime); }

// A double to a 32-bit integer as the reference's conversions give it: truncated, and
// the lowest integer for NaN, infinities and whatever does not fit.
int32_t XInt(double v) {
  if (!(v >= -2147483648.0 && v < 2147483648.0)) return IntMin;
  return int32_t(v);
}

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

// The calendar parts of a day number, exactly.
void SplitDays(long long days, TParts& p) {
  long long z = days + 719468;
  long long era = (z >= 0 ? z : z - 146096) / 146097;
  long long doe = z - era * 146097;
  long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  long long mp = (5 * doy + 2) / 153;
  long long mo = mp < 10 ? mp + 3 : mp - 9;  // 1..12
  p.Year = double(yoe + era * 400 + (mo <= 2 ? 1 : 0));
  p.Month = double(mo - 1);
  p.Date = double(doy - (153 * mp + 2) / 5 + 1);
}

// The parts exactly, for the setters.
TParts Split(double t) {
  TParts p;
  double days = std::floor(t / MsPerDay);
  double ms = std::floor(t - days * MsPerDay);
  SplitDays((long long)days, p);
  p.Hours = std::floor(ms / 3600000.0);
  p.Minutes = std::floor(std::fmod(ms, 3600000.0) / 60000.0);
  p.Seconds = std::floor(std::fmod(ms, 60000.0) / 1000.0);
  p.Ms = std::fmod(ms, 1000.0);
  double wd = std::fmod(days + 4, 7);
  p.Day = wd < 0 ? wd + 7 : wd;
  return p;
}

// t modulo n in the reference's integers: its remainder made positive.
double Wrap(double t, int32_t n) {
  int32_t v = XInt(std::fmod(t, double(n)));
  return double(v < 0 ? v + n : v);
}

// t / d rounded toward zero, as the reference's hours come out far from 1970.
double TowardZero(double t, double d) {
  double q = t / d;
  if (!std::isfinite(q) || q == 0) return q;
  double r = std::fma(q, d, -t);  // exactly q * d - t
  if ((t < 0 && r < 0) || (t > 0 && r > 0)) q = std::nextafter(q, 0.0);
  return q;
}

// The parts as the reference's getters read them (any time but NaN): each from the
// time divided down and wrapped; a year beyond the integers sticks at the lowest,
// its day in the year counted from there.
TParts Read(double t) {
  TParts p;
  double days = std::floor(t / MsPerDay);
  p.Ms = Wrap(t, 1000);
  p.Seconds = Wrap(std::floor(t / 1000.0), 60);
  p.Minutes = Wrap(std::floor(t / 60000.0), 60);
  p.Hours = Wrap(std::floor(TowardZero(t, 3600000.0)), 24);
  p.Day = Wrap(days + 4, 7);
  double est = std::floor(days / 365.2425);
  if (est >= -2147483648.0 && est < 2147483648.0) {
    SplitDays((long long)days, p);
    return p;
  }
  int32_t year = IntMin + 1970;
  int32_t inYear = XInt(days - DayFromYearMonth(year, 0));
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  static const int32_t starts[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
  int month = 0;
  while (month < 11 && int64_t(inYear) >= starts[month + 1] + (leap && month >= 1 ? 1 : 0)) ++month;
  int32_t start = starts[month] + (leap && month >= 2 ? 1 : 0);
  p.Year = year;
  p.Month = month;
  p.Date = double(int64_t(inYear) - start + 1);
  return p;
}

// The time of the parts, each truncated, as MakeDay and MakeTime put them together; a
// year that is no number gives NaN, or with wholeYear (NaN and the infinities) the
// lowest integer.
double Compose(double y, double mo, double d, double h, double mi, double s, double ms,
               bool wholeYear = false) {
  if (wholeYear && !std::isfinite(y)) y = IntMin;
  if (!std::isfinite(y) || !std::isfinite(mo)) return NAN;
  double day = DayFromYearMonth(std::trunc(y), std::trunc(mo));
  if (std::isnan(day)) return NAN;
  day += std::trunc(d) - 1;
  double time = std::trunc(h) * 3600000.0 + std::trunc(mi) * 60000.0 + std::trunc(s) * 1000.0 + std::trunc(ms);
  return day * MsPerDay + time;
}

double Offset(M& m, double utc) { return std::isfinite(utc) ? m.Host().UtcOffsetMs(utc) : NAN; }
double ToLocal(M& m, double utc) { return utc + Offset(m, utc); }
// A local time back to UTC: the offset of the zone at about that moment.
double ToUtc(M& m, double local) {
  if (!std::isfinite(local)) return local;
  double off = m.Host().UtcOffsetMs(local);
  return local - m.Host().UtcOffsetMs(local - off);
}

std::string DateText(M& m, double t) {
  double local = ToLocal(m, t);
  if (!std::isfinite(t) || !std::isfinite(local) || TooFar(t) || TooFar(local)) return "Invalid Date";
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  double off = local - t;
  TParts p = Read(local);
  long long mins = (long long)std::llround(off / 60000.0);
  char sign = mins < 0 ? '-' : '+';
  if (mins < 0) mins = -mins;
  char buf[160];
  std::snprintf(buf, sizeof buf, "%s %s %.0f %02d:%02d:%02d GMT%c%02lld%02lld %.0f", days[int(p.Day) % 7],
                months[int(p.Month) % 12], p.Date, int(p.Hours), int(p.Minutes), int(p.Seconds), sign,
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
  // an object that is already one of another built-in class stays that
  if (o->Kind != TKind::Date && TMachine::HasNativeStorage(o)) return c.This;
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
    t = ToUtc(m, Compose(y, Num(m, c, 1), arg(2, 1), arg(3, 0), arg(4, 0), arg(5, 0), arg(6, 0), true));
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
  if (std::isnan(t) || TooFar(t) || TooFar(ToLocal(m, t))) return NAN;
  if (magic == GOffset) return (t - ToLocal(m, t)) / 60000.0;
  TParts p = Read(magic & GUtc ? t : ToLocal(m, t));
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
// they were), on a date that is valid. The reference reads them its own ways: the
// month of setMonth that is no number as January, and every argument of setMinutes
// through its integers (NaN and the infinities as the lowest).
TValue DateSet(M& m, TCall& c) {
  TObject* o = ThisDate(c);
  if (!o) return TValue();
  int magic = c.Callee->Fn->Magic;
  bool utc = magic & GUtc;
  magic &= ~GUtc;
  double t = o->Prim.N;
  if (magic == STime) {
    double v = Num(m, c, 0);
    o->Prim = TValue(std::fabs(v) <= MaxTime ? std::trunc(v) : double(NAN));
    return o->Prim;
  }
  if ((c.Args.empty() && magic != SMonth && magic != SMinutes) || !std::isfinite(t)) {
    o->Prim = TValue(double(NAN));
    return o->Prim;
  }
  double local = utc ? t : ToLocal(m, t);
  TParts p = Split(local);
  auto arg = [&](std::size_t i, double& part) { if (i < c.Args.size()) part = Num(m, c, i); };
  auto whole = [&](std::size_t i, double& part) { if (i < c.Args.size() || i == 0) part = XInt(Num(m, c, i)); };
  switch (magic) {
    case SFullYear: arg(0, p.Year); arg(1, p.Month); arg(2, p.Date); break;
    case SYear: {
      arg(0, p.Year);
      if (p.Year >= 0 && p.Year < 100) p.Year = std::trunc(p.Year) + 1900;
      arg(1, p.Month);
      arg(2, p.Date);
      break;
    }
    case SMonth: {
      p.Month = Num(m, c, 0);
      if (std::isnan(p.Month)) p.Month = 0;
      arg(1, p.Date);
      break;
    }
    case SDate: arg(0, p.Date); break;
    case SHours: arg(0, p.Hours); arg(1, p.Minutes); arg(2, p.Seconds); arg(3, p.Ms); break;
    case SMinutes: whole(0, p.Minutes); whole(1, p.Seconds); whole(2, p.Ms); break;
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
  return Compose(y, Num(m, c, 1), arg(2, 1), arg(3, 0), arg(4, 0), arg(5, 0), arg(6, 0), true);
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
