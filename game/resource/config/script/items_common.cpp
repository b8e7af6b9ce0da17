// The rules every item check shares, and the reward record the item uses build.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "script/items.h"

namespace SCRIPT::items {

// The negated test also catches NaN: every comparison with NaN is false, so writing n > kMaxCount
// instead would let it through. A count equal to the limit passes.
void check_count(double n, const char* what) {
  if (!(n <= double(kMaxCount))) throw ConfigError(std::string(what) + " above " + std::to_string(kMaxCount));
}

ItemServices& services() { return ctx().need(&Context::items, "item services"); }

Player& need_user(Player* user) {
  if (!user) throw ConfigError("an item script needs the player");
  return *user;
}

const Table& row(const Value& item_info) { return item_info.table("item_info"); }

Value condition_of(const Value& item_info) {
  Value c = row(item_info).get("condition_arg"_k);
  if (!c.is_table())
    throw ConfigError("item " + print_value(row(item_info).get("class_id"_k)) + ": condition_arg is not a record");
  return c;
}

Value apply_of(const Value& item_info) {
  Value a = row(item_info).get("apply_arg"_k);
  if (!a.is_table())
    throw ConfigError("item " + print_value(row(item_info).get("class_id"_k)) + ": apply_arg is not a record");
  return a;
}

// A set value of the wrong type throws instead of falling back to dflt, so a mistyped option is
// not mistaken for an unset one.
Value number_opt(const Value& options, Key key, const Value& dflt) {
  Value v = options.get(key);
  if (!v.truthy()) return dflt;
  if (!v.is_number()) throw ConfigError(key.str() + " " + print_value(v) + " is not a number");
  return v;
}

Value list_opt(const Value& options, Key key) {
  Value v = options.get(key);
  if (!v.truthy()) return Value();
  if (!v.is_table()) throw ConfigError(key.str() + " " + print_value(v) + " is not a list");
  return v;
}

Value batch_of(const Value& condition_arg) { return number_opt(condition_arg, "batch"_k, Value(1)); }

// An amount equal to batch passes. Both sides are compared as reals, so a batch of 2.5 allows 2
// and refuses 3. The trace text must take the class id first and the limit second.
bool within_batch(const Value& item_info, int64 amount, const Value& batch, const char* text) {
  if (double(amount) <= batch.num_or(1)) return true;
  trace(text, {row(item_info).get("class_id"_k), batch});
  return false;
}

bool has_room(Player& user, Bag bag, double needed) {
  // Only the pointer is read here; it goes through host::service in the item and artifact cases,
  // so the rune check does not depend on PROPERTY_D.
  PropertyService* property = services().PROPERTY_D;
  int64 free = 0;
  const char* text = "";
  switch (bag) {
    case Bag::Item:
      free = host::service(property, "PROPERTY_D").item_bag_is_pos(&user);
      text = "你的道具背包已满，清理一下再来吧！";
      break;
    case Bag::Artifact:
      free = host::service(property, "PROPERTY_D").artifact_item_bag_is_pos(&user);
      text = "你的神器背包已满，清理一下再来吧！";
      break;
    case Bag::Rune:
      free = host::service(services().RUNE_D, "RUNE_D").rune_list_is_pos(&user);
      text = "你的符文背包已满，快去提升符文吧！";
      break;
  }
  if (double(free) >= needed) return true;
  user.notify_dialog_ok(text);
  return false;
}

std::optional<int64> whole_number(const Value& v) {
  if (v.is_int()) return v.raw_int();
  // The range test must come before the cast, since converting a real outside int64's range is
  // undefined. 3.0 gives 3, while 3.5 fails the floor test and gives nothing.
  if (v.is_real() && v.is_whole_range() && std::floor(v.raw_real()) == v.raw_real()) return int64(v.raw_real());
  return std::nullopt;
}

std::string decimal_text(const Value& v) {
  if (v.is_text()) return v.text();
  if (v.is_int()) return std::to_string(v.raw_int());
  if (v.is_real()) {
    double d = v.raw_real();
    // The bound lies just under 2^53 (about 9.007e15), below which a double holds every integer
    // exactly, so the cast loses nothing. 2.0 gives "2"; infinities and NaN go on to to_chars.
    if (std::isfinite(d) && std::fabs(d) < 9.0e15 && std::floor(d) == d) return std::to_string(int64(d));
    // Fifteen significant digits: 3 x 0.1 days reads 0.3, as the designer wrote it, not the
    // representation error of the product.
    char buf[32];
    // The longest result, a sign, 15 digits, a point and a three-digit exponent, takes 22
    // characters, so 32 bytes cannot run out. to_chars writes no terminating zero, hence the
    // string is built from the range up to r.ptr.
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 15);
    return std::string(buf, r.ptr);
  }
  return print_value(v);
}

