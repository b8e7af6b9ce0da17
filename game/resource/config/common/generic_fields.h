// Status options registered on the holder as temporary values, and taken off again when the
// status ends. Each battle kind describes its options as a table of rows; the walk is shared.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "common/option_rows.h"
#include "host/helpers.h"
#include "host/objects.h"
#include "host/services.h"

namespace rules {

using host::int64;
using host::Key;
using host::Member;
using host::Table;
using host::Value;

// Registers every set option of script_arg on the holder, in row order; a bad held map or option
// abandons the call before anything is stored.
void apply_generic_fields(std::span<const OptionRow> rows, const char* fn, Member* holder, int64 statu_id,
                          const Value& script_arg);
// Takes off what the apply registered for each option set in script_arg, in row order.
void cancel_generic_fields(std::span<const OptionRow> rows, const char* fn, Member* holder, int64 statu_id,
                           const Value& script_arg);

// The on-clear action of a status that ended: its clear_target_status or self_status form, the
// first that is set, checked whole before it acts. Empty when neither is set, so the caller may
// try a further form of its own.
struct SelfClearAction {
  enum Form : std::uint8_t { none, clear_target, self_status } form = none;
  std::vector<int64> ids;      // clear_target_status
  std::vector<Value> records;  // self_status
};
SelfClearAction self_clear_action(const Value& action, const char* fn);
// Clears the listed statuses from the holder's live opponent, or gives the holder its own statuses.
void run_self_clear_action(const host::BattleServices& s, Member* holder, const SelfClearAction& action);

}  // namespace rules
