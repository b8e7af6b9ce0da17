// Reward conversion. Each converter works on a full copy of the configured reward, so an abandoned
// call leaves nothing behind and the configuration is never changed.
#include "formula/rewards.h"

#include <string>

#include "common/support.h"
#include "formula/random_choice.h"
#include "host/reward_services.h"

namespace formula {

namespace {

[[noreturn]] void bad(const std::string& what) { throw ConfigError(what); }

RuneSortService& rune_service() {
  RewardServices* s = ctx().reward;
  return host::service(s ? s->RUNE_D : nullptr, "RUNE_D");
}

using rules::need_num_or;

// The reward rules' message for a number that is not one names what they found.
auto not_a_number(const char* what) {
  return [what](const Value& v) { return std::string(what) + " is not a number: " + print_value(v); };
}

// How many times "repeat n times" runs.
int64 repeats(double n) { return n >= 1 ? floor_int(n) : 0; }

const std::vector<Value>& list_items(const Value& v, const char* what) {
  static const std::vector<Value> none;
  if (v.is_nil()) return none;
  return v.table(what).array();
}

// One rune of that star and suit, uniformly among the runes the rune service names; none when it
// names none.
void draw_rune(const Value& star, const Value& suit, const TableRef& out) {
  Value runes = rune_service().get_apo_star_suit_runes(star, suit);
  const auto& ids = list_items(runes, "runes of a star and suit");
  if (ids.empty()) return;
  out->push(ids[std::size_t(random(1, int64(ids.size())) - 1)]);
}

// A draw from 1 to 10,000 against chances per ten thousand added up in order: the count at the first
// position whose running total reaches the draw, 0 when the chances run out first.
double group_count(const Value& group) {
  Table& g = group.table("rune count group");
  const int64 r = random(1, 10000);
  double total = 0;
  const auto& chances = list_items(g.get("p_list"_k), "p_list");
  for (std::size_t i = 0; i < chances.size(); ++i) {
    total += need_num_or(chances[i], 0, not_a_number("p_list chance"));
    if (total >= double(r)) return need_num_or(g.get("n_list"_k).get(int64(i + 1)), 0, not_a_number("n_list count"));
  }
  return 0;
}

// A rune entry drawn by its p weights: a rune of its star and suit when it names both.
void draw_entry_rune(const Value& entries, const TableRef& out) {
  Value pos = RANDOM_MAP_ARRAY_SELECT_POS_EX(entries);
  if (pos.is_nil()) return;
  Value entry = entries.get(pos);
  Value star = entry.get("star"_k), suit = entry.get("suit"_k);
  if (!star.is_nil() && !suit.is_nil()) draw_rune(star, suit, out);
}

// A group's star with a suit drawn by weight from the group's own suit list.
void draw_suit_rune(const Value& element, const TableRef& out) {
  if (!element.is_nil() && !element.is_table()) bad("rune_per_list group is not a record: " + print_value(element));
  Value pos = RANDOM_ARRAY_SELECT(element.get("p_list"_k));
  if (pos.is_nil()) return;
  Value star = element.get("star"_k), suit = element.get("suit_list"_k).get(pos);
  if (!star.is_nil() && !suit.is_nil()) draw_rune(star, suit, out);
}

// The rune parts of the second and third converters: a count per group, then that many runes from
// the group's element of rune_per_list.
template <class DrawOne>
TableRef grouped_runes(const Value& num_per_list, const Value& rune_per_list, DrawOne draw_one) {
  auto runes = Table::make();
  const auto& groups = list_items(num_per_list, "num_per_list");
  for (std::size_t i = 0; i < groups.size(); ++i) {
    const int64 n = repeats(group_count(groups[i]));
    Value element = rune_per_list.get(int64(i + 1));
    for (int64 k = 0; k < n; ++k) draw_one(element, runes);
  }
  return runes;
}

// Takes both keys out of the copy; true when both were there.
bool take_pair(const TableRef& bonus, Key a, Key b, Value& va, Value& vb) {
  va = bonus->get(a);
  vb = bonus->get(b);
  if (va.is_nil() || vb.is_nil()) return false;
  bonus->remove(a);
  bonus->remove(b);
  return true;
}

void store_runes(const TableRef& bonus, const TableRef& runes, const char* error) {
  if (runes->len() == 0) bad(error);
  bonus->set("rune_sort_list"_k, Value(runes));
}

// The ladder tickets: kept whole when a draw from 1 to 100 is at most the chance in percent.
void ticket_part(const TableRef& bonus) {
  Value per, tic;
  if (!take_pair(bonus, "eds_tic_per"_k, "eds_tic"_k, per, tic)) return;
  const double chance = need_num_or(per, 0, not_a_number("eds_tic_per"));
  if (double(random(1, 100)) <= chance) bonus->set("eds_tic"_k, tic);
}

TableRef copy_of(const Value& bonus_arg) {
  if (!bonus_arg.is_table()) bad("bonus_arg is not a record: " + print_value(bonus_arg));
  return deep_dup(bonus_arg).table_ref();
}

}  // namespace

Value CALC_BONUS_ARG(const Value& bonus_arg) {
  TableRef bonus = copy_of(bonus_arg);
  Value num_per_list, rune_per_list;
  if (take_pair(bonus, "num_per_list"_k, "rune_per_list"_k, num_per_list, rune_per_list)) {
    Value pos = RANDOM_MAP_ARRAY_SELECT_POS_EX(num_per_list);
    Value n = pos.is_nil() ? Value() : num_per_list.get(pos).get("n"_k);
    if (!n.is_number() || !(n.num_or(0) > 0)) bad("配置有误1");
    auto runes = Table::make();
    for (int64 k = repeats(n.num_or(0)); k > 0; --k) draw_entry_rune(rune_per_list, runes);
    store_runes(bonus, runes, "配置有误2");
  }
  ticket_part(bonus);
  return Value(bonus);
}

Value CALC_BONUS_ARG_EX(const Value& bonus_arg) {
  TableRef bonus = copy_of(bonus_arg);
  Value num_per_list, rune_per_list;
  if (take_pair(bonus, "num_per_list"_k, "rune_per_list"_k, num_per_list, rune_per_list))
    store_runes(bonus, grouped_runes(num_per_list, rune_per_list, draw_entry_rune), "配置有误2");
  ticket_part(bonus);
  return Value(bonus);
}

Value CALC_BONUS_ARG_EX2(const Value& bonus_arg) {
  TableRef bonus = copy_of(bonus_arg);
  Value num_per_list, rune_per_list;
  if (take_pair(bonus, "num_per_list"_k, "rune_per_list"_k, num_per_list, rune_per_list))
    store_runes(bonus, grouped_runes(num_per_list, rune_per_list, draw_suit_rune), "配置有误3");
  Value drops = bonus->get("item_drop_list"_k);
  if (!drops.is_nil()) {
    auto items = Table::make();
    for (const Value& d : list_items(drops, "item_drop_list")) {
      Table& rec = d.table("item drop");
      if (double(random(1, 10000)) <= need_num_or(rec.get("p"_k), 0, not_a_number("item drop p"))) {
        Value n = rec.get("n"_k);
        items->push(Value(Table::record({{"id"_k, rec.get("id"_k)}, {"n"_k, n.is_nil() ? Value(1) : n}})));
      }
    }
    bonus->remove("item_drop_list"_k);
    if (items->len() > 0) bonus->set("item_list"_k, Value(items));
  }
  return Value(bonus);
}

int64 GET_HERO_TO_CHIP_AMOUNT(const Value& star) {
  if (star == Value(2)) return 20;
  if (star == Value(3) || star == Value(4) || star == Value(5)) return 30;
  return 12;
}

static void register_rewards(Registrar& r) {
  REGISTER_RULE(r, CALC_BONUS_ARG);
  REGISTER_RULE(r, CALC_BONUS_ARG_EX);
  REGISTER_RULE(r, CALC_BONUS_ARG_EX2);
  REGISTER_RULE(r, GET_HERO_TO_CHIP_AMOUNT);
}
static FORMULA_FAMILY(register_rewards);

}  // namespace formula
