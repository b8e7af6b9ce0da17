// What every status apply and cancel script shares: the is_fighter gate, the arguments and the
// option rows (common/option_rows.h), so that a pair of scripts is one row.
#pragma once

#include <span>

#include "common/option_rows.h"
#include "host/constants.h"
#include "host/helpers.h"
#include "host/objects.h"
#include "host/services.h"
#include "script/module.h"

namespace SCRIPT {

using namespace host;

using rules::copy_of;
using rules::copy_of_options;
using rules::copy_with_statu_id;
using rules::flag_one;
using rules::is_set;
using rules::need_num;
using rules::option;
using rules::OptionRow;
using rules::peek;
using rules::Shape;
using rules::the_option;

// The scripts act only on members that take part in the fight.
inline bool fighting(Member* m) { return m && m->is_fighter; }

inline const Value& options_of(const Value& buff_script_arg) {
  if (!buff_script_arg.table_ptr()) throw ConfigError("buff_script_arg must be a record");
  return peek(buff_script_arg, "script_arg"_k);
}
inline Value id_of(const Value& buff_script_arg) {
  Value id = buff_script_arg.get("id"_k);
  if (!id.is_number()) throw ConfigError("buff_script_arg: id must be a status id");
  return id;
}

// Stores v under the row's key: an entry of the status-keyed map, or the single value.
inline void store(Member* m, const OptionRow& row, const Value& id, const Value& v) {
  rules::store(m, row, id, v, "status script");
}
// Refuses a held value that a later store of the same script would have to replace.
inline void check_store(Member* m, const OptionRow& row) { rules::check_store(m, row, "status script"); }

// Removes the status's entry (and the key once the map is empty), or the single value.
using rules::unstore;

// The rows of one apply: each whose option is set (every row without an option) stores its entry.
inline Value apply_script_rows(std::span<const OptionRow> rows, Member* holder, const Value& buff_script_arg,
                               const Value& result) {
  if (!fighting(holder)) return result;
  Value id = id_of(buff_script_arg);
  rules::apply_rows(rows, holder, options_of(buff_script_arg), id, "status script");
  return result;
}
inline Value cancel_script_rows(std::span<const OptionRow> rows, Member* holder, const Value& buff_script_arg,
                                const Value& result) {
  if (!fighting(holder)) return result;
  Value id = id_of(buff_script_arg);
  rules::cancel_rows(rows, holder, options_of(buff_script_arg), id);
  return result;
}
inline Value apply_pair(const OptionRow& row, Member* holder, const Value& buff_script_arg, const Value& result) {
  return apply_script_rows({&row, 1}, holder, buff_script_arg, result);
}
inline Value cancel_pair(const OptionRow& row, Member* holder, const Value& buff_script_arg, const Value& result) {
  return cancel_script_rows({&row, 1}, holder, buff_script_arg, result);
}

// The counter record of a chance worked out from an attribute: {counter_percent = a + floor(the
// holder's attribute field x b)}, with its log line; an empty record when field, a or b is missing.
// An attribute the holder lacks counts 0, as every attribute named by configuration does.
inline Value computed_counter(Member* holder, const Value& id, const Value& calc) {
  const Value &field = rules::peek(calc, "field"_k), &a = rules::peek(calc, "a"_k), &b = rules::peek(calc, "b"_k);
  if (!field.truthy() || !a.truthy() || !b.truthy()) return Value(Table::make());
  double base = need_num(a, "calc_counter_percent: a must be a number");
  double times = need_num(b, "calc_counter_percent: b must be a number");
  double attrib = rules::named_attrib(holder, field, "calc_counter_percent");
  Value chance = number_value(base + rdown(attrib * times));
  trace("buff：%o的反击概率为%o", {id, chance});
  return Value(Table::record({{"counter_percent"_k, chance}}));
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
#define STATUS_SCRIPT_PAIR(APPLY, CANCEL, PAIR, RESULT)                    \
  Value script_##APPLY(Member* target_ob, const Value& buff_script_arg) {  \
    return apply_pair(PAIR, target_ob, buff_script_arg, RESULT);           \
  }                                                                        \
  Value script_##CANCEL(Member* target_ob, const Value& buff_script_arg) { \
    return cancel_pair(PAIR, target_ob, buff_script_arg, RESULT);          \
  }

#define REGISTER_SCRIPT_PAIR(r, APPLY, CANCEL) \
  REGISTER_SCRIPT(r, APPLY);                   \
  REGISTER_SCRIPT(r, CANCEL)
