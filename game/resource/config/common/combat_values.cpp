#include "common/combat_values.h"

namespace rules {

double max_hp_of(Member* m) {
  double mh = stored_num(m, "max_hp"_k);
  if (!(mh > 0)) throw ConfigError("max_hp must be above 0");
  return mh;
}

double hp_per(Member* m) {
  need(m, "combat_member");
  double mh = max_hp_of(m);
  return stored_num(m, "hp"_k) * 100 / mh;
}

int64 lost_hp_per(Member* m) {
  need(m, "combat_member");
  double mh = max_hp_of(m);
  return floor_int((mh - stored_num(m, "hp"_k)) * 100 / mh);
}

// The attribute plus the rune's add per counted round; holding the record marks the rune as fired.
static double with_round_rune(Member* m, Key attrib, Key rune) {
  need(m, "combat_member");
  double v = attr_num(m, attrib);
  Value rec = m->query_temp(rune);
  if (rec) {
    v += opt(rec, "add"_k) * opt(rec, "round"_k);
    m->set_temp("rune_take_effect"_k, true);
  }
  return v;
}

double member_effect(Member* m) { return with_round_rune(m, "effect"_k, "rune_round_add_effect"_k); }
double member_resist(Member* m) { return with_round_rune(m, "resist"_k, "rune_round_add_resist"_k); }

double combat_speed(Member* m) {
  need(m, "combat_member");
  double s = stored_num(m, "speed"_k) + opt(m->query_temp("improvement"_k), "speed"_k);
  return s <= 0 ? 1 : s;
}

Value class_of(const Value& ob) {
  Value id;
  if (Member* m = ob.as<Member>()) {
    id = m->query("class_id"_k);
    if (id.is_nil()) id = m->query("id"_k);
  } else if (Hero* h = ob.as<Hero>()) {
    id = h->query("class_id"_k);
    if (id.is_nil()) id = h->query("id"_k);
  } else if (Pet* p = ob.as<Pet>()) {
    id = p->query("class_id"_k);
    if (id.is_nil()) id = p->query("id"_k);
  } else {
    throw ConfigError(std::string("a combat member or hero is needed, got ") + ob.type_name());
  }
  return id;
}

static ClassService& monsters() {
  ClassService* s = ctx().MONSTER_D;
  if (!s) throw ConfigError("the host has no MONSTER_D");
  return *s;
}

bool is_cond_labels(const Value& ob, const Value& cond_labels) {
  Value cls = class_of(ob);
  if (cond_labels.is_nil()) return false;
  Table* labels = cond_labels.table_ptr();
  if (!labels) throw ConfigError("cond_labels must be a list");
  ClassService& md = monsters();
  for (const Value& label : labels->array())
    if (md.check_is_apo_label(cls, label)) return true;
  return false;
}

}  // namespace rules
