// A complete small host: its own members, battle and minimal services, the rule modules loaded from a
// folder, and one duel fought with the rules' hit and damage chain. Prints each hit and the winner.
//
//   example_host [MODULE_DIR] [SEED]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/objects.h"
#include "host/registry.h"
#include "host/services.h"

namespace {

using host::int64;
using host::Key;
using host::Member;
using host::Table;
using host::TableRef;
using host::Value;

// A fighter: stored values, attributes and temporary values in three records.
class Fighter final : public Member {
 public:
  // Both hp and max_hp come from the one hp argument, so a fighter starts at full health. The name
  // doubles as the rid, so the two fighters of a duel need different names, or
  // Duel::get_combat_member would answer the first one for both.
  Fighter(std::string name, int64 hp, int64 attack, int64 defense, int64 hit, int64 dodge, int64 critical)
      : name_(std::move(name)) {
    stored->set("name"_k, name_);
    stored->set("rid"_k, name_);
    stored->set("hp"_k, hp);
    stored->set("max_hp"_k, hp);
    attrib->set("attack"_k, attack);
    attrib->set("defense"_k, defense);
    attrib->set("hit_value"_k, hit);  // the chance to hit is hit_value - dodge, in percent
    attrib->set("dodge"_k, dodge);
    attrib->set("critical"_k, critical);  // percent
    // What the rules need on every member: the passive-skill record (empty: no passive skills),
    // the damage factor and the skill-use counts.
    temp->set("skill_passive_info"_k, Table::make());
    level_modify = 1;
    skill_use_list = Table::make();
  }
  std::string object_name() const override { return name_; }
  Value query(Key key) override { return stored->get(key); }
  void set(Key key, Value value) override { stored->set(key, std::move(value)); }
  // Only names that is_numeric_attribute accepts turn from nil into 0; an absent attribute of
  // another name stays nil, so a caller can still tell it is missing.
  Value query_attrib(Key name) override {
    Value v = attrib->get(name);
    // The combat attributes answer a number, 0 when the fighter has none.
    if (v.is_nil() && host::is_numeric_attribute(name)) return Value(int64(0));
    return v;
  }
  Value query_temp(Key key) override { return temp->get(key); }
  void set_temp(Key key, Value value) override { temp->set(key, std::move(value)); }
  Value get_buff(int64) override { return Value(); }  // this host has no statuses
  void add_aggro(int64 points) override { stored->set("aggro"_k, stored->get("aggro"_k).int_or(0) + points); }
  // Aggro stops at 0: with 30 stored, a cost of 50 leaves 0, not -20. A fighter with no aggro
  // stored yet counts as 0.
  void cost_aggro(int64 points) override {
    int64 left = stored->get("aggro"_k).int_or(0) - points;
    stored->set("aggro"_k, left < 0 ? 0 : left);
  }
  // A record without a damage field counts as 0 damage, and the attacker is not used.
  void receive_damage(const TableRef& record, Member*) override { lose(record->get("damage"_k).int_or(0)); }
  // Healing is capped at max_hp: 2900 hp plus a cure of 300 with a max_hp of 3000 gives 3000. It
  // leaves is_dead as it is.
  void receive_cure(const TableRef& record) override {
    int64 hp = stored->get("hp"_k).int_or(0) + record->get("cure"_k).int_or(0);
    int64 max = stored->get("max_hp"_k).int_or(0);
    stored->set("hp"_k, hp > max ? max : hp);
  }
  host::Battle* get_combat_ob() override { return battle; }
  Value get_rid() override { return stored->get("rid"_k); }
  Value get_normal_attack_skill() override { return Value(1); }

  // The death test uses the difference before it is clamped: 100 hp minus 130 damage is -30, so 0
  // is stored and is_dead becomes true. The loop in main relies on this flag to end the duel.
  void lose(int64 damage) {
    int64 hp = stored->get("hp"_k).int_or(0) - damage;
    stored->set("hp"_k, hp < 0 ? 0 : hp);
    is_dead = hp <= 0;
  }

  // These initializers run before the constructor body, which is why the body can fill the tables
  // straight away.
  TableRef stored = Table::make(), attrib = Table::make(), temp = Table::make();
  // Borrowed, not owned. It stays null until main sets it, because the Duel can only be built once
  // both fighters exist.
  host::Battle* battle = nullptr;

