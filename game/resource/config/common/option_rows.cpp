/*
 * Turns rows of status options into temporary values on the holder and takes them off again.
 * apply_rows makes one pass that checks and builds and a second that stores, going through store
 * to either a plain value or a map keyed by status id; cancel_rows walks its rows through unstore.
 * Both pick rows by testing the options, so a cancel needs the options its apply had.
 */
#include "common/option_rows.h"

#include <string>
#include <vector>

namespace rules {

Value copy_of(const Value& source, const Value&) { return source.is_table() ? Value(dup(source)) : source; }
Value the_option(const Value& source, const Value&) { return source; }
Value copy_of_options(const Value& options, const Value&) { return Value(dup(options)); }
Value flag_one(const Value&, const Value&) { return Value(1); }
// An absent source is an empty record: a status without options still gets its statu_id entry.
Value copy_with_statu_id(const Value& source, const Value& id) {
  if (!source.is_nil() && !source.is_table()) throw ConfigError("an option stored with its statu_id must be a record");
  TableRef t = dup(source);
  // Written on the copy, so the configured record stays as it was: {rate=5} with id 12 is stored
  // as {rate=5, statu_id=12}.
  t->set("statu_id"_k, id);
  return Value(t);
}

// The pointer is borrowed from the table the holder keeps, since the local Value is gone on
// return.
Table* holder_map(Member* holder, Key key, const char* fn) {
  Value v = holder->query_temp(key);
  if (v.is_nil()) return nullptr;
  if (Table* t = v.table_ptr()) return t;
  throw ConfigError(std::string(fn) + ": temporary value " + key.str() + " must be a map");
}

void map_put(Member* holder, Key key, const Value& id, Value entry, const char* fn) {
  Table* held = holder_map(holder, key, fn);
  TableRef map = held ? TableRef(held) : Table::make();
  map->set(id, std::move(entry));
  holder->set_temp(key, Value(map));
}

Value map_take(Member* holder, Key key, const Value& id, bool keep_empty) {
  Value held = holder->query_temp(key);
  Table* map = held.table_ptr();
  if (!map) return Value();
  // Read before the slot is cleared with nil; the emptiness test below depends on that clearing.
  Value entry = map->get(id);
  map->set(id, Value());
  if (map->empty() && !keep_empty) holder->set_temp(key, Value());
  return entry;
}

void check_store(Member* holder, const OptionRow& row, const char* fn) {
  if (row.shape == Shape::map) holder_map(holder, row.key, fn);
}

void store(Member* holder, const OptionRow& row, const Value& id, Value v, const char* fn) {
  if (row.shape == Shape::single) return holder->set_temp(row.key, std::move(v));
  map_put(holder, row.key, id, std::move(v), fn);
}

Value unstore(Member* holder, const OptionRow& row, const Value& id) {
  if (row.shape == Shape::map) return map_take(holder, row.key, id, row.keep_empty_map);
  Value v = holder->query_temp(row.key);
  holder->set_temp(row.key, Value());
  return v;
}

static const Value& source_of(const OptionRow& row, const Value& options) {
  return row.whole || !row.option ? options : peek(options, row.option);
}

void apply_rows(std::span<const OptionRow> rows, Member* holder, const Value& options, const Value& id,
                const char* fn) {
  // Kept index for index with rows: a skipped row adds a nil placeholder, so entries[i] below
  // belongs to rows[i].
  std::vector<Value> entries;
  entries.reserve(rows.size());
  for (const OptionRow& row : rows) {
    if (row.option && !is_set(options, row.option)) {
      entries.emplace_back();
      continue;
    }
    if (!row.build) throw ConfigError(std::string(fn) + ": " + row.key.str() + " is built by its script");
    check_store(holder, row, fn);
    entries.push_back(row.build(source_of(row, options), id));
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const OptionRow& row = rows[i];
    if (row.option && !is_set(options, row.option)) continue;
    // prepare sees the holder with the earlier rows already stored, and may change the entry in
    // place.
    if (row.prepare) row.prepare(holder, id, entries[i]);
    store(holder, row, id, std::move(entries[i]), fn);
  }
}

void cancel_rows(std::span<const OptionRow> rows, Member* holder, const Value& options, const Value& id) {
  for (const OptionRow& row : rows) {
    if (row.option && !is_set(options, row.option)) continue;
    Value entry = unstore(holder, row, id);
    // A repeated cancel finds no entry, so taken does not run twice; single rows never call it.
    if (row.taken && row.shape == Shape::map && !entry.is_nil()) row.taken(holder, id, entry, options);
  }
}

}  // namespace rules
