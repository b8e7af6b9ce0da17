// Per-round status scripts 103, 169, 180 and 185: run before each action of the holder; what they ask
// of the host goes back in the per-round result, statuses they add are added at once.
#include "script/round_scripts.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace SCRIPT {

namespace {

// The instance's numeric field named by the option's text (absent: nothing).
std::optional<double> field_of(const Value& info, const Value& name) {
  if (!name.is_text()) return std::nullopt;
  Value v = info.get(Key(name.text()));
  // A field holding something other than a number counts as absent, so callers can tell it from a
  // field that holds 0.
  if (!v.is_number()) return std::nullopt;
  return v.num_or(0);
}

// The option's round against the instance's rounds left; both absent count as equal.
bool same_round(const Value& option_round, const Value& info_round) {
  if (option_round.is_nil() || info_round.is_nil()) return option_round.is_nil() && info_round.is_nil();
  return option_round == info_round;
}

// Positions are 1-based, and a value that is not a table reads as nil, so the callers test the
// entry and choose their own fallback.
Value list_at(const Value& list, int64 i) {
  Table* t = list.table_ptr();
  return t ? t->get(i) : Value();
}

// Zero is a multiple of any non-zero step, so callers that must not fire at 0 test for a positive
// x first. A zero step never matches.
bool multiple_of(double x, double step) { return step != 0 && std::fmod(x, step) == 0; }

// The damage over time of one action, before its cap; nothing when no rule gives an amount.
std::optional<double> dot_amount(Member* holder, const Value& dot, const Value& info, double max_hp, int64 k) {
  // This first amount has two uses: the stack rules add to it, and the rules tied to a round or a
  // stored record return it when they do not apply. With max_hp 1000 and hp_per 5 it is 50. hp is
  // read only when hp_per is not set.
  std::optional<double> value;
  if (is_set(dot, "hp_per"_k))
    value = double(floor_int(max_hp * need_num(peek(dot, "hp_per"_k), "dot: hp_per must be a number") / 100));
  else if (is_set(dot, "hp"_k))
    value = need_num(peek(dot, "hp"_k), "dot: hp must be a number");
  // The stack rules only add to a base, so a configuration without one is refused instead of being
  // counted as 0.
  auto base = [&]() -> double {
    if (!value) throw ConfigError("dot: stacks and stacks_per need hp_per or hp");
    return *value;
  };
  auto a_b = [](const Value& rec, const char* what, double& a, double& b) {
    a = need_num(peek(rec, "a"_k), what);
    b = need_num(peek(rec, "b"_k), what);
  };

  // The rules are tried in this order and the first that applies returns. k counts the stacks
  // beyond the first: base 50, stacks 10 and n = 3 give k = 2 and 70. An instance without n skips
  // this rule and goes on to the next ones.
  if (is_set(dot, "stacks"_k) && is_set(info, "n"_k)) {
    return base() + need_num(peek(dot, "stacks"_k), "dot: stacks must be a number") * double(k);
  }
  if (is_set(dot, "stacks_per"_k)) {
    double per = need_num(peek(dot, "stacks_per"_k), "dot: stacks_per must be a number");
    // The extra is a share of max_hp for each stack past the first: max_hp 1000, per 2 and k = 2
    // add 40.
    return base() + double(floor_int(max_hp * per * double(k) / 100));
  }
  if (is_set(dot, "calc_dot"_k)) {
    Value c = dot.get("calc_dot"_k);
    double a, b;
    a_b(c, "dot: calc_dot needs a and b", a, b);
    double f = field_of(info, c.get("field"_k)).value_or(0);
    // Here the whole amount is multiplied by the stack count. a = 10, b = 50, a field of 200 and k
    // = 1 give (10 + 100) * 2 = 220; a missing field leaves a alone to be multiplied.
    return (a + double(floor_int(f * b / 100))) * double(k + 1);
  }
  if (is_set(dot, "calc_by_hp_per"_k) && is_set(dot, "dot_cost_per"_k)) {
    Value thresholds = dot.get("calc_by_hp_per"_k), percents = dot.get("dot_cost_per"_k);
    double p = call1("CALC_HP_PER", {Value(holder)}).num("CALC_HP_PER");
    Value percent;
    if (Table* t = thresholds.table_ptr()) {
      // The first threshold that p reaches wins, so the list has to run from high to low. With 70,
      // 40, 0 and p = 50 the second percent is taken; an ascending list starting at 0 would stop
      // at its first entry.
      for (int64 i = 1, n = t->len(); i <= n; ++i) {
        if (p >= t->get(i).num("calc_by_hp_per")) {
          percent = list_at(percents, i);
          break;
        }
      }
    }
    // Covers both a p below the whole list and a matched position that has no number in
    // dot_cost_per.
    if (!percent.is_number()) percent = list_at(percents, 1);
    return double(floor_int(max_hp * percent.num_or(0) / 100));
  }
  if (is_set(dot, "calc_dot_by_buff"_k)) {
    Value c = dot.get("calc_dot_by_buff"_k);
    double a, b;
    a_b(c, "dot: calc_dot_by_buff needs a and b", a, b);
    // With none of the three counters configured the count stays 0 and the rule yields b times the
    // stacks.
    double count = 0;
    if (is_set(c, "all_buff_num"_k)) {
      Value held = holder->query("status"_k);
      count = held.is_table() ? double(sizeof_(held)) : 0;
    } else if (is_set(c, "buff_num"_k)) {
      count = double(ctx().need(&Context::STATUS_D, "STATUS_D").get_buff_num(holder));
    } else if (is_set(c, "debuff_num"_k)) {
      count = double(ctx().need(&Context::STATUS_D, "STATUS_D").get_debuff_num(holder));
    }
    // Rounding comes after the multiplication by stacks, unlike calc_dot. max_hp 1000, a = 1,
    // three statuses, b = 20 and k = 1 give (30 + 20) * 2 = 100.
    return double(floor_int((max_hp * a * count / 100 + b) * double(k + 1)));
  }
  if (is_set(dot, "round_dot_cost"_k)) {
    Value round = info.get("round"_k);
    Table* t = dot.get("round_dot_cost"_k).table_ptr();
    if (!round.is_nil() && t) {
      for (int64 i = 1, n = t->len(); i <= n; ++i) {
        Value e = t->get(i);
        // A matching round without a value is passed over, so a later entry for the same round can
        // still supply it. When none does, the hp_per or hp amount is returned.
        if (e.get("round"_k) == round && is_set(e, "value"_k))
          return need_num(peek(e, "value"_k), "dot: round_dot_cost value");
      }
    }
    return value;
  }
  if (is_set(dot, "round_stacks_fields"_k)) {
    Value c = dot.get("round_stacks_fields"_k);
    if (!same_round(c.get("round"_k), info.get("round"_k))) return value;
    Value name = c.get("field"_k);
    std::optional<double> f = field_of(info, name.is_nil() ? Value("") : name);
    if (!f) throw ConfigError("dot: round_stacks_fields names no field of the status");
    Value arg = c.get("stacks_arg"_k);
    Value s = list_at(arg, info.get("n"_k).int_or(1));
    // A stack count beyond the list uses its last entry: with 10, 20, 30 and n = 5 the factor is
    // 30. An empty list gives 0, which ends in the fallback two steps below.
    if (!s.is_number()) {
      Table* t = arg.table_ptr();
      s = t && t->len() > 0 ? t->get(t->len()) : Value(0);
    }
    // A field of 500, a factor of 20 and per_value 2 give 500 * 20 * 2 / 100 = 200. A missing
    // per_value makes the product 0, so the base amount is used.
    double v = double(floor_int(*f * s.num_or(0) * c.get("per_value"_k).num_or(0) / 100));
    return v > 0 ? std::optional<double>(v) : value;
  }
  if (is_set(dot, "round_effect"_k)) {
    Value c = dot.get("round_effect"_k);
    if (!same_round(c.get("round"_k), info.get("round"_k))) return value;
    Value name = c.get("temp_field"_k);
    // The damage comes from a temporary record on the holder, not from the instance; without that
    // record the base amount stands.
    Value temp = name.is_text() ? holder->query_temp(Key(name.text())) : Value();
    if (temp.is_nil()) return value;
    // per_value defaults to 100, the full recorded damage; with 50 a record of 300 gives 150.
    double v = double(floor_int(temp.get("damage"_k).num_or(0) * c.get("per_value"_k).num_or(100) / 100));
    return v > 0 ? std::optional<double>(v) : value;
  }
  if (is_set(dot, "calc_by_cost_aggro"_k)) {
    Value c = dot.get("calc_by_cost_aggro"_k);
    double collected = holder->query_temp("buff_when_cost_aggro"_k).get(info.get("id"_k)).get("value"_k).num_or(0);
    if (collected <= 0) return value;
    // The divisor is 10000 because two percentages are combined: collected 30, damage_v 5 and
    // max_hp 2000 give 30.
    return double(floor_int(collected * c.get("damage_v"_k).num_or(1) * max_hp / 10000));
  }
  return value;
}

void settle_dot(RoundResult& r, Member* holder, const Value& dot, const Value& info, double max_hp) {
  // A missing, zero or negative n is treated as a single stack, so k never drops below 0 and the
  // caps below keep a factor of at least 1.
  int64 k = std::max<int64>(info.get("n"_k).int_or(1) - 1, 0);
  std::optional<double> value = dot_amount(holder, dot, info, max_hp, k);
  if (!value) return;
  if (is_set(dot, "max"_k)) {
    // The cap grows with the stacks: max 50 with n = 3 allows 150.
    value = std::min(*value, need_num(peek(dot, "max"_k), "dot: max must be a number") * double(k + 1));
  } else if (is_set(dot, "max_field"_k) && is_set(dot, "max_coef"_k)) {
    std::optional<double> f = field_of(info, dot.get("max_field"_k));
    // A missing or non-positive field means no cap here; applying it as 0 would wipe out the
    // damage.
    if (f && *f > 0) {
      double cap = double(ceil_int(*f * need_num(peek(dot, "max_coef"_k), "dot: max_coef must be a number")));
      value = std::min(*value, cap * double(k + 1));
    }
  }
  // The amount is recorded even when it is 0 or negative, but the damage type is set only for a
  // positive one.
  r.hp(*value);
  if (*value > 0) r.stype(STATUS_UPDATE_DOT);
}

void settle_hot(RoundResult& r, Member* holder, const Value& hot, const Value& info, double max_hp, double hp) {
  if (is_set(hot, "hp_per"_k)) {
    r.hp(double(floor_int(max_hp * need_num(peek(hot, "hp_per"_k), "hot: hp_per must be a number") / 100)));
  } else if (is_set(hot, "hp"_k)) {
    r.hp(need_num(peek(hot, "hp"_k), "hot: hp must be a number"));
  } else if (is_set(hot, "calc_hot"_k)) {
    Value c = hot.get("calc_hot"_k);
    double a = need_num(peek(c, "a"_k), "hot: calc_hot needs a and b"),
           b = need_num(peek(c, "b"_k), "hot: calc_hot needs a and b");
    Value name = c.get("field"_k);
    std::optional<double> f = field_of(info, name);
    // The instance's own field goes first; the holder's attribute is asked only when the instance
    // has no such number.
    if (!f && name.is_text()) f = holder->query_attrib(Key(name.text())).num_or(0);
    r.hp(a + double(floor_int(f.value_or(0) * b / 100)));
  } else if (is_set(hot, "calc_by_lost_hp"_k)) {
    Value c = hot.get("calc_by_lost_hp"_k);
    double a = need_num(peek(c, "a"_k), "hot: calc_by_lost_hp needs a and b");
    double b = need_num(peek(c, "b"_k), "hot: calc_by_lost_hp needs a and b");
    // Clamped so that hp above max_hp does not count as negative loss and reduce the cure below b.
    double lost = std::max(max_hp - hp, 0.0);
    // With max_hp 1000, hp 400, a = 10 and b = 5 the loss is 600 and the cure 65, before the
    // optional max.
    double value = double(floor_int(lost * a / 100 + b));
    if (is_set(c, "max"_k))
      value = std::min(value, need_num(peek(c, "max"_k), "hot: calc_by_lost_hp max must be a number"));
    r.hp(value);
  }
  r.stype(STATUS_UPDATE_HOT);
}

void settle_suck_hp(RoundResult& r, const Value& suck, const Value& info, double max_hp, double hp) {
  std::optional<double> value;
  if (is_set(suck, "now_hp_per"_k)) {
    double per = need_num(peek(suck, "now_hp_per"_k), "suck_hp: now_hp_per must be a number");
    // At 0 hp or less no amount is produced, yet the type is still reported below, without a
    // value.
    if (hp > 0) value = double(floor_int(hp * per / 100));
  } else if (is_set(suck, "hp_per"_k)) {
    value = double(floor_int(max_hp * need_num(peek(suck, "hp_per"_k), "suck_hp: hp_per must be a number") / 100));
  } else {
    return;
  }
  r.stype(STATUS_UPDATE_SUCK_HP);
  if (!value) return;
  if (is_set(suck, "max"_k)) {
    // Unlike the caps in settle_dot, this one is not multiplied by the stack count.
    value = std::min(need_num(peek(suck, "max"_k), "suck_hp: max must be a number"), *value);
  } else if (is_set(suck, "max_field"_k) && is_set(suck, "max_coef"_k)) {
    std::optional<double> f = field_of(info, suck.get("max_field"_k));
    if (f && *f > 0)
      value = std::min(*value,
                       double(ceil_int(*f * need_num(peek(suck, "max_coef"_k), "suck_hp: max_coef must be a number"))));
  }
  r.hp(*value);
}

void settle_hot_and_dot(RoundResult& r, Member* holder, const Value& option, double max_hp) {
  if (!is_set(option, "max_hp_per"_k)) return;
  int64 cure =
      floor_int(max_hp * need_num(peek(option, "max_hp_per"_k), "hot_and_dot: max_hp_per must be a number") / 100);
  r.t->set("hot_value"_k, Value(cure));
  Value record = Value(Table::record({{"cure"_k, Value(cure)}}));
  // hot_value keeps the plain cure, while dot_value is whatever the cure rule returns for it on
  // this holder. The main value is then set to 0, as the amounts travel in these two fields.
  r.t->set("dot_value"_k, call1("CALC_CURE_MODIFY", {Value(holder), record}));
  r.hp(0, STATUS_UPDATE_HOT_AND_DOT);
}

const Value& info_record(const Value& info) {
  if (!info.is_table()) throw ConfigError("per-round script: info must be the status instance");
  return info;
}

}  // namespace

