/*
 * Registers and removes a status's options on its holder, and carries out the action configured
 * for when a status is cleared. The apply and cancel calls share one validation of script_arg and
 * leave the walk over the rows to the option row helpers. The clear action runs in two steps:
 * self_clear_action turns configuration into a checked SelfClearAction, and run_self_clear_action
 * then acts on it, so a malformed list throws before any status changes.
 */
#include "common/generic_fields.h"

#include <string>

namespace rules {

using host::ConfigError;
using host::TableRef;

static std::string option_error(const char* fn, const char* what) { return std::string(fn) + ": " + what; }

// The status's options, or nullptr when it has none.
static Table* options_of(Member* holder, const Value& script_arg, const char* fn) {
  // A missing holder is an error even when the status has no options, because this test comes
  // first.
  if (!holder) throw ConfigError(option_error(fn, "no holder"));
  if (!script_arg) return nullptr;
  Table* t = script_arg.table_ptr();
  if (!t) throw ConfigError(option_error(fn, "script_arg must be a record"));
  return t;
}

void apply_generic_fields(std::span<const OptionRow> rows, const char* fn, Member* holder, int64 statu_id,
                          const Value& script_arg) {
  Table* options = options_of(holder, script_arg, fn);
  if (!options) return;
  // Keeps the options table alive during the walk, even if a row's work drops the other references
  // to it.
  TableRef keep(options);
  apply_rows(rows, holder, script_arg, Value(statu_id), fn);
}

void cancel_generic_fields(std::span<const OptionRow> rows, const char* fn, Member* holder, int64 statu_id,
                           const Value& script_arg) {
  Table* options = options_of(holder, script_arg, fn);
  if (!options) return;
  TableRef keep(options);
  cancel_rows(rows, holder, script_arg, Value(statu_id));
}

// The status ids of a configured list; a ConfigError names the first that is not one.
static std::vector<int64> status_ids(const Value& list, const char* what, const char* fn) {
  Table* t = list.table_ptr();
  if (!t) throw ConfigError(option_error(fn, (std::string(what) + " must be a list").c_str()));
  std::vector<int64> ids;
  // Order and duplicates are kept, and an empty list gives no ids.
  for (const Value& id : t->array()) {
    if (!id.is_number()) throw ConfigError(option_error(fn, (std::string(what) + " holds a non-id").c_str()));
    ids.push_back(id.integer());
  }
  return ids;
}

// The records of self_status, checked before any is applied.
static std::vector<Value> self_status_records(const Value& list, const char* fn) {
  Table* t = list.table_ptr();
  if (!t) throw ConfigError(option_error(fn, "self_status must be a list"));
  for (const Value& rec : t->array()) {
    Value percent = rec.get("percent"_k);
    // percent may be left out, which means the status is given without a roll.
    if (!rec.is_table() || !rec.get("id"_k).is_number() || (percent && !percent.is_number()))
      throw ConfigError(option_error(fn, "self_status records need a numeric id and percent"));
  }
  return t->array();
}

SelfClearAction self_clear_action(const Value& action, const char* fn) {
  SelfClearAction f;
  // When both keys are set, clear_target_status wins and self_status is not read.
  Key form = first_set(action, {"clear_target_status"_k, "self_status"_k});
  if (form == "clear_target_status"_k) {
    f.form = SelfClearAction::clear_target;
    f.ids = status_ids(action.get(form), "clear_target_status", fn);
  } else if (form == "self_status"_k) {
    f.form = SelfClearAction::self_status;
    f.records = self_status_records(action.get(form), fn);
  }
  return f;
}

// The holder must not be null; it is used here without a test.
void run_self_clear_action(const host::BattleServices& s, Member* holder, const SelfClearAction& f) {
  switch (f.form) {
    case SelfClearAction::clear_target: {
      host::Battle* battle = holder->get_combat_ob();
      Member* opponent = battle ? battle->get_opponent(holder) : nullptr;
      // Outside a battle, or with no living opponent, nothing is cleared.
      if (!opponent || opponent->is_dead) return;
      // Taking the opponent's own on-clear entry first keeps two linked statuses from clearing
      // each other back and forth.
      for (int64 id : f.ids) {
        // The entry is taken off even when the opponent does not have the status; only the
        // clearing depends on that.
        if (Table* actions = opponent->query_temp("buff_when_self_clear"_k).table_ptr()) actions->remove(id);
        if (s.status->check_status(opponent, id)) s.status->clear_status(opponent, id);
      }
      return;
    }
    case SelfClearAction::self_status:
      if (holder->is_dead) return;
      for (const Value& rec : f.records) {
        Value percent = rec.get("percent"_k);
        // Each record rolls for itself: with percent 30 a roll of 30 applies the status and 31
        // skips to the next record.
        if (percent && double(host::random(1, 100)) > percent.num_or(0)) continue;
        s.status->apply_status(holder, rec.get("id"_k).integer(), rec, holder);
      }
      return;
    case SelfClearAction::none:
      return;
  }
}

}  // namespace rules
