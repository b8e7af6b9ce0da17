// Special-skill scripts (1001, 1002): the record a script returns is the use's damage record, which
// the host applies. 1001 may bank for the next member of the user's side instead of dealing damage.
#include <string>

#include "host/constants.h"
#include "script/script.h"

namespace SCRIPT {

namespace {

using host::Battle;
using host::ConfigError;
using host::int64;
using host::Member;
using host::Table;
using host::TableRef;
using host::Value;

// The special skills name the missing member this way.
constexpr std::string_view kNotAMember = " must be a combat member";

// The options of the skill's use effect; read, never written.
Value options(const Value& skill_info) {
  if (!skill_info.is_table()) throw ConfigError("special skill: skill_info is not a record");
  Value effect = skill_info.get("skill_use_effect"_k);
  if (!effect.is_nil() && !effect.is_table()) throw ConfigError("special skill: skill_use_effect is not a record");
  Value o = effect.get("script_arg"_k);
  if (!o.is_table()) throw ConfigError("special skill: skill_use_effect has no script_arg record");
  return o;
}

double required(const Value& o, host::Key k) {
  Value v = o.get(k);
  if (!v.is_number()) throw ConfigError("special skill: " + k.str() + " must be configured as a number");
  return v.num_or(0);
}

double stored_number(Member& m, host::Key k) {
  Value v = m.query(k);
  if (!v.is_number()) throw ConfigError(m.object_name() + ": " + k.str() + " is not a number");
  return v.num_or(0);
}

// The record of a use that deals `amount`.
TableRef damage_record(const Value& amount) {
  auto list = Table::make();
  list->push(amount);
  auto list2 = Table::make();
  list2->push(Value(host::DAMAGE_TYPE_NORMAL));
  return Table::record({{"damage"_k, amount}, {"list"_k, Value(list)}, {"list2"_k, Value(list2)}});
}

Table* record_or_absent(const Value& v, const char* what) {
  if (v.is_nil()) return nullptr;
  if (Table* t = v.table_ptr()) return t;
  throw ConfigError(std::string("next_member_attrib_modify: ") + what + " is not a record");
}

// Adds `amount` of maximum HP and, with a status, one stack of it to the bank of the user's side.
// Everything is checked before the battle's bank changes.
void bank(Member& user, double amount, const Value& statu) {
  Battle* cob = user.get_combat_ob();
  if (!cob) throw ConfigError(user.object_name() + " is in no battle");
  Value stored = cob->query_temp("next_member_attrib_modify"_k);
  Table* map = record_or_absent(stored, "the bank");
  Value side = user.query("at"_k);
  if (side.is_nil()) throw ConfigError(user.object_name() + " has no side (at)");
  Table* entry = map ? record_or_absent(map->get(side), "a side record") : nullptr;
  Value old_hp = entry ? entry->get("max_hp"_k) : Value();
  if (!old_hp.is_nil() && !old_hp.is_number()) throw ConfigError("next_member_attrib_modify: max_hp is not a number");
  Table* status = entry ? record_or_absent(entry->get("status"_k), "a status map") : nullptr;
  Value held = status && !statu.is_nil() ? status->get(statu) : Value();
  if (!held.is_nil() && !held.is_table())
    throw ConfigError("next_member_attrib_modify: a banked status is not a record");
  Value held_n = held.get("n"_k);
  if (!held_n.is_nil() && !held_n.is_number())
    throw ConfigError("next_member_attrib_modify: a banked n is not a number");

  TableRef fresh_map = map ? TableRef(map) : Table::make();
  TableRef side_record = entry ? TableRef(entry) : Table::make();
  if (!entry) fresh_map->set(side, Value(side_record));
  side_record->set("max_hp"_k, host::number_value(old_hp.num_or(0) + amount));
  TableRef banked = status ? TableRef(status) : Table::make();
  if (!status) side_record->set("status"_k, Value(banked));
  if (!statu.is_nil()) {
    if (held.is_nil()) {
      banked->set(statu,
                  Value(Table::record({{"id"_k, statu}, {"round"_k, Value(int64(99))}, {"n"_k, Value(int64(1))}})));
    } else {
      // The held entry may be a status's configured record, shared with its configuration: the
      // raise goes into a copy that takes the entry's place.
      TableRef raised = host::dup(held);
      raised->set("n"_k, host::number_value(held_n.num_or(1) + 1));
      banked->set(statu, Value(raised));
    }
  }
  cob->set_temp("next_member_attrib_modify"_k, Value(fresh_map));
}

}  // namespace

// With a chance of pa percent the use banks instead of dealing damage.
Value script_1001(Member* combat_member, Member* target_ob, const Value& skill_info) {
  Member& user = *rules::need(combat_member, "combat_member", kNotAMember);
  Member& target = *rules::need(target_ob, "target_ob", kNotAMember);
  Value o = options(skill_info);
  double pa = required(o, "pa"_k), hp = required(o, "hp"_k), b = required(o, "b"_k);
  Value statu = o.get("statu"_k);
  if (!statu.is_nil() && !statu.is_int()) throw ConfigError("special skill: statu must be a status id");
  double max_hp = stored_number(target, "max_hp"_k);

  if (double(host::random(1, 100)) <= pa) {
    bank(user, max_hp * hp / 100, statu);
    return Value(Table::make());
  }
  return Value(damage_record(host::number_value(max_hp * b / 100)));
}

// Drains a share of the target's HP, at least 1 and at most max_value, and heals the user by it.
Value script_1002(Member* combat_member, Member* target_ob, const Value& skill_info) {
  rules::need(combat_member, "combat_member", kNotAMember);
  Member& target = *rules::need(target_ob, "target_ob", kNotAMember);
  Value o = options(skill_info);
  double per = required(o, "suck_hp_per"_k), cap = required(o, "max_value"_k);
  double drain = double(host::floor_int(stored_number(target, "hp"_k) * per / 100));
  if (drain <= 0) drain = 1;
  if (drain > cap) drain = cap;
  Value amount = host::number_value(drain);
  TableRef rec = damage_record(amount);
  rec->set("cure_hp"_k, amount);
  return Value(rec);
}

static void register_special_skills(host::Registrar& r) {
  REGISTER_SCRIPT(r, 1001);
  REGISTER_SCRIPT(r, 1002);
}
static SCRIPT_FAMILY(register_special_skills);

}  // namespace SCRIPT