Value script_103(Member* combat_member, const Value& round_script_arg, const Value&, const Value& info) {
  RoundResult r;
  if (!fighting(combat_member)) return r.done();
  const Value& o = round_script_arg;
  // Called for its check alone: a bad status list throws here, before anything is computed or
  // added.
  listed_statuses(o);
  double max_hp = combat_member->query("max_hp"_k).num_or(0);
  double hp = combat_member->query("hp"_k).num_or(0);

  // A single effect is settled per run. If several are configured, dot goes before hot, then
  // suck_hp, then hot_and_dot.
  if (is_set(o, "dot"_k))
    settle_dot(r, combat_member, o.get("dot"_k), info, max_hp);
  else if (is_set(o, "hot"_k))
    settle_hot(r, combat_member, o.get("hot"_k), info, max_hp, hp);
  else if (is_set(o, "suck_hp"_k))
    settle_suck_hp(r, o.get("suck_hp"_k), info, max_hp, hp);
  else if (is_set(o, "hot_and_dot"_k))
    settle_hot_and_dot(r, combat_member, o.get("hot_and_dot"_k), max_hp);

  if (is_set(o, "add_aggro"_k)) r.t->set("aggro"_k, o.get("add_aggro"_k));
  if (is_set(o, "cost_aggro"_k)) r.t->set("cost_aggro"_k, o.get("cost_aggro"_k));

  // Statuses come last, so the amounts above rest on the holder's state before these additions.
  add_listed_statuses(combat_member, o);
  return r.done();
}

