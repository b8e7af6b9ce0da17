// Status options registered on the holder as temporary values, and taken off again when the
// status ends. Each battle kind describes its options as a table of rows; the walk is shared.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/helpers.h"
#include "host/objects.h"
#include "host/services.h"

namespace rules {

using host::int64;
using host::Key;
using host::Member;
using host::Table;
using host::Value;

enum class FieldShape : std::uint8_t {
  map,     // status id -> entry; several statuses side by side
  single,  // one value for the holder: the last apply wins, the first cancel removes it
};

enum class FieldStore : std::uint8_t {
  copy,          // a one-level copy: readers keep counters in it, never in the configuration
  option,        // the configured value itself
  one,           // the number 1, whatever the option holds
  copy_with_id,  // a one-level copy carrying statu_id
};

struct GenericField {
  Key option;  // in the status's script_arg
  Key key;     // the holder's temporary value
  FieldShape shape;
  FieldStore stored;
  // Apply: adjusts the fresh entry before it is stored.
  void (*prepare)(Member* holder, int64 statu_id, Value& entry) = nullptr;
  // Cancel: runs with the entry just taken out (only when there was one) before the next row.
  void (*taken)(Member* holder, int64 statu_id, const Value& entry, const Value& script_arg) = nullptr;
};

// Registers every present option of script_arg on the holder, in row order. Checks the holder's
// maps first, so a bad one abandons the call before anything is stored.
void apply_generic_fields(std::span<const GenericField> rows, const char* fn, Member* holder, int64 statu_id,
                          const Value& script_arg);
// Takes off what the apply registered for each option present in script_arg, in row order.
void cancel_generic_fields(std::span<const GenericField> rows, const char* fn, Member* holder, int64 statu_id,
                           const Value& script_arg);

// The holder's status-keyed map under key: nil when absent; a ConfigError when it is not a map.
Table* holder_map(Member* holder, Key key, const char* fn);
// Sets the entry of the status id, creating the map when absent, and stores the map.
void map_put(Member* holder, Key key, int64 statu_id, Value entry, const char* fn);
// Removes and answers the entry of the status id; the key goes once the map is empty. A missing
// key is not created; a value that is not a map is left alone.
Value map_take(Member* holder, Key key, int64 statu_id);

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
