// The hit benchmark's option mix (bench/hit_mix.json) set up on a reference host: the benchmark and the
// tests that run the mix share it. The rule modules are installed by the caller.
#pragma once

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "host/constants.h"
#include "host/helpers.h"
#include "host/reference/reference_host.h"

namespace hit_scene {

using namespace host;
using host::reference::RefMember;

inline Value load_mix() {
  std::ifstream in(std::string(RULES_SOURCE_DIR) + "/bench/hit_mix.json");
  std::stringstream ss;
  ss << in.rdbuf();
  return from_json(ss.str());
}

// The mix's constant numbers onto the host's own, by name.
inline int64 host_constant(const Value& mix_constants, const Value& v) {
  std::string name;
  mix_constants.table().each([&](const Value& k, const Value& x) {
    if (x == v && name.empty()) name = k.text();
  });
  for (const auto& c : kConstants)
    if (c.name == name) return c.value;
  return v.int_or(0);
}

inline void fill(RefMember& m, const Value& setup) {
  auto copy = [](const TableRef& into, const Value& from) {
    if (Table* t = from.table_ptr()) t->each([&](const Value& k, const Value& v) { into->set(k, deep_dup(v)); });
  };
  copy(m.stored, setup.get("stored"_k));
  copy(m.attrib, setup.get("attrib"_k));
  copy(m.temp, setup.get("temp"_k));
  copy(m.buffs, setup.get("buffs"_k));
  m.round = setup.get("round"_k);
  m.level_modify = setup.get("level_modify"_k);
  m.len = setup.get("len"_k);
  m.skill_use_list = deep_dup(setup.get("skill_use_list"_k));
}

// The reference host's draw source records every draw for the scenario runner; a game server's does not,
// so the hit is measured on a plain one (the same for the rules and the baseline).
class FastRandom : public RandomSource {
 public:
  int64 random(int64 lo, int64 hi) override {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    return lo + int64(z % std::uint64_t(hi - lo + 1));
  }

 private:
  std::uint64_t state_ = 42;
};

struct Scene {
  reference::ReferenceHost host;
  FastRandom fast;
  RefMember* a;
  RefMember* t;
  Value skill, data;
  int64 cnt;
  Scene() {
    Value mix = load_mix();
    Value k = mix.get("constants"_k);
    a = &host.add_member(mix.get("attacker"_k).get("name"_k).text());
    t = &host.add_member(mix.get("target"_k).get("name"_k).text());
    fill(*a, mix.get("attacker"_k));
    fill(*t, mix.get("target"_k));
    host.face(*a, *t);
    host.battle().base_len = mix.get("battle"_k).get("base_len"_k);
    mix.get("status_info"_k).table().each([&](const Value& id, const Value& c) {
      host.set_status_info(id.integer(), c);
    });
    mix.get("classes"_k).table().each([&](const Value& id, const Value& c) { host.set_class(id, c); });
    skill = deep_dup(mix.get("skill_info"_k));
    skill.table().set("skill_type"_k, host_constant(k, skill.get("skill_type"_k)));
    skill.table().set("attack_type"_k, host_constant(k, skill.get("attack_type"_k)));
    data = deep_dup(mix.get("data"_k));
    cnt = mix.get("cnt"_k).integer();
    host.context().random = &fast;
    // A game server keeps no record of its host calls (the mix spends a stack of 2002 on every hit).
    host.recording = false;
  }
};

}  // namespace hit_scene