namespace {

// Checks the entries of every rarity up front, because add_rare_statuses adds as it goes and an
// error halfway would leave earlier statuses in place. An entry without statu_list is accepted and
// later skipped.
void check_rare_list(const Value& list) {
  Table* t = list.table_ptr();
  if (!t) throw ConfigError("self_rare_status must be a list");
  for (int64 i = 1, n = t->len(); i <= n; ++i) {
    Value e = t->get(i);
    if (is_set(e, "every_round"_k))
      need_num(peek(e, "every_round"_k), "self_rare_status: every_round must be a number");
    Table* ids = e.get("statu_list"_k).table_ptr();
    for (int64 j = 1, m = ids ? ids->len() : 0; j <= m; ++j)
      if (!ids->get(j).is_int()) throw ConfigError("self_rare_status: statu_list holds status ids");
  }
}

// A status drawn from each firing entry of the holder's rarity, added to the holder.
void add_rare_statuses(Member* holder, const Value& list) {
  Table* t = list.table_ptr();
  if (!t) return;
  Value class_id = holder->query("class_id"_k);
  if (class_id.is_nil()) class_id = holder->query("id"_k);
  Value rare = ctx().need(&Context::MONSTER_D, "MONSTER_D").get_monster_info(class_id).get("rare"_k);
  double own_round = holder->round.num_or(1);
  for (int64 i = 1, n = t->len(); i <= n; ++i) {
    Value e = t->get(i);
    if (!(e.get("rare"_k) == rare)) continue;
    // A holder in round 6 fires an entry with every_round 3, and one in round 5 does not. The test
    // for a positive round keeps round 0 from matching.
    if (is_set(e, "every_round"_k) &&
        !(own_round > 0 && multiple_of(own_round, need_num(peek(e, "every_round"_k), "self_rare_status: every_round"))))
      continue;
    Table* ids = e.get("statu_list"_k).table_ptr();
    int64 len = ids ? ids->len() : 0;
    if (len == 0) continue;
    Value id = ids->get(random(1, len));
    // The apply record carries just the round and stacks of the entry; the rest of the entry is
    // not handed over.
    TableRef record = Table::make();
    record->set("round"_k, e.get("round"_k));
    record->set("stacks"_k, e.get("stacks"_k));
    add_to_self(holder, id.raw_int(), Value(record));
  }
}

}  // namespace

