// Pay-shop scripts (10000-10004): each hands the purchase to the service that owns the goods and
// answers with that service's answer, unchanged.
#include "host/shop_services.h"
#include "script/script.h"

namespace SCRIPT {

namespace {

using host::ConfigError;
using host::Player;
using host::Value;

host::ShopServices& shop() { return host::ctx().need(&host::Context::shop, "pay-shop services"); }

}  // namespace

// Crystals bought in the shop: the reward of the purchase.
Value script_10000(Player* user, const Value& info) {
  return host::service(shop().SHOPPING_PAY_D, "SHOPPING_PAY_D").from_pay_emoney(user, info);
}

// Spirit-stone piggy bank: the purchase check, then the reward.
Value script_10001(Player* user, const Value&) {
  return host::service(shop().ACTIVITY_LSCXG, "ACTIVITY_LSCXG").form_pay_is_buy(user);
}
Value script_10002(Player* user, const Value&) {
  return host::service(shop().ACTIVITY_LSCXG, "ACTIVITY_LSCXG").form_pay_bonus(user);
}

// Group-buy offer, left package: the purchase check, then the reward.
Value script_10003(Player* user, const Value&) {
  return host::service(shop().ACTIVITY_TGTH, "ACTIVITY_TGTH").form_pay_is_buy(user);
}
Value script_10004(Player* user, const Value&) {
  return host::service(shop().ACTIVITY_TGTH, "ACTIVITY_TGTH").form_pay_bonus(user);
}

static void register_pay_shop(host::Registrar& r) {
  REGISTER_SCRIPT(r, 10000);
  REGISTER_SCRIPT(r, 10001);
  REGISTER_SCRIPT(r, 10002);
  REGISTER_SCRIPT(r, 10003);
  REGISTER_SCRIPT(r, 10004);
}
static SCRIPT_FAMILY(register_pay_shop);

}  // namespace SCRIPT
