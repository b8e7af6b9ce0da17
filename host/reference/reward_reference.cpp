/*
 * Answers rune, summon, configuration and timer requests from in-memory tables and logs each
 * request on the reference host first. One object serves as all four services: the constructor
 * enters it in the set that install hands to a context, so it must outlive its use there. Both
 * weighted draws reduce their list to integer weights and share one draw function. Timers wait in
 * a queue until fire_next is called.
 */
#include "host/reference/reward_reference.h"

#include <vector>

#include "host/helpers.h"
#include "host/registry.h"

namespace host::reference {

namespace {

int64 weight_of(const Value& w) {
  if (w.is_nil()) return 0;
  if (!w.is_number()) throw ConfigError("summon weight " + print_value(w) + " is not a number");
  int64 n = floor_int(w.num_or(0));
  return n < 0 ? 0 : n;
}

Value draw(const std::vector<int64>& w) {
  int64 sum = 0;
  for (int64 x : w)
    if (__builtin_add_overflow(sum, x, &sum)) throw ConfigError("summon weights sum out of range");
  if (sum < 1) return Value();
  int64 r = random(1, sum);
  for (std::size_t i = 0; i < w.size(); ++i) {
    // With weights 3, 0, 5 the sum is 8; r = 4 passes the 3 and becomes 1, passes the 0, and lands
    // on position 3. As r stays at least 1, a weight of 0 is never picked.
    if (r <= w[i]) return Value(int64(i + 1));
    r -= w[i];
  }
  return Value();
}

const std::vector<Value>& items(const Value& list) {
  static const std::vector<Value> none;
  Table* t = list.table_ptr();
  return t ? t->array() : none;
}

}  // namespace

RefReward::RefReward(ReferenceHost& host) : host_(host) {
  services.RUNE_D = this;
  services.SPACETIME_CALL_D = this;
  services.EXTRA_CONFIG_D = this;
  services.timer = this;
}

Value RefReward::get_apo_star_suit_runes(const Value& star, const Value& suit) {
  host_.record(Table::record({{"op"_k, "get_apo_star_suit_runes"}, {"star"_k, star}, {"suit"_k, suit}}));
  return runes->get(star).get(suit);
}

void RefReward::load_call() {
  host_.record(Table::record({{"op"_k, "load_call"}}));
  ++loads;
}

Value RefReward::get_call_config(const Value& call_id) {
  host_.record(Table::record({{"op"_k, "get_call_config"}, {"call_id"_k, call_id}}));
  return configs->get(call_id);
}

Value RefReward::list_random_pos(const Value& weights) {
  // The record gets its own copy, so later changes to the caller's list do not alter it.
  host_.record(Table::record({{"op"_k, "list_random_pos"}, {"list"_k, deep_dup(weights)}}));
  std::vector<int64> w;
  for (const Value& x : items(weights)) w.push_back(weight_of(x));
  return draw(w);
}

Value RefReward::percent_random_pos(const Value& records) {
  host_.record(Table::record({{"op"_k, "percent_random_pos"}, {"list"_k, deep_dup(records)}}));
  std::vector<int64> w;
  for (const Value& x : items(records)) w.push_back(weight_of(x.get("percent"_k)));
  return draw(w);
}

Value RefReward::get_config_by_field(const Value& name, const Value& field) {
  host_.record(Table::record({{"op"_k, "get_config_by_field"}, {"name"_k, name}, {"field"_k, field}}));
  return extra_config->get(name).get(field);
}

void RefReward::set_timer(double delay_ms, const std::string& rule, const Value& arg) {
  host_.record(Table::record({{"op"_k, "set_timer"}, {"delay"_k, number_value(delay_ms)}, {"rule"_k, rule}}));
  timers.push_back({delay_ms, rule, arg});
}

bool RefReward::fire_next() {
  if (timers.empty()) return false;
  Timer t = std::move(timers.front());
  // The timer leaves the queue before its rule runs, so the rule may set a new timer.
  timers.pop_front();
  Registry::global().call(t.rule, {t.arg});
  return true;
}

}  // namespace host::reference