Value script_169(Member* combat_member, const Value& round_script_arg, const Value&, const Value& info) {
  const Value& o = round_script_arg;
  // The rarity list is checked only when no plain status list is present, the same precedence the
  // adding step uses.
  if (listed_statuses(o).is_nil() && is_set(o, "self_rare_status"_k)) check_rare_list(o.get("self_rare_status"_k));
  if (is_set(o, "calc_effect_round"_k)) {
    Value c = o.get("calc_effect_round"_k);
    int64 n1 = info_record(info).get("n1"_k).int_or(0) + 1;
    // The counter lives in the instance and is stored before the test, so runs that do not fire
    // still advance it.
    info.table().set("n1"_k, Value(n1));
    // With base 2 and circle 3 the script fires when n1 is 5, 8, 11 and so on. A missing circle
    // counts as 1 and fires on each run past the base.
    double cn = double(n1) - c.get("base"_k).num_or(0);
    if (!(cn > 0 && multiple_of(cn, c.get("circle"_k).num_or(1)))) return RoundResult().done();
  }
  // A plain list that is present but adds nothing, for example because the opponent is dead, still
  // returns true and so keeps the rarity list from being used.
  if (!add_listed_statuses(combat_member, o) && is_set(o, "self_rare_status"_k) && !combat_member->is_dead)
    add_rare_statuses(combat_member, o.get("self_rare_status"_k));
  return RoundResult().done();
}

