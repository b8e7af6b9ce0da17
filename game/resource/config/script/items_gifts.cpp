// Item scripts that read what the player chose: 2005/2006 (a gift to a hero) and 2009/2010 (a
// selectable package).
#include <cstdint>
#include <optional>

#include "host/constants.h"
#include "script/items.h"

namespace SCRIPT {

using namespace host;
using namespace items;

Values script_2005(Player* user, const Value& item_info, int64 amount, const Value& data) {
  Value cond = condition_of(item_info);
  Value batch = batch_of(cond);
  Player& u = need_user(user);
  Value hero_id = data.get("hero_id"_k);
  if (hero_id.is_nil()) {
    trace("script_2005 缺少 hero_id 这个参数");
    return refuse();
  }
  if (!within_batch(item_info, amount, batch, kItemBatchText)) return refuse();
  if (!u.get_pet_by_id(hero_id).truthy()) {
    trace("hero_id=%o 玩家没有这只英雄", {hero_id});
    return refuse();
  }
  Value max = host::service(services().PET_FRIENDLY_D, "PET_FRIENDLY_D").MAX_EXP();
  if (!max.is_number()) throw ConfigError("PET_FRIENDLY_D.MAX_EXP " + print_value(max) + " is not a number");
  Value points = u.query("pet_friendly"_k).get(hero_id);
  if (points.is_number() && points.num_or(0) >= max.num_or(0)) {
    trace("hero_id=%o 这只英雄亲密度已满值", {hero_id});
    return refuse();
  }
  return pass();
}

void script_2006(Player* user, int64 amount, const Value& item_info, const Value&, const Value& data) {
  Player& u = need_user(user);
  Value apply_arg = apply_of(item_info);
  Value pf_val = number_opt(apply_arg, "pf_val"_k);
  if (pf_val.is_nil())
    throw ConfigError("item " + print_value(row(item_info).get("class_id"_k)) + ": apply_arg has no pf_val");
  Value like_pet = list_opt(apply_arg, "like_pet"_k);
  Value hero_id = data.get("hero_id"_k);
  // A request without a hero names nobody to receive the points.
  if (hero_id.is_nil()) return;
  double extra = 0;
  if (like_pet.truthy()) {
    for (const Value& like : like_pet.table().array()) {
      if (like.get("hero_id"_k) == hero_id) {
        extra = number_opt(like, "val"_k, Value(0)).num_or(0);
        break;
      }
    }
  }
  Value points = number_value((pf_val.num_or(0) + extra) * double(amount));
  host::service(services().PET_FRIENDLY_D, "PET_FRIENDLY_D")
      .add_or_del_pet_friendly(&u, Value(Table::list({hero_id})), Value(Table::list({points})),
                               row(item_info).get("class_id"_k));
}

namespace {

// The request's two lists; absent lists are empty. Nothing when either has the wrong form.
struct Choices {
  TableRef pos_list, n_list;
};
std::optional<Choices> choices_of(const Value& data) {
  if (!data.is_nil() && !data.is_table()) return std::nullopt;
  Value pos = data.get("pos_list"_k), n = data.get("n_list"_k);
  if ((!pos.is_nil() && !pos.is_table()) || (!n.is_nil() && !n.is_table())) return std::nullopt;
  return Choices{pos.is_table() ? pos.table_ref() : Table::make(), n.is_table() ? n.table_ref() : Table::make()};
}

// The configured reward at a chosen position, or nil when the package has none there (false is none).
Value reward_at(const Value& apply_arg, int64 pos) {
  Value reward = apply_arg.get(pos);
  if (!reward.truthy()) return Value();
  if (!reward.is_table()) throw ConfigError("the reward at position " + std::to_string(pos) + " is not a record");
  return reward;
}

constexpr const char* kBadChoice = "礼包(%o)请求的位置或数量不合法\n";

}  // namespace

// The chosen positions must exist, carry counts, allow the player's level and make up the amount;
// a position or a count that is not a whole number (a count below 1 included) is refused, since it
// would let a request raise the rewards or lower the places needed.
Values script_2009(Player* user, const Value& item_info, int64 amount, const Value& data) {
  Value cond = condition_of(item_info);
  Value batch = batch_of(cond);
  Value levels = list_opt(cond, "level_list_ask"_k);
  if (levels.is_table())
    levels.table().each([](const Value&, const Value& ask) {
      if (!ask.is_number()) throw ConfigError("level_list_ask holds " + print_value(ask) + ", not a level");
    });
  Value apply_arg = apply_of(item_info);
  Player& u = need_user(user);
  Value class_id = row(item_info).get("class_id"_k);
  if (!within_batch(item_info, amount, batch, kPackageBatchText)) return refuse();
  std::optional<Choices> chosen = choices_of(data);
  if (!chosen) {
    trace(kBadChoice, {class_id});
    return refuse();
  }
  int64 total = 0, items = 0, runes = 0, artifacts = 0;
  const double level = u.query("level"_k).num_or(0);
  const std::vector<Value>& positions = chosen->pos_list->array();
  for (std::size_t i = 0; i < positions.size(); ++i) {
    std::optional<int64> pos = whole_number(positions[i]);
    if (!pos) {
      trace(kBadChoice, {class_id});
      return refuse();
    }
    Value reward = reward_at(apply_arg, *pos);
    if (reward.is_nil()) {
      trace("礼包(%o)奖励没有位置(%o)的配置\n", {class_id, Value(*pos)});
      return refuse();
    }
    Value count = chosen->n_list->get(int64(i + 1));
    if (count.is_nil()) {
      trace("位置(%o)没有对应想要的数量\n", {Value(*pos)});
      return refuse();
    }
    std::optional<int64> n = whole_number(count);
    if (!n || *n < 1) {
      trace(kBadChoice, {class_id});
      return refuse();
    }
    if (level < levels.get(*pos).num_or(1)) {
      trace("位置(%o)指挥官等级不足\n", {Value(*pos)});
      return refuse();
    }
    // Saturating: a total past any amount is refused below all the same.
    auto add = [&](int64& sum) {
      if (__builtin_add_overflow(sum, *n, &sum)) sum = INT64_MAX;
    };
    add(total);
    Key form = rules::first_set(reward, {"item"_k, "rune"_k, "artifact"_k});
    if (form == "item"_k)
      add(items);
    else if (form == "rune"_k)
      add(runes);
    else if (form == "artifact"_k)
      add(artifacts);
  }
  if (total != amount) {
    trace("amount 与 n_list 数量不对应\n");
    return refuse();
  }
  if (items > 0 && !has_room(u, Bag::Item, double(items))) return refuse();
  if (runes > 0 && !has_room(u, Bag::Rune, double(runes))) return refuse();
  if (artifacts > 0 && !has_room(u, Bag::Artifact, double(artifacts))) return refuse();
  return pass();
}

// The chosen rewards in one grant: a count above 1 is scaled by the reward service where it can,
// else the reward stands that many times. A choice that is not a whole position with a count of at
// least 1 grants nothing.
void script_2010(Player* user, int64, const Value& item_info, const Value& bonus_type, const Value& data) {
  Player& u = need_user(user);
  Value apply_arg = apply_of(item_info);
  std::optional<Choices> chosen = choices_of(data);
  auto list = Table::make();
  if (chosen) {
    const std::vector<Value>& positions = chosen->pos_list->array();
    for (std::size_t i = 0; i < positions.size(); ++i) {
      std::optional<int64> pos = whole_number(positions[i]);
      std::optional<int64> n = whole_number(chosen->n_list->get(int64(i + 1)));
      if (!pos || !n || *n < 1) continue;
      Value reward = reward_at(apply_arg, *pos);
      if (reward.is_nil()) continue;
      check_count(double(*n), "rewards chosen");
      if (*n > 1) {
        Value scaled = host::service(services().BONUS_D, "BONUS_D").bonus_doule_ex(reward, *n);
        if (scaled.truthy()) {
          list->push(scaled);
          continue;
        }
      }
      check_count(double(list->len()) + double(*n), "rewards chosen");
      for (int64 k = 0; k < *n; ++k) list->push(reward);
    }
  }
  host::service(services().BONUS_D, "BONUS_D").do_bonus(&u, Value(list), bonus_type, Value(SHOW_TYPE_POPUP));
}

static void register_items_gifts(Registrar& r) {
  REGISTER_SCRIPT(r, 2005);
  REGISTER_SCRIPT(r, 2006);
  REGISTER_SCRIPT(r, 2009);
  REGISTER_SCRIPT(r, 2010);
}
static SCRIPT_FAMILY(register_items_gifts);

}  // namespace SCRIPT
