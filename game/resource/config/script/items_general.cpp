// Item scripts of general items and random currency packages: 2001/2002 (a fixed reward or a
// package), 2003/2004 (spirit stones), 2007/2008 (gold).
#include <vector>

#include "host/constants.h"
#include "script/items.h"

namespace SCRIPT {

using namespace host;
using namespace items;

// The general check: the batch limit, then room in the item bag (one need per call), the artifact
// bag and the rune list (needs per item used).
Values script_2001(Player* user, const Value& item_info, int64 amount) {
  Value cond = condition_of(item_info);
  Value batch = batch_of(cond);
  Value item_count = number_opt(cond, "item_count"_k);
  Value artifact_count = number_opt(cond, "artifact_count"_k);
  Value rune_count = number_opt(cond, "rune_count"_k);
  Player& u = need_user(user);
  if (!within_batch(item_info, amount, batch, kItemBatchText)) return refuse();
  if (!item_count.is_nil() && !has_room(u, Bag::Item, item_count.num_or(0))) return refuse();
  if (!artifact_count.is_nil() && !has_room(u, Bag::Artifact, artifact_count.num_or(0) * double(amount)))
    return refuse();
  if (!rune_count.is_nil() && !has_room(u, Bag::Rune, rune_count.num_or(0) * double(amount))) return refuse();
  return pass();
}

namespace {

// The entries of a package: its list part, up to the first gap.
const std::vector<Value>& package_entries(const Value& apply_arg) { return apply_arg.table("apply_arg").array(); }

int64 uses_of(int64 amount) {
  check_count(double(amount), "items used at once");
  return amount > 1 ? amount : 1;
}

int64 draw_position(const char* rule, const Value& entries) {
  Value pos = call1(rule, {entries});
  if (!pos.is_int()) throw ConfigError(std::string(rule) + ": the package has no weight left to draw");
  return pos.raw_int();
}

// Fixed entries at every use, then one weighted draw among the entries that carry a percent.
TableRef fixed_and_random(const Value& apply_arg, int64 amount, const Value& names) {
  const std::vector<Value>& entries = package_entries(apply_arg);
  RewardBuilder bonus(names, false);
  double weights = 0;
  for (const Value& e : entries) {
    bonus.check(e);
    Value p = number_opt(e, "percent"_k);
    if (!p.is_nil()) weights += p.num_or(0);
  }
  if (weights < 1) throw ConfigError("a fixed-and-random package needs entries whose percents sum to at least 1");
  std::vector<int64> fixed;
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (entries[i].get("is_fix"_k).truthy()) fixed.push_back(int64(i + 1));
  const int64 uses = uses_of(amount);
  // Each use grants every fixed entry and one drawn: the grants together are bounded, not the uses alone.
  check_count(double(uses) * double(fixed.size() + 1), "package grants");
  std::vector<int64> positions;
  for (int64 use = 0; use < uses; ++use) {
    positions.insert(positions.end(), fixed.begin(), fixed.end());
    positions.push_back(draw_position("RANDOM_MAP_ARRAY_SELECT_POS_EX_A", apply_arg));
  }
  for (int64 p : positions) bonus.add(entries[std::size_t(p - 1)]);
  return bonus.finish();
}

// Weighted draws over a copy; an avatar or chat frame drawn leaves the copy's weights, so one call
// grants each at most once.
TableRef random_package(const Value& apply_arg, int64 amount, const Value& names) {
  Value copy = deep_dup(apply_arg);
  const std::vector<Value>& entries = package_entries(copy);
  RewardBuilder bonus(names, true);
  for (const Value& e : entries) {
    bonus.check(e);
    if (number_opt(e, "percent"_k).is_nil()) throw ConfigError("every entry of a random package needs a percent");
  }
  std::vector<int64> positions;
  for (int64 draw = 0, n = uses_of(amount); draw < n; ++draw) {
    int64 p = draw_position("RANDOM_MAP_ARRAY_SELECT_POS", copy);
    positions.push_back(p);
    Table& drawn = entries[std::size_t(p - 1)].table();
    if (drawn.get("txk"_k).truthy() || drawn.get("ltk"_k).truthy()) drawn.set("percent"_k, Value(0));
  }
  // A drawn list of skins grants each of its skins: the elements together are bounded.
  double grants = 0;
  for (int64 p : positions) grants += double(bonus.elements(entries[std::size_t(p - 1)]));
  check_count(grants, "package grants");
  for (int64 p : positions) bonus.add(entries[std::size_t(p - 1)]);
  return bonus.finish();
}

}  // namespace

void script_2002(Player* user, int64 amount, const Value& item_info, const Value& bonus_type) {
  Player& u = need_user(user);
  Value apply_arg = apply_of(item_info);
  Value names = attrib_list();
  const Table& item = row(item_info);
  const bool package = item.get("item_type"_k) == Value(ITEM_TYPE_PACKAGE);
  const Value sub_type = item.get("sub_type"_k);
  Value achievement_id = apply_arg.get("achievement_id"_k);
  Value achievements = list_opt(apply_arg, "achievement_id_list"_k);
  Value mid_autumn = number_opt(apply_arg, "mid_autumn_num"_k);
  // Every service the call reaches is asked for before the grant, so a missing one grants nothing.
  BonusService& grant = host::service(services().BONUS_D, "BONUS_D");
  AchievementService* unlock = achievement_id.truthy() || achievements.truthy()
                                   ? &host::service(services().ACHIEVEMENT_D, "ACHIEVEMENT_D")
                                   : nullptr;
  ZqlqActivityService* zqlq = mid_autumn.is_nil() ? nullptr : &host::service(services().ACTIVITY_ZQLQ, "ACTIVITY_ZQLQ");
  TableRef bonus;
  if (package && sub_type == Value(ITEM_SUB_TYPE_PACKAGE_FR))
    bonus = fixed_and_random(apply_arg, amount, names);
  else if (package && sub_type == Value(ITEM_SUB_TYPE_PACKAGE_R))
    bonus = random_package(apply_arg, amount, names);
  else
    bonus = scale_fixed_reward(apply_arg, amount, names);
  grant.do_bonus(&u, Value(bonus), bonus_type, Value(SHOW_TYPE_POPUP));
  if (unlock && achievement_id.truthy()) unlock->activated_by_achievement_id(&u, achievement_id);
  if (unlock && achievements.truthy())
    for (const Value& id : achievements.table().array()) unlock->activated_by_achievement_id(&u, id);
  if (zqlq) zqlq->add_zqlq_num(&u, number_value(mid_autumn.num_or(0) * double(amount)));
}

namespace {

// A currency package's check: the batch limit, then the package's marker.
Values currency_check(const Value& item_info, int64 amount, Key marker, const char* missing) {
  Value cond = condition_of(item_info);
  Value batch = batch_of(cond);
  if (!within_batch(item_info, amount, batch, kItemBatchText)) return refuse();
  if (!cond.get(marker).truthy()) {
    trace(missing);
    return refuse();
  }
  return pass();
}

struct Range {
  int64 lo, hi;
};

// Per item a range drawn by the weights, then a whole number in it; a drawn position without a range
// adds nothing and is logged. The sum is granted once as the currency.
void currency_use(Player* user, int64 amount, const Value& item_info, const Value& bonus_type, Key currency) {
  Player& u = need_user(user);
  Value apply_arg = apply_of(item_info);
  Value class_id = row(item_info).get("class_id"_k);
  BonusService& grant = host::service(services().BONUS_D, "BONUS_D");
  const Table& per = apply_arg.get("per"_k).table("per");
  const Table& val = apply_arg.get("val"_k).table("val");
  double weights = 0;
  for (const Value& w : per.array()) {
    if (!whole_number(w) || *whole_number(w) < 0)
      throw ConfigError("per holds " + print_value(w) + ", not a whole weight");
    weights += w.num_or(0);
  }
  if (weights < 1) throw ConfigError("item " + print_value(class_id) + ": the weights of per sum to less than 1");
  std::vector<Range> ranges;
  for (const Value& r : val.array()) {
    std::optional<int64> lo = whole_number(r.get(int64(1))), hi = whole_number(r.get(int64(2)));
    if (!lo || !hi || *lo > *hi)
      throw ConfigError("item " + print_value(class_id) + ": val holds " + print_value(r) +
                        ", not a range of two whole numbers");
    ranges.push_back({*lo, *hi});
  }
  const int64 draws = uses_of(amount);
  int64 sum = 0;
  bool any = false;
  for (int64 d = 0; d < draws; ++d) {
    int64 p = draw_position("RANDOM_ARRAY_SELECT", apply_arg.get("per"_k));
    if (p > int64(ranges.size())) {
      trace("道具(%o)apply_arg配置有问题", {class_id});
      continue;
    }
    const Range& r = ranges[std::size_t(p - 1)];
    if (__builtin_add_overflow(sum, random(r.lo, r.hi), &sum)) throw ConfigError("the drawn sum is out of range");
    any = true;
  }
  if (amount <= 1 && !any) return;
  grant.do_bonus(&u, Value(Table::record({{currency, Value(sum)}})), bonus_type, Value(SHOW_TYPE_POPUP));
}

}  // namespace

Values script_2003(Player*, const Value& item_info, int64 amount) {
  return currency_check(item_info, amount, "sec_money"_k, "不是随机获得灵石礼包不可以使用2003脚本做判断脚本");
}

void script_2004(Player* user, int64 amount, const Value& item_info, const Value& bonus_type) {
  currency_use(user, amount, item_info, bonus_type, "sec_money"_k);
}

Values script_2007(Player*, const Value& item_info, int64 amount) {
  return currency_check(item_info, amount, "money"_k, "不是随机获得金币礼包不可以使用2007脚本做判断脚本");
}

void script_2008(Player* user, int64 amount, const Value& item_info, const Value& bonus_type) {
  currency_use(user, amount, item_info, bonus_type, "money"_k);
}

static void register_items_general(Registrar& r) {
  REGISTER_SCRIPT(r, 2001);
  REGISTER_SCRIPT(r, 2002);
  REGISTER_SCRIPT(r, 2003);
  REGISTER_SCRIPT(r, 2004);
  REGISTER_SCRIPT(r, 2007);
  REGISTER_SCRIPT(r, 2008);
}
static SCRIPT_FAMILY(register_items_general);

}  // namespace SCRIPT