Value script_180(Member* target_ob, const Value& round_script_arg, const Value&, const Value& info) {
  RoundResult r;
  if (!fighting(target_ob)) return r.done();
  if (!is_set(round_script_arg, "cost_max_hp_per"_k)) {
    trace("buff脚本180的参数错误");
    // A missing parameter returns nil, not the empty record that stands for nothing to apply.
    return Value();
  }
  double per = need_num(peek(round_script_arg, "cost_max_hp_per"_k), "script 180: cost_max_hp_per must be a number");
  double aggro = target_ob->query("aggro"_k).num_or(0);
  double stacks = info.get("n"_k).num_or(0);
  // The loss applies while aggro is below the stacks: 3 against n = 5 loses hp, 5 against 5 does
  // not. A missing n reads as 0.
  if (!(aggro < stacks)) return r.done();
  double loss = double(floor_int(target_ob->query("max_hp"_k).num_or(0) * per / 100));
  // The fixed ceiling comes first, so a configured max can lower it but not raise it. max_hp
  // 300000 at 5 percent gives 15000, cut to 10000, and a max of 8000 cuts it further.
  loss = std::min(loss, 10000.0);
  if (is_set(round_script_arg, "max"_k))
    loss = std::min(need_num(peek(round_script_arg, "max"_k), "script 180: max must be a number"), loss);
  r.hp(loss, STATUS_UPDATE_DOT);
  return r.done();
}

Value script_185(Member* combat_member, const Value& round_script_arg, const Value&, const Value& info) {
  RoundResult r;
  const Value& o = round_script_arg;
  if (is_set(o, "cure_hp_per"_k)) {
    double per = need_num(peek(o, "cure_hp_per"_k), "script 185: cure_hp_per must be a number");
    int64 amount = floor_int(combat_member->query("max_hp"_k).num_or(0) * per / 100);
    // The sign of cure_hp_per picks the effect: with max_hp 1000, 5 cures 50 and -5 is reported as
    // 50 damage. An amount of 0 leaves the record without value and type.
    if (amount > 0) r.hp(double(amount), STATUS_UPDATE_HOT);
    if (amount < 0) r.hp(-double(amount), STATUS_UPDATE_DOT);
  }
  // The aggro is granted only while the instance shows exactly one round left; an instance without
  // a round does not get it.
  if (is_set(o, "final_aggro"_k) && info.get("round"_k) == Value(1)) r.t->set("aggro"_k, o.get("final_aggro"_k));
  return r.done();
}

static void register_round_scripts(Registrar& r) {
  REGISTER_SCRIPT(r, 103);
  REGISTER_SCRIPT(r, 169);
  REGISTER_SCRIPT(r, 180);
  REGISTER_SCRIPT(r, 185);
}
static SCRIPT_FAMILY(register_round_scripts);

}  // namespace SCRIPT
