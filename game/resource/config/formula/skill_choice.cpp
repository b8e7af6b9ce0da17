// Skill choice, skill combos and entry order. The host places every value read here; the rules
// only answer, or write into the use's context and onto the acting member.
#include "formula/skill_choice.h"

#include <string>
#include <vector>

#include "common/hooks.h"

namespace formula {

namespace {

// A host-placed list; anything else reads as empty.
const std::vector<Value>& list_of(const Value& v) {
  // Static because a reference is returned: a local vector would be gone before the caller could
  // read it. In the other case the reference points into the table behind v, so that table must
  // outlive its use.
  static const std::vector<Value> none;
  Table* t = v.table_ptr();
  return t ? t->array() : none;
}

// A configured list: absent reads as empty, another type is bad configuration.
const std::vector<Value>& config_list(const Value& v, const char* what) {
  // Nil takes the path through list_of to get the shared empty list, so callers can loop without a
  // test of their own.
  if (v.is_nil()) return list_of(v);
  return v.table(what).array();
}

bool is_one(const Value& v) { return v.is_number() && v.num_or(0) == 1; }

// A position that is a whole number; a fraction or a non-number finds no entry.
bool whole_position(const Value& v, int64& out) {
  // Whole numbers pass with their sign, zero and negatives included, so the caller has to check
  // the range itself.
  if (v.is_int()) return out = v.raw_int(), true;
  // A real counts only when rounding down leaves it unchanged: 3.0 gives 3, 3.5 is refused. On
  // refusal out keeps its old value.
  if (!v.is_whole_range() || rdown(v.raw_real()) != v.raw_real()) return false;
  out = int64(v.raw_real());
  return true;
}

int64 count_of(const std::vector<Value>& list, const Value& x) {
  int64 n = 0;
  for (const Value& e : list) n += e == x;
  return n;
}

}  // namespace

Value GET_MEMBER_AUTO_SKILL_ID(Member* combat_member, OrNil<Battle> cob) {
  Member& m = *rules::need(combat_member, "GET_MEMBER_AUTO_SKILL_ID");
  // A battle passed in wins over the member's own. With neither, the handle-type test is skipped
  // and the rotation still answers.
  if (!cob) cob = m.get_combat_ob();
  if (cob && is_one(cob->query_temp("combat_handle_type"_k))) return Value();
  Value list = m.query_temp("sp_skill_list"_k);
  const int64 L = int64(list_of(list).size());
  if (L == 0) return Value();
  // Positions count from 1, and a nil skill_index means the first entry. The index is only read
  // here; nothing in this rule moves it on.
  int64 i = 1;
  if (!m.skill_index.is_nil() && !whole_position(m.skill_index, i)) return Value();
  // Past the end the rotation wraps, unless no_use_sp_circle is set. With L = 3, position 4
  // becomes 1, while 6 gives remainder 0 and is turned back into 3.
  if (i > L) {
    if (m.query_temp("no_use_sp_circle"_k)) return Value();
    i %= L;
    if (i == 0) i = L;
  }
  // Zero and negative positions are not wrapped; they yield no skill.
  if (i < 1) return Value();
  return list.get(i).get("skill_id"_k);
}

TableRef GET_COMBAT_MEMBER_NORMAL_SKILL(Member* combat_member, const Value& n) {
  Member& m = *rules::need(combat_member, "GET_COMBAT_MEMBER_NORMAL_SKILL");
  const int64 picks = bounded_count(n.is_nil() ? 1 : n.integer("GET_COMBAT_MEMBER_NORMAL_SKILL: n"), "n");
  Value list = m.query_temp("normal_skill_list"_k);
  const std::vector<Value>& entries = list_of(list);
  // Every weight is checked before the first draw.
  std::vector<int64> weights;
  int64 total = 0;
  for (const Value& e : entries) {
    e.table("normal_skill_list entry");
    Value w = rules::need_field(e, "skill_value"_k, "normal_skill_list");
    int64 x = w.integer("normal_skill_list: skill_value");
    if (x < 0) throw ConfigError("normal_skill_list: skill_value must not be negative");
    // The sum is checked as it grows, since signed overflow is undefined and a wrapped total would
    // spoil the draw range.
    if (__builtin_add_overflow(total, x, &total)) throw ConfigError("normal_skill_list: weights sum out of range");
    weights.push_back(x);
  }
  auto out = Table::make();
  // An empty list or weights that are all zero give an empty result, which also keeps random from
  // being asked for the range 1 to 0.
  if (total < 1) return out;
  for (int64 k = 0; k < picks; ++k) {
    // The first entry whose running sum reaches r is picked. Weights 2, 0, 3 total 5: r of 1 or 2
    // picks the first, 3 to 5 the third, and the zero weight can't be hit. Picks don't remove
    // entries, so one id may come up repeatedly.
    int64 r = random(1, total), run = 0;
    for (std::size_t p = 0; p < weights.size(); ++p) {
      run += weights[p];
      if (run < r) continue;
      // An entry without an id adds nothing: a list cannot hold a hole.
      if (Value id = entries[p].get("skill_id"_k); !id.is_nil()) out->push(id);
      break;
    }
  }
  return out;
}

int64 GET_COMBAT_MEMBER_POS(Member* combat_member, OrNil<Battle> cob) {
  Member& m = *rules::need(combat_member, "GET_COMBAT_MEMBER_POS");
  if (!cob) cob = m.get_combat_ob();
  if (!cob) return 1;
  Value side = m.query("at"_k);
  if (side.is_nil()) return 1;
  // The dead are looked up by the member's own side: two dead there give 3, and a missing list
  // gives 1.
  Table* dead = cob->dead_list.get(side).table_ptr();
  return (dead ? dead->len() : 0) + 1;
}

void CALC_LAST_WJ_COND_EFFECT(Member* combat_member, Member*, const Value& last_wj_cond_effect, const Value&,
                              const Value&, const Value&, const Value&, const Value& data) {
  Member& m = *rules::need(combat_member, "CALC_LAST_WJ_COND_EFFECT");
  Value last = m.query_temp("last_wj_skill_id"_k);
  if (last.is_nil()) return;
  for (const Value& entry : config_list(last_wj_cond_effect, "last_wj_cond_effect")) {
    Table& e = entry.table("last_wj_cond_effect entry");
    // List order is priority: the first entry whose wj_list holds the last skill is applied and
    // the loop ends.
    if (!is_in_array(last, e.get("wj_list"_k))) continue;
    Value up = e.get("damage_up"_k);
    double sum = 0;
    // The new bonus is worked out before anything is written, so a bad number throws with member
    // and data untouched. A present 0.2 plus a damage_up of 0.3 gives 0.5.
    if (up) {
      Table& d = data.table("CALC_LAST_WJ_COND_EFFECT: data");
      sum = d.get("skill_damage_up"_k).is_nil() ? 0 : d.get("skill_damage_up"_k).num("data: skill_damage_up");
      sum += up.num("last_wj_cond_effect: damage_up");
    }
    // The success mark is set even when the entry has no damage_up; data is then left alone.
    m.set_temp("last_wj_cond_effect_success"_k, Value(dup(entry)));
    if (up) data.table().set("skill_damage_up"_k, number_value(sum));
    return;
  }
}

void CALC_ELEMENT_FUSION_SKILL(Member* combat_member, Member*, const Value& element_fusion_skill, const Value& data) {
  Member& m = *rules::need(combat_member, "CALC_ELEMENT_FUSION_SKILL");
  Value held = m.query_temp("use_element_skill_type_list"_k);
  const std::vector<Value>& used = list_of(held);
  if (used.empty()) return;
  for (const Value& entry : config_list(element_fusion_skill, "element_fusion_skill")) {
    Table& e = entry.table("element_fusion_skill entry");
    const std::vector<Value>& need = rules::need_field(entry, "ele_types"_k, "element_fusion_skill")
                                         .table("element_fusion_skill: ele_types")
                                         .array();
    bool covered = true;
    // Repeats count: a need of 1, 1, 2 is not covered by used types 1, 2, 2, but is by 1, 1, 2, 3.
    // An empty need list matches at once.
    for (const Value& t : need) covered = covered && count_of(need, t) <= count_of(used, t);
    if (!covered) continue;
    // What the match does is checked before the used types go.
    Value skill = e.get("use_skill"_k);
    std::vector<int64> clear;
    for (const Value& id : config_list(e.get("clear_buffs"_k), "element_fusion_skill: clear_buffs"))
      clear.push_back(id.integer("element_fusion_skill: clear_buffs id"));
    if (skill) data.table("CALC_ELEMENT_FUSION_SKILL: data");
    // The whole list of used types is spent, not just the ones the entry needed, so surplus types
    // don't carry over to another fusion.
    m.set_temp("use_element_skill_type_list"_k, Value());
    if (skill) data.table().set("multi_use_skill"_k, Value(Table::list({skill})));
    for (int64 id : clear) ctx().need(&Context::STATUS_D, "STATUS_D").clear_status(&m, id);
    return;
  }
}

static void register_skill_choice(Registrar& r) {
  REGISTER_RULE(r, GET_MEMBER_AUTO_SKILL_ID);
  REGISTER_RULE(r, GET_COMBAT_MEMBER_NORMAL_SKILL);
  REGISTER_RULE(r, GET_COMBAT_MEMBER_POS);
  REGISTER_RULE(r, CALC_LAST_WJ_COND_EFFECT);
  REGISTER_RULE(r, CALC_ELEMENT_FUSION_SKILL);
}
static FORMULA_FAMILY(register_skill_choice);

}  // namespace formula
