// A time zone written as a POSIX TZ text ("CET-1CEST,M3.5.0,M10.5.0/3", "UTC0", "<+08>-8"): the
// reference clock's calendar. No zone database is read, so a run is the same on every machine.
#pragma once

#include <string>
#include <string_view>

#include "host/services.h"

namespace host::reference {

class TimeZone {
 public:
  TimeZone() = default;  // UTC
  // A ConfigError names what is wrong with the text.
  static TimeZone parse(std::string_view posix);

  // Seconds east of UTC at that instant (local time = instant + offset).
  int64 offset_at(int64 instant) const;
  LocalTime local(int64 instant) const;
  // The instant at which the local day holding `instant` began.
  int64 local_midnight(int64 instant) const;

 private:
  struct Rule {
    char form = 'M';  // 'M' month.week.day, 'J' Julian day 1..365 without Feb 29, 'D' day 0..365
    int month = 0, week = 0, day = 0;
    int64 time = 7200;  // local seconds after midnight
  };
  int64 transition(int year, const Rule& r, int64 east) const;

  int64 std_east_ = 0, dst_east_ = 0;
  bool has_dst_ = false;
  Rule start_, end_;
};

// Days since 1970-01-01 of a civil date, and back.
int64 days_from_civil(int64 y, int m, int d);
void civil_from_days(int64 z, int64& y, int& m, int& d);

}  // namespace host::reference
