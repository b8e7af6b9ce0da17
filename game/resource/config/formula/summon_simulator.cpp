// The summon simulator. A batch draws for every simulated player into pending results and writes
// them into the simulation state only once the whole batch has been drawn, so a batch abandoned on
// bad configuration leaves the state as it was.
#include "formula/summon_simulator.h"

#include <cmath>
#include <string>
#include <vector>

#include "common/support.h"
#include "formula/rewards.h"
#include "host/reward_services.h"

namespace formula {

namespace {

// Runs simulated summons one batch at a time: SPACETIME_CALL_SIMULATOR draws for players 1 to
// user_amount, then either sets a timer for the next run or prints the totals. The accumulated
// state and the lowered run count travel in the timer record, which
// SPACETIME_CALL_SIMULATOR_TIMER_CALLBACK unpacks into the next call. Within a batch, Batch draws
// a quality position, maps it to a field name and resolves that into an item, a hero or chips.
// Heroes won are added to a working copy of the player's holdings, which decides later duplicates
// and, for call id 2, the odds of the next run.
constexpr const char* kCallback = "SPACETIME_CALL_SIMULATOR_TIMER_CALLBACK";

[[noreturn]] void bad(const std::string& what) { throw ConfigError(what); }

RewardServices& reward_services() { return host::service(ctx().reward, "reward services"); }

// Nil means "not given" and yields the fallback, while any other value has to be a finite number.
// A nil timer therefore becomes 5, but a timer given as text throws.
double num_or(const Value& v, double none, const char* what) {
  if (v.is_nil()) return none;
  if (!v.is_number() || !std::isfinite(v.num_or(0))) bad(std::string(what) + " is not a number: " + print_value(v));
  return v.num_or(0);
}

// Both entry points ask this, so a timer that fires after LAB_TEST has been switched off ends the
// simulation there.
bool lab_test_or_refuse() {
  if (ctx().LAB_TEST) return true;
  trace("当前不是测试环境不能使用\n");
  return false;
}

// Holdings by quality 1 to 4 of a new simulated player.
TableRef starting_holdings() {
  // The place in the outer list is the quality. Quality 4 starts with an empty list rather than
  // nil, because resolve refuses a hero whose quality has no list to push into.
  return Table::list({Value(Table::list({11010})), Value(Table::list({12011, 12004})), Value(Table::list({13001})),
                      Value(Table::make())});
}

// The odds of summon id 2 follow the player's holdings: each held hero of quality 1 or 2 moves weight
// from position 1 to position 3 of quality_percent, each of quality 3 from position 1 to position 4.
Value adjusted_call(const TableRef& call, const TableRef& holdings) {
  struct Shift {
    int64 quality;
    const char* del;
    const char* add;
    int64 add_pos;
  };
  // With two held heroes of quality 1, a del_bai_1 of 50 and an add_jin_1 of 20, position 1 loses
  // 100 and position 3 gains 40. The two amounts are configured separately, so the sum of the
  // weights may change.
  static const Shift shifts[] = {
      {1, "del_bai_1", "add_jin_1", 3}, {2, "del_bai_2", "add_jin_2", 3}, {3, "del_bai", "add_shanjin", 4}};
  // The weights are copied before they are shifted, and so is the record below, because all
  // players of the batch start from the same call. Without the copies one player's shift would
  // carry over to the next.
  TableRef odds = dup(call->get("quality_percent"_k));
  auto move = [&](int64 pos, double by) {
    Value w = odds->get(pos);
    if (!w.is_number()) bad("quality_percent has no weight at position " + std::to_string(pos));
    odds->set(pos, number_value(w.num_or(0) + by));
  };
  ExtraConfigService& extra = host::service(reward_services().EXTRA_CONFIG_D, "EXTRA_CONFIG_D");
  for (const Shift& s : shifts) {
    const int64 held = holdings->get(s.quality).table("holdings list").len();
    // The two fields of a quality are read only when a hero of that quality is held, so a missing
    // field goes unnoticed until then.
    if (held <= 0) continue;
    auto read = [&](const char* field) {
      Value v = extra.get_config_by_field("spacetime_call", field);
      if (!v.is_number()) bad(std::string("spacetime_call ") + field + " is not a number: " + print_value(v));
      return v.num_or(0);
    };
    const double del = read(s.del), add = read(s.add);
    move(1, -double(held) * del);
    move(s.add_pos, double(held) * add);
  }
  TableRef copy = dup(Value(call));
  copy->set("quality_percent"_k, Value(odds));
  return Value(copy);
}

// The draws of one player in one run. The odds in call_ are fixed when the object is built, but
// holdings_ grows with every new hero, so a hero won on the second pull is a duplicate on the
// third.
class Batch {
 public:
  Batch(SummonService& summon, const TableRef& call, const TableRef& holdings, const TableRef& results)
      : summon_(summon), call_(call), holdings_(holdings), results_(results) {}

