#include "common/generic_fields.h"

#include <string>

namespace rules {

using host::ConfigError;
using host::TableRef;

static std::string option_error(const char* fn, const char* what) { return std::string(fn) + ": " + what; }

// The status's options, or nullptr when it has none.
static Table* options_of(Member* holder, const Value& script_arg, const char* fn) {
  if (!holder) throw ConfigError(option_error(fn, "no holder"));
  if (!script_arg) return nullptr;
  Table* t = script_arg.table_ptr();
  if (!t) throw ConfigError(option_error(fn, "script_arg must be a record"));
  return t;
}

// Scalars are immutable, so only a record needs copying.
static Value copy_option(const Value& option) { return option.is_table() ? Value(host::dup(option)) : option; }

static Value stored_value(const GenericField& row, const Value& option, int64 statu_id) {
  switch (row.stored) {
    case FieldStore::copy:
      return copy_option(option);
    case FieldStore::option:
      return option;
    case FieldStore::one:
      return Value(1);
    case FieldStore::copy_with_id: {
      TableRef entry = host::dup(option);
      entry->set("statu_id"_k, Value(statu_id));
      return Value(entry);
    }
  }
  return option;
}

Table* holder_map(Member* holder, Key key, const char* fn) {
  Value v = holder->query_temp(key);
  if (v.is_nil()) return nullptr;
  if (Table* t = v.table_ptr()) return t;
  throw ConfigError(std::string(fn) + ": temporary value " + key.str() + " must be a map");
}

void map_put(Member* holder, Key key, int64 statu_id, Value entry, const char* fn) {
  Table* held = holder_map(holder, key, fn);
  TableRef map = held ? TableRef(held) : Table::make();
  map->set(statu_id, std::move(entry));
  holder->set_temp(key, Value(map));
}

Value map_take(Member* holder, Key key, int64 statu_id) {
  Value held = holder->query_temp(key);
  Table* map = held.table_ptr();
  if (!map) return Value();
  Value entry = map->get(statu_id);
  map->remove(statu_id);
  if (map->empty()) holder->set_temp(key, Value());
  return entry;
}

void apply_generic_fields(std::span<const GenericField> rows, const char* fn, Member* holder, int64 statu_id,
                          const Value& script_arg) {
  Table* options = options_of(holder, script_arg, fn);
  if (!options) return;
  TableRef keep(options);
  for (const GenericField& row : rows) {
    Value option = options->get(row.option);
    if (!option) continue;
    if (row.shape == FieldShape::map) holder_map(holder, row.key, fn);
    if (row.stored == FieldStore::copy_with_id && !option.is_table())
      throw ConfigError(option_error(fn, (row.option.str() + " must be a record").c_str()));
  }
  for (const GenericField& row : rows) {
    Value option = options->get(row.option);
    if (!option) continue;
    Value entry = stored_value(row, option, statu_id);
    if (row.prepare) row.prepare(holder, statu_id, entry);
    if (row.shape == FieldShape::map)
      map_put(holder, row.key, statu_id, std::move(entry), fn);
    else
      holder->set_temp(row.key, std::move(entry));
  }
}

void cancel_generic_fields(std::span<const GenericField> rows, const char* fn, Member* holder, int64 statu_id,
                           const Value& script_arg) {
  Table* options = options_of(holder, script_arg, fn);
  if (!options) return;
  TableRef keep(options);
  for (const GenericField& row : rows) {
    if (!options->get(row.option)) continue;
    if (row.shape == FieldShape::single) {
      holder->set_temp(row.key, Value());
      continue;
    }
    Value entry = map_take(holder, row.key, statu_id);
    if (row.taken && !entry.is_nil()) row.taken(holder, statu_id, entry, script_arg);
  }
}

}  // namespace rules