 private:
  std::string name_;
};

// Ties two fighters together by reference, so both must outlive it. A side is recognised by its
// address in get_opponent and by its rid in get_combat_member; a stranger gets null from either.
class Duel final : public host::Battle {
 public:
  Duel(Fighter& a, Fighter& b) : a_(a), b_(b) {
    base_len = 1000;
    dead_list = Table::make();
    round = 1;
  }
  std::string object_name() const override { return "duel"; }
  Member* get_opponent(Member* m) override { return m == &a_ ? &b_ : m == &b_ ? &a_ : nullptr; }
  Member* get_combat_member(const Value& rid) override {
    return rid == a_.get_rid() ? &a_ : rid == b_.get_rid() ? static_cast<Member*>(&b_) : nullptr;
  }
  Value query_temp(Key key) override { return temp_->get(key); }
  void set_temp(Key key, Value value) override { temp_->set(key, std::move(value)); }
  void brocast_msg(const Value&, const Value&) override {}
  void trace(const std::string& line) override { std::printf("  [battle] %s\n", line.c_str()); }
  Value get_cookie() override { return Value(1); }

 private:
  Fighter &a_, &b_;
  TableRef temp_ = Table::make();
};

// No statuses in this host: nothing is held, nothing is removed.
class NoStatuses final : public host::StatusService {
 public:
  void apply_status(Member*, int64, const Value&, Member*, bool) override {}
  void clear_status(Member*, int64) override {}
  void cost_stacks(Member*, int64, int64) override {}
  TableRef clear_buff(Member*, int64) override { return Table::make(); }
  TableRef clear_debuff(Member*, int64) override { return Table::make(); }
  TableRef get_can_clear_buff(Member*, int64) override { return Table::make(); }
  TableRef get_can_clear_status(Member*, int64) override { return Table::make(); }
  void clear_target_status(Member*, int64, Member*) override {}
  bool check_status(Member*, int64) override { return false; }
  bool check_cond_status(Member*, const Value&) override { return false; }
  bool check_effect_type(Member*, int64) override { return false; }
  bool is_status_effect_down(Member*) override { return false; }
  int64 get_buff_num(Member*) override { return 0; }
  int64 get_debuff_num(Member*) override { return 0; }
  TableRef get_apo_statu_type_buffs(Member*, const Value&) override { return Table::make(); }
  // Answers an empty record rather than nil, so fields can be looked up on it without a status
  // being configured.
  Value get_status_info(int64) override { return Table::make(); }
  Value get_status_template(int64) override { return Value(); }
  void add_buff_effect_attrib(Member*, const std::string&, int64) override {}
  void del_buff_effect_attrib(Member*, const std::string&, int64) override {}
};

class Skills final : public host::SkillService {
 public:
  explicit Skills(host::RandomSource& r) : random_(r) {}
  // One roll from 1 to 100 decides both flags. With chance 60, effect 10 and resist 30 the
  // adjusted limit is 40: a roll of 35 gives {true, false}, 50 gives {false, true} because only
  // the resistance stopped it, and 75 gives {false, false}. Comparing as doubles keeps fractional
  // chances.
  host::HitRoll get_hit_single_statu(double chance, double effect, double resist) override {
    int64 r = random_.random(1, 100);
    return {double(r) <= chance + effect - resist, double(r) <= chance && double(r) > chance + effect - resist};
  }
  int64 get_hit_status(const Value&, const TableRef&, double, double) override { return 0; }
  bool can_use_skill(Member*, Member*, const Value&, const TableRef&) override { return true; }
  Value get_skill_info(const Value&) override { return Value(); }
  void shapeshift_skill_cancel(Member*) override {}
  Value get_skills_point(const Value&, const Value&) override { return Value(0); }

 private:
  // The same generator that main puts in the context, so status rolls and the rules' own rolls
  // advance one shared sequence.
  host::RandomSource& random_;
};

class Broadcasts final : public host::CombatService {
 public:
  void brocast_combatmember_info(host::Battle*, Member*) override {}
};

class Classes final : public host::ClassService {
 public:
  Value get_monster_info(const Value&) override { return Table::make(); }
  bool check_is_apo_label(const Value&, const Value&) override { return false; }
};

// A small deterministic generator: the same seed fights the same duel.
class Random final : public host::RandomSource {
 public:
  // Doubling and adding one makes the state odd and so never zero; a zero state would stay zero
  // through every shift and xor. Seed 7 starts at 15.
  explicit Random(std::uint64_t seed) : s_(seed * 2 + 1) {}
  // Both ends are included, and lo must not exceed hi, since the remainder is taken by hi - lo +
  // 1. With seed 7 the state 15 becomes 16234046415 on the first draw; its remainder by 100 is 15,
  // so random(1, 100) answers 16.
  int64 random(int64 lo, int64 hi) override {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    return lo + int64(s_ % std::uint64_t(hi - lo + 1));
  }