Value attrib_list() {
  Value names = host::service(services().BONUS_D, "BONUS_D").ATTRIB_LIST();
  if (!names.is_table()) throw ConfigError("BONUS_D.ATTRIB_LIST is not a list");
  for (const Value& n : names.table().array())
    if (!n.is_text()) throw ConfigError("BONUS_D.ATTRIB_LIST holds " + print_value(n) + ", not a field name");
  return names;
}

namespace {

// A value that keys a table: a class, frame or skin id.
void check_id(const Value& id, const char* what) {
  // The optional is tested for presence, not for its number, so id 0 passes.
  if (!id.is_text() && !whole_number(id))
    throw ConfigError(std::string(what) + " " + print_value(id) + " is not an id");
}

// An {id, n} record: n items of class id.
void check_item(const Value& item, const char* what) {
  check_id(item.table(what).get("id"_k), "item id");
  // Later sums read the count with num_or(0), which would turn a count of another type into 0
  // without a word; it has to be refused here.
  if (!item.get("n"_k).is_number())
    throw ConfigError("item count " + print_value(item.get("n"_k)) + " is not a number");
}

// A missing total starts at 0, so entries of 30 and then 20 under one name leave 50.
void add_amount(Table& bonus, const Value& name, double n) {
  bonus.set(name, number_value(bonus.get(name).num_or(0) + n));
}

}  // namespace

// An entry counts as one form only. The forms with a Kind of their own are tried before the named
// amounts, so an entry with both an item and a named amount is an item and its amount is ignored.
// named is written only when the result is Kind::Named.
RewardBuilder::Kind RewardBuilder::kind_of(const Value& entry, Value* named) const {
  const Table& e = entry.table("package entry");
  // Every form in the order of Kind; the fixed packages know only some of them.
  static const std::array<Key, 11> every = {"item"_k, "hero"_k,    "rune_r"_k,   "txk"_k,     "artifact"_k, "ltk"_k,
                                            "nck"_k,  "pokemon"_k, "skin_ids"_k, "skin_id"_k, "relic"_k};
  static const std::array<Key, 7> fixed = {"item"_k,     "hero"_k,    "rune_r"_k, "txk"_k,
                                           "artifact"_k, "pokemon"_k, "relic"_k};
  // The position is looked up in every even when the search ran over fixed, because a Kind's value
  // is its index in every. relic is at index 6 of fixed, which would read as Nck; its index 10 in
  // every is Kind::Relic. A new form must go at the same place in both the enum and every.
  if (Key form = rules::first_set(entry, random_ ? std::span<const Key>(every) : std::span<const Key>(fixed)))
    return Kind(std::find(every.begin(), every.end(), form) - every.begin());
  // When an entry sets several named amounts, the order of names_ decides which one counts.
  for (const Value& name : names_.table().array()) {
    if (e.get(name).truthy()) {
      if (named) *named = name;
      return Kind::Named;
    }
  }
  return Kind::None;
}

