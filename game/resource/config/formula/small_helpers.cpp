// Flag words and flag lists, list filling, packed index-value item lists and the bag type of an
// item class.
#include <string>

#include "formula/formula.h"
#include "host/growth_services.h"

namespace formula {

namespace {

// A list is never grown past this many positions by one call: a stray flag number or position
// must not eat the server's memory.
constexpr int64 kMaxGrow = int64(1) << 20;
// Flags per word of a flag list.
constexpr int64 kWordFlags = 30;

// A flag word: nil reads as 0 (no flag); anything but a number is a ConfigError.
int64 flag_word(const Value& v, const char* fn) {
  if (v.is_nil()) return 0;
  if (!v.is_whole_range()) throw ConfigError(std::string(fn) + ": a flag word must be a number, got " + v.type_name());
  return v.integer();
}

// A flag number lives in word ceil(k / 30) at position k mod 30, 0 read as 30 (k at least 1).
struct FlagPlace {
  int64 word, pos;
};
FlagPlace flag_place(int64 k) {
  const int64 rem = k % kWordFlags;
  return {(k - 1) / kWordFlags + 1, rem == 0 ? kWordFlags : rem};
}

// A flag number given as a value: a whole number (a real rounds down), or a ConfigError.
int64 flag_number(const Value& v, const char* fn) {
  if (!v.is_whole_range())
    throw ConfigError(std::string(fn) + ": a flag number must be a number, got " + v.type_name());
  return v.integer();
}

[[noreturn]] void too_far(const char* fn, int64 n) {
  throw ConfigError(std::string(fn) + ": position " + std::to_string(n) + " is beyond " + std::to_string(kMaxGrow));
}

// The item list of a record's field, nil when missing; anything but a table is a ConfigError.
Table* item_list(const Value& data, const Value& field, const char* fn) {
  Value list = data.table(fn).get(field);
  if (list.is_nil()) return nullptr;
  if (!list.is_table()) throw ConfigError(std::string(fn) + ": field " + print_value(field) + " is not a list");
  return list.table_ptr();
}

std::pair<int64, int64> read_item(const Value& item, const char* fn) {
  if (!item.is_whole_range())
    throw ConfigError(std::string(fn) + ": an item must be a number, got " + item.type_name());
  return READ_POS(item.integer());
}

}  // namespace

int64 BIT_SET(const Value& index, int64 bit_pos) { return bit_or(flag_word(index, "BIT_SET"), BIT_1(bit_pos)); }

int64 BIT_RESET(const Value& index, int64 bit_pos) { return bit_and(flag_word(index, "BIT_RESET"), BIT_0(bit_pos)); }

bool BIT_CHECK(const Value& index, int64 bit_pos) {
  return bit_and(flag_word(index, "BIT_CHECK"), BIT_1(bit_pos)) != 0;
}

int64 GET_INDEX_STATU(const Value& list, const Value& index) {
  if (list.is_nil() || index.is_nil()) return 0;
  Table& t = list.table("GET_INDEX_STATU: flag list");
  const int64 k = flag_number(index, "GET_INDEX_STATU");
  if (k < 1) return 0;
  const FlagPlace at = flag_place(k);
  const int64 word = flag_word(t.get(at.word), "GET_INDEX_STATU");
  if (word <= 0) return 0;
  return bit_and(word, BIT_1(at.pos)) != 0 ? 1 : 0;
}

bool SET_INDEX_STATU(const TableRef& list, const Value& n, const Value& status) {
  const int64 k = flag_number(n, "SET_INDEX_STATU");
  if (k < 1) throw ConfigError("SET_INDEX_STATU: flag number " + std::to_string(k) + " is below 1");
  const FlagPlace at = flag_place(k);
  if (at.word > kMaxGrow) too_far("SET_INDEX_STATU", at.word);
  const int64 word = flag_word(list->get(at.word), "SET_INDEX_STATU");
  for (int64 i = 1; i <= at.word; ++i)
    if (!list->has(i)) list->set(i, Value(0));
  list->set(at.word, Value(status == Value(1) ? bit_or(word, BIT_1(at.pos)) : bit_and(word, BIT_0(at.pos))));
  return true;
}

int64 GET_NUM_1_CNT(const Value& num) {
  int64 word = flag_word(num, "GET_NUM_1_CNT");
  if (word < 1) return 0;
  int64 count = 0;
  // Each round clears the lowest set bit; a 32-bit word has at most 32.
  for (int i = 0; i < 32; ++i) {
    word = bit_and(word, word - 1);
    ++count;
    if (word < 1) break;
  }
  return count;
}

Value FILL_LIST(const TableRef& list, int64 index, const Value& default_value) {
  if (list->has(index)) return Value(list);
  if (index > kMaxGrow) too_far("FILL_LIST", index);
  const Value fill = default_value.is_nil() ? Value(0) : default_value;
  for (int64 i = 1; i <= index; ++i)
    if (!list->has(i)) list->set(i, fill);
  return Value(list);
}

int64 GET_STRING_KEY_VALUE_DATA(const Value& data, const Value& index, const Value& field) {
  if (data.is_nil() || index.is_nil() || field.is_nil()) return 0;
  Table* items = item_list(data, field, "GET_STRING_KEY_VALUE_DATA");
  if (!items) return 0;
  for (int64 i = 1; items->has(i); ++i) {
    auto [item_index, item_value] = read_item(items->get(i), "GET_STRING_KEY_VALUE_DATA");
    if (Value(item_index) == index) return item_value;
  }
  return 0;
}

void SET_STRING_KEY_VALUE_DATA(const TableRef& data, const Value& index, const Value& value, const Value& field) {
  const char* fn = "SET_STRING_KEY_VALUE_DATA";
  if (!field.is_text()) throw ConfigError(std::string(fn) + ": the field name must be a text");
  if (!index.is_whole_range() || !value.is_whole_range())
    throw ConfigError(std::string(fn) + ": index and value must be numbers");
  const int64 k = index.integer();
  const int64 item = MAKE_POS(k, value.integer());
  Table* found = item_list(Value(data), field, fn);
  TableRef items = found ? TableRef(found) : Table::make();
  int64 i = 1;
  for (; items->has(i); ++i)
    if (read_item(items->get(i), fn).first == k) break;
  items->set(i, Value(item));
  data->set(field, Value(items));
}

int64 GET_CARRY_TYPE_BY_CLASS_ID(const Value& class_id) {
  return service(ctx().need(&Context::growth, "growth services").ARTIFACT_D, "ARTIFACT_D").is_artifact(class_id)
             ? CARRY_TYPE_ARTIFACT
             : CARRY_TYPE_ITEM;
}

static void register_small_helpers(Registrar& r) {
  REGISTER_RULE(r, BIT_SET);
  REGISTER_RULE(r, BIT_RESET);
  REGISTER_RULE(r, BIT_CHECK);
  REGISTER_RULE(r, GET_INDEX_STATU);
  REGISTER_RULE(r, SET_INDEX_STATU);
  REGISTER_RULE(r, GET_NUM_1_CNT);
  REGISTER_RULE(r, FILL_LIST);
  REGISTER_RULE(r, GET_STRING_KEY_VALUE_DATA);
  REGISTER_RULE(r, SET_STRING_KEY_VALUE_DATA);
  REGISTER_RULE(r, GET_CARRY_TYPE_BY_CLASS_ID);
}
static FORMULA_FAMILY(register_small_helpers);

}  // namespace formula
