// The host's services as the rules call them, and the installed host context through which the
// rules reach them. A game server implements these itself; tests install the reference host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "host/objects.h"

namespace host {

struct GrowthServices;  // host/growth_services.h
struct ServerServices;  // host/server_services.h
struct DevServices;     // host/dev_services.h
struct RewardServices;  // host/reward_services.h
struct MailServices;    // host/mail_services.h
struct ShopServices;    // host/shop_services.h
struct ItemServices;    // host/item_services.h

// Status service. STATUS_D (ordinary battles, scripts) and NEW_STATUS_D (soldier battles).
class StatusService {
 public:
  virtual ~StatusService() = default;
  // Adds the status or stacks on it and runs its apply script before returning.
  virtual void apply_status(Member* m, int64 id, const Value& record, Member* source, bool no_accompany = false) = 0;
  // Removes the status whole; its cancel script has run when this returns. Not held: nothing.
  virtual void clear_status(Member* m, int64 id) = 0;
  virtual void cost_stacks(Member* m, int64 id, int64 n) = 0;
  virtual TableRef clear_buff(Member* m, int64 n) = 0;    // removed ids, always a list
  virtual TableRef clear_debuff(Member* m, int64 n) = 0;  // removed ids, always a list
  virtual TableRef get_can_clear_buff(Member* m, int64 n) = 0;    // id -> status data, always a map
  virtual TableRef get_can_clear_status(Member* m, int64 n) = 0;  // id -> status data, always a map
  virtual void clear_target_status(Member* m, int64 id, Member* taker) = 0;
  virtual bool check_status(Member* m, int64 id) = 0;
  virtual bool check_cond_status(Member* m, const Value& condition) = 0;
  virtual bool check_effect_type(Member* m, int64 effect_type) = 0;
  virtual bool is_status_effect_down(Member* m) = 0;
  virtual int64 get_buff_num(Member* m) = 0;
  virtual int64 get_debuff_num(Member* m) = 0;
  virtual TableRef get_apo_statu_type_buffs(Member* m, const Value& type) = 0;  // always a list
  virtual Value get_status_info(int64 id) = 0;      // the configuration record
  virtual Value get_status_template(int64 id) = 0;  // the configuration, or nil
  virtual void add_buff_effect_attrib(Member* m, const std::string& flag, int64 id) = 0;
  virtual void del_buff_effect_attrib(Member* m, const std::string& flag, int64 id) = 0;
};

struct HitRoll {
  bool hit = false;
  bool resisted = false;
};

// Skill service. SKILL_D and NEW_SKILL_D.
class SkillService {
 public:
  virtual ~SkillService() = default;
  virtual HitRoll get_hit_single_statu(double chance, double effect, double resist) = 0;
  // Rolls every entry, enters the landed ones into add_status; answers the number resisted.
  virtual int64 get_hit_status(const Value& list, const TableRef& add_status, double effect, double resist) = 0;
  virtual bool can_use_skill(Member* m, Member* target, const Value& skill_id, const TableRef& options) = 0;
  virtual Value get_skill_info(const Value& skill_id) = 0;
  virtual void shapeshift_skill_cancel(Member* m) = 0;
  virtual Value get_skills_point(const Value& level, const Value& class_template) = 0;
};

// Combat service. COMBAT_D and NEW_COMBAT_D.
class CombatService {
 public:
  virtual ~CombatService() = default;
  virtual void brocast_combatmember_info(Battle* cob, Member* m) = 0;
};

// Class templates: MONSTER_D (heroes, monsters) and POKEMON_D (companion pets).
class ClassService {
 public:
  virtual ~ClassService() = default;
  virtual Value get_monster_info(const Value& class_id) = 0;
  virtual bool check_is_apo_label(const Value& class_id, const Value& label) = 0;
};

// The battle service set a shared rule body works through: ordinary or soldier.
struct BattleServices {
  StatusService* status;
  SkillService* skill;
  CombatService* combat;
};

// Uniform whole number in [lo, hi].
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual int64 random(int64 lo, int64 hi) = 0;
};

struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int weekday = 4;   // 0 = Sunday
  int yday = 0;      // day of the year, 0-based
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64 now() = 0;                  // seconds since the epoch
  virtual LocalTime local(int64 instant) = 0;
  virtual int64 local_midnight(int64 instant) = 0;
};

class Log {
 public:
  virtual ~Log() = default;
  virtual void trace(const std::string& line) = 0;
  virtual void write_log(const std::string& file, const std::string& line) = 0;
  virtual void print(const std::string& line) = 0;
};

// Everything the rules reach of the host. One is installed per process (per test).
struct Context {
  StatusService* STATUS_D = nullptr;
  StatusService* NEW_STATUS_D = nullptr;
  SkillService* SKILL_D = nullptr;
  SkillService* NEW_SKILL_D = nullptr;
  CombatService* COMBAT_D = nullptr;
  CombatService* NEW_COMBAT_D = nullptr;
  ClassService* MONSTER_D = nullptr;
  ClassService* POKEMON_D = nullptr;
  RandomSource* random = nullptr;
  Clock* clock = nullptr;
  Log* log = nullptr;
  bool LAB_TEST = false;
  TableRef settings;  // deployment settings by name
  // Services that only some rules use, by name (growth, reward, activity ...), as host objects.
  TableRef services;
  GrowthServices* growth = nullptr;  // hero and companion-pet growth, outside battle
  ServerServices* server = nullptr;  // server housekeeping, accounts and platforms
  DevServices* dev = nullptr;        // what the developer tools read
  RewardServices* reward = nullptr;  // rewards, summons and the timer, outside battle
  MailServices* mail = nullptr;      // mail to players, outside battle
  ShopServices* shop = nullptr;      // the pay shop and the activities it sells for
  ItemServices* items = nullptr;     // what the item check and use scripts reach

  // A battle's services; a host without the status or the skill service of that set is misconfigured.
  BattleServices ordinary() const { return checked({STATUS_D, SKILL_D, COMBAT_D}, "STATUS_D", "SKILL_D"); }
  BattleServices soldier() const {
    return checked({NEW_STATUS_D, NEW_SKILL_D, NEW_COMBAT_D}, "NEW_STATUS_D", "NEW_SKILL_D");
  }
  static BattleServices checked(BattleServices s, const char* status, const char* skill);

  // The one way to a service: ctx().need(&Context::MONSTER_D, "MONSTER_D").
  template <class T>
  T& need(T* Context::*service, const char* name) const;
};

// A ConfigError naming the missing service and the rule being called.
[[noreturn]] void missing_service(const char* name);
// A service the host installed (also one inside a service set), else that ConfigError.
template <class T>
T& service(T* s, const char* name) {
  if (!s) missing_service(name);
  return *s;
}
template <class T>
T& Context::need(T* Context::*s, const char* name) const {
  return service(this->*s, name);
}

// The installed context; a ConfigError when none is installed.
Context& ctx();
void install(Context* c);
Context* installed();

}  // namespace host
