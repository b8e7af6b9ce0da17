// What the per-round status scripts share: the result record they hand the host, option reads,
// and the adding of configured status lists to the opponent or to the holder.
#pragma once

#include "host/constants.h"
#include "host/helpers.h"
#include "host/objects.h"
#include "host/services.h"
#include "script/module.h"
#include "script/status_script.h"

namespace SCRIPT {

using namespace host;

// The per-round result record: empty means nothing to apply.
struct RoundResult {
  TableRef t = Table::make();
  void hp(double value) { t->set("value"_k, number_value(value)); }
  void stype(int64 s) { t->set("stype"_k, Value(s)); }
  void hp(double value, int64 s) {
    hp(value);
    stype(s);
  }
  Value done() const { return Value(t); }
};

inline Member* opponent_of(Member* m) {
  Battle* cob = m->get_combat_ob();
  return cob ? cob->get_opponent(m) : nullptr;
}

// The status id of an apply record; checked for the whole list before any status is added.
inline int64 status_id_of(const Value& entry) {
  Value id = entry.get("id"_k);
  if (!id.is_int()) throw ConfigError("status list: every entry needs a status id");
  return id.raw_int();
}
inline void check_status_list(const Value& list) {
  Table* t = list.table_ptr();
  if (!t) throw ConfigError("status list must be a list");
  for (int64 i = 1, n = t->len(); i <= n; ++i) status_id_of(t->get(i));
}

// The list of the first present of target_status, self_status and self_random_status, checked so
// that a bad entry is refused before the script changes anything; nil when none is present.
inline Key listed_form(const Value& options) {
  return rules::first_set(options, {"target_status"_k, "self_status"_k, "self_random_status"_k});
}
inline Value listed_statuses(const Value& options) {
  Key form = listed_form(options);
  if (!form) return Value();
  Value list = options.get(form);
  check_status_list(list);
  return list;
}

// Adds one status to the holder itself, credited as a per-round script credits it.
inline void add_to_self(Member* holder, int64 id, const Value& record) {
  ctx().need(&Context::STATUS_D, "STATUS_D").apply_status(holder, id, record, self_status_source(holder, id));
}

// The first present of target_status, self_status and self_random_status, added at once; each entry
// is handed over as the apply record itself. Returns false when none of the three is present.
// Callers check the list first (listed_statuses).
inline bool add_listed_statuses(Member* holder, const Value& options) {
  Key form = listed_form(options);
  if (!form) return false;
  Value list = options.get(form);
  check_status_list(list);
  if (form == "target_status"_k) {
    Member* opp = opponent_of(holder);
    if (!opp || opp->is_dead) return true;
    Table& t = list.table();
    for (int64 i = 1, n = t.len(); i <= n; ++i) {
      Value entry = t.get(i);
      ctx().need(&Context::STATUS_D, "STATUS_D").apply_status(opp, status_id_of(entry), entry, holder);
    }
    return true;
  }
  if (form == "self_status"_k) {
    if (holder->is_dead) return true;
    Table& t = list.table();
    for (int64 i = 1, n = t.len(); i <= n; ++i) {
      Value entry = t.get(i);
      add_to_self(holder, status_id_of(entry), entry);
    }
    return true;
  }
  int64 n = list.table().len();
  if (holder->is_dead || n == 0) return true;
  Value entry = list.table().get(random(1, n));
  add_to_self(holder, status_id_of(entry), entry);
  return true;
}

}  // namespace SCRIPT

namespace SCRIPT {

// The per-round scripts of this file: the holder, round_script_arg, status_info (unread), the live instance.
Value script_103(Member* combat_member, const Value& round_script_arg, const Value& status_info, const Value& info);
Value script_169(Member* combat_member, const Value& round_script_arg, const Value& status_info, const Value& info);
Value script_180(Member* target_ob, const Value& round_script_arg, const Value& status_info, const Value& info);
Value script_185(Member* combat_member, const Value& round_script_arg, const Value& status_info, const Value& info);

}  // namespace SCRIPT
