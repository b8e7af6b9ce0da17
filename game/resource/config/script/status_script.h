// What every status apply and cancel script shares: the is_fighter gate, the two key shapes
// (status-keyed map, single value) and the kinds of entry, so that a pair of scripts is one row.
#pragma once

#include "host/constants.h"
#include "host/helpers.h"
#include "host/objects.h"
#include "host/services.h"
#include "script/module.h"

namespace SCRIPT {

using namespace host;

enum class Shape { Map, Single };

// What an apply stores, from the status's options and its id.
using Build = Value (*)(const Value& options, const Value& id);

struct Pair {
  const char* key;
  Shape shape;
  Build build;
  bool keep_empty_map = false;  // the few cancels that leave an emptied map in place
};

// The common entries: a one-level copy of the options, the copy with statu_id, the flag 1.
inline Value copy_of_options(const Value& options, const Value&) { return Value(dup(options)); }
inline Value copy_with_statu_id(const Value& options, const Value& id) {
  TableRef t = dup(options);
  t->set("statu_id"_k, id);
  return Value(t);
}
inline Value flag_one(const Value&, const Value&) { return Value(1); }

// The scripts act only on members that take part in the fight.
inline bool fighting(Member* m) { return m && m->is_fighter; }

inline const Value& options_of(const Value& buff_script_arg) {
  static const Value nil;
  Table* t = buff_script_arg.table_ptr();
  if (!t) throw ConfigError("buff_script_arg must be a record");
  const Value* o = t->find("script_arg"_k);
  return o ? *o : nil;
}
inline Value id_of(const Value& buff_script_arg) {
  Value id = buff_script_arg.get("id"_k);
  if (!id.is_number()) throw ConfigError("buff_script_arg: id must be a status id");
  return id;
}

// Stores v under the pair's key: an entry of the status-keyed map, or the single value.
inline void store(Member* m, const Pair& p, const Value& id, const Value& v) {
  Key key(p.key);
  if (p.shape == Shape::Single) return m->set_temp(key, v);
  Value map = m->query_temp(key);
  if (!map.is_table()) map = Value(Table::make());
  map.table().set(id, v);
  m->set_temp(key, map);
}

// Removes the status's entry (and the key once the map is empty), or the single value.
inline void unstore(Member* m, const Pair& p, const Value& id) {
  Key key(p.key);
  if (p.shape == Shape::Single) return m->set_temp(key, Value());
  Value map = m->query_temp(key);
  Table* t = map.table_ptr();
  if (!t) return;
  t->set(id, Value());
  if (t->empty() && !p.keep_empty_map) m->set_temp(key, Value());
}

inline Value apply_pair(const Pair& p, Member* holder, const Value& buff_script_arg, const Value& result) {
  if (!fighting(holder)) return result;
  if (!p.build) throw ConfigError(std::string(p.key) + ": this pair builds its entries itself");
  Value id = id_of(buff_script_arg);
  store(holder, p, id, p.build(options_of(buff_script_arg), id));
  return result;
}

inline Value cancel_pair(const Pair& p, Member* holder, const Value& buff_script_arg, const Value& result) {
  if (!fighting(holder)) return result;
  unstore(holder, p, id_of(buff_script_arg));
  return result;
}

// The source credited for a status that a per-round script puts on the holder itself: the opponent
// (none when the battle gives none) for a debuff, the holder for a buff or a status without configuration.
inline Member* self_status_source(Member* holder, int64 status_id) {
  Value cfg = ctx().need(&Context::STATUS_D, "STATUS_D").get_status_template(status_id);
  if (cfg.get("effect_type"_k) != Value(2)) return holder;
  Battle* cob = holder->get_combat_ob();
  return cob ? cob->get_opponent(holder) : nullptr;
}

}  // namespace SCRIPT

// One apply and cancel pair from a row. RESULT: Value(true), or Value() for the pairs that give nothing.
#define STATUS_SCRIPT_PAIR(APPLY, CANCEL, PAIR, RESULT)                                     \
  Value script_##APPLY(Member* target_ob, const Value& buff_script_arg) {                   \
    return apply_pair(PAIR, target_ob, buff_script_arg, RESULT);                            \
  }                                                                                         \
  Value script_##CANCEL(Member* target_ob, const Value& buff_script_arg) {                  \
    return cancel_pair(PAIR, target_ob, buff_script_arg, RESULT);                           \
  }

#define REGISTER_SCRIPT_PAIR(r, APPLY, CANCEL) \
  REGISTER_SCRIPT(r, APPLY);                   \
  REGISTER_SCRIPT(r, CANCEL)
