// Server housekeeping: fixed settings, friend limits and the small server rules.
#include "formula/server_settings.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

#include "common/support.h"

namespace formula {

// Answers the formula rules for server housekeeping: fixed times and limits, mailbox settings,
// friend limits, login and calendar checks, and a few small calculations. The rules keep no state
// of their own; they reach the clock, the deployment settings and the server services through the
// host context on every call. Optional input that is missing mostly leads to nil or a base value,
// while unusable configuration raises a ConfigError. The helpers in the unnamed namespace do the
// exact rounding and number parsing that the rules rely on, and register_server_settings binds the
// rules to their names.
Value deployment_setting(Key name) {
  const TableRef& s = ctx().settings;
  return s ? s->get(name) : Value();
}

ServerServices& server_services() { return ctx().need(&Context::server, "server services"); }

namespace {

Clock& clock() { return host::service(ctx().clock, "clock"); }

// Exact floor and ceiling of whole-number quotients, d > 0. The forgiving floor would take a quotient
// that falls short of a whole number by less than its tolerance (a second short of 20,000 days) up.
int64 floor_div(int64 n, int64 d) {
  // C++ division drops the fraction toward zero, so an inexact negative quotient needs one less:
  // -7 / 2 gives -3 and becomes -4, while -8 / 2 stays -4.
  int64 q = n / d;
  return (n % d != 0 && n < 0) ? q - 1 : q;
}
int64 ceil_div(int64 n, int64 d) {
  // The mirror case of floor_div: 7 / 2 gives 3 and becomes 4, while an inexact negative quotient
  // has already been cut upward.
  int64 q = n / d;
  return (n % d != 0 && n > 0) ? q + 1 : q;
}

// Floor of a / b, b > 0: exact for whole numbers, the forgiving floor otherwise.
int64 floor_quotient(const Value& a, const Value& b) {
  // Two integers stay out of floating point, where large values would lose digits.
  if (a.is_int() && b.is_int()) return floor_div(a.raw_int(), b.raw_int());
  return floor_int(a.num() / b.num());
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Seconds, for durations and elapsed time only; calendar steps go through local_midnight.
constexpr int64 kDay = 86400;
constexpr int64 kBaseFriends = 50;
constexpr int64 kNewPeakModFrom = 1601499600;

// 50 plus a VIP privilege; a privilege that comes back as nothing counts as 0.
Value friends_plus(VipService* service, const char* name, const Value& who, const char* privilege) {
  Value p = host::service(service, name).get_vip_privilege(who, Value(privilege));
  if (p.is_nil()) return Value(kBaseFriends);
  if (!p.is_number()) throw ConfigError(std::string("VIP privilege ") + privilege + " is not a number");
  // An integer privilege keeps the limit an integer: 20 gives 70.
  if (p.is_int()) return Value(kBaseFriends + p.raw_int());
  return number_value(double(kBaseFriends) + p.raw_real());
}

Value vip_friends(const Value& user, const char* privilege) {
  // Without a user object the base limit is returned before any service is looked up.
  if (!is_object(user)) return Value(kBaseFriends);
  return friends_plus(server_services().VIP_D, "VIP_D", user, privilege);
}

Value level_friends(const Value& vip_level, const char* privilege) {
  // The negated test also turns away NaN, so nil, text, zero and negative levels all give 50
  // without a service call.
  if (!vip_level.is_number() || !(vip_level.num_or(0) > 0)) return Value(kBaseFriends);
  return friends_plus(server_services().GLOBAL_USER_D, "GLOBAL_USER_D", vip_level, privilege);
}

// An instant given as a whole number (a real rounded down); nil for anything else.
bool instant_of(const Value& v, int64& out) {
  // out is written only on success, so a caller must test the result before reading it.
  if (!v.is_whole_range()) return false;
  out = v.is_int() ? v.raw_int() : floor_int(v.raw_real());
  return true;
}

// "7", "-3", "2.5", "1e3", surrounding blanks allowed; nil when the text is not a number.
Value text_number(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  std::size_t i = 0, n = s.size();
  // Moves the shared cursor i past a run of digits and returns how many it passed, which lets the
  // caller tell an empty run from a real one.
  auto digits = [&] {
    std::size_t from = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i;
    return i - from;
  };
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t whole = digits(), frac = 0;
  bool real = false;
  if (i < n && s[i] == '.') {
    ++i;
    frac = digits();
    real = true;
  }
  // One digit on either side of the point is enough: "5." and ".5" pass, while "." or a lone sign
  // gives nil.
  if (whole + frac == 0) return Value();
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return Value();
    real = true;
  }
  // The whole text must be used up, so "12a" is nil and not 12.
  if (i != n) return Value();
  std::string text(s);
  if (!real) {
    // strtoll leaves errno alone on success, so an old ERANGE would otherwise be taken for this
    // call's. Digits too large for the integer type fall through to strtod and come back as a
    // real.
    errno = 0;
    long long v = std::strtoll(text.c_str(), nullptr, 10);
    if (errno != ERANGE) return Value(int64(v));
  }
  double d = std::strtod(text.c_str(), nullptr);
  // A text such as "1e999" overflows to infinity and is answered with nil.
  return std::isfinite(d) ? Value(d) : Value();
}

}  // namespace

// ---- fixed settings ----

Value GET_NEW_INVALID_DATABASE_INDEX(const Value& user_rid) { return Value(1); }
Value GET_CLOSE_CACHE_TIME() { return Value("22:00:00"); }
Value GET_STARTUP_TIME() { return Value("06:00:00"); }

// Thursday's early shutdown leaves room for the weekly maintenance.
Value GET_SHUTDOWN_TIME() {
  Clock& c = clock();
  // Weekday 4 is Thursday on the same scale on which CALC_WEEK_UPDATE_TIME_FRIDAY takes 5 for
  // Friday. The day is the local one at the moment of the call.
  return Value(c.local(c.now()).weekday == 4 ? "21:59:00" : "23:59:00");
}

Value RET_SYS_ACCOUNT() { return Value("brannil"); }
Value RET_SYS_NAME() { return Value("游戏管理员"); }
Value RET_SYS_RID() { return Value("1brannilVelkor"); }
Value RET_SYS_EMAIL() { return deployment_setting("sys_email"_k); }
Value RET_SYS_REPORT() { return deployment_setting("sys_report"_k); }
Value RET_OPINION_EMAIL() { return deployment_setting("opinion_email"_k); }
Value RET_BUG_EMAIL() { return deployment_setting("bug_email"_k); }
Value RET_GAME_EMAIL() { return deployment_setting("game_email"_k); }
Value RET_OTHER_EMAIL() { return deployment_setting("other_email"_k); }
// In seconds: 30 days are 2,592,000.
Value RET_EMAIL_TIME_OUT() { return Value(30 * kDay); }
Value RET_HISTORY_TIME() { return Value(14 * kDay); }
void GET_HFDB_SLAVE() {}
Value GET_BLACK_MAX_AMOUNT() { return Value(30); }
Value GET_GLOBAL_INFO_NAME(const Value& area_id) { return Value("global_info_1"); }

// ---- friend limits ----

Value GET_FRIEND_MAX_AMOUNT(const Value& user) { return vip_friends(user, "friend_amount"); }
Value GET_AREA_FRIEND_MAX_AMOUNT(const Value& user) { return vip_friends(user, "area_friend_amount"); }
Value GET_FRIEND_MAX_AMOUNT_EX(const Value& vip_level) { return level_friends(vip_level, "friend_amount"); }
Value GET_AREA_FRIEND_MAX_AMOUNT_EX(const Value& vip_level) { return level_friends(vip_level, "area_friend_amount"); }

// ---- server rules ----

Value GET_HADB_NAME(const Value& select_oper) {
  ServerServices& s = server_services();
  Value info = host::service(s.ARCHITECTURE_D, "ARCHITECTURE_D").get_table_info(Value("account"));
  Value db = info.get("db"_k);
  if (!db.is_text()) throw ConfigError("the account table has no database name");
  // Without select_oper the master's name is returned and the slave is never considered.
  if (!select_oper) return db;
  std::string slave = db.text() + "_slave1";
  // The slave counts as present only when its host is configured: for a database named "acc" the
  // setting read is "acc_slave1.host".
  Value host_name = host::service(s.config, "server configuration").get_config_value(Value(slave + ".host"));
  if (host_name.is_nil() || host_name == Value("")) return db;
  // One read in five stays on the master.
  return random(1, 10000) <= 2000 ? db : Value(slave);
}

Value CALC_WEEK_UPDATE_TIME_FRIDAY() {
  Clock& c = clock();
  // Back by local calendar dates, not by 86,400 seconds: a day that daylight saving shortens or
  // lengthens would otherwise be stepped over or landed in twice. One second before a day's
  // midnight is the day before.
  int64 day = c.local_midnight(c.now());
  // Today is tested first, so on a Friday the result is today's midnight; on a Thursday the loop
  // goes back six days.
  for (int steps = 0; c.local(day).weekday != 5; ++steps) {
    // Seven steps back cover a whole week, so this stops a calendar that never reports weekday 5
    // from looping forever.
    if (steps == 7) throw ConfigError("the host calendar has no Friday");
    day = c.local_midnight(day - 1);
  }
  return host::service(server_services().time, "time form").ctime(day);
}

Value GET_LAST_LOGIN_TIME(OrNil<Player> user) {
  if (!user) return Value();
  // The temporary value wins; the stored one is read only when the temporary one is nil.
  Value t = user->query_temp("last_login_time"_k);
  return t.is_nil() ? user->query("last_login_time"_k) : t;
}

bool IS_TODAY_NEW_USER(OrNil<Player> user) {
  if (!user) return false;
  int64 created;
  if (!instant_of(user->query("create_time"_k), created)) return false;
  Clock& c = clock();
  LocalTime a = c.local(created), b = c.local(c.now());
  // Compares calendar days, not 24 hours: a user created at 23:59 is no longer new one minute
  // later.
  return a.year == b.year && a.month == b.month && a.day == b.day;
}

int64 CALC_INTERVAL_DAYS(int64 small_time, int64 big_time) {
  // A start of 0 means there is no interval to measure.
  if (small_time == 0) return 0;
  Clock& c = clock();
  LocalTime s = c.local(small_time), b = c.local(big_time);
  // Days are counted by date, so 23:59 to 00:01 the next day is 1. Within one year the result is
  // negative when big_time falls on an earlier day.
  if (b.year == s.year) return int64(b.yday) - s.yday;
  // Days left in the first year plus days into the second: with ydays 364 and 0 in a 365-day year,
  // 365 - 364 + 0 = 1.
  if (b.year == s.year + 1) return (is_leap(s.year) ? 366 : 365) - int64(s.yday) + b.yday;
  int64 elapsed;
  if (__builtin_sub_overflow(big_time, small_time, &elapsed)) return 366;
  int64 days = floor_div(elapsed, kDay);
  // Full elapsed days can fall short of the dates: from 23:59 on 31 December to 00:00 on 1 January
  // two years later, with a 365-day year between, only 365 full days pass. The minimum of 366
  // makes up for that.
  return days > 366 ? days : 366;
}

double CALC_LEVEL_MODIFY(double level_abs) {
  // Written as a negation so that NaN is refused too.
  if (!(level_abs >= 0) || !std::isfinite(level_abs)) throw ConfigError("level difference must be 0 or more");
  // Grows with the tenth root and stops at 1.3: a difference of 0 gives 1, 1 gives about 1.07, 12
  // about 1.29, and from 13 on the cap holds.
  return 1 + std::fmin(std::pow(level_abs + 1, 0.1) - 1, 0.3);
}

Value IS_APO_AREA_FULL(const Value& server_num, const Value& user_num) {
  // Needs a positive server count, which also keeps the division below away from zero. The rule
  // answers true or nil, never false.
  if (!server_num.is_number() || !(server_num.num_or(0) > 0)) return Value();
  if (!user_num.is_number() || !(user_num.num_or(0) > 0)) return Value();
  return floor_quotient(user_num, server_num) >= GS_SERVER_MAX_USER_NUM ? Value(true) : Value();
}

Value CALC_LEAGUE_PACKET_MONEY(const Value& money, const Value& num) {
  if (money.is_nil() || num.is_nil()) return Value(0);
  if (!money.is_number() || !num.is_number()) throw ConfigError("red packet amount and claims must be numbers");
  // No claim is left to take anything.
  if (!(num.num_or(0) > 0)) return Value(0);
  Value share;
  // The last claim takes whatever is left, with no draw.
  if (num == Value(1)) {
    share = money;
  } else {
    // b is twice the average share in hundredths. For 100 among 4 claims it is 100 * 200 / 4 =
    // 5000; a draw from 1 to 4999 divided by 100 gives 0 to 49, and the return line raises 0 to 1.
    // When the product overflows, the same sum is done in floating point.
    int64 b, m200;
    if (money.is_int() && num.is_int() && !__builtin_mul_overflow(money.raw_int(), int64(200), &m200))
      b = floor_div(m200, num.raw_int());
    else
      b = floor_int(money.num() * 200 / num.num());
    // Below 2 the range 1 to b - 1 would be empty, so the share is 1 without a draw.
    share = Value(b < 2 ? 1 : floor_div(random(1, b - 1), 100));
  }
  return share.num_or(0) > 0 ? share : Value(1);
}

int64 CALC_AREA_APPLY_LINE(int64 area_id) {
  if (area_id <= 4) return 1;
  return 1 + ceil_div(area_id - 4, 5);
}

// Tested against the clock on each call, so the change takes effect in a running server; the
// starting second itself counts as new.
bool IS_USE_NEW_EDS_PEAK_MOD() { return clock().now() >= kNewPeakModFrom; }

// Flags carry a twelve-character prefix before the page number.
Value GET_DB_FLAG_PAGE(const Value& db_flag) {
  if (!db_flag.is_text()) return Value();
  const std::string& s = db_flag.text();
  // i counts bytes while chars counts characters: in UTF-8 a byte of the form 10xxxxxx continues
  // the character before it, so a prefix with multi-byte characters is still cut after twelve.
  std::size_t i = 0;
  for (int chars = 0; chars < 12; ++chars) {
    if (i >= s.size()) return Value();
    ++i;
    while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
  }
  // "abcdefghijkl7" gives 7. A flag of exactly twelve characters leaves an empty text, which
  // text_number answers with nil.
  return text_number(std::string_view(s).substr(i));
}

// Takes any number of arguments, hands them on in their order as one list, and returns no values.
static Values UPDATE_CONFIG(const char*, const Value* args, std::size_t n) {
  Values all;
  for (std::size_t i = 0; i < n; ++i) all.push_back(args[i]);
  host::service(server_services().AAA_CONFIG_ONLINE_UPDATE_D, "AAA_CONFIG_ONLINE_UPDATE_D").update_configs(all);
  return Values();
}

static void register_server_settings(Registrar& r) {
  REGISTER_RULE(r, GET_NEW_INVALID_DATABASE_INDEX);
  REGISTER_RULE(r, GET_CLOSE_CACHE_TIME);
  REGISTER_RULE(r, GET_STARTUP_TIME);
  REGISTER_RULE(r, GET_SHUTDOWN_TIME);
  REGISTER_RULE(r, RET_SYS_ACCOUNT);
  REGISTER_RULE(r, RET_SYS_NAME);
  REGISTER_RULE(r, RET_SYS_RID);
  REGISTER_RULE(r, RET_SYS_EMAIL);
  REGISTER_RULE(r, RET_SYS_REPORT);
  REGISTER_RULE(r, RET_OPINION_EMAIL);
  REGISTER_RULE(r, RET_BUG_EMAIL);
  REGISTER_RULE(r, RET_GAME_EMAIL);
  REGISTER_RULE(r, RET_OTHER_EMAIL);
  REGISTER_RULE(r, RET_EMAIL_TIME_OUT);
  REGISTER_RULE(r, RET_HISTORY_TIME);
  REGISTER_RULE(r, GET_HFDB_SLAVE);
  REGISTER_RULE(r, GET_BLACK_MAX_AMOUNT);
  REGISTER_RULE(r, GET_GLOBAL_INFO_NAME);
  REGISTER_RULE(r, GET_FRIEND_MAX_AMOUNT);
  REGISTER_RULE(r, GET_AREA_FRIEND_MAX_AMOUNT);
  REGISTER_RULE(r, GET_FRIEND_MAX_AMOUNT_EX);
  REGISTER_RULE(r, GET_AREA_FRIEND_MAX_AMOUNT_EX);
  REGISTER_RULE(r, GET_HADB_NAME);
  REGISTER_RULE(r, CALC_WEEK_UPDATE_TIME_FRIDAY);
  REGISTER_RULE(r, GET_LAST_LOGIN_TIME);
  REGISTER_RULE(r, IS_TODAY_NEW_USER);
  REGISTER_RULE(r, CALC_INTERVAL_DAYS);
  REGISTER_RULE(r, CALC_LEVEL_MODIFY);
  REGISTER_RULE(r, IS_APO_AREA_FULL);
  REGISTER_RULE(r, CALC_LEAGUE_PACKET_MONEY);
  REGISTER_RULE(r, CALC_AREA_APPLY_LINE);
  REGISTER_RULE(r, IS_USE_NEW_EDS_PEAK_MOD);
  REGISTER_RULE(r, GET_DB_FLAG_PAGE);
  r.raw_rule("UPDATE_CONFIG", &UPDATE_CONFIG);
}
static FORMULA_FAMILY(register_server_settings);

}  // namespace formula
