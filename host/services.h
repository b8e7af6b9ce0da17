// The host's services as the rules call them, and the installed host context through which the
// rules reach them. A game server implements these itself; tests install the reference host.
//
// What a host installs (host::Context, below):
// - The ordinary battle set STATUS_D, SKILL_D, COMBAT_D: the formula rules of ordinary battles and
//   every numbered script. The soldier battle set NEW_STATUS_D, NEW_SKILL_D, NEW_COMBAT_D: the
//   SOLDIER_ rules. Each set's status and skill services are required by the rules of that battle
//   kind (a ConfigError "the host has no ..." without them); its combat service by the rules that
//   broadcast a member's state. One implementation may serve both sets.
// - MONSTER_D (class templates of heroes and monsters, both battle kinds and outside battle) and
//   POKEMON_D (companion-pet templates).
// - random: every draw of every rule; clock: the rules of time and day; log: trace lines, log files
//   and prints; LAB_TEST turns on the debug traces and the summon simulator; settings: deployment
//   settings by name.
// - Outside battle, each group only for the rules that use it (a ConfigError naming the group when a
//   called rule needs one that is not installed): growth (host/growth_services.h: hero and
//   companion-pet attributes and fight points), server (host/server_services.h: housekeeping,
//   accounts, platforms, VIP), reward (host/reward_services.h: reward conversion, summons, the timer),
//   mail (host/mail_services.h: the ranking reward mailer), shop (host/shop_services.h: the pay-shop
//   scripts), items (host/item_services.h: the item check and use scripts) and dev
//   (host/dev_services.h: the developer tools).
//
// Every service answers the records its comments give; "always a list" and "always a map" mean a
// table even when empty. A service may throw: its exception passes through the rule that called it.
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
class ActivityHost;     // host/activity_services.h

// Status service. STATUS_D (ordinary battles, scripts) and NEW_STATUS_D (soldier battles).
//
// A status instance, the host's record of one status held (from get_buff and the stored "status"):
// {id, n = stacks (absent: 1), round = rounds left (absent: no end), the apply record's other numeric
// fields}; a rule that writes its round changes the status. An apply record (apply_status's record):
// {round, stacks}, {round, value}, {round} or {id, stacks, round}, a configured status entry handed
// on whole, or the status data get_can_clear_buff / get_can_clear_status answered; without round the
// status has no end. A status configuration (get_status_info): {effect_type = 1 buff / 2 debuff,
// stacks = maximum (0 or absent: none), script_arg = the apply and cancel scripts' options,
// round_script_arg = the per-round script's record}. The scripts named there run by number through
// the registry: apply and cancel scripts get (member, {id, script_arg}), per-round scripts (member,
// round_script_arg, status configuration, instance).
class StatusService {
 public:
  virtual ~StatusService() = default;
  // Adds the status, or adds the record's stacks to the one held, and runs its apply script before
  // returning; source is the member credited with it.
  virtual void apply_status(Member* m, int64 id, const Value& record, Member* source, bool no_accompany = false) = 0;
  // Removes the status whole; its cancel script has run when this returns. Not held: nothing.
  virtual void clear_status(Member* m, int64 id) = 0;
  // Removes n stacks; a status left with none ends and its cancel script runs. Not held: nothing.
  virtual void cost_stacks(Member* m, int64 id, int64 n) = 0;
  virtual TableRef clear_buff(Member* m, int64 n) = 0;            // removed ids, always a list
  virtual TableRef clear_debuff(Member* m, int64 n) = 0;          // removed ids, always a list
  virtual TableRef get_can_clear_buff(Member* m, int64 n) = 0;    // id -> status data, always a map
  virtual TableRef get_can_clear_status(Member* m, int64 n) = 0;  // id -> status data, always a map
  // Removes the status from m as taken by taker; the caller then applies the same id to the taker.
  virtual void clear_target_status(Member* m, int64 id, Member* taker) = 0;
  virtual bool check_status(Member* m, int64 id) = 0;                           // m holds it
  virtual bool check_cond_status(Member* m, const Value& condition) = 0;        // a list of status ids
  virtual bool check_effect_type(Member* m, int64 effect_type) = 0;             // holds one of that type
  virtual bool is_status_effect_down(Member* m) = 0;                            // under an unfavourable one
  virtual int64 get_buff_num(Member* m) = 0;                                    // 0 when none
  virtual int64 get_debuff_num(Member* m) = 0;                                  // 0 when none
  virtual TableRef get_apo_statu_type_buffs(Member* m, const Value& type) = 0;  // ids of that type, always a list
  virtual Value get_status_info(int64 id) = 0;  // the configuration: a record for every status that can reach a member
  virtual Value get_status_template(int64 id) = 0;  // the configuration, or nil
  // The effect flag of a status on its holder (what the host reads to stun, silence ...), set and removed.
  virtual void add_buff_effect_attrib(Member* m, const std::string& flag, int64 id) = 0;
  virtual void del_buff_effect_attrib(Member* m, const std::string& flag, int64 id) = 0;
};

