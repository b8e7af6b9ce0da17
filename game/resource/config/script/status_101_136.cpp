// Status scripts 101-136: stun and transform, slows, ignite, dragon form, aggro, sleep, the
// life-and-death talisman, counter on attack, inheritance, charge and chaos.
#include <algorithm>

#include "script/status_script.h"

namespace SCRIPT {

namespace {

// Scripts 101, 102, 125 and 126 all work on this one flag. STATUS_D takes the key as text, hence
// the str() calls in can_not_action.
const Key kCanNotAction("can_not_action_flag");

// A value that tests true passes through unchecked, whatever its type; the default steps in only
// when v tests false.
Value or_default(const Value& v, int64 d) { return v ? v : Value(d); }

// With status id 7 and no percent configured the entry is {id 7, percent 100}, so leaving percent
// out means the full percentage.
Value id_and_percent(const Value& options, const Value& id) {
  return Value(Table::record({{"id"_k, id}, {"percent"_k, or_default(option(options, "percent"_k), 100)}}));
}
// Here id is the status that holds the entry, while statu_id comes from the configuration. Only
// round has a default, 1; statu_id and percent are taken over as configured.
Value fire_up_entry(const Value& options, const Value& id) {
  return Value(Table::record({{"id"_k, id},
                              {"statu_id"_k, option(options, "statu_id"_k)},
                              {"round"_k, or_default(option(options, "round"_k), 1)},
                              {"percent"_k, option(options, "percent"_k)}}));
}
// Stores the bare option value, not a record, so a reader of this key must not look for an id in
// it.
Value aggro_add_per(const Value& options, const Value&) { return option(options, "aggro_add_per"_k); }
// These entries share the be_hit_clear_buff key with those of script 167 in status_137_168.cpp,
// which carry recv_wj_hit or recv_sp_hit instead of hit_cnt. Code that walks the map has to cope
// with both forms.
Value sleep_entry(const Value& options, const Value& id) {
  return Value(Table::record({{"hit_cnt"_k, or_default(option(options, "hit_cnt"_k), 4)}, {"id"_k, id}}));
}
// dead_status is the configured list itself: the death hooks bank it as it stands.
Value dead_or_live(const Value& options, const Value&) {
  // script_124 reads live_damage_hp_per and max back from this record by name, so renaming a field
  // here means changing it there too.
  return Value(Table::record({{"dead_status"_k, option(options, "dead_status"_k)},
                              {"live_damage_hp_per"_k, option(options, "live_damage_hp_per"_k)},
                              {"max"_k, option(options, "max"_k)}}));
}
// Unlike id_and_percent this gives percent no default and leaves the status id out.
Value chaos(const Value& options, const Value&) {
  return Value(Table::record({{"percent"_k, option(options, "percent"_k)}}));
}

const OptionRow kSlow{.key = "slow_and_fetter"_k, .shape = Shape::single, .build = id_and_percent};
const OptionRow kNetTrap{.key = "nets_above_and_snares_below"_k, .shape = Shape::single, .build = id_and_percent};
const OptionRow kBaiYan{.key = "buff_bai_yan_mo_jun"_k, .shape = Shape::single, .build = copy_of_options};
const OptionRow kFireUp{.key = "buff_fire_up"_k, .shape = Shape::map, .build = fire_up_entry};
const OptionRow kStonePower{.key = "buff_stone_power"_k, .shape = Shape::single, .build = copy_of_options};
const OptionRow kShapeshift{.key = "shapeshift_flag"_k, .shape = Shape::single, .build = flag_one};
const OptionRow kAggroAddPer{.key = "buff_aggro_add_per"_k, .shape = Shape::single, .build = aggro_add_per};
const OptionRow kBeHitAddAggro{.key = "buff_be_hit_add_aggro"_k, .shape = Shape::single, .build = copy_of_options};
const OptionRow kSleep{.key = "be_hit_clear_buff"_k, .shape = Shape::map, .build = sleep_entry, .keep_empty_map = true};
const OptionRow kDeadOrLive{.key = "buff_dead_or_live"_k, .shape = Shape::single, .build = dead_or_live};
const OptionRow kBainiao{.key = "buff_bainiaochaofeng"_k, .shape = Shape::single, .build = copy_of_options};
// The row has no builder because script_129 chooses between two forms of the value and passes the
// result to store itself.
const OptionRow kCounterAttack{.key = "buff_counter_attack"_k, .shape = Shape::single};
// The same key and settings appear as kInheritList in status_137_168.cpp, where the shield scripts
// 161 and 162 use them. Keep both rows alike, since they work on one map of the holder.
const OptionRow kInherit{
    .key = "buff_inherit_list"_k, .shape = Shape::map, .build = copy_of_options, .keep_empty_map = true};
const OptionRow kCriticalCost{.key = "buff_when_critical_cost"_k, .shape = Shape::map, .build = flag_one};
const OptionRow kChaos{.key = "buff_chaos"_k, .shape = Shape::single, .build = chaos};

// The holder cannot act while any status id stays registered under the flag.
Value can_not_action(Member* holder, const Value& script_arg, bool add) {
  // Outside a fight neither the flag nor the service is touched, and the script still reports
  // true.
  if (!fighting(holder)) return Value(true);
  // Removal must arrive with the id used when adding. If ids 7 and 9 are both registered, removing
  // 7 leaves 9, and the holder still cannot act.
  int64 id = id_of(script_arg).int_or(0);
  if (add)
    ctx().need(&Context::STATUS_D, "STATUS_D").add_buff_effect_attrib(holder, kCanNotAction.str(), id);
  else
    ctx().need(&Context::STATUS_D, "STATUS_D").del_buff_effect_attrib(holder, kCanNotAction.str(), id);
  return Value(true);
}

}  // namespace

Value script_101(Member* target_ob, const Value& script_arg) { return can_not_action(target_ob, script_arg, true); }
Value script_102(Member* target_ob, const Value& script_arg) { return can_not_action(target_ob, script_arg, false); }

STATUS_SCRIPT_PAIR(104, 105, kSlow, Value(true))
STATUS_SCRIPT_PAIR(106, 107, kNetTrap, Value(true))
STATUS_SCRIPT_PAIR(108, 109, kBaiYan, Value(true))
STATUS_SCRIPT_PAIR(110, 111, kFireUp, Value(true))
STATUS_SCRIPT_PAIR(112, 113, kStonePower, Value(true))

Value script_114(Member* target_ob, const Value& buff_script_arg) {
  // Applying is the ordinary pair behaviour; only the cancel, 115, is special, because it must
  // also inform SKILL_D.
  return apply_pair(kShapeshift, target_ob, buff_script_arg, Value(true));
}
// The flag goes first, so the skill service sees the transformation already over.
Value script_115(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  // The id is not used: the flag is not kept per status, and unstore gets a nil id. Should id_of
  // throw, it does so while the flag is still in place.
  id_of(buff_script_arg);
  unstore(target_ob, kShapeshift, Value());
  ctx().need(&Context::SKILL_D, "SKILL_D").shapeshift_skill_cancel(target_ob);
  return Value(true);
}

STATUS_SCRIPT_PAIR(116, 117, kAggroAddPer, Value(true))
STATUS_SCRIPT_PAIR(118, 119, kBeHitAddAggro, Value(true))
STATUS_SCRIPT_PAIR(120, 121, kSleep, Value(true))
STATUS_SCRIPT_PAIR(122, 123, kDeadOrLive, Value(true))

// On the talisman's last round the opponent loses a share of its current HP, capped by max.
Value script_124(Member* target_ob, const Value& round_script_arg, const Value& status_info, const Value& info) {
  (void)round_script_arg;
  (void)status_info;
  // Each exit returns this empty record. The damage goes straight to the opponent through
  // receive_damage, not back through the result.
  Value none = Value(Table::make());
  if (!fighting(target_ob)) return none;
  Value talisman = target_ob->query_temp("buff_dead_or_live"_k);
  // Without a stored talisman, or in any round other than 1, nothing happens. The record read here
  // is the one built by dead_or_live.
  if (!talisman || info.get("round"_k) != Value(1)) return none;
  Battle* cob = target_ob->get_combat_ob();
  Member* opponent = cob ? cob->get_opponent(target_ob) : nullptr;
  if (!opponent) return none;
  // The numbers are all checked before receive_damage, so a badly configured talisman throws
  // without having cost the opponent any HP.
  double per = need_num(talisman.get("live_damage_hp_per"_k), "buff_dead_or_live: live_damage_hp_per must be a number");
  Value max = talisman.get("max"_k);
  // max is optional, but a max that is present must be a number; otherwise num_or(0) below would
  // turn it into a cap of 0.
  if (max) need_num(max, "buff_dead_or_live: max must be a number");
  double hp = need_num(opponent->query("hp"_k), "the opponent's hp must be a number");
  // Rounded down with no minimum: 999 HP at 10 percent gives 99, while 5 HP at 10 percent gives 0
  // and ends the script without damage or message.
  int64 loss = floor_int(hp * per / 100);
  if (loss <= 0) return none;
  // With a loss of 99, a max of 80 makes it 80, a max of 200 leaves 99, and no max leaves it
  // uncapped.
  Value lost = !max ? Value(loss) : number_value(std::min(max.num_or(0), double(loss)));
  opponent->receive_damage(
      Table::record({{"value"_k, lost}, {"stype"_k, Value(STATUS_UPDATE_DOT)}, {"damage"_k, lost}}), opponent);
  // Built after receive_damage, so that hp and aggro are queried as the damage left them. Building
  // it earlier would send the old figures.
  Value msg = Value(Table::record({{"rid"_k, opponent->query("rid"_k)},
                                   {"hp"_k, opponent->query("hp"_k)},
                                   {"id"_k, info.get("id"_k)},
                                   {"value"_k, lost},
                                   {"stype"_k, Value(STATUS_UPDATE_DOT)},
                                   {"aggro"_k, opponent->query("aggro"_k)}}));
  // The battle is asked for again after the damage; if the opponent has none by now, no message
  // goes out.
  if (Battle* ocob = opponent->get_combat_ob()) ocob->brocast_msg(Value(MSG_ROUND_MEMBERS_UPDATE), msg);
  return none;
}

Value script_125(Member* target_ob, const Value& script_arg) { return can_not_action(target_ob, script_arg, true); }
Value script_126(Member* target_ob, const Value& script_arg) { return can_not_action(target_ob, script_arg, false); }

STATUS_SCRIPT_PAIR(127, 128, kBainiao, Value(true))

Value script_129(Member* target_ob, const Value& buff_script_arg) {
  if (!fighting(target_ob)) return Value(true);
  Value id = id_of(buff_script_arg);
  const Value& options = options_of(buff_script_arg);
  // calc_counter_percent takes precedence when both options are set, and then counter_percent is
  // not looked at. With neither set nothing is stored, yet the script returns true.
  if (Value calc = option(options, "calc_counter_percent"_k))
    store(target_ob, kCounterAttack, id, computed_counter(target_ob, id, calc));
  else if (option(options, "counter_percent"_k))
    store(target_ob, kCounterAttack, id, copy_of_options(options, id));
  return Value(true);
}
Value script_130(Member* target_ob, const Value& script_arg) {
  // Both forms stored by 129 lie under the same row, so the cancel need not know which one was
  // chosen.
  return cancel_pair(kCounterAttack, target_ob, script_arg, Value(true));
}

STATUS_SCRIPT_PAIR(131, 132, kInherit, Value(true))
STATUS_SCRIPT_PAIR(133, 134, kCriticalCost, Value(true))
STATUS_SCRIPT_PAIR(135, 136, kChaos, Value(true))

static void register_status_101_136(Registrar& r) {
  // The applying id comes first and the cancelling id second. A script added to this file needs a
  // line here besides its definition.
  REGISTER_SCRIPT_PAIR(r, 101, 102);
  REGISTER_SCRIPT_PAIR(r, 104, 105);
  REGISTER_SCRIPT_PAIR(r, 106, 107);
  REGISTER_SCRIPT_PAIR(r, 108, 109);
  REGISTER_SCRIPT_PAIR(r, 110, 111);
  REGISTER_SCRIPT_PAIR(r, 112, 113);
  REGISTER_SCRIPT_PAIR(r, 114, 115);
  REGISTER_SCRIPT_PAIR(r, 116, 117);
  REGISTER_SCRIPT_PAIR(r, 118, 119);
  REGISTER_SCRIPT_PAIR(r, 120, 121);
  REGISTER_SCRIPT_PAIR(r, 122, 123);
  // Registered alone: 124 is a round script that only reads what 122 stored, and 123 does the
  // cancelling.
  REGISTER_SCRIPT(r, 124);
  REGISTER_SCRIPT_PAIR(r, 125, 126);
  REGISTER_SCRIPT_PAIR(r, 127, 128);
  REGISTER_SCRIPT_PAIR(r, 129, 130);
  REGISTER_SCRIPT_PAIR(r, 131, 132);
  REGISTER_SCRIPT_PAIR(r, 133, 134);
  REGISTER_SCRIPT_PAIR(r, 135, 136);
}
static SCRIPT_FAMILY(register_status_101_136);

}  // namespace SCRIPT