// check, elements and add all go through here, so they agree on an entry's form, and add meets a
// bad form before it has changed any of the collected tables.
RewardBuilder::Kind RewardBuilder::checked_kind(const Value& entry, Value& name) const {
  Kind k = kind_of(entry, &name);
  const Table& e = entry.table();
  switch (k) {
    case Kind::Item:
      check_item(e.get("item"_k), "item");
      break;
    case Kind::Rune: {
      const Table& r = e.get("rune_r"_k).table("rune_r");
      // add compares the level with 0 through num_or(0), so a level that is not a number would
      // otherwise pass for "no level".
      if (r.len() < 2 || !r.get(int64(1)).is_number())
        throw ConfigError("rune_r " + print_value(e.get("rune_r"_k)) + " is not {level, sort id, ...}");
      break;
    }
    case Kind::Txk:
      check_id(e.get("txk"_k).table("txk").get(int64(1)), "txk");
      break;
    case Kind::SkinIds:
      // The result is dropped; the call is made for its type check.
      e.get("skin_ids"_k).table("skin_ids");
      break;
    case Kind::Named:
      if (!e.get(name).is_number())
        throw ConfigError(name.text() + " " + print_value(e.get(name)) + " is not a number");
      break;
    // The remaining forms, such as hero or artifact, are not examined here; add passes their
    // values on as configured.
    default:
      break;
  }
  return k;
}

void RewardBuilder::check(const Value& entry) const {
  Value name;
  checked_kind(entry, name);
}

// Forms other than skin_ids count as 1, even a named amount, which appends to no list, and an
// item, which may merge with an earlier one.
int64 RewardBuilder::elements(const Value& entry) const {
  Value name;
  if (checked_kind(entry, name) == Kind::SkinIds) return entry.get("skin_ids"_k).table().len();
  return 1;
}

// The list is created on first use, so a form that was never granted leaves no empty list in the
// reward. l shares its table with bonus_, which is why pushing after the set still reaches the
// reward.
void RewardBuilder::push(Key list, const Value& v) {
  Value l = bonus_->get(list);
  if (!l.is_table()) {
    l = Value(Table::make());
    bonus_->set(list, l);
  }
  l.table().push(v);
}

void RewardBuilder::add(const Value& entry) {
  Value name;
  Kind k = checked_kind(entry, name);
  const Table& e = entry.table();
  switch (k) {
    case Kind::Item: {
      Value item = e.get("item"_k);
      Value id = item.get("id"_k);
      // Grants of the same id merge: n 2 and later n 3 end as one element with n 5.
      items_->set(id, number_value(items_->get(id).num_or(0) + item.get("n"_k).num_or(0)));
      break;
    }
    case Kind::Hero:
      push("hero_list"_k, e.get("hero"_k));
      break;
    case Kind::Rune: {
      Value rune = e.get("rune_r"_k);
      const Table& r = rune.table();
      Value level = r.get(int64(1)), sort = r.get(int64(2));
      // Length and level choose among four lists. {0, 5} puts 5 in rune_sort_list; {3, 5} puts 3
      // and 5 in the two halves of rune_lv_sort; {0, 5, 8} puts {5, 8} in rune_fixed_attrib; {3,
      // 5, 8} goes whole into rune_fix_lv_attrib.
      bool fixed = r.len() >= 3;
      bool no_level = level.num_or(0) == 0;
      if (!fixed && no_level) {
        push("rune_sort_list"_k, sort);
      } else if (!fixed) {
        if (!bonus_->get("rune_lv_sort"_k).is_table())
          bonus_->set("rune_lv_sort"_k,
                      Value(Table::record({{"lv"_k, Value(Table::make())}, {"sort"_k, Value(Table::make())}})));
        Value lv_sort = bonus_->get("rune_lv_sort"_k);
        // lv and sort are parallel lists: the same position in both describes one rune, so they
        // must be pushed together.
        lv_sort.get("lv"_k).table().push(level);
        lv_sort.get("sort"_k).table().push(sort);
      } else if (no_level) {
        auto attribs = Table::make();
        // Starting at 2 drops the zero level and keeps the sort id as the first element.
        for (int64 i = 2; i <= r.len(); ++i) attribs->push(r.get(i));
        push("rune_fixed_attrib"_k, Value(attribs));
      } else {
        push("rune_fix_lv_attrib"_k, rune);
      }
      break;
    }
    case Kind::Txk:
      // The id is a key here, so a frame drawn twice is granted once.
      txk_->set(e.get("txk"_k).get(int64(1)), Value(true));
      break;
    case Kind::Artifact:
      push("artifact_list"_k, e.get("artifact"_k));
      break;
    case Kind::Ltk:
      // Unlike frames, these are plain lists, as are nck_ and skins_: an id drawn twice appears
      // twice.
      ltk_->push(e.get("ltk"_k));
      break;
    case Kind::Nck:
      nck_->push(e.get("nck"_k));
      break;
    case Kind::Pokemon:
      push("pokemon_list"_k, e.get("pokemon"_k));
      break;
    case Kind::SkinIds:
      for (const Value& id : e.get("skin_ids"_k).table().array()) skins_->push(id);
      break;
    case Kind::SkinId:
      skins_->push(e.get("skin_id"_k));
      break;
    case Kind::Relic:
      push("relic_list"_k, e.get("relic"_k));
      break;
    case Kind::Named:
      add_amount(*bonus_, name, e.get(name).num_or(0));
      break;
    // An entry with no known form adds nothing and raises no error.
    case Kind::None:
      break;
  }
}

