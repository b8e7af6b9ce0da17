// Server housekeeping, account and platform rules on the reference server services. The reference
// clock's calendar is UTC: 2026-01-01 00:00:00 (1767225600) is a Thursday.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "host/reference/growth_reference.h"
#include "host/reference/server_reference.h"
#include "host/server_services.h"
#include "support/fixture.h"

namespace {

using namespace host;
using host::reference::RefGrowthPlayer;
using host::reference::RefServer;
using test_support::J;

// Runs server rules by name against a reference server and checks their answers on both sides of
// the points where they change. A test first sets what the rule reads, such as the clock, a
// setting, a table or a list of draws, then calls it through one() or call() and compares the
// result. Where a rule must not ask for something, the server's call log or the draws taken are
// checked as well. The daylight saving fixture reuses all this but swaps the clock, so its test
// moves zone.at instead of calling set_now.
constexpr int64 kThu = 1767225600;  // Thursday 2026-01-01 00:00:00
constexpr int64 kDay = 86400;

class ServerSettingsTest : public test_support::RulesTest {
 protected:
  ServerSettingsTest() { server.install(host.context()); }
  // Gives the first result, or nil when there is none. A rule that returns nothing and one that
  // returns nil look the same here, so tests that care about the difference use call().
  Value one(const char* fn, const Values& args = {}) {
    Values r = call(fn, args);
    return r.empty() ? Value() : r[0];
  }
  // Writes one deployment setting into the context. Passing an empty Value puts it back to nil,
  // which is how the malformed key test clears up between rows.
  void setting(const char* name, Value v) { host.context().settings->set(Key(name), std::move(v)); }
  RefServer server;
};

TEST_F(ServerSettingsTest, FixedSettings) {
  struct Case {
    const char* fn;
    Values args;
    Value want;
  };
  const Case cases[] = {
      {"GET_NEW_INVALID_DATABASE_INDEX", {Value("r1")}, Value(1)},
      {"GET_CLOSE_CACHE_TIME", {}, Value("22:00:00")},
      {"GET_STARTUP_TIME", {}, Value("06:00:00")},
      {"RET_SYS_ACCOUNT", {}, Value("brannil")},
      {"RET_SYS_NAME", {}, Value("游戏管理员")},
      {"RET_SYS_RID", {}, Value("1brannilVelkor")},
      {"RET_EMAIL_TIME_OUT", {}, Value(2592000)},
      {"RET_HISTORY_TIME", {}, Value(1209600)},
      {"GET_BLACK_MAX_AMOUNT", {}, Value(30)},
      {"GET_GLOBAL_INFO_NAME", {Value(7)}, Value("global_info_1")},
      {"GET_GLOBAL_INFO_NAME", {}, Value("global_info_1")},
  };
  for (const auto& c : cases) {
    Values r = call(c.fn, c.args);
    // The size is asserted first because r[0] is read next.
    ASSERT_EQ(r.size(), 1u) << c.fn;
    EXPECT_TRUE(r[0].same(c.want)) << c.fn << " " << print_value(r[0]);
  }
  // This rule returns no value at all. one() would turn that into nil and hide the difference, so
  // the raw result list is checked.
  EXPECT_TRUE(call("GET_HFDB_SLAVE", {}).empty());
}

TEST_F(ServerSettingsTest, ShutdownTimeIsEarlyAllThroughThursday) {
  struct Case {
    int64 now;
    const char* want;
  };
  // The rows sit one second apart across both midnights, so a rule that switched a second early or
  // late would fail.
  const Case cases[] = {
      {kThu - 1, "23:59:00"},         // Wednesday 23:59:59
      {kThu, "21:59:00"},             // Thursday 00:00:00
      {kThu + kDay - 1, "21:59:00"},  // Thursday 23:59:59
      {kThu + kDay, "23:59:00"},      // Friday 00:00:00
  };
  for (const auto& c : cases) {
    host.set_now(c.now);
    EXPECT_EQ(one("GET_SHUTDOWN_TIME"), Value(c.want)) << c.now;
  }
}

TEST_F(ServerSettingsTest, MailboxesComeFromTheDeployment) {
  // The two arrays run in parallel: fns[i] must read the setting names[i]. Keep their order and
  // length in step when adding a mailbox.
  const char* fns[] = {"RET_SYS_EMAIL", "RET_SYS_REPORT", "RET_OPINION_EMAIL",
                       "RET_BUG_EMAIL", "RET_GAME_EMAIL", "RET_OTHER_EMAIL"};
  const char* names[] = {"sys_email", "sys_report", "opinion_email", "bug_email", "game_email", "other_email"};
  for (const char* fn : fns) EXPECT_TRUE(one(fn).is_nil()) << fn;
  // Each setting gets its own text, box0 to box5, so a rule that reads a neighbour's setting
  // fails.
  for (int i = 0; i < 6; ++i) setting(names[i], Value("box" + std::to_string(i)));
  for (int i = 0; i < 6; ++i) EXPECT_EQ(one(fns[i]), Value("box" + std::to_string(i))) << fns[i];
}

TEST_F(ServerSettingsTest, FriendLimitsAddTheVipPrivilege) {
  auto user = std::make_unique<RefGrowthPlayer>();
  // The value is built from a raw pointer, so user has to stay alive for as long as u is used.
  Value u(user.get());
  EXPECT_EQ(one("GET_FRIEND_MAX_AMOUNT", {u}), Value(50));  // privilege comes back as nothing
  // The privilege is added to a base of 50: 50 + 10 = 60 friends and 50 + 4 = 54 area friends.
  server.vip.privileges->set(Value("user"), J(R"({"friend_amount": 10, "area_friend_amount": 4})"));
  EXPECT_EQ(one("GET_FRIEND_MAX_AMOUNT", {u}), Value(60));
  EXPECT_EQ(one("GET_AREA_FRIEND_MAX_AMOUNT", {u}), Value(54));
  // The log has three entries because the first call, made before any privilege was set, asked too
  // and got nothing back.
  EXPECT_EQ(server.calls, (std::vector<std::string>{"VIP_D.get_vip_privilege \"friend_amount\"",
                                                    "VIP_D.get_vip_privilege \"friend_amount\"",
                                                    "VIP_D.get_vip_privilege \"area_friend_amount\""}));
  // Not a live object: no privilege is asked.
  server.calls.clear();
  // The text is the very key the privileges are stored under, yet the answer stays 50, so the rule
  // has to look for an object and not just for a matching key.
  EXPECT_EQ(one("GET_FRIEND_MAX_AMOUNT", {Value("user")}), Value(50));
  EXPECT_EQ(one("GET_AREA_FRIEND_MAX_AMOUNT", {}), Value(50));
  EXPECT_TRUE(server.calls.empty());
}

TEST_F(ServerSettingsTest, FriendLimitsByVipLevel) {
  server.global_user.privileges->set(Value(3), J(R"({"friend_amount": 20, "area_friend_amount": 5})"));
  // Level 0, a missing level and a negative level all give the base 50 without a lookup, which the
  // empty log below confirms.
  EXPECT_EQ(one("GET_FRIEND_MAX_AMOUNT_EX", {Value(0)}), Value(50));
  EXPECT_EQ(one("GET_FRIEND_MAX_AMOUNT_EX", {}), Value(50));
  EXPECT_EQ(one("GET_AREA_FRIEND_MAX_AMOUNT_EX", {Value(-1)}), Value(50));
  EXPECT_TRUE(server.calls.empty());
  // From level 1 up the table is asked: 50 + 20 = 70 here and 50 + 5 = 55 for the area limit.
  EXPECT_EQ(one("GET_FRIEND_MAX_AMOUNT_EX", {Value(3)}), Value(70));
  EXPECT_EQ(one("GET_AREA_FRIEND_MAX_AMOUNT_EX", {Value(3)}), Value(55));
  EXPECT_EQ(one("GET_FRIEND_MAX_AMOUNT_EX", {Value(4)}), Value(50));  // no privilege at that level
  // Two lookups for level 3 and one for level 4. The last found nothing but was still made.
  EXPECT_EQ(server.calls.size(), 3u);
}

TEST_F(ServerSettingsTest, AccountDatabaseWithoutReadNamesTheMaster) {
  server.tables->set(Value("account"), J(R"({"db": "hadb"})"));
  // The slave has a host here, so only the absent or false read flag can be what selects the
  // master.
  server.config->set(Value("hadb_slave1.host"), Value("10.0.0.2"));
  EXPECT_EQ(one("GET_HADB_NAME", {}), Value("hadb"));
  EXPECT_EQ(one("GET_HADB_NAME", {Value(false)}), Value("hadb"));
  EXPECT_EQ(server.calls, (std::vector<std::string>{"get_table_info", "get_table_info"}));
  // No draw may be taken when the caller does not ask to read, or the draws that follow in the
  // sequence would shift.
  EXPECT_TRUE(host.random().taken.empty());
}

TEST_F(ServerSettingsTest, AccountDatabaseReadWithoutSlaveHostNamesTheMaster) {
  server.tables->set(Value("account"), J(R"({"db": "hadb"})"));
  // An empty script means that the slave host has to be checked before any draw is made.
  draws({});
  EXPECT_EQ(one("GET_HADB_NAME", {Value(true)}), Value("hadb"));  // unset answers ""
  // An empty host counts the same as an unset one.
  server.config->set(Value("hadb_slave1.host"), Value(""));
  EXPECT_EQ(one("GET_HADB_NAME", {Value(true)}), Value("hadb"));
  all_draws_taken();
}

TEST_F(ServerSettingsTest, AccountDatabaseReadsOneInFiveFromTheMaster) {
  server.tables->set(Value("account"), J(R"({"db": "hadb"})"));
  server.config->set(Value("hadb_slave1.host"), Value("10.0.0.2"));
  // Draws 1 to 2000 out of 10000 go to the master, which is one in five; 2001 is the first that
  // goes to the slave. The slave's name is the master's name with _slave1 added.
  draws({{1, 10000, 1}, {1, 10000, 2000}, {1, 10000, 2001}, {1, 10000, 10000}});
  const char* want[] = {"hadb", "hadb", "hadb_slave1", "hadb_slave1"};
  // The flag is the number 1 here and true above, and both ask for a read.
  for (const char* w : want) EXPECT_EQ(one("GET_HADB_NAME", {Value(1)}), Value(w));
  all_draws_taken();
}

TEST_F(ServerSettingsTest, AccountDatabaseWithoutNameIsRefused) {
  // No table information is set up for this test, so there is no name to fall back on and the call
  // throws.
  EXPECT_THROW(call("GET_HADB_NAME", {}), ConfigError);
}

TEST_F(ServerSettingsTest, WeekUpdateTimeIsTheLastFridayMidnight) {
  struct Case {
    int64 now;
    const char* text;
  };
  // Friday counts as its own start, even at 00:00:00, while Thursday goes back the longest way.
  // The text pads a one-digit day with a space, hence the two blanks before the 2.
  const Case cases[] = {
      {kThu + kDay + 15 * 3600, "Fri Jan  2 00:00:00 2026"},  // Friday 15:00
      {kThu + kDay, "Fri Jan  2 00:00:00 2026"},              // Friday 00:00
      {kThu + 12 * 3600, "Fri Dec 26 00:00:00 2025"},         // Thursday noon: six days back
      {kThu + 2 * kDay + 1, "Fri Jan  2 00:00:00 2026"},      // Saturday 00:00:01
  };
  for (const auto& c : cases) {
    host.set_now(c.now);
    EXPECT_EQ(one("CALC_WEEK_UPDATE_TIME_FRIDAY"), Value(c.text)) << c.now;
  }
}

// A zone whose daylight saving starts on Friday 2026-01-02 at 02:00, when clocks go to 03:00: until
// then local time is UTC, from then on UTC + 1 hour. That Friday has 23 hours.
class SpringForwardOnFriday : public host::Clock {
 public:
  // 02:00 UTC on Friday 2 January, the first instant at which the offset is one hour.
  static constexpr int64 kShift = kThu + kDay + 2 * 3600;
  int64 at = 0;
  int64 now() override { return at; }
  // The offset depends on the instant and not on the wall time, so an instant has exactly one
  // local reading even around the change.
  static int64 offset(int64 instant) { return instant >= kShift ? 3600 : 0; }
  host::LocalTime local(int64 instant) override {
    // The offset is added first and the sum is then split as UTC, so the time zone of the machine
    // running the test has no effect.
    std::time_t t = std::time_t(instant + offset(instant));
    std::tm tm{};
    gmtime_r(&t, &tm);
    host::LocalTime l;
    // std::tm counts years from 1900 and months from 0, so both are shifted. The weekday keeps its
    // 0 for Sunday, and yday stays 0 for 1 January.
    l.year = tm.tm_year + 1900, l.month = tm.tm_mon + 1, l.day = tm.tm_mday;
    l.hour = tm.tm_hour, l.minute = tm.tm_min, l.second = tm.tm_sec;
    l.weekday = tm.tm_wday, l.yday = tm.tm_yday;
    return l;
  }
  int64 local_midnight(int64 instant) override {
    int64 wall = instant + offset(instant);
    // The remainder is brought into 0 to 86399 before it is subtracted, because % gives a negative
    // result for a negative wall time.
    int64 wall_midnight = wall - ((wall % kDay) + kDay) % kDay;
    // Midnight never falls in the skipped hour here: the offset before or after it holds.
    int64 later = wall_midnight - 3600;
    // For Saturday 00:30 local, the candidate an hour earlier already has the new offset, so it is
    // the answer. For Friday 03:00, the candidate falls on Thursday evening with offset 0, so the
    // plain wall midnight is returned.
    return offset(later) == 3600 ? later : wall_midnight;
  }
};

class WeekUpdateAcrossDaylightSaving : public ServerSettingsTest {
 protected:
  // The base constructor has already installed the server, and zone is built before this body
  // runs, so the context gets a pointer to a finished clock.
  WeekUpdateAcrossDaylightSaving() { host.context().clock = &zone; }
  SpringForwardOnFriday zone;
};

TEST_F(WeekUpdateAcrossDaylightSaving, WalksBackByLocalDates) {
  const int64 friday = kThu + kDay;               // local Friday 00:00, still UTC
  // Friday lasts 23 hours, so Saturday begins 3600 seconds sooner than two full days after
  // Thursday.
  const int64 saturday = kThu + 2 * kDay - 3600;  // local Saturday 00:00, UTC + 1
  // The reference time form prints the instant in UTC: the Friday of 9 January begins at 23:00 UTC
  // on the 8th.
  struct Case {
    int64 now;
    const char* text;
  };
  // Stepping back in blocks of 86400 seconds can jump over the short Friday, so the rule has to go
  // by local dates. The rows around Saturday midnight and the clock change would expose fixed
  // steps.
  const Case cases[] = {
      {saturday + 1800, "Fri Jan  2 00:00:00 2026"},             // Saturday 00:30: 86,400 s back is Thursday 23:30
      {saturday, "Fri Jan  2 00:00:00 2026"},                    // Saturday 00:00
      {saturday - 1, "Fri Jan  2 00:00:00 2026"},                // Friday 23:59:59
      {friday + 2 * 3600, "Fri Jan  2 00:00:00 2026"},           // Friday 03:00, the first second of summer time
      {friday - 1, "Fri Dec 26 00:00:00 2025"},                  // Thursday 23:59:59, before the change
      {saturday + 6 * kDay + 1800, "Thu Jan  8 23:00:00 2026"},  // the next Saturday 00:30
  };
  for (const auto& c : cases) {
    zone.at = c.now;
    EXPECT_EQ(one("CALC_WEEK_UPDATE_TIME_FRIDAY"), Value(c.text)) << c.now;
  }
}

TEST_F(ServerSettingsTest, LastLoginTimePrefersTheTemporaryValue) {
  auto user = std::make_unique<RefGrowthPlayer>();
  // A new player has neither value, and the answer is nil rather than 0.
  EXPECT_TRUE(one("GET_LAST_LOGIN_TIME", {Value(user.get())}).is_nil());
  user->stored->set("last_login_time"_k, Value(100));
  EXPECT_EQ(one("GET_LAST_LOGIN_TIME", {Value(user.get())}), Value(100));
  // Being present is what decides, not being nonzero, so the stored 100 must not come through.
  user->temp->set("last_login_time"_k, Value(0));  // present, though 0
  EXPECT_EQ(one("GET_LAST_LOGIN_TIME", {Value(user.get())}), Value(0));
  EXPECT_TRUE(one("GET_LAST_LOGIN_TIME", {}).is_nil());
}

TEST_F(ServerSettingsTest, TodayNewUserComparesTheLocalDate) {
  host.set_now(kThu + 12 * 3600);
  struct Case {
    Value create_time;
    bool want;
  };
  // The date is compared with its year: 1 January 2025 has the same month and day as today and
  // still fails. A number with a fraction type is accepted, but digits held as text are not.
  const Case cases[] = {
      {Value(), false},
      {Value(kThu), true},
      {Value(kThu + kDay - 1), true},
      {Value(kThu - 1), false},           // the day before
      {Value(kThu - 365 * kDay), false},  // 1 January a year before
      {Value(double(kThu + 60)), true},
      {Value("1767225600"), false},
  };
  for (const auto& c : cases) {
    auto user = std::make_unique<RefGrowthPlayer>();
    user->stored->set("create_time"_k, c.create_time);
    EXPECT_EQ(one("IS_TODAY_NEW_USER", {Value(user.get())}), Value(c.want)) << print_value(c.create_time);
  }
  EXPECT_EQ(one("IS_TODAY_NEW_USER", {}), Value(false));
}

TEST_F(ServerSettingsTest, IntervalDays) {
  struct Case {
    int64 small, big, want;
  };
  // The first row shows that a start of 0 gives 0. Otherwise the rows going forward count changes
  // of date and not blocks of 24 hours: 23:00 to 01:00 is 1 though only two hours pass, while a
  // full day less one second within a date is 0. Going back within a year gives a negative count,
  // so February shows its length, 29 in 2024 and 28 in 2025.
  const Case cases[] = {
      {0, kThu, 0},
      {kThu, kThu + kDay - 1, 0},
      {1767139200 + 82800, kThu + 3600, 1},      // 31 Dec 2025 23:00 -> 1 Jan 2026 01:00
      {1735603200, 1735689600, 1},               // 31 Dec 2024 (leap) -> 1 Jan 2025
      {1735603200 - 59 * kDay, 1735689600, 60},  // 2 Nov 2024 -> 1 Jan 2025: 366 - 307 + 1
      {1704067200, kThu, 731},                   // 1 Jan 2024 -> 1 Jan 2026, elapsed days
      {1709251200, 1706745600, -29},             // 1 Mar 2024 back to 1 Feb 2024
      {1740787200, 1738368000, -28},             // 1 Mar 2025 back to 1 Feb 2025
      {kThu, 1735689600 + 151 * kDay, 366},      // big in an earlier year
      {1735686000, kThu, 366},                   // two years apart, 365 elapsed days
      {kDay, kDay + 20000 * kDay - 1, 19999},    // a second short of 20,000 days
  };
  for (const auto& c : cases)
    EXPECT_EQ(one("CALC_INTERVAL_DAYS", {Value(c.small), Value(c.big)}), Value(c.want)) << c.small << " " << c.big;
}

TEST_F(ServerSettingsTest, LevelModify) {
  struct Case {
    double level, want;
  };
  // (level + 1) ^ 0.1 by hand: exp(ln(level + 1) / 10).
  const Case cases[] = {{0, 1.0},        {1, 1.0717735}, {5, 1.1962312}, {10, 1.2709816},
                        {12, 1.2923920}, {13, 1.3},      {100, 1.3}};
  for (const auto& c : cases) {
    Value v = one("CALC_LEVEL_MODIFY", {Value(c.level)});
    EXPECT_NEAR(v.num(), c.want, 1e-6) << c.level;
  }
  // Level -2 would take a root of -1, which has no real value, so the rule throws instead of
  // returning NaN.
  EXPECT_THROW(call("CALC_LEVEL_MODIFY", {Value(-2)}), ConfigError);
}

TEST_F(ServerSettingsTest, ApoAreaFull) {
  // The rows are worked out for 2000 users a server. If the constant changes, this stops the test
  // before the rows fail one by one.
  ASSERT_EQ(GS_SERVER_MAX_USER_NUM, 2000);
  struct Case {
    Value servers, users, want;
  };
  // An area that is not full answers nil, not false. Zero or fewer servers also answer nil, so the
  // division is never reached with them.
  const Case cases[] = {
      {Value(3), Value(6000), Value(true)}, {Value(3), Value(5999), Value()},  // 1999 a server
      {Value(4), Value(8003), Value(true)},                                    // 2000.75 rounds down to 2000
      {Value(0), Value(10000), Value()},    {Value(-1), Value(10000), Value()}, {Value(3), Value(0), Value()},
      {Value(), Value(10000), Value()},     {Value(3), Value(), Value()},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(one("IS_APO_AREA_FULL", {c.servers, c.users}).same(c.want))
        << print_value(c.servers) << " " << print_value(c.users);
}

TEST_F(ServerSettingsTest, LeaguePacketShares) {
  struct Case {
    Value money, num;
    std::vector<host::reference::RefRandom::Draw> draws;
    Value want;
  };
  // The upper bound is twice the average share in hundredths, rounded down, less one: 100 for 4
  // gives 100 * 100 * 2 / 4 - 1 = 4999, and 10 for 3 gives 666 - 1 = 665. The draw is divided by
  // 100 and rounded down, with 1 as the least share. A single remaining share takes all the money
  // without a draw, and a missing amount or count gives 0.
  const Case cases[] = {
      {Value(100), Value(4), {{1, 4999, 4999}}, Value(49)},
      {Value(100), Value(4), {{1, 4999, 99}}, Value(1)},  // 0 becomes 1
      {Value(100), Value(4), {{1, 4999, 250}}, Value(2)},
      {Value(7), Value(1), {}, Value(7)},
      {Value(1), Value(2), {{1, 99, 99}}, Value(1)},
      {Value(0), Value(1), {}, Value(1)},
      {Value(1), Value(300), {}, Value(1)},  // twice the average is below 2 hundredths
      {Value(10), Value(3), {{1, 665, 665}}, Value(6)},
      {Value(), Value(3), {}, Value(0)},
      {Value(5), Value(), {}, Value(0)},
      {Value(5), Value(0), {}, Value(0)},
  };
  for (const auto& c : cases) {
    // Each row has its own script and is checked for leftovers before the next, so an extra or
    // missing draw is blamed on the right row.
    draws(c.draws);
    EXPECT_TRUE(one("CALC_LEAGUE_PACKET_MONEY", {c.money, c.num}).same(c.want))
        << print_value(c.money) << " " << print_value(c.num);
    all_draws_taken();
  }
}

TEST_F(ServerSettingsTest, AreaApplyLine) {
  // Five areas share a line: the area divided by 5, rounded down, plus 1. Area 114 gives 22 + 1 =
  // 23.
  const std::pair<int64, int64> cases[] = {{0, 1},  {1, 1},  {4, 1},  {5, 2},   {9, 2},
                                           {10, 3}, {14, 3}, {15, 4}, {114, 23}};
  for (auto [area, line] : cases) EXPECT_EQ(one("CALC_AREA_APPLY_LINE", {Value(area)}), Value(line)) << area;
}

TEST_F(ServerSettingsTest, NewPeakModFromItsSwitchOver) {
  // The new mode starts exactly at the second instant, so the comparison includes it, and one
  // second earlier is still the old mode.
  host.set_now(1601499599);
  EXPECT_EQ(one("IS_USE_NEW_EDS_PEAK_MOD"), Value(false));
  host.set_now(1601499600);
  EXPECT_EQ(one("IS_USE_NEW_EDS_PEAK_MOD"), Value(true));
}

TEST_F(ServerSettingsTest, DbFlagPage) {
  struct Case {
    Value flag, want;
  };
  // The first 12 characters are skipped and the rest must be a number as a whole, so 7x gives nil
  // rather than 7. Characters are counted, not bytes: the Chinese row has 12 characters that take
  // 36 bytes in UTF-8. A flag that is not text gives nil.
  const Case cases[] = {
      {Value("abcdefghijkl7"), Value(7)},
      {Value("abcdefghijkl123"), Value(123)},
      {Value("abcdefghijkl"), Value()},
      {Value("abc"), Value()},
      {Value(""), Value()},
      {Value("abcdefghijklx"), Value()},
      {Value("abcdefghijkl7x"), Value()},
      {Value("abcdefghijkl2.5"), Value(2.5)},
      {Value("一二三四五六七八九十百千5"), Value(5)},
      {Value(12), Value()},
  };
  for (const auto& c : cases) EXPECT_TRUE(one("GET_DB_FLAG_PAGE", {c.flag}).same(c.want)) << print_value(c.flag);
}

TEST_F(ServerSettingsTest, UpdateConfigHandsOverEveryArgument) {
  Value rec = J(R"({"a": 1})");
  // The last argument is nil on purpose. It has to arrive as a fourth argument and not be dropped
  // from the end of the list.
  EXPECT_TRUE(call("UPDATE_CONFIG", {Value("hero"), Value(3), rec, Value()}).empty());
  EXPECT_TRUE(call("UPDATE_CONFIG", {}).empty());
  // Both sizes are asserted before the entries are indexed. The call without arguments is handed
  // over too, as an empty list.
  ASSERT_EQ(server.updates.size(), 2u);
  ASSERT_EQ(server.updates[0].size(), 4u);
  EXPECT_EQ(server.updates[0][0], Value("hero"));
  EXPECT_EQ(server.updates[0][1], Value(3));
  EXPECT_EQ(server.updates[0][2], rec);  // the same record
  EXPECT_TRUE(server.updates[0][3].is_nil());
  EXPECT_TRUE(server.updates[1].empty());
}

TEST_F(ServerSettingsTest, FixedPlatformId) {
  // The rows use 41 and 1000 as plain numbers, so these checks tie them to the constants.
  ASSERT_EQ(PLATFORM_TYPE_MAVI, 41);
  ASSERT_EQ(PLATFORM_FIX_VALUE, 1000);
  // Without the game ids configured nothing matches.
  EXPECT_EQ(one("RET_FIXED_PLATFORM_ID", {Value(41), Value("1000000000000001")}), Value(1041));
  setting("runo_game_id", Value("1000000000000001"));
  setting("mavi_game_id", Value("1000000000000002"));
  struct Case {
    int64 fnpid;
    Value fngid;
    int64 want;
  };
  // The usual answer is the platform id plus 1000. Only type 41 with one of the two configured
  // game ids, given as text, gets a default id instead.
  const Case cases[] = {
      {5, Value("x"), 1005},
      {5, Value("1000000000000001"), 1005},  // only the maker's platform type
      {41, Value("1000000000000001"), USER_DEFAULT_RUNO_PLATFORM_ID},
      {41, Value("1000000000000002"), USER_DEFAULT_MAVI_PLATFORM_ID},
      {41, Value("1000000000000003"), 1041},
      {41, Value(int64(1000000000000001)), 1041},  // a number does not match the text
      {41, Value(), 1041},
  };
  for (const auto& c : cases)
    EXPECT_EQ(one("RET_FIXED_PLATFORM_ID", {Value(c.fnpid), c.fngid}), Value(c.want)) << print_value(c.fngid);
  // The same scheme with other offsets: 7 + 3000 for H5 and 7 + 4000 for WEXA.
  EXPECT_EQ(one("RET_FIXED_PLATFORM_ID_TO_H5", {Value(7)}), Value(3007));
  EXPECT_EQ(one("RET_FIXED_PLATFORM_ID_TO_WEXA", {Value(7)}), Value(4007));
}

TEST_F(ServerSettingsTest, MalformedGameIdIsRefusedWhenRead) {
  // The id is stored as a number where text is expected. Platform 5 never needs it and still gets
  // its answer; only type 41 reads it and throws.
  setting("runo_game_id", Value(int64(1000000000000001)));
  EXPECT_EQ(one("RET_FIXED_PLATFORM_ID", {Value(5), Value("1000000000000001")}), Value(1005));
  EXPECT_THROW(call("RET_FIXED_PLATFORM_ID", {Value(41), Value("1000000000000001")}), ConfigError);
  // Adding 3000 to the largest int64 would overflow, so the rule has to refuse it rather than wrap
  // round to another id.
  EXPECT_THROW(call("RET_FIXED_PLATFORM_ID_TO_H5", {Value(int64(INT64_MAX))}), ConfigError);
}

TEST_F(ServerSettingsTest, GameAccounts) {
  struct Case {
    const char* fn;
    Value a, uid;
    const char* want;
  };
  // Each variant has its own separator, #, _# or ##. A whole number held as a double prints
  // without a decimal part, so 1005.0 and 1005 lead to the same account.
  const Case cases[] = {
      {"RET_GAME_ACCOUNT_BY_FNPID_AND_UID", Value(1005), Value("abc"), "1005#abc"},
      {"RET_GAME_ACCOUNT_BY_FNPID_AND_UID", Value(1005), Value(42), "1005#42"},
      {"RET_GAME_ACCOUNT_BY_FNPID_AND_UID", Value(1005.0), Value(-42), "1005#-42"},
      {"RET_GAME_ACCOUNT_BY_FNPID_AND_UID_TO_H5", Value(3007), Value(42), "3007_#42"},
      {"RET_GAME_ACCOUNT_BY_FNPID_AND_UID_TO_WEXA", Value(4007), Value("u9"), "4007##u9"},
      {"RET_GAME_ACCOUNT_BY_FNPID_AND_UID_TO_OTHER", Value("guest"), Value(42), "guest#42"},
  };
  for (const auto& c : cases) EXPECT_EQ(one(c.fn, {c.a, c.uid}), Value(c.want)) << c.fn;
  // A missing or fractional part would make one account of many logins.
  EXPECT_THROW(call("RET_GAME_ACCOUNT_BY_FNPID_AND_UID", {Value(1005), Value()}), ConfigError);
  EXPECT_THROW(call("RET_GAME_ACCOUNT_BY_FNPID_AND_UID_TO_OTHER", {Value(), Value(42)}), ConfigError);
  EXPECT_THROW(call("RET_GAME_ACCOUNT_BY_FNPID_AND_UID_TO_H5", {Value(2.5), Value(42)}), ConfigError);
}

// Made-up keys, each in the form its setting accepts. They all differ, so a lookup that returns
// the wrong channel's key fails.
const char* const kPelo = "0123456789abcdef0123456789abcdef";
const char* const kDaskAuth = "AbCdEfGhIjKlMnOpQrStUvWxYz012345";
const char* const kDaskPay = "ZyXwVuTsRqPoNmLkJiHgFeDcBa987654";
const char* const kQuil = "fedcba9876543210fedcba9876543210";
const char* const kOmber = "{0123ABCD-4567-89EF-0123-456789ABCDEF}";
const char* const kFenwaAuth = "Abc123Def456Ghi789J";
const char* const kFenwaPay = "pay0pay1pay2pay3pay4pay5pay6pay7";
const char* const kTirro = "aBcDeFg";

TEST_F(ServerSettingsTest, ChannelKeys) {
  setting("pelo_auth_key", Value(kPelo));
  setting("dask_auth_key", Value(kDaskAuth));
  setting("dask_pay_key", Value(kDaskPay));
  setting("quil_auth_key", Value(kQuil));
  setting("omber_auth_key", Value(kOmber));
  setting("fenwa_auth_key", Value(kFenwaAuth));
  setting("fenwa_pay_key", Value(kFenwaPay));
  setting("tirro_auth_key", Value(kTirro));
  struct Case {
    Value channel, type;
    Value want;
  };
  // Only dask and fenwa have a separate pay key, chosen when the type is exactly the text pay;
  // anything else gets the auth key. The other channels ignore the type. Channel names are case
  // sensitive, and an unknown one gives nil.
  const Case cases[] = {
      {Value("pelo"), Value(), Value(kPelo)},
      {Value("pelo"), Value("pay"), Value(kPelo)},
      {Value("dask"), Value("pay"), Value(kDaskPay)},
      {Value("dask"), Value("login"), Value(kDaskAuth)},
      {Value("dask"), Value(), Value(kDaskAuth)},
      {Value("quil"), Value("pay"), Value(kQuil)},
      {Value("omber"), Value("x"), Value(kOmber)},
      {Value("fenwa"), Value("pay"), Value(kFenwaPay)},
      {Value("fenwa"), Value(1), Value(kFenwaAuth)},
      {Value("tirro"), Value("pay"), Value(kTirro)},
      {Value("zzz"), Value("pay"), Value()},
      {Value(), Value(), Value()},
      {Value("PELO"), Value(), Value()},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(one("RET_AUTH_KEY_BY_PLATFORM", {c.channel, c.type}).same(c.want))
        << print_value(c.channel) << " " << print_value(c.type);
  // Looking up a key must not leave a trace, even for an unknown channel.
  EXPECT_TRUE(host.traces.empty());
}

TEST_F(ServerSettingsTest, PlatformKeyIsSharedByH5AndWexa) {
  EXPECT_TRUE(one("RET_H5_KEY", {Value(1)}).is_nil());  // the deployment has not set it
  setting("platform_key", Value(kPelo));
  // Both rules read the same setting, and the answer is the same with or without an argument.
  EXPECT_EQ(one("RET_H5_KEY", {Value(1)}), Value(kPelo));
  EXPECT_EQ(one("RET_WEXA_KEY", {}), Value(kPelo));
}

TEST_F(ServerSettingsTest, MalformedKeyIsRefusedWithoutShowingIt) {
  struct Case {
    const char* setting;
    const char* value;
    const char* channel;
    const char* type;
  };
  // Each row breaks one point of a key's form: letter case, length, missing braces or a digit
  // among letters.
  const Case cases[] = {
      {"pelo_auth_key", "0123456789ABCDEF0123456789ABCDEF", "pelo", ""},  // uppercase
      {"dask_pay_key", "short1", "dask", "pay"},
      {"omber_auth_key", "0123ABCD-4567-89EF-0123-456789ABCDEF", "omber", ""},    // no braces
      {"omber_auth_key", "{0123abcd-4567-89ef-0123-456789abcdef}", "omber", ""},  // lowercase
      {"fenwa_auth_key", "Abo103Ppa517Qgj283C8", "fenwa", ""},                    // 20 characters
      {"tirro_auth_key", "aBcDeF1", "tirro", ""},
  };
  for (const auto& c : cases) {
    setting(c.setting, Value(c.value));
    // The exception is caught by hand because its text matters: it has to name the setting, so the
    // deployment can be corrected, and must not repeat the key.
    try {
      call("RET_AUTH_KEY_BY_PLATFORM", {Value(c.channel), Value(c.type)});
      ADD_FAILURE() << c.setting << " accepted";
    } catch (const ConfigError& e) {
      std::string text = e.what();
      EXPECT_NE(text.find(c.setting), std::string::npos) << text;
      EXPECT_EQ(text.find(c.value), std::string::npos) << text;
    }
    // Cleared so that a bad key from one row cannot affect a later one.
    setting(c.setting, Value());
  }
  // A key that is a number is refused as well, not turned into text.
  setting("platform_key", Value(12345));
  EXPECT_THROW(call("RET_WEXA_KEY", {}), ConfigError);
  EXPECT_TRUE(host.traces.empty());
}

TEST_F(ServerSettingsTest, MinorProtectionCodes) {
  struct Row {
    const char* channel;
    int64 by_value[4];  // channel values 0, 1, 2, 3
  };
  // The position in by_value is the value the channel sends, so fenwa turns 0 into 2 and 2 into 1.
  // A channel that is not known gets 0 throughout, the same as quil.
  const Row rows[] = {
      {"pelo", {1, 0, 2, 0}},  {"dask", {1, 0, 2, 0}}, {"tirro", {1, 0, 2, 0}}, {"omber", {1, 2, 0, 0}},
      {"fenwa", {2, 0, 1, 0}}, {"quil", {0, 0, 0, 0}}, {"other", {0, 0, 0, 0}},
  };
  for (const auto& r : rows)
    for (int64 v = 0; v < 4; ++v)
      EXPECT_EQ(one("RET_FCM_BY_CHANNEL", {Value(r.channel), Value(v)}), Value(r.by_value[v])) << r.channel << " " << v;
  // The number 2.0 matches 2, but the text does not and falls to 0.
  EXPECT_EQ(one("RET_FCM_BY_CHANNEL", {Value("fenwa"), Value(2.0)}), Value(1));
  EXPECT_EQ(one("RET_FCM_BY_CHANNEL", {Value("fenwa"), Value("2")}), Value(0));
  // Omber answers 1 for the value 0, so the 0 here shows that a missing value is not read as 0.
  EXPECT_EQ(one("RET_FCM_BY_CHANNEL", {Value("omber"), Value()}), Value(0));
  EXPECT_EQ(one("RET_FCM_BY_CHANNEL", {}), Value(0));
}

}  // namespace
