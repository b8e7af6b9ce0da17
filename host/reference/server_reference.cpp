/*
 * Answers server questions from in-memory tables that the owner fills in. Each operation first
 * adds a line to a shared list of calls, so a test can check what was asked and in which order.
 * Both Vip objects write to that same list and put their own name in front to stay
 * distinguishable.
 */
#include "host/reference/server_reference.h"

#include <ctime>

namespace host::reference {

RefServer::RefServer() {
  services.VIP_D = &vip;
  services.GLOBAL_USER_D = &global_user;
  services.ARCHITECTURE_D = this;
  services.config = this;
  services.AAA_CONFIG_ONLINE_UPDATE_D = this;
  services.time = this;
}

Value RefServer::Vip::get_vip_privilege(const Value& who, const Value& privilege) {
  server.calls.push_back(std::string(name) + ".get_vip_privilege " + print_value(privilege));
  // Objects cannot be table keys: a player's row sits under its object name.
  Value key = who.is_object() ? Value(who.object_ptr()->object_name()) : who;
  return privileges->get(key).get(privilege);
}

Value RefServer::get_table_info(const Value& table) {
  calls.push_back("get_table_info");
  return tables->get(table);
}

Value RefServer::get_config_value(const Value& name) {
  calls.push_back("get_config_value");
  Value v = config->get(name);
  return v.is_nil() ? Value("") : v;
}

void RefServer::update_configs(const Values& args) {
  calls.push_back("update_configs");
  std::vector<Value> kept;
  for (std::size_t i = 0; i < args.size(); ++i) kept.push_back(args[i]);
  updates.push_back(std::move(kept));
}

Value RefServer::ctime(int64 instant) {
  calls.push_back("ctime");
  std::time_t t = std::time_t(instant);
  std::tm tm{};
  // Supplies the UTC answer, and also the fields that the clock branch below leaves alone.
  gmtime_r(&t, &tm);
  if (clock) {
    // The host's own calendar: the same local time its clock answers.
    LocalTime l = clock->local(instant);
    // std::tm counts years from 1900 and months from 0, so January 2026 is stored as 126 and 0.
    tm.tm_year = l.year - 1900;
    tm.tm_mon = l.month - 1;
    tm.tm_mday = l.day;
    tm.tm_hour = l.hour;
    tm.tm_min = l.minute;
    tm.tm_sec = l.second;
    tm.tm_wday = l.weekday;
    tm.tm_yday = l.yday;
  }
  char buf[64];
  std::size_t n = std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);
  return Value(std::string_view(buf, n));
}

}  // namespace host::reference