// Moves the separately collected items, frames and skins into the reward, leaving out the empty
// ones. It returns bonus_ itself, not a copy, so call it after the last add: a later add could
// still change the returned record.
TableRef RewardBuilder::finish() {
  if (!items_->empty()) {
    auto list = Table::make();
    items_->each([&](const Value& id, const Value& n) {
      list->push(Value(Table::record({{"id"_k, id}, {"n"_k, n}})));
    });
    bonus_->set("item_list"_k, Value(list));
  }
  if (!txk_->empty()) {
    auto list = Table::make();
    txk_->each([&](const Value& id, const Value&) { list->push(id); });
    bonus_->set("txk"_k, Value(list));
  }
  if (!ltk_->empty()) bonus_->set("ltk"_k, Value(ltk_));
  if (!nck_->empty()) bonus_->set("nck"_k, Value(nck_));
  if (!skins_->empty()) bonus_->set("skin_ids"_k, Value(skins_));
  return bonus_;
}

namespace {

// Both passes of scale_fixed_reward use this list, so a key is checked and built by the same rule.
// item_list and rune_lv_sort are missing because they scale in ways of their own.
bool is_repeated_list(const Value& k) {
  static const char* const kLists[] = {"hero_list",     "rune_sort_list", "rune_fixed_attrib", "rune_fix_lv_attrib",
                                       "artifact_list", "pokemon_list",   "skin_ids",          "relic_list"};
  if (!k.is_text()) return false;
  for (const char* name : kLists)
    if (k.text() == name) return true;
  return false;
}

const Table& list_of(const Value& k, const Value& v) {
  if (!v.is_table()) throw ConfigError(decimal_text(k) + " " + print_value(v) + " is not a list");
  return v.table();
}

// Repeats the list pass by pass: {a, b} at amount 3 gives a, b, a, b, a, b.
Value repeated(const Table& list, int64 amount) {
  auto out = Table::make();
  for (int64 i = 0; i < amount; ++i)
    for (const Value& x : list.array()) out->push(x);
  return Value(out);
}

// Scales the counts, not the number of elements: {id 7, n 2} at amount 3 becomes {id 7, n 6}. The
// records are new, so the configured ones keep their counts; fields other than id and n are not
// carried over.
Value scaled_items(const Table& list, int64 amount) {
  auto out = Table::make();
  for (const Value& item : list.array())
    out->push(Value(Table::record(
        {{"id"_k, item.get("id"_k)}, {"n"_k, number_value(item.get("n"_k).num_or(0) * double(amount))}})));
  return Value(out);
}

Value scaled_lv_sort(const Value& lv_sort, int64 amount) {
  const Table& lv = list_of(Value("rune_lv_sort.lv"), lv_sort.get("lv"_k));
  const Table& sort = list_of(Value("rune_lv_sort.sort"), lv_sort.get("sort"_k));
  auto new_lv = Table::make(), new_sort = Table::make();
  for (int64 n = 0; n < amount; ++n) {
    for (int64 i = 1; i <= lv.len(); ++i) {
      Value s = sort.get(i);
      // A level without a sort id is skipped as a pair, which keeps the new lists equally long. lv
      // {1, 2, 3} with sort {10, 20} at amount 2 gives lv {1, 2, 1, 2} and sort {10, 20, 10, 20}.
      if (s.is_nil()) continue;
      new_lv->push(lv.get(i));
      new_sort->push(s);
    }
  }
  return Value(Table::record({{"lv"_k, Value(new_lv)}, {"sort"_k, Value(new_sort)}}));
}

}  // namespace

