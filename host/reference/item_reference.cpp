/*
 * Plays the item services in memory for a host that logs what was asked. A service call builds a
 * log entry with call, adds its arguments, hands it to record, and then reads or changes the
 * player's table from state; add_to keeps the running totals there. Logged table arguments are
 * deep copies, so the log shows them as they were at the call. Both do_bonus forms meet in grant,
 * which keeps the grant but leaves the player's state alone. The nested Activity services share
 * the same log and state through their items pointer.
 */
#include "host/reference/item_reference.h"

#include <cmath>

#include "host/helpers.h"
#include "host/reference/growth_reference.h"

namespace host::reference {

namespace {

Player& need_user(Player* user, const char* op) {
  if (!user) throw ConfigError(std::string(op) + ": no player");
  return *user;
}

// A total not yet present counts as 0. The sum is made in double, which is exact for whole numbers
// up to 2^53.
double sum_of(const Value& a, const Value& b) { return a.num_or(0) + b.num("amount"); }

}  // namespace

// One Activity class serves two activities, told apart by name in the log and by id in the state.
// The service pointers lead into this object, so it must not move while they are in use.
RefItems::RefItems(ReferenceHost& host) : host_(host) {
  zzysyxtn_.items = this;
  zzysyxtn_.name = "ACTIVITY_ZZYSYXTN";
  zzysyxtn_.id = 203;
  cyskdxj_.items = this;
  cyskdxj_.name = "ACTIVITY_CYSKDXJ";
  cyskdxj_.id = 145;
  services.BONUS_D = this;
  services.PROPERTY_D = this;
  services.RUNE_D = this;
  services.ACHIEVEMENT_D = this;
  services.ACTIVITY_ZQLQ = this;
  services.PET_FRIENDLY_D = this;
  services.HERO_SKIN_D = this;
  services.SUNDRY_DATA_D = this;
  services.VIP_D = this;
  services.SHOPPING_PAY_D = this;
  services.CHAT_D = this;
  services.ACTIVITY_ZZYSYXTN = &zzysyxtn_;
  services.ACTIVITY_CYSKDXJ = &cyskdxj_;
  services.ACTIVITY_D = this;
}

// State is keyed by object name, not by pointer, so players of equal name share one table;
// RefGrowthPlayer always answers "user". The table is created on first use and handed out itself,
// so callers' writes stay.
TableRef RefItems::state(Player* user) {
  Value key(need_user(user, "item services").object_name());
  Value s = players->get(key);
  if (!s.is_table()) {
    s = Value(Table::make());
    players->set(key, s);
  }
  return s.table_ref();
}

// A null player is accepted here and just leaves "user" out. Methods that log first and then need
// the state therefore log the call before the ConfigError for a missing player.
TableRef RefItems::call(const char* service, const char* op, Player* user) {
  auto c = Table::record({{"op"_k, Value(std::string(op))}, {"service"_k, Value(std::string(service))}});
  if (user) c->set("user"_k, Value(user->object_name()));
  return c;
}

void RefItems::record(const TableRef& c) { host_.record(Value(c)); }

// Adds amount to state[field][key], or to state[field] itself when key is nil.
void RefItems::add_to(Player* user, const char* field, const Value& key, const Value& amount) {
  TableRef s = state(user);
  Key f{std::string_view(field)};
  if (key.is_nil()) {
    s->set(f, number_value(sum_of(s->get(f), amount)));
    return;
  }
  Value m = s->get(f);
  // The first amount for a field creates its map: adding 5 and then 3 under key 7 leaves 8 under
  // that key.
  if (!m.is_table()) {
    m = Value(Table::make());
    s->set(f, m);
  }
  m.table().set(key, number_value(sum_of(m.get(key), amount)));
}

Value RefItems::ATTRIB_LIST() {
  record(call("BONUS_D", "ATTRIB_LIST", nullptr));
  return attrib_list;
}

// show_type is a pointer so that an omitted one differs from one passed as nil; the last member of
// the kept grant tells which it was. The player is checked before logging, so a grant without a
// player leaves no entry.
void RefItems::grant(Player* user, const Value& bonus, const Value& bonus_type, const Value* show_type) {
  need_user(user, "do_bonus");
  TableRef c = call("BONUS_D", "do_bonus", user);
  c->set("bonus"_k, deep_dup(bonus));
  c->set("bonus_type"_k, bonus_type);
  if (show_type) c->set("show_type"_k, *show_type);
  record(c);
  // The log entry got a deep copy of bonus, while grants is given the caller's value without one.
  grants.push_back({bonus, bonus_type, show_type ? *show_type : Value(), show_type != nullptr});
}

void RefItems::do_bonus(Player* user, const Value& bonus, const Value& bonus_type) {
  grant(user, bonus, bonus_type, nullptr);
}

void RefItems::do_bonus(Player* user, const Value& bonus, const Value& bonus_type, const Value& show_type) {
  grant(user, bonus, bonus_type, &show_type);
}

// Answers a new bonus with its amounts multiplied by n, or false when bonus is no table, is empty
// or has an entry that cannot be scaled. With n = 3, an item of id 5 and n 2 becomes id 5 and n 6;
// the input is not changed.
Value RefItems::bonus_doule_ex(const Value& bonus, int64 n) {
  TableRef c = call("BONUS_D", "bonus_doule_ex", nullptr);
  c->set("bonus"_k, deep_dup(bonus));
  c->set("n"_k, Value(n));
  record(c);
  Table* t = bonus.table_ptr();
  if (!t || t->empty()) return Value(false);
  auto out = Table::make();
  bool scalable = true;
  t->each([&](const Value& k, const Value& v) {
    // The walk cannot be stopped, so after the first unscalable entry the rest are skipped.
    if (!scalable) return;
    if (k == Value("item") && v.get("n"_k).is_number()) {
      // Only id and n are carried over; other fields of the item are dropped.
      out->set(
          k,
          Value(Table::record({{"id"_k, v.get("id"_k)}, {"n"_k, number_value(v.get("n"_k).num_or(0) * double(n))}})));
    } else if (k.is_text() && v.is_number() && is_in_array(k, attrib_list)) {
      out->set(k, number_value(v.num_or(0) * double(n)));
    } else {
      // One such entry spoils the whole bonus: a partly scaled table is never answered.
      scalable = false;
    }
  });
  return scalable ? Value(out) : Value(false);
}

int64 RefItems::item_bag_is_pos(Player* user) {
  record(call("PROPERTY_D", "item_bag_is_pos", user));
  // The number comes straight from the player's state and is 0 when unset; grants do not change
  // it.
  return state(user)->get("item_bag"_k).int_or(0);
}

int64 RefItems::artifact_item_bag_is_pos(Player* user) {
  record(call("PROPERTY_D", "artifact_item_bag_is_pos", user));
  return state(user)->get("artifact_bag"_k).int_or(0);
}

int64 RefItems::rune_list_is_pos(Player* user) {
  record(call("RUNE_D", "rune_list_is_pos", user));
  return state(user)->get("rune_bag"_k).int_or(0);
}

void RefItems::activated_by_achievement_id(Player* user, const Value& achievement_id) {
  TableRef c = call("ACHIEVEMENT_D", "activated_by_achievement_id", user);
  c->set("achievement_id"_k, achievement_id);
  record(c);
  TableRef s = state(user);
  if (!s->get("achievements"_k).is_table()) s->set("achievements"_k, Value(Table::make()));
  s->get("achievements"_k).table().push(achievement_id);
}

void RefItems::add_zqlq_num(Player* user, const Value& n) {
  TableRef c = call("ACTIVITY_ZQLQ", "add_zqlq_num", user);
  c->set("n"_k, n);
  record(c);
  add_to(user, "zqlq", Value(), n);
}

Value RefItems::MAX_EXP() {
  record(call("PET_FRIENDLY_D", "MAX_EXP", nullptr));
  return max_exp;
}

// Pairs ids and values by position: ids {11, 12} with values {5, -3} add 5 to hero 11 and take 3
// from hero 12. Without an id list the call is only logged.
void RefItems::add_or_del_pet_friendly(Player* user, const Value& hero_ids, const Value& values, const Value& source) {
  TableRef c = call("PET_FRIENDLY_D", "add_or_del_pet_friendly", user);
  c->set("hero_ids"_k, deep_dup(hero_ids));
  c->set("values"_k, deep_dup(values));
  c->set("source"_k, source);
  record(c);
  // A reference growth player also gets the totals in its own stored table, so its query of
  // "pet_friendly" sees them. Other players have them in the service state alone.
  auto* growth_player = dynamic_cast<RefGrowthPlayer*>(user);
  Table* ids = hero_ids.table_ptr();
  for (int64 i = 1; ids && i <= ids->len(); ++i) {
    Value id = ids->get(i), v = values.get(i);
    add_to(user, "friendly", id, v);
    if (growth_player) {
      Value m = growth_player->stored->get("pet_friendly"_k);
      if (!m.is_table()) {
        m = Value(Table::make());
        growth_player->stored->set("pet_friendly"_k, m);
      }
      m.table().set(id, number_value(sum_of(m.get(id), v)));
    }
  }
}

bool RefItems::is_have_skin_forever(Player* user, const Value& skin_id) {
  TableRef c = call("HERO_SKIN_D", "is_have_skin_forever", user);
  c->set("skin_id"_k, skin_id);
  record(c);
  // is_in_array gives 0 for no match. The list is read only here and has to be put into the
  // player's state beforehand; add_time_skin does not touch it.
  return is_in_array(skin_id, state(user)->get("skins_forever"_k)) != 0;
}

void RefItems::add_time_skin(Player* user, const Value& skin_id, const Value& hours) {
  TableRef c = call("HERO_SKIN_D", "add_time_skin", user);
  c->set("skin_id"_k, skin_id);
  c->set("hours"_k, hours);
  record(c);
  add_to(user, "time_skins", skin_id, hours);
}

bool RefItems::is_have_txk_forever(Player* user, const Value& txk_id) {
  TableRef c = call("SUNDRY_DATA_D", "is_have_txk_forever", user);
  c->set("txk_id"_k, txk_id);
  record(c);
  return is_in_array(txk_id, state(user)->get("txk_forever"_k)) != 0;
}

void RefItems::bonus_time_txk(Player* user, const Value& frames) {
  TableRef c = call("SUNDRY_DATA_D", "bonus_time_txk", user);
  c->set("frames"_k, deep_dup(frames));
  record(c);
  // Hours add up per frame id: two entries of id 7 with 24 hours each leave 48.
  if (Table* t = frames.table_ptr())
    for (const Value& f : t->array()) add_to(user, "time_txk", f.get("id"_k), f.get("hour"_k));
}

void RefItems::add_vip_time_a(Player* user, int64 seconds) {
  TableRef c = call("VIP_D", "add_vip_time_a", user);
  c->set("seconds"_k, Value(seconds));
  record(c);
  add_to(user, "vip_time_a", Value(), Value(seconds));
}

Value RefItems::get_vip_time_a_day(Player* user) {
  record(call("VIP_D", "get_vip_time_a_day", user));
  // Turns the summed seconds into days, a started day counting as a whole one: 90000 seconds are
  // about 1.04 days and answer 2.
  return Value(ceil_int(state(user)->get("vip_time_a"_k).num_or(0) / 86400.0));
}

Value RefItems::get_vip_level(Player* user) {
  record(call("VIP_D", "get_vip_level", user));
  Value level = state(user)->get("vip_level"_k);
  return level.is_nil() ? Value(0) : level;
}

void RefItems::add_vip_score(Player* user, int64 points, int64 kind) {
  TableRef c = call("SHOPPING_PAY_D", "add_vip_score", user);
  c->set("points"_k, Value(points));
  c->set("kind"_k, Value(kind));
  record(c);
  add_to(user, "vip_score", Value(), Value(points));
}

void RefItems::add_shpfs(Player* user, const Value& shpf_ids) {
  TableRef c = call("CHAT_D", "add_shpfs", user);
  c->set("shpf_ids"_k, deep_dup(shpf_ids));
  record(c);
  TableRef s = state(user);
  if (!s->get("shpfs"_k).is_table()) s->set("shpfs"_k, Value(Table::make()));
  // Ids are appended without a check for duplicates, so one added twice is listed twice.
  if (Table* t = shpf_ids.table_ptr())
    for (const Value& id : t->array()) s->get("shpfs"_k).table().push(id);
}

void RefItems::use_shpf(Player* user, const Value& record_in) {
  TableRef c = call("CHAT_D", "use_shpf", user);
  c->set("record"_k, deep_dup(record_in));
  record(c);
  // There is a single slot, so the new record replaces the previous one.
  state(user)->set("shpf_in_use"_k, deep_dup(record_in));
}

void RefItems::update_activity(Player* user, int64 activity_id, const Value& record_in) {
  TableRef c = call("ACTIVITY_D", "update_activity", user);
  c->set("activity_id"_k, Value(activity_id));
  c->set("record"_k, deep_dup(record_in));
  record(c);
  TableRef s = state(user);
  if (!s->get("activities"_k).is_table()) s->set("activities"_k, Value(Table::make()));
  // Stored under the same ids that Activity::get_activity reads: a record set here for 203 is what
  // ACTIVITY_ZZYSYXTN answers next.
  s->get("activities"_k).table().set(activity_id, record_in);
}

// Missing tables are created and stored before answering, so repeated calls give the same record
// and a handler's edits to it stay in the player's state.
Value RefItems::Activity::get_activity(Player* user) {
  items->record(items->call(name, "get_activity", user));
  TableRef s = items->state(user);
  if (!s->get("activities"_k).is_table()) s->set("activities"_k, Value(Table::make()));
  Table& all = s->get("activities"_k).table();
  if (!all.get(id).is_table()) all.set(id, Value(Table::make()));
  return all.get(id);
}

// Only logs the message; the stored activity record is left as it is.
void RefItems::Activity::msg_add_value(Player* user, const Value& record_in) {
  TableRef c = items->call(name, "msg_add_value", user);
  c->set("record"_k, deep_dup(record_in));
  items->record(c);
}

}  // namespace host::reference