  void single() { results_->push(resolve(quality_field(quality_pos()), false)); }

  // The guaranteed pull is chosen before the ten draws. If g comes out as 4 and bz_quality has no
  // entry for 4, the fourth result is resolved as "SR" and the other nine by their own draws. With
  // no bz_pos_percent, or no position drawn from it, g stays nil and all ten are ordinary.
  void ten_pull() {
    Value g, guaranteed;
    Value bz = call_->get("bz_pos_percent"_k);
    if (!bz.is_nil() && !is_empty_table(bz)) {
      g = summon_.list_random_pos(bz);
      if (!g.is_nil()) {
        guaranteed = call_->get("bz_quality"_k).get(g);
        if (guaranteed.is_nil()) guaranteed = "SR";
      }
    }
    for (int64 i = 1; i <= 10; ++i) {
      // A position is drawn on the guaranteed pull too, though it is not used there. As
      // quality_field is then not called, a nil position on that pull does not stop the batch.
      Value pos = quality_pos();
      const bool at_g = !g.is_nil() && g == Value(i);
      results_->push(resolve(at_g ? guaranteed : quality_field(pos), at_g));
    }
  }

 private:
  Value quality_pos() { return summon_.list_random_pos(call_->get("quality_percent"_k)); }

  Value quality_field(const Value& pos) {
    Value f = pos.is_nil() ? Value() : call_->get("quality_field"_k).get(pos);
    if (f.is_nil()) bad("quality_percent drew no quality field (position " + print_value(pos) + ")");
    return f;
  }

  // Picks one record of a weighted list. A draw without a position and a position without a record
  // are both refused, and the error names the configuration field.
  TableRef drawn(const Value& list, const char* what) {
    Value pos = summon_.percent_random_pos(list);
    Value rec = pos.is_nil() ? Value() : list.get(pos);
    if (!rec.is_table()) bad(std::string(what) + " drew no record");
    return rec.table_ref();
  }

  // Items return first, since they need neither a hero nor a holdings list. Otherwise the hero is
  // drawn before it is settled whether the player gets the hero or chips, because the chips are
  // that hero's own item.
  TableRef resolve(const Value& field, bool guaranteed) {
    if (field == Value("ITEM")) {
      TableRef item = drawn(call_->get("item_bonus_percent"_k), "item_bonus_percent");
      return Table::record(
          {{"quality"_k, field}, {"item_id"_k, item->get("item_id"_k)}, {"amount"_k, item->get("amount"_k)}});
    }
    Value hero_id = drawn(call_->get("hero_bonus_percent"_k).get(field), "hero_bonus_percent")->get("hero_id"_k);
    Value cls = host::service(ctx().MONSTER_D, "MONSTER_D").get_monster_info(hero_id);
    if (!cls.is_table()) bad("hero " + print_value(hero_id) + " has no class record");
    // This is the hero's own integer quality and selects the holdings list, whereas field is the
    // drawn label and is what the result records.
    Value quality = cls.get("quality"_k);
    Value held = quality.is_int() ? holdings_->get(quality) : Value();
    if (!held.is_table())
      bad("hero " + print_value(hero_id) + " has no holdings list for quality " + print_value(quality));
    // A guaranteed pull rolls 0, so even a missing hero_percent, read as 0, gives the hero.
    // Otherwise a hero_percent of 2500 passes a roll of 2500 and fails one of 2501.
    const int64 r = guaranteed ? 0 : random(1, 10000);
    if (num_or(call_->get("hero_percent"_k).get(field), 0, "hero_percent") >= double(r)) {
      Value star = drawn(call_->get("hero_star_percent"_k).get(field), "hero_star_percent")->get("star"_k);
      // A duplicate keeps its hero_id and gains a chip amount that depends on the star. It is not
      // pushed again, so it adds nothing to the count that adjusted_call uses.
      if (is_in_array(hero_id, held))
        return Table::record({{"quality"_k, field},
                              {"hero_id"_k, hero_id},
                              {"star"_k, star},
                              {"amount"_k, Value(GET_HERO_TO_CHIP_AMOUNT(star))}});
      held.table().push(hero_id);
      return Table::record({{"quality"_k, field}, {"hero_id"_k, hero_id}, {"star"_k, star}});
    }
    // The chip result carries no hero_id, and that absence is how report tells chips from heroes.
    TableRef chips = drawn(call_->get("hero_chip_percent"_k).get(field), "hero_chip_percent");
    return Table::record(
        {{"quality"_k, field}, {"item_id"_k, cls.get("hero_item_id"_k)}, {"amount"_k, chips->get("amount"_k)}});
  }

