// Skill selection before a member acts: 200 in ordinary battles, 245 in soldier battles.
#include <algorithm>
#include <vector>

#include "host/dev_services.h"
#include "host/registry.h"
#include "script/script.h"

namespace SCRIPT {

using namespace host;

namespace {

double aggro_of(Member* m) { return m->query("aggro"_k).num_or(0); }

// A 1-based position past the end wraps round the list; 0 means the last entry.
int64 wrap(int64 pos, int64 len) {
  // Position 7 in a list of 3 becomes 1, and 6 becomes 3. An empty list returns the position
  // unchanged, which avoids a modulo by zero; positions below 1 also pass through, so callers
  // check for them.
  if (pos <= len || len <= 0) return pos;
  int64 r = pos % len;
  return r == 0 ? len : r;
}

// The cost of a special skill as the aggro rule computes it, spending nothing.
double cost_of(Member* m, const Value& sp_skill) {
  return call1("CALC_SKILL_COST_AGGRO", {Value(static_cast<Object*>(m)), sp_skill}).num("cost");
}

// Whether one condition entry of buff_sp_skill_ban_cond bans, the first field present deciding.
bool cond_bans(Member* m, const Value& status_id, const Value& cond) {
  if (!cond.get("stacks"_k).is_nil()) {
    Value inst = m->get_buff(status_id.integer("status id"));
    Value n = inst.get("n"_k);
    // Bans once the held status reaches the configured stacks; a status that is gone or has no n
    // does not ban.
    return !inst.is_nil() && !n.is_nil() && n.num("n") >= cond.get("stacks"_k).num("stacks");
  }
  if (cond.get("is_alway"_k).truthy()) return true;
  Value rounds = cond.get("allow_rounds"_k);
  if (!rounds.is_nil()) {
    Value inst = m->get_buff(status_id.integer("status id"));
    Value round = inst.get("round"_k);
    // The rounds listed are the ones that permit special skills: with 1 and 2 listed, an instance
    // at round 3 bans. A missing instance or round bans too.
    return inst.is_nil() || round.is_nil() || !is_in_array(round, rounds);
  }
  return false;
}

bool banned(Member* m) {
  // The mere presence of this mark bans, whatever its value; the conditions are looked at only
  // without it.
  if (!m->query_temp("buff_sp_skill_ban"_k).is_nil()) return true;
  bool bans = false;
  walk_snapshot(m->query_temp("buff_sp_skill_ban_cond"_k),
                [&](const Value& id, const Value& cond) { return bans = cond_bans(m, id, cond); });
  return bans;
}

int64 list_len(const Value& list) { return list.is_table() ? list.table().len() : 0; }

// A uniform pick among the normal skills; the host gives every fighter at least one.
Value any_normal_skill(const Value& normal) {
  int64 n = list_len(normal);
  if (n == 0) throw ConfigError("the member has no normal skill");
  return normal.get(random(1, n)).get("skill_id"_k);
}

void check_normal_skills(const Value& normal) {
  if (list_len(normal) == 0) throw ConfigError("the member has no normal skill");
}

double weight(const Value& entry) { return entry.get("skill_value"_k).num_or(0); }

// The weighted pick replaced after two unlikely picks: a draw between the two heaviest-looking entries.
Value corrected(const Table& list, double total, double& p) {
  // Needs a list of at least two entries, which the caller tests before calling.
  int64 first = 1, second = 2;
  for (int64 i = 3; i <= list.len(); ++i) {
    double w = weight(list.get(i));
    if (w > weight(list.get(first)))
      first = i;
    else if (w > weight(list.get(second)))
      second = i;
  }
  double wf = weight(list.get(first)), ws = weight(list.get(second));
  int64 hi = floor_int(wf + ws);
  if (hi < 1) return Value();  // no draw can be made between weightless entries
  // The two are drawn by their own weights: with 30 and 10, draws 1 to 30 take the first and 31 to
  // 40 the second.
  int64 pick = random(1, hi) <= wf ? first : second;
  // The share is taken of the whole list's total, not of the pair, so that the caller stores it on
  // the same scale as an ordinary pick.
  p = weight(list.get(pick)) / total * 100;
  return list.get(pick);
}

Values normal_by_weight(Member* m, const Value& normal) {
  Table* list = normal.table_ptr();
  double total = 0;
  if (list)
    for (int64 i = 1; i <= list->len(); ++i) total += weight(list->get(i));
  if (total > 0) {
    // The draw is compared with a running sum. Weights 50, 30, 20 and a draw of 65 pass the first
    // entry at 50 and stop at the second, at 80.
    int64 r = random(1, floor_int(total));
    double sum = 0;
    for (int64 i = 1; i <= list->len(); ++i) {
      Value entry = list->get(i);
      double w = weight(entry);
      sum += w;
      if (sum < r) continue;
      double p = w / total * 100;
      double last = m->query_temp("last_hit_skill_value"_k).num_or(0);
      // Two picks in a row with a share of 15 percent or less trigger the correction. With weights
      // 45, 45 and 10, a second pick of the last entry is redrawn. A missing earlier share reads
      // as 0 and does not count as unlikely.
      if (last > 0 && last <= 15 && p <= 15 && list->len() >= 2) {
        Value fixed = corrected(*list, total, p);
        if (!fixed.is_nil()) {
          // The replacement's share is stored, not that of the discarded pick, so the next call
          // judges the skill really returned.
          m->set_temp("last_hit_skill_value"_k, number_value(p));
          trace("校正 fininal_skill_id:%o", {fixed.get("skill_id"_k)});
          return {fixed.get("skill_id"_k)};
        }
      }
      m->set_temp("last_hit_skill_value"_k, number_value(p));
      return {entry.get("skill_id"_k)};
    }
  }
  // Reached when the weights add up to nothing. An empty list throws here, before the log mark is
  // set.
  check_normal_skills(normal);
  Battle* b = m->get_combat_ob();
  // The mark on the battle limits the log entry to one per battle, however often its members end
  // up here.
  if (b && b->query_temp("select_script_200_error"_k).is_nil()) {
    b->set_temp("select_script_200_error"_k, Value(1));
    if (ctx().log)
      ctx().log->write_log("select_skill",
                           format("user:%s select_script_200_error combat_type:%s, combat_id:%s",
                                  {m->query("owner"_k), b->query_temp("combat_type"_k), b->query_temp("combat_id"_k)}));
  }
  return {any_normal_skill(normal)};
}

bool same_skill(const Value& a, const Value& b) {
  // Numbers are compared by numeric value, so an id matches whether it is held as an integer or as
  // a floating number.
  return a.is_number() && b.is_number() ? a.num_or(0) == b.num_or(0) : a == b;
}

// Whether id is one of the member's skills: its normal and special skills, or its fixed rotation.
bool own_skill(Member* m, const Value& id) {
  for (Key k : {"normal_skill_list"_k, "sp_skill_list"_k})
    if (Table* list = m->query_temp(k).table_ptr())
      for (const Value& entry : list->array())
        if (same_skill(entry.get("skill_id"_k), id)) return true;
  // This rotation holds bare skill ids, while the two lists above hold records with a skill_id.
  if (Table* list = m->query_temp("use_wj_list"_k).table_ptr())
    for (const Value& skill : list->array())
      if (same_skill(skill, id)) return true;
  return false;
}

std::string saved_form(const Value& v) {
  Context& c = ctx();
  return c.dev && c.dev->saved ? c.dev->saved->save_string(v) : to_json(v);
}

void lab_trace(Member* m, const char* fmt, const Value& v) {
  if (!ctx().LAB_TEST) return;
  Battle* b = m->get_combat_ob();
  if (!b) return;
  // Each format passed in must take the battle cookie, the member's name and the value, in that
  // order.
  b->trace(G + format(fmt, {b->get_cookie(), m->query("name"_k), Value(saved_form(v))}) + W);
}

}  // namespace

Values script_200(Member* combat_member, const Value&) {
  Member* m = combat_member;
  if (!m) throw ConfigError("combat_member must be a combat member");
  bool chaos = false;
  Value chaos_rec = m->query_temp("buff_chaos"_k);
  // A missing percent counts as 0 and the draw starts at 1, so such a record has no effect. When
  // chaos strikes, manual and special skills are skipped, and the choice falls to the fixed
  // rotation or the normal skills.
  if (!chaos_rec.is_nil() && random(1, 100) <= chaos_rec.get("percent"_k).num_or(0)) {
    m->set_temp("buff_chaos_effect"_k, Value(1));
    chaos = true;
  }

  if (!chaos) {
    bool use_sp = m->query_temp("no_use_sp_skill"_k).is_nil();
    bool ban = banned(m);

    Value sp_list = m->query_temp("sp_skill_list"_k);
    int64 len = list_len(sp_list);
    // The index is read but not advanced here. With three special skills an index of 4 means the
    // first again, unless no_use_sp_circle stops the special skills after one pass.
    int64 pos = m->skill_index.is_nil() ? 1 : m->skill_index.integer("skill_index");
    if (pos > len) {
      if (!m->query_temp("no_use_sp_circle"_k).is_nil())
        use_sp = false;
      else
        pos = wrap(pos, len);
    }

    Value choice = m->query_temp("user_select_skill"_k);
    Battle* b = m->get_combat_ob();
    bool by_hand = b && b->query_temp("combat_handle_type"_k).num_or(0) == 1;
    bool manual = m->query("owner"_k).truthy() && (!choice.is_nil() || by_hand);
    // A ban overrides the manual choice as well, since the special skill branch below also
    // requires that there is none.
    if (manual && !ban) {
      bool picked = choice.num_or(0) > 0;
      // The pick comes from the client: a skill the member does not have is no valid pick.
      if (picked && !own_skill(m, choice)) {
        trace("user_select_skill:%o is not a skill of the member", {choice});
        picked = false;
      }
      Value info = picked ? ctx().need(&Context::SKILL_D, "SKILL_D").get_skill_info(choice) : Value();
      // A configured record without a cost gives nothing to compare with: a normal skill this time.
      if (!info.is_nil() && !info.get("cost_sp"_k).is_nil()) {
        TableRef rec = Table::make();
        rec->set("skill_id"_k, choice);
        rec->set("cost_sp"_k, info.get("cost_sp"_k));
        // The second element, true, marks the result as a special skill or a manual pick; the
        // rotation and normal results carry the id alone.
        if (aggro_of(m) >= cost_of(m, Value(rec))) return {choice, Value(true)};
      }
      // A manual turn without a valid, affordable pick must not fall back to an automatic special
      // skill, so it goes on to the rotation or a normal one.
      use_sp = false;
    }

    if (use_sp && !ban) {
      Value entry = pos >= 1 ? sp_list.get(pos) : Value();
      if (!entry.is_table()) throw ConfigError("携带的sp技能列表有问题");
      if (entry.get("cost_sp"_k).is_nil()) throw ConfigError("sp技能链错误");
      // Too little aggro is no error: control goes on to the rotation and the normal skills.
      if (aggro_of(m) >= cost_of(m, entry)) return {entry.get("skill_id"_k), Value(true)};
    }
  }

  Value wj = m->query_temp("use_wj_list"_k);
  if (int64 n = list_len(wj); n > 0) {
    Value at = m->query_temp("use_wj_index"_k);
    int64 pos = wrap(at.is_nil() ? 1 : at.integer("use_wj_index"), n);
    Value id = pos >= 1 ? wj.get(pos) : Value();
    if (!id.is_nil()) {
      // The stored position may lie one past the end and is wrapped on the next read: after entry
      // 3 of 3 it is 4, which becomes 1. An empty slot leaves the index as it was.
      m->set_temp("use_wj_index"_k, Value(pos + 1));
      return {id};
    }
  }

  return normal_by_weight(m, m->query_temp("normal_skill_list"_k));
}

Value script_245(Member* combat_member, const Value&) {
  Member* m = combat_member;
  if (!m) throw ConfigError("combat_member must be a combat member");
  Value held = m->query_temp("soldier_last_hit_skill_value"_k);
  TableRef counts = dup(held);

  struct Candidate {
    Value id;
    double p;
  };
  std::vector<Candidate> order;
  Value sp_list = m->query_temp("sp_skill_list"_k);
  for (int64 i = 1; i <= list_len(sp_list); ++i) {
    Value entry = sp_list.get(i);
    Value id = entry.get("skill_id"_k);
    if (id.is_nil()) throw ConfigError("sp_skill_list: an entry has no skill_id");
    // Counts the calls since the skill was last chosen, this one included, so its chance grows
    // while it is passed over: skill_value 10 after two misses gives 3 * 10 = 30.
    double c = counts->get(id).num_or(0) + 1;
    counts->set(id, number_value(c));
    order.push_back({id, c * entry.get("skill_value"_k).num_or(0)});
  }
  // The largest chances come first, so when they add up to more than 100 the smallest are the ones
  // cut off. Equal chances keep their list order.
  std::stable_sort(order.begin(), order.end(), [](const Candidate& a, const Candidate& b) { return a.p > b.p; });
  if (ctx().LAB_TEST) {
    TableRef shown = Table::make();
    for (const auto& c : order) {
      TableRef rec = Table::make();
      rec->set("skill_id"_k, c.id);
      rec->set("p"_k, number_value(c.p));
      shown->push(Value(rec));
    }
    lab_trace(m, "%d %s 选择技能的顺序:%s \n", Value(shown));
  }

  int64 r = random(1, 100);
  double sum = 0;
  for (const auto& c : order) {
    sum += c.p;
    // With chances 30 and 20, draws 1 to 30 take the first, 31 to 50 the second, and the rest a
    // normal skill. A sum of 100 or more leaves no room for the normal one.
    if (sum < r) continue;
    // Only the winner starts again from 0; the others keep the count raised above.
    counts->set(c.id, Value(0));
    m->set_temp("soldier_last_hit_skill_value"_k, Value(counts));
    lab_trace(m, "%d %s 选择技能未触发次数:%s \n", Value(counts));
    return c.id;
  }

  // Picked before the counts are stored, so a member without normal skills throws with its stored
  // counts not yet replaced.
  Value id = any_normal_skill(m->query_temp("normal_skill_list"_k));
  m->set_temp("soldier_last_hit_skill_value"_k, Value(counts));
  lab_trace(m, "%d %s 本轮普攻 技能未触发次数:%s \n", Value(counts));
  return id;
}

static void register_skill_selection(Registrar& r) {
  REGISTER_SCRIPT(r, 200);
  REGISTER_SCRIPT(r, 245);
}
static SCRIPT_FAMILY(register_skill_selection);

}  // namespace SCRIPT
