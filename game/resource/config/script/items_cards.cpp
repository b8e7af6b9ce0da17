// Item scripts of cards and activity items: 2011/2012 (trial skin or avatar frame), 2013/2014 (VIP
// time and points), 2015/2016 (damage skin), 2017/2018 (lollipops), 2019/2020 (an activity value).
#include <cmath>
#include <optional>

#include "host/constants.h"
#include "script/items.h"

namespace SCRIPT {

using namespace host;
using namespace items;

namespace {

// Whether the player owns for ever what the card is for: the skin, or else the frame. Nothing when
// the options name neither.
Key card_form(const Value& options) { return rules::first_set(options, {"skin_id"_k, "txk_id"_k}); }

std::optional<bool> owned_for_ever(Player& u, const Value& options) {
  Key form = card_form(options);
  if (!form) return std::nullopt;
  Value id = options.get(form);
  if (form == "skin_id"_k) return host::service(services().HERO_SKIN_D, "HERO_SKIN_D").is_have_skin_forever(&u, id);
  return host::service(services().SUNDRY_DATA_D, "SUNDRY_DATA_D").is_have_txk_forever(&u, id);
}

}  // namespace

// A card for something already owned for ever passes only when its use grants the replacement, so
// the card is not spent for nothing.
Values script_2011(Player* user, const Value& item_info, int64 amount, const Value&) {
  Value cond = condition_of(item_info);
  Value batch = batch_of(cond);
  Player& u = need_user(user);
  if (!within_batch(item_info, amount, batch, kPackageBatchText)) return refuse();
  std::optional<bool> owned = owned_for_ever(u, cond);
  if (!owned) {
    trace("未支持的奖励格式");
    return refuse();
  }
  if (!*owned) return pass();
  // The use's options matter only here: whether it has a replacement to grant.
  if (cond.get("replace_bonus"_k).truthy() && apply_of(item_info).get("replace_bonus"_k).is_table()) return pass();
  return refuse();
}

void script_2012(Player* user, int64 amount, const Value& item_info, const Value& bonus_type, const Value&) {
  Player& u = need_user(user);
  Value apply_arg = apply_of(item_info);
  Value hours = number_value(number_opt(apply_arg, "hour"_k, Value(24)).num_or(24) * double(amount));
  Value replace = apply_arg.get("replace_bonus"_k);
  if (replace.truthy() && !replace.is_table())
    throw ConfigError("replace_bonus " + print_value(replace) + " is not a record");
  auto bonus = Table::make();
  for (Key k : {"emoney"_k, "sec_money"_k, "money"_k}) {
    Value v = replace.truthy() ? number_opt(replace, k) : Value();
    if (!v.is_nil()) bonus->set(k, number_value(v.num_or(0) * double(amount)));
  }
  bool replaced = false;
  if (Key form = card_form(apply_arg)) {
    Value id = apply_arg.get(form);
    if (*owned_for_ever(u, apply_arg)) {
      replaced = replace.truthy();
    } else if (form == "skin_id"_k) {
      host::service(services().HERO_SKIN_D, "HERO_SKIN_D").add_time_skin(&u, id, hours);
    } else {
      auto frame = Table::record({{"id"_k, id}, {"hour"_k, hours}});
      host::service(services().SUNDRY_DATA_D, "SUNDRY_DATA_D").bonus_time_txk(&u, Value(Table::list({Value(frame)})));
    }
  }
  if (!replaced) return;
  if (!bonus->empty()) host::service(services().BONUS_D, "BONUS_D").do_bonus(&u, Value(bonus), bonus_type);
}

namespace {

// The checks that ask nothing beyond the batch limit: VIP cards, the activity value item.
Values batch_only(const Value& item_info, int64 amount) {
  Value batch = batch_of(condition_of(item_info));
  return within_batch(item_info, amount, batch, kItemBatchText) ? pass() : refuse();
}

}  // namespace

Values script_2013(Player*, const Value& item_info, int64 amount, const Value&) {
  return batch_only(item_info, amount);
}

void script_2014(Player* user, int64 amount, const Value& item_info, const Value&, const Value&) {
  Player& u = need_user(user);
  Value apply_arg = apply_of(item_info);
  Value days = number_opt(apply_arg, "vip_time_days"_k);
  Value score = number_opt(apply_arg, "vip_score"_k);
  Value class_id = row(item_info).get("class_id"_k);
  VipTimeService* vip = days.is_nil() && score.is_nil() ? nullptr : &host::service(services().VIP_D, "VIP_D");
  VipScoreService* pay = score.is_nil() ? nullptr : &host::service(services().SHOPPING_PAY_D, "SHOPPING_PAY_D");
  const int64 now = days.is_nil() ? 0 : host::service(ctx().clock, "the clock").now();
  if (!days.is_nil()) {
    Value vip_time = u.query("vip_time"_k);
    if (!vip_time.is_nil() && !vip_time.is_number())
      throw ConfigError("vip_time " + print_value(vip_time) + " is not a time");
    const double added = double(amount) * days.num_or(0);
    vip->add_vip_time_a(&u, floor_int(added * 86400));
    Value total = vip->get_vip_time_a_day(&u);
    // While the regular VIP runs, its days left come first.
    if (vip_time.num_or(0) > double(now))
      total = number_value(double(ceil_int((vip_time.num_or(0) - double(now)) / 86400)) + added);
    auto texts = Table::list({decimal_text(class_id), decimal_text(number_value(added)), decimal_text(total)});
    u.notify_dialog_tip(45, Value(texts), 3);
  }
  if (!score.is_nil()) {
    const int64 points = floor_int(double(amount) * score.num_or(0));
    pay->add_vip_score(&u, points, 3);
    Value level = vip->get_vip_level(&u);
    auto texts = Table::list({decimal_text(class_id), decimal_text(Value(points)), decimal_text(level)});
    u.notify_dialog_tip(44, Value(texts), 3);
  }
}

// One damage skin whatever the amount, so more than one at once would be spent for nothing.
Values script_2015(Player*, const Value& item_info, int64 amount, const Value&) {
  Value batch = batch_of(condition_of(item_info));
  if (batch.num_or(1) > 1) batch = Value(1);
  return within_batch(item_info, amount, batch, kItemBatchText) ? pass() : refuse();
}

void script_2016(Player* user, int64, const Value& item_info, const Value&, const Value&) {
  Player& u = need_user(user);
  Value shpf = apply_of(item_info).get("shpf"_k);
  if (!shpf.truthy()) return;
  ChatService& chat = host::service(services().CHAT_D, "CHAT_D");
  chat.add_shpfs(&u, Value(Table::list({shpf})));
  chat.use_shpf(&u, Value(Table::record({{"ltk_id"_k, shpf}})));
  u.notify_dialog_ok("激活伤害皮肤成功！");
}

Values script_2017(const Value&, const Value&, const Value&) { return refuse(); }

namespace {

// Adds n to field of the player's record of an activity, in place, and stores the record.
void add_to_activity(Player& u, PlayerActivityService& activity, int64 activity_id, Key field, const Value& n) {
  ActivityService& store = host::service(services().ACTIVITY_D, "ACTIVITY_D");
  Value record = activity.get_activity(&u);
  if (!record.is_table()) throw ConfigError("the activity " + std::to_string(activity_id) + " record is not a record");
  Value old = number_opt(record, field, Value(0));
  record.table().set(field, number_value(old.num_or(0) + n.num_or(0)));
  store.update_activity(&u, activity_id, record);
}

}  // namespace

void script_2018(Player* user, int64 amount, const Value&, const Value&) {
  if (amount <= 0) return;
  Player& u = need_user(user);
  add_to_activity(u, host::service(services().ACTIVITY_ZZYSYXTN, "ACTIVITY_ZZYSYXTN"), 203, "kp"_k, Value(amount));
  u.notify_dialog_ok(format("获得%d个棒棒糖~", {Value(amount)}));
}

Values script_2019(Player*, const Value& item_info, int64 amount) { return batch_only(item_info, amount); }

void script_2020(Player* user, int64 amount, const Value& item_info, const Value&) {
  Value value_a = number_opt(apply_of(item_info), "value_a"_k);
  if (value_a.is_nil())
    throw ConfigError("item " + print_value(row(item_info).get("class_id"_k)) + ": apply_arg has no value_a");
  if (amount <= 0) return;
  Player& u = need_user(user);
  PlayerActivityService& activity = host::service(services().ACTIVITY_CYSKDXJ, "ACTIVITY_CYSKDXJ");
  Value value = number_value(value_a.num_or(0) * double(amount));
  add_to_activity(u, activity, 145, "a"_k, value);
  activity.msg_add_value(&u, Value(Table::record({{"value_a"_k, value}})));
}

static void register_items_cards(Registrar& r) {
  REGISTER_SCRIPT(r, 2011);
  REGISTER_SCRIPT(r, 2012);
  REGISTER_SCRIPT(r, 2013);
  REGISTER_SCRIPT(r, 2014);
  REGISTER_SCRIPT(r, 2015);
  REGISTER_SCRIPT(r, 2016);
  REGISTER_SCRIPT(r, 2017);
  REGISTER_SCRIPT(r, 2018);
  REGISTER_SCRIPT(r, 2019);
  REGISTER_SCRIPT(r, 2020);
}
static SCRIPT_FAMILY(register_items_cards);

}  // namespace SCRIPT
