/*
 * Parses a POSIX TZ text into one or two offsets and two yearly change rules, then turns instants
 * into local calendar fields. The parser walks the text once through Reader, which raises a
 * ConfigError at the first fault. Both local and local_midnight get their offset from offset_at,
 * which computes the year's two changes through transition. The two civil-date functions, inverses
 * of each other, carry the calendar arithmetic.
 */
#include "host/reference/time_zone.h"

#include <cctype>

namespace host::reference {

// Counts years from March, so a leap day comes last and month lengths follow one formula.
// 1970-01-01 becomes year 1969, month 10, day 306 of that year: 4 * 146097 + 135080 - 719468 = 0.
int64 days_from_civil(int64 y, int m, int d) {
  y -= m <= 2;
  // Division truncates toward zero, so negative years are shifted first: -1 gives era -1 and yoe
  // 399, never a negative yoe.
  const int64 era = (y >= 0 ? y : y - 399) / 400;
  const int64 yoe = y - era * 400;
  const int64 doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64 doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(int64 z, int64& y, int& m, int& d) {
  z += 719468;
  const int64 era = (z >= 0 ? z : z - 146096) / 146097;
  const int64 doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. Day 1460, the leap day ending the first four
  // years, gives 1459 / 365 = 3; uncorrected it would give year 4.
  const int64 yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64 mp = (5 * doy + 2) / 153;
  d = int(doy - (153 * mp + 2) / 5 + 1);
  // mp is 0 for March and 11 for February; January and February belong to the next civil year,
  // hence the added one below.
  m = int(mp < 10 ? mp + 3 : mp - 9);
  y = yoe + era * 400 + (m <= 2);
}

namespace {

// Rounds down where plain division truncates: second -1 belongs to day -1, not day 0. b must not
// be zero.
int64 floor_div(int64 a, int64 b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool leap(int64 y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A forward-only cursor over text it does not own. A failed eat leaves the position alone, so
// callers can try alternatives in turn.
class Reader {
 public:
  explicit Reader(std::string_view t) : t_(t) {}
  [[noreturn]] void bad(const std::string& why) const {
    throw ConfigError("time zone \"" + std::string(t_) + "\": " + why);
  }
  bool done() const { return p_ >= t_.size(); }
  bool eat(char c) {
    if (!done() && t_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool at_name() const { return !done() && (t_[p_] == '<' || std::isalpha(static_cast<unsigned char>(t_[p_]))); }
  void name() {
    std::size_t from = p_;
    if (eat('<')) {
      while (!done() && t_[p_] != '>') ++p_;
      if (!eat('>')) bad("an unclosed <name>");
      // The count includes both brackets: "<+08>" is 5.
      if (p_ - from < 5) bad("a zone name needs three characters");
      return;
    }
    while (!done() && std::isalpha(static_cast<unsigned char>(t_[p_]))) ++p_;
    if (p_ - from < 3) bad("a zone name needs three letters");
  }
  int number(int max, const char* what) {
    if (done() || !std::isdigit(static_cast<unsigned char>(t_[p_]))) bad(std::string("expected ") + what);
    int v = 0;
    while (!done() && std::isdigit(static_cast<unsigned char>(t_[p_]))) {
      v = v * 10 + (t_[p_++] - '0');
      // Checked at each digit, so a long run of digits is refused before v can overflow.
      if (v > max) bad(std::string(what) + " out of range");
    }
    return v;
  }
  // [+-]hh[:mm[:ss]] in seconds.
  int64 clock_time(int max_hours) {
    int64 sign = 1;
    if (eat('-'))
      sign = -1;
    else
      eat('+');
    int64 s = int64(number(max_hours, "hours")) * 3600;
    if (eat(':')) {
      s += int64(number(59, "minutes")) * 60;
      if (eat(':')) s += number(59, "seconds");
    }
    // The sign covers the minutes and seconds too: "-3:30" is -12600.
    return sign * s;
  }
  char peek() const { return done() ? '\0' : t_[p_]; }

 private:
  std::string_view t_;
  std::size_t p_ = 0;
};

}  // namespace

TimeZone TimeZone::parse(std::string_view posix) {
  Reader r(posix);
  TimeZone z;
  if (!r.at_name()) r.bad("expected a zone name");
  r.name();
  // POSIX offsets count west of Greenwich: "CET-1" is one hour east.
  z.std_east_ = -r.clock_time(24);
  if (r.done()) return z;
  if (!r.at_name()) r.bad("expected the summer-time name");
  r.name();
  z.has_dst_ = true;
  z.dst_east_ = z.std_east_ + 3600;
  // Anything but a comma here must be an explicit summer offset, again counted west; otherwise
  // summer time is one hour ahead of standard.
  if (!r.done() && r.peek() != ',') z.dst_east_ = -r.clock_time(24);
  auto rule = [&](Rule& out) {
    if (r.eat('M')) {
      out.form = 'M';
      out.month = r.number(12, "a month");
      if (out.month < 1) r.bad("a month counts from 1");
      if (!r.eat('.')) r.bad("expected '.'");
      out.week = r.number(5, "a week");
      if (out.week < 1) r.bad("a week counts from 1");
      if (!r.eat('.')) r.bad("expected '.'");
      out.day = r.number(6, "a weekday");
    } else if (r.eat('J')) {
      out.form = 'J';
      out.day = r.number(365, "a day");
      if (out.day < 1) r.bad("a Julian day counts from 1");
    } else {
      out.form = 'D';
      out.day = r.number(365, "a day");
    }
    // The time may be negative or exceed 24 hours, which moves the change to another day. Without
    // "/" it is 02:00.
    out.time = r.eat('/') ? r.clock_time(167) : 7200;
  };
  if (r.done()) {
    // Summer time without its rule: the rule most systems assume.
    z.start_ = {'M', 3, 2, 0, 7200};
    z.end_ = {'M', 11, 1, 0, 7200};
    return z;
  }
  if (!r.eat(',')) r.bad("expected ','");
  rule(z.start_);
  if (!r.eat(',')) r.bad("expected ',' before the end of summer time");
  rule(z.end_);
  if (!r.done()) r.bad("unexpected text at the end");
  return z;
}

// The instant of the change in `year`, the rule's local time read in the offset in force before it.
int64 TimeZone::transition(int year, const Rule& r, int64 east) const {
  int64 day = 0;  // days since the epoch
  if (r.form == 'M') {
    int64 first = days_from_civil(year, r.month, 1);
    int64 weekday_first = ((first + 4) % 7 + 7) % 7;  // 1970-01-01 was a Thursday
    // Finds the first such weekday, then adds weeks; week 5 means the last one. For M10.5.0 in
    // 2024, October 1 is a Tuesday, so d = 1 + 5 + 28 = 34, which steps back to 27.
    int64 d = 1 + ((r.day - weekday_first) % 7 + 7) % 7 + 7 * (r.week - 1);
    static const int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    int64 length = lengths[r.month - 1] + (r.month == 2 && leap(year));
    while (d > length) d -= 7;
    day = first + d - 1;
  } else if (r.form == 'J') {
    int64 n = r.day - 1;
    if (leap(year) && r.day >= 60) ++n;  // Feb 29 is never counted
    day = days_from_civil(year, 1, 1) + n;
  } else {
    day = days_from_civil(year, 1, 1) + r.day;
  }
  return day * 86400 + r.time - east;
}

// Instants this clock reads: some three million years either side of 1970, far past any game's dates
// and far enough inside the 64-bit range that the calendar arithmetic below cannot overflow.
constexpr int64 kClockRange = 100'000'000'000'000;

int64 TimeZone::offset_at(int64 instant) const {
  if (instant > kClockRange || instant < -kClockRange)
    throw ConfigError("the clock: instant " + std::to_string(instant) + " is out of range");
  if (!has_dst_) return std_east_;
  int64 y;
  int m, d;
  // The year comes from standard time, because the summer offset is not yet known to apply.
  civil_from_days(floor_div(instant + std_east_, 86400), y, m, d);
  int64 start = transition(int(y), start_, std_east_);
  int64 end = transition(int(y), end_, dst_east_);
  // When start follows end, summer spans the new year, so it is everything outside the stretch
  // from end to start.
  bool summer = start < end ? (instant >= start && instant < end) : !(instant >= end && instant < start);
  return summer ? dst_east_ : std_east_;
}

LocalTime TimeZone::local(int64 instant) const {
  int64 t = instant + offset_at(instant);
  int64 days = floor_div(t, 86400);
  // Rounding the day down keeps this within 0..86399, before 1970 too.
  int64 secs = t - days * 86400;
  int64 y;
  LocalTime l;
  civil_from_days(days, y, l.month, l.day);
  l.year = int(y);
  l.hour = int(secs / 3600);
  l.minute = int(secs / 60 % 60);
  l.second = int(secs % 60);
  l.weekday = int(((days + 4) % 7 + 7) % 7);
  l.yday = int(days - days_from_civil(y, 1, 1));
  return l;
}

int64 TimeZone::local_midnight(int64 instant) const {
  int64 t = instant + offset_at(instant);
  int64 wall = floor_div(t, 86400) * 86400;
  int64 guess = wall - offset_at(instant);
  // The offset may have changed since midnight, so it is read again near there. At noon on the day
  // CET moves to CEST, the guess uses 7200 and lands at 22:00 UTC; the offset there is 3600,
  // giving 23:00 UTC.
  return wall - offset_at(guess);
}

}  // namespace host::reference