 private:
  std::uint64_t s_;
};

class FixedClock final : public host::Clock {
 public:
  int64 now() override { return 1767225600; }  // 2026-01-01 00:00:00 UTC
  host::LocalTime local(int64) override { return {}; }
  // Treats local time as UTC and cuts off the seconds since the last multiple of 86400. The fixed
  // now() is such a multiple already and comes back unchanged.
  int64 local_midnight(int64 instant) override { return instant - instant % 86400; }
};

class StdoutLog final : public host::Log {
 public:
  void trace(const std::string& line) override { std::printf("  [trace] %s\n", line.c_str()); }
  void write_log(const std::string& file, const std::string& line) override {
    std::printf("  [%s] %s\n", file.c_str(), line.c_str());
  }
  void print(const std::string& line) override { std::printf("%s\n", line.c_str()); }
};

}  // namespace

int main(int argc, char** argv) {
  const char* dir = argc > 1 ? argv[1] : RULES_MODULE_DIR;
  std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 7;

  Random random(seed);
  NoStatuses statuses;
  Skills skills(random);
  Broadcasts broadcasts;
  Classes classes;
  FixedClock clock;
  StdoutLog log;
  host::Context context;
  // Both names of each service point at one object, so a rule gets the same behaviour whichever of
  // the two it asks for. The services and the context are locals of main and must stay alive while
  // rules run.
  context.STATUS_D = context.NEW_STATUS_D = &statuses;
  context.SKILL_D = context.NEW_SKILL_D = &skills;
  context.COMBAT_D = context.NEW_COMBAT_D = &broadcasts;
  context.MONSTER_D = context.POKEMON_D = &classes;
  context.random = &random;
  context.clock = &clock;
  context.log = &log;
  host::install(&context);

  // The host's own objects, on its stack: the rules borrow them for each call.
  Fighter red("Red", 3000, 420, 180, 95, 10, 25), blue("Blue", 3400, 360, 220, 90, 5, 15);
  Duel duel(red, blue);
  // Without these back pointers get_combat_ob would answer null during the rules' calls.
  red.battle = blue.battle = &duel;
  Value attack = host::from_json(R"({"skill_id": 1, "skill_type": 1, "attack_type": 1, "power_list": [100],
                                     "skill_use_effect": {}, "skill_hit_effect": {}})");

  try {
    host::Loader loader;
    std::printf("modules:");
    for (const auto& m : loader.load_folder(dir)) std::printf(" %s", m.c_str());
    std::printf("\n");
    auto& rules = host::Registry::global();
    Fighter* side[2] = {&red, &blue};
    // Even turns are Red's and odd turns Blue's. The limit of 200 ends a duel in which misses or
    // zero damage keep both alive; it is then a draw.
    for (int turn = 0; turn < 200 && !red.is_dead && !blue.is_dead; ++turn) {
      Fighter& a = *side[turn % 2];
      Fighter& t = *side[1 - turn % 2];
      // A new table each turn, handed to both the hit check and the damage calculation, so nothing
      // written there reaches the next turn.
      Value data = Table::make();
      if (!rules.call("IS_SKILL_HIT", {&a, &t, attack, data, 1}).at(0).truthy()) {
        std::printf("%s misses %s\n", a.object_name().c_str(), t.object_name().c_str());
        continue;
      }
      Value hit = rules.call("CALC_DAMAGE", {&a, &t, attack, data, 1}).at(0);
      // Either part may be absent and then counts as 0: damage 120 with extra_damage 30 takes 150
      // hp. The host applies the sum itself through lose.
      int64 damage = hit.get("damage"_k).int_or(0) + hit.get("extra_damage"_k).int_or(0);
      t.lose(damage);
      std::printf("%s hits %s for %lld%s, %lld hp left\n", a.object_name().c_str(), t.object_name().c_str(),
                  static_cast<long long>(damage), hit.get("is_critical"_k).int_or(0) ? " (critical)" : "",
                  static_cast<long long>(t.query("hp"_k).int_or(0)));
    }
  } catch (const host::ConfigError& e) {
    std::fprintf(stderr, "error: %s\n", e.what());
    return 1;
  }
  const Fighter* winner = blue.is_dead ? &red : red.is_dead ? &blue : nullptr;
  std::printf("result: %s\n", winner ? (winner->object_name() + " wins").c_str() : "draw");
  return 0;
}