TableRef scale_fixed_reward(const Value& apply_arg, int64 amount, const Value& names) {
  const Table& reward = apply_arg.table("apply_arg");
  const bool many = amount > 1;
  // Every field's form is checked before the first is built, so a bad one leaves nothing half-made,
  // and the elements of all the lists together are bounded. A field set to false is not set.
  const double times = double(many ? amount : 1);
  // Kept as a real, so a long list times a huge amount grows past the limit instead of overflowing
  // an integer.
  double elements = 0;
  reward.each([&](const Value& k, const Value& v) {
    if (!v.truthy()) return;
    if (is_repeated_list(k)) {
      elements += double(list_of(k, v).len()) * times;
    } else if (k == Value("item_list")) {
      const Table& list = list_of(k, v);
      // Not multiplied by times, since scaling an item list leaves its length as it is.
      elements += double(list.len());
      for (const Value& item : list.array()) check_item(item, "item_list element");
    } else if (k == Value("rune_lv_sort")) {
      if (!v.is_table()) throw ConfigError("rune_lv_sort " + print_value(v) + " is not a record");
      elements += double(list_of(Value("rune_lv_sort.lv"), v.get("lv"_k)).len()) * times;
      // Called for its check alone; the pairs built are bounded by the length of lv, which is
      // already counted.
      list_of(Value("rune_lv_sort.sort"), v.get("sort"_k));
    } else if (k.is_text() && is_in_array(k, names)) {
      if (!v.is_number()) throw ConfigError(k.text() + " " + print_value(v) + " is not a number");
    }
  });
  // This has to stand between the two passes: repeated and scaled_lv_sort allocate in proportion
  // to the amount. A skin list of 4 at amount 1000 counts as 4000 elements.
  check_count(elements, "granted list elements");
  auto bonus = Table::make();
  reward.each([&](const Value& k, const Value& v) {
    if (!v.truthy()) return;
    if (is_repeated_list(k)) {
      bonus->set(k, many ? repeated(v.table(), amount) : v);
    } else if (k == Value("item_list")) {
      bonus->set(k, many ? scaled_items(v.table(), amount) : v);
    } else if (k == Value("rune_lv_sort")) {
      bonus->set(k, many ? scaled_lv_sort(v, amount) : v);
    } else if (k == Value("txk") || k == Value("ltk") || k == Value("nck")) {
      // Passed on unscaled, so using five at once gives the same list as using one.
      bonus->set(k, v);
    } else if (k.is_text() && is_in_array(k, names)) {
      bonus->set(k, number_value(v.num_or(0) * double(amount)));
    }
  });
  return bonus;
}

}  // namespace SCRIPT::items
