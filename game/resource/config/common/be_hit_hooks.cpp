#include "common/be_hit_hooks.h"

#include <algorithm>
#include <optional>
#include <tuple>

namespace rules {

namespace {

// A chance of p percent, drawn by the library itself.
bool chance(double p) { return double(random(1, 100)) <= p; }

// A configured list of status apply records: each has a whole-number id and, when set, a numeric
// percent. Checked whole before any of it is applied.
std::vector<Value> apply_records(const Value& list, const char* what) {
  Table& t = list.table(what);
  std::vector<Value> out(t.array().begin(), t.array().end());
  for (const auto& rec : out) {
    rec.get("id"_k).integer(what);
    if (is_set(rec, "percent"_k)) rec.get("percent"_k).num(what);
  }
  return out;
}

std::vector<int64> status_ids(const Value& list, const char* what) {
  std::vector<int64> out;
  for (const auto& id : list.table(what).array()) out.push_back(id.integer(what));
  return out;
}

// Applies each record without percent, or whose chance succeeds, to m as its own apply record.
void apply_by_chance(const BattleServices& s, Member* m, const std::vector<Value>& records, Member* source) {
  for (const auto& rec : records)
    if (!is_set(rec, "percent"_k) || chance(rec.get("percent"_k).num("percent")))
      s.status->apply_status(m, rec.get("id"_k).integer("id"), rec, source);
}

// An entry with skill_type acts only on a skill of that type.
bool passes(const Value& entry, const Value& skill_info) {
  return !is_set(entry, "skill_type"_k) || entry.get("skill_type"_k) == skill_info.get("skill_type"_k);
}

// The walk over a status-keyed map whose statuses may change it: every entry present at the start is
// read (and its configuration checked) before any of them acts; an entry removed before its turn is
// skipped, one replaced is read again, one added is not visited. act(entry, plan).
template <class Parse, class Act>
void checked_walk(const Value& map, Parse parse, Act act) {
  Table* t = map.table_ptr();
  if (!t) return;
  TableRef keep(t);
  using Plan = decltype(parse(Value(), Value()));
  std::vector<std::tuple<Value, Value, Plan>> plans;
  for (const Value& k : t->keys()) {
    Value e = t->get(k);
    if (!e.is_nil()) plans.emplace_back(k, e, parse(k, e));
  }
  for (auto& [k, e, plan] : plans) {
    Value now = t->get(k);
    if (now.is_nil()) continue;
    bool same = now.table_ptr() ? now.table_ptr() == e.table_ptr() : now.same(e);
    if (!same) {
      Plan fresh = parse(k, now);
      if (fresh) act(now, *fresh);
    } else if (plan) {
      act(now, *plan);
    }
  }
}

// ---------------------------------------------------------------- statuses for the member hit

enum class SelfForm { add_buff_round, random_status, un_repeat, self_status };

struct SelfPlan {
  SelfForm form;
  int64 runs = 1;
  int64 id = 0;      // add_buff_round
  double added = 0;  // add_buff_round
  Value option;      // random_status record, or the entry itself
  std::vector<int64> ids, fallback;
  std::vector<Value> records;
  std::optional<double> multi;  // random_status under cond_status
};

std::optional<SelfPlan> parse_self(const Value& entry, const Value& skill_info, int64 hit_count, bool all_forms) {
  if (!passes(entry, skill_info)) return std::nullopt;
  SelfPlan p;
  if (all_forms && is_set(entry, "is_multi"_k)) p.runs = hit_count;
  if (Value r = entry.get("add_buff_round"_k)) {
    p.form = SelfForm::add_buff_round;
    p.id = need_field(r, "id"_k, "add_buff_round").integer("add_buff_round.id");
    p.added = is_set(r, "round"_k) ? r.get("round"_k).num("add_buff_round.round") : 1;
    if (r.get("is_multi"_k) == Value(1)) p.added *= double(hit_count);
    return p;
  }
  if (Value r = entry.get("random_status"_k)) {
    p.form = SelfForm::random_status;
    p.option = r;
    if (is_set(r, "id_list"_k)) p.ids = status_ids(r.get("id_list"_k), "random_status.id_list");
    if (all_forms && is_set(entry, "cond_status"_k) && is_set(entry, "multi_value"_k))
      p.multi = entry.get("multi_value"_k).num("multi_value");
    return p;
  }
  if (!all_forms) return std::nullopt;
  if (Value first = entry.get("un_repeat_buff1"_k)) {
    p.form = SelfForm::un_repeat;
    p.option = entry;
    p.ids = status_ids(first, "un_repeat_buff1");
    if (Value second = entry.get("un_repeat_buff2"_k)) p.fallback = status_ids(second, "un_repeat_buff2");
    return p;
  }
  if (Value list = entry.get("self_status"_k)) {
    p.form = SelfForm::self_status;
    p.records = apply_records(list, "self_status");
    return p;
  }
  return std::nullopt;
}

// The first id of the group, in a fresh random order, that the member does not hold.
std::optional<int64> first_not_held(Member* m, const std::vector<int64>& group, const std::vector<int64>& given) {
  auto list = Table::make();
  for (int64 id : group) list->push(Value(id));
  TableRef order = array_random(Value(list));
  for (const auto& v : order->array()) {
    int64 id = v.raw_int();
    if (m->get_buff(id).is_nil() && std::find(given.begin(), given.end(), id) == given.end()) return id;
  }
  return std::nullopt;
}

void act_self(const BattleServices& s, Member* hit, const Value& entry, const SelfPlan& p) {
  switch (p.form) {
    case SelfForm::add_buff_round: {
      Table* inst = hit->get_buff(p.id).table_ptr();
      if (inst) inst->set("round"_k, number_value(inst->get("round"_k).num_or(0) + p.added));
      return;
    }
    case SelfForm::random_status: {
      int64 runs = p.runs;
      if (p.multi && s.status->check_cond_status(hit, entry.get("cond_status"_k)))
        runs = floor_int(double(runs) * *p.multi);
      if (p.ids.empty()) return;
      Value round = p.option.get("round"_k), stacks = p.option.get("stacks"_k);
      for (int64 i = 0; i < runs; ++i) {
        int64 id = p.ids[std::size_t(random(1, int64(p.ids.size())) - 1)];
        s.status->apply_status(hit, id, Value(apply_record(round, stacks)), hit);
      }
      return;
    }
    case SelfForm::un_repeat: {
      // A status given by one run counts as held by the next, whatever the host made of it.
      std::vector<int64> given;
      Value round = p.option.get("round"_k);
      for (int64 i = 0; i < p.runs; ++i) {
        std::optional<int64> id = first_not_held(hit, p.ids, given);
        if (!id && is_set(p.option, "un_repeat_buff2"_k)) id = first_not_held(hit, p.fallback, given);
        if (!id) continue;
        given.push_back(*id);
        s.status->apply_status(hit, *id, Value(apply_record(round, Value())), hit);
      }
      return;
    }
    case SelfForm::self_status:
      for (int64 i = 0; i < p.runs; ++i) apply_by_chance(s, hit, p.records, hit);
      return;
  }
}

// ---------------------------------------------------------------- debuffs for the attacker

struct MissPlan {
  int64 status = 0;
  int64 dodges = 1;
  int64 tar_id = 0;
  Value round;
  double stacks = 1;
};

}  // namespace

void be_hit_self_effect(const BattleServices& s, Member* hit, const Value& skill_info, int64 hit_count,
                        SelfForms forms) {
  const bool all_forms = forms == SelfForms::all;
  need(hit, "target_ob");
  checked_walk(
      hit->query_temp("buff_when_be_hit_self"_k),
      [&](const Value&, const Value& entry) { return parse_self(entry, skill_info, hit_count, all_forms); },
      [&](const Value& entry, const SelfPlan& p) { act_self(s, hit, entry, p); });
}

void be_hit_add_debuff_effect(const BattleServices& s, Member* attacker, Member* hit, const Value& skill_info) {
  need(hit, "target_ob");
  Value map = hit->query_temp("buff_when_be_hit_add_debuff"_k);
  if (!map.is_table()) return;
  need(attacker, "combat_member");
  checked_walk(
      map,
      [&](const Value&, const Value& entry) -> std::optional<std::vector<Value>> {
        if (!passes(entry, skill_info) || !is_set(entry, "status"_k)) return std::nullopt;
        return apply_records(entry.get("status"_k), "when_be_hit.status");
      },
      [&](const Value&, const std::vector<Value>& records) {
        // The member hit places these statuses: its effect against the attacker's resist.
        double e = formula_number("CALC_COMBAT_MEMBER_EFFECT", hit);
        double r = formula_number("CALC_COMBAT_MEMBER_RESIST", attacker);
        for (const auto& rec : records)
          if (!is_set(rec, "percent"_k) || s.skill->get_hit_single_statu(rec.get("percent"_k).num("percent"), e, r).hit)
            s.status->apply_status(attacker, rec.get("id"_k).integer("id"), rec, hit);
      });
}

void be_hit_miss_effect(const BattleServices& s, Member* attacker, Member* hit, const Value& dodge_count) {
  int64 dodged = dodge_count.is_nil() ? 0 : dodge_count.integer("dodge_count");
  if (dodged <= 0) return;
  need(hit, "target_ob");
  Value map = hit->query_temp("buff_when_be_hit_miss"_k);
  if (!map.is_table()) return;
  need(attacker, "combat_member");
  checked_walk(
      map,
      [&](const Value& key, const Value& entry) -> std::optional<MissPlan> {
        if (!is_set(entry, "cost_self"_k) || !is_set(entry, "tar_status"_k)) return std::nullopt;
        Value tar = entry.get("tar_status"_k);
        MissPlan p;
        p.status = key.integer("buff_when_be_hit_miss key");
        p.dodges = entry.get("is_multi"_k) == Value(1) ? dodged : 1;
        p.tar_id = need_field(tar, "id"_k, "tar_status").integer("tar_status.id");
        p.round = tar.get("round"_k);
        if (is_set(tar, "stacks"_k)) p.stacks = tar.get("stacks"_k).num("tar_status.stacks");
        return p;
      },
      [&](const Value&, const MissPlan& p) {
        Value inst = hit->get_buff(p.status);
        if (inst.is_nil()) return;
        int64 cost = std::min(stacks_of(inst), p.dodges);
        if (cost <= 0) return;  // an instance with no stacks has nothing to trade
        // spent first: the last stacks can end the status before the attacker's status lands
        s.status->cost_stacks(hit, p.status, cost);
        s.status->apply_status(attacker, p.tar_id, Value(apply_record(p.round, number_value(p.stacks * double(cost)))),
                               hit);
      });
}

// ---------------------------------------------------------------- skill effects

void keep_full_status(const BattleServices& s, Member* a, Member* t, const Value& opt) {
  if (!is_set(opt, "statu_id"_k) || !is_set(opt, "stacks"_k)) return;
  int64 id = opt.get("statu_id"_k).integer("statu_id");
  double want = opt.get("stacks"_k).num("stacks");
  need(a, "combat_member");
  // Counted on the acting member; an instance without n counts as none here.
  int64 held = a->get_buff(id).get("n"_k).int_or(0);
  if (double(held) >= want) return;
  need(t, "target_ob");
  s.status->apply_status(t, id, Value(apply_record(opt.get("round"_k), number_value(want - double(held)))), a);
}

void add_status_when_have_buffs(const BattleServices& s, Member* a, const Value& opt) {
  if (!is_set(opt, "buff_list"_k)) return;
  std::vector<int64> buffs = status_ids(opt.get("buff_list"_k), "buff_list");
  std::vector<Value> records;
  if (is_set(opt, "status"_k)) records = apply_records(opt.get("status"_k), "status");
  need(a, "combat_member");
  bool qualifies = std::any_of(buffs.begin(), buffs.end(), [&](int64 id) { return !a->get_buff(id).is_nil(); });
  if (qualifies) apply_by_chance(s, a, records, a);
}

// ---------------------------------------------------------------- counter-attack

Values is_can_counter(const BattleServices& s, Member* source, Member* target, CounterRule rule) {
  need(source, "source_ob");
  need(target, "target_ob");
  Value rune = target->query_temp("rune_counter_attack"_k);
  Value buff = target->query_temp("buff_counter_attack"_k);
  double percent = 0;
  if (rune) percent = need_field(rune, "percent"_k, "rune_counter_attack").num("percent");
  bool pity = is_set(rune, "must_hit_count"_k) && is_set(rune, "count"_k) &&
              rune.get("count"_k).num("count") >= rune.get("must_hit_count"_k).num("must_hit_count");
  Value counter_percent = buff.get("counter_percent"_k);
  if (counter_percent) counter_percent.num("counter_percent");

  bool immune = source->query_temp("buff_immune_counter"_k).truthy();
  bool barred = source == target || immune;
  auto can_use = [&] {
    return s.skill->can_use_skill(target, source, target->get_normal_attack_skill(), Table::make());
  };
  Value R, B;
  if (rune) {
    bool r = can_use() && chance(percent);
    if (pity) r = true;
    if (barred) r = false;
    R = Value(r);
  }
  // A record stored without its chance has nothing to roll against: it never counters.
  if (buff) B = Value(can_use() && !barred && counter_percent && chance(counter_percent.num_or(0)));
  if (rule.cond_counter_grants && target->query_temp("buff_cond_counter"_k)) B = Value(!barred && can_use());
  if (target->query_temp("buff_counter_damage"_k) && !immune) B = Value(true);
  return Values{R, B};
}

}  // namespace rules