  SummonService& summon_;
  TableRef call_;
  TableRef holdings_;
  TableRef results_;
};

// Counts over the whole state, so results of earlier runs are included. The counter names sit one
// grade below the labels: quality "SSR" is counted in sr_ and printed as SR, and "SSSR" in ssr_
// and printed as SSR.
void report(const TableRef& state, const Value& total) {
  int64 sr_hero = 0, sr_chip = 0, ssr_hero = 0, ssr_chip = 0;
  state->each([&](const Value&, const Value& player) {
    Table* calls = player.get("all_call"_k).table_ptr();
    if (!calls) return;
    for (const Value& res : calls->array()) {
      Value q = res.get("quality"_k);
      const bool hero = !res.get("hero_id"_k).is_nil();
      if (q == Value("SSR")) ++(hero ? sr_hero : sr_chip);
      if (q == Value("SSSR")) ++(hero ? ssr_hero : ssr_chip);
    }
  });
  const double t = total.num_or(0);
  // A percentage of all pulls: 3 out of 200 gives 1.5. A total of 0 gives 0 instead of a division
  // by zero.
  auto rate = [&](int64 n) { return Value(t != 0 ? double(n) * 100.0 / t : 0.0); };
  trace("模拟召唤结束\n");
  trace("本次运行抽奖次数总和: %o\n", {total});
  trace("本次运行中'SR英雄'次数总和: %o\n", {sr_hero});
  trace("本次运行中'SR英雄'概率: %o%%\n", {rate(sr_hero)});
  trace("本次运行中'SSR英雄'次数总和: %o\n", {ssr_hero});
  trace("本次运行中'SSR英雄'概率: %o%%\n", {rate(ssr_hero)});
  trace("本次运行中'SR英雄+碎片'次数总和: %o\n", {sr_hero + sr_chip});
  trace("本次运行中'SR英雄+碎片'概率: %o%%\n", {rate(sr_hero + sr_chip)});
  trace("本次运行中'SSR英雄+碎片'次数总和: %o\n", {ssr_hero + ssr_chip});
  trace("本次运行中'SSR英雄+碎片'概率: %o%%\n", {rate(ssr_hero + ssr_chip)});
}

}  // namespace

void SPACETIME_CALL_SIMULATOR(const Value& user_amount, const Value& run_number, const Value& run_number_ex,
                              const Value& call_amount, const Value& call_id, const Value& all_res, const Value& timer,
                              const Value& is_load_call) {
  if (!lab_test_or_refuse()) return;
  const double runs = num_or(run_number, 0, "run_number");
  if (runs <= 0) {
    trace("没有运行次数不执行\n");
    return;
  }
  // Only these two amounts have a draw routine, single and ten_pull.
  if (call_amount != Value(1) && call_amount != Value(10)) {
    trace("call_amount:%o 不符合召唤规则\n", {call_amount});
    return;
  }
  // Everything a batch needs is checked before the reload.
  const double users = num_or(user_amount, 0, "user_amount");
  // run_number counts down from run to run, so the number of runs for the final total is carried
  // separately and passed on unchanged. If it is nil, the total and every rate print as 0.
  const double total_runs = num_or(run_number_ex, 0, "run_number_ex");
  const double seconds = num_or(timer, 5, "timer");
  if (seconds < 0) bad("timer is below 0: " + print_value(timer));
  if (!all_res.is_nil() && !all_res.is_table()) bad("all_res is not a record: " + print_value(all_res));
  RewardServices& services = reward_services();
  SummonService& summon = host::service(services.SPACETIME_CALL_D, "SPACETIME_CALL_D");
  // With run_number 3 the batches see 3, 2 and 1, and only the last one goes on to the report.
  const bool more = runs - 1 > 0;
  if (more) host::service(services.timer, "set_timer");

  // The reload has to precede get_call_config for this batch to draw from the reloaded
  // configuration. The timer callback passes nil here, so later runs do not reload.
  if (is_load_call) summon.load_call();
  TableRef state = all_res.is_table() ? all_res.table_ref() : Table::make();
  Value config = summon.get_call_config(call_id);
  if (!config.is_table()) {
    // Returning here sets no timer and prints no report, so a configuration that disappears
    // between runs ends the simulation.
    trace("call_id=%o  获取不到配置\n", {call_id});
    return;
  }
  const TableRef call = config.table_ref();

  struct Pending {
    TableRef player, holdings, results;
  };
  std::vector<Pending> pending;
  for (int64 i = 1; double(i) <= users; ++i) {
    Value elem = state->get(i);
    if (!elem.is_nil() && !elem.is_table()) bad("all_res player " + std::to_string(i) + " is not a record");
    TableRef player = elem.is_table() ? elem.table_ref() : Table::make();
    Value held = player->get("hero_amount"_k);
    if (!held.is_nil() && !held.is_table()) bad("hero_amount of player " + std::to_string(i) + " is not a list");
    // The copy has to be deep because draws push into the inner quality lists. With a shallow copy
    // those pushes would reach the stored player before the batch is complete.
    TableRef holdings = held.is_table() ? deep_dup(held).table_ref() : starting_holdings();
    // The odds follow the holdings as they stood before this batch, so heroes won now shift the
    // odds only from the next run on.
    Value odds = call_id == Value(2) ? adjusted_call(call, holdings) : Value(call);
    Pending p{player, holdings, Table::make()};
    Batch batch(summon, odds.table_ref(), holdings, p.results);
    if (call_amount == Value(10))
      batch.ten_pull();
    else
      batch.single();
    pending.push_back(std::move(p));
  }
  // Entry k belongs to player k + 1, as the state counts from 1. Results are appended to all_call,
  // while the holdings replace the old ones as a whole.
  for (std::size_t k = 0; k < pending.size(); ++k) {
    const Pending& p = pending[k];
    Value calls = p.player->get("all_call"_k);
    TableRef all_call = calls.is_table() ? calls.table_ref() : Table::make();
    for (const Value& r : p.results->array()) all_call->push(r);
    p.player->set("hero_amount"_k, Value(p.holdings));
    p.player->set("all_call"_k, Value(all_call));
    state->set(int64(k + 1), Value(p.player));
  }

  if (more) {
    // The keys must match those the callback reads. The timer goes on as it was given, so nil
    // falls back to 5 again in the next run.
    TableRef next = Table::record({{"user_amount"_k, user_amount},
                                   {"run_number"_k, number_value(runs - 1)},
                                   {"call_amount"_k, call_amount},
                                   {"call_id"_k, call_id},
                                   {"all_res"_k, Value(state)},
                                   {"timer"_k, timer},
                                   {"run_number_ex"_k, run_number_ex}});
    services.timer->set_timer(seconds * 1000, kCallback, Value(next));
    return;
  }
  // 100 users, 3 runs and 10 pulls make 3000. The total comes from the parameters and not from
  // counted results, so run_number_ex has to equal the number of runs really made.
  report(state, number_value(users * total_runs * num_or(call_amount, 0, "call_amount")));
}

void SPACETIME_CALL_SIMULATOR_TIMER_CALLBACK(const Value& arg) {
  if (!lab_test_or_refuse()) return;
  Table& t = arg.table("timer record");
  // Arguments are fetched by key and passed by position. The signature puts run_number_ex third,
  // unlike the record, so keep to the order of the signature.
  SPACETIME_CALL_SIMULATOR(t.get("user_amount"_k), t.get("run_number"_k), t.get("run_number_ex"_k),
                           t.get("call_amount"_k), t.get("call_id"_k), t.get("all_res"_k), t.get("timer"_k), Value());
}

static void register_summon_simulator(Registrar& r) {
  REGISTER_RULE(r, SPACETIME_CALL_SIMULATOR);
  REGISTER_RULE(r, SPACETIME_CALL_SIMULATOR_TIMER_CALLBACK);
}
static FORMULA_FAMILY(register_summon_simulator);

}  // namespace formula
