// Status options registered on the holder as temporary values while the status holds, and taken
// off by its cancel. One row type describes every such option, for the status scripts and for the
// generic fields alike; its keys are interned once, when the row is made.
#pragma once

#include <cstdint>
#include <span>

#include "common/support.h"

namespace rules {

enum class Shape : std::uint8_t {
  map,     // status id -> entry; several statuses side by side
  single,  // one value for the holder: the last apply wins, the first cancel removes it
};

// What an apply stores, made from its source (the row's option, or all the options of the status)
// and the status id.
using Build = Value (*)(const Value& source, const Value& id);

// The entries most rows store.
Value copy_of(const Value& source, const Value& id);             // a record one level deep; a scalar as it is
Value the_option(const Value& source, const Value& id);          // the configured value itself, shared
Value flag_one(const Value& source, const Value& id);            // the number 1
Value copy_with_statu_id(const Value& source, const Value& id);  // a one-level copy carrying statu_id
Value copy_of_options(const Value& options, const Value& id);    // the options one level deep, a record always

struct OptionRow {
  Key option = {};  // the option of script_arg that turns the row on; empty for a row that always acts
  Key key = {};     // the holder's temporary value
  Shape shape = Shape::single;
  Build build = nullptr;        // nullptr for a key whose script builds its entries itself
  bool whole = false;           // the build makes the entry from all the options, not the one
  bool keep_empty_map = false;  // the few cancels that leave an emptied map in place
  // Apply: adjusts the fresh entry before it is stored.
  void (*prepare)(Member* holder, const Value& id, Value& entry) = nullptr;
  // Cancel: runs with the entry just taken out (only when there was one) before the next row.
  void (*taken)(Member* holder, const Value& id, const Value& entry, const Value& options) = nullptr;
};

// The holder's status-keyed map under key: nullptr when absent; a ConfigError when the value there
// is not a map, since storing over it would lose what another writer keeps there.
Table* holder_map(Member* holder, Key key, const char* fn);
// Sets the entry of the status id, creating the map when absent, and stores the map.
void map_put(Member* holder, Key key, const Value& id, Value entry, const char* fn);
// Removes and answers the entry of the status id; the key goes once the map is empty, unless
// keep_empty. A missing key is not created; a value that is not a map is left alone.
Value map_take(Member* holder, Key key, const Value& id, bool keep_empty = false);

// Stores v under the row's key: the status's entry of the map, or the single value.
void store(Member* holder, const OptionRow& row, const Value& id, Value v, const char* fn);
// Refuses, before anything is stored, a map row whose key holds something other than a map.
void check_store(Member* holder, const OptionRow& row, const char* fn);
// Takes the status's entry (or the single value) off and answers it.
Value unstore(Member* holder, const OptionRow& row, const Value& id);

// Each row whose option is set stores what its build makes, in row order. Everything is checked
// and built first, so a bad configuration or a bad held value abandons the call with nothing stored.
void apply_rows(std::span<const OptionRow> rows, Member* holder, const Value& options, const Value& id, const char* fn);
// Each row whose option is set takes off what the apply stored, in row order.
void cancel_rows(std::span<const OptionRow> rows, Member* holder, const Value& options, const Value& id);

}  // namespace rules