struct HitRoll {
  bool hit = false;
  bool resisted = false;
};

// Skill service. SKILL_D (ordinary battles, scripts) and NEW_SKILL_D (soldier battles).
//
// A skill's configuration (skill_info, handed to the rules by the host or answered by
// get_skill_info): skill_id, skill_type (SKILL_TYPE_NORMAL or SKILL_TYPE_SKILL), attack_type,
// damage_types, power_list, cost_sp, add_sp, and the option records skill_use_effect (per use) and
// skill_hit_effect (per hit), the latter present on every skill that deals damage.
class SkillService {
 public:
  virtual ~SkillService() = default;
  // One status roll of chance percent against the placer's effect and the receiver's resist: landed
  // and resisted, never both.
  virtual HitRoll get_hit_single_statu(double chance, double effect, double resist) = 0;
  // Rolls every entry, enters the landed ones into add_status (status id -> {round, stacks});
  // answers the number resisted, 0 when none.
  virtual int64 get_hit_status(const Value& list, const TableRef& add_status, double effect, double resist) = 0;
  // Whether m may use the skill on target now; options is an empty record.
  virtual bool can_use_skill(Member* m, Member* target, const Value& skill_id, const TableRef& options) = 0;
  virtual Value get_skill_info(const Value& skill_id) = 0;
  virtual void shapeshift_skill_cancel(Member* m) = 0;
  // The fight points of a class's skills at a level (outside battle).
  virtual Value get_skills_point(const Value& level, const Value& class_template) = 0;
};

// Combat service. COMBAT_D and NEW_COMBAT_D.
class CombatService {
 public:
  virtual ~CombatService() = default;
  // Sends m's current state to the battle's clients at once.
  virtual void brocast_combatmember_info(Battle* cob, Member* m) = 0;
};

// Class templates: MONSTER_D (heroes, monsters) and POKEMON_D (companion pets).
class ClassService {
 public:
  virtual ~ClassService() = default;
  // The class record, which exists for the class of every member: labels (a list of names),
  // good_evil_type, and the template values of attributes by name.
  virtual Value get_monster_info(const Value& class_id) = 0;
  virtual bool check_is_apo_label(const Value& class_id, const Value& label) = 0;
};

// The battle service set a shared rule body works through: ordinary or soldier.
struct BattleServices {
  StatusService* status;
  SkillService* skill;
  CombatService* combat;
};

// Uniform whole number in [lo, hi]; every draw of the rules comes from here.
class RandomSource {
 public:
  virtual ~RandomSource() = default;
  virtual int64 random(int64 lo, int64 hi) = 0;
};

struct LocalTime {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  int weekday = 4;  // 0 = Sunday
  int yday = 0;     // day of the year, 0-based
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64 now() = 0;  // seconds since the epoch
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
  ActivityHost* activity = nullptr;  // the host functions of the activity-data handlers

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
