/*
 * Puts one pay service and two activity services, each with a pointer back to their RefShop,
 * behind the pointers in `services`. Each operation records its call with the host first and then
 * looks up its answer, so the call is recorded whatever the answer is.
 */
#include "host/reference/shop_reference.h"

#include "host/helpers.h"

namespace host::reference {

RefShop::RefShop(ReferenceHost& host) : host_(host) {
  // These pointers, and those in `services`, hold this object's address: it must stay where it was
  // built while they are in use.
  pay_.shop = this;
  lscxg_.shop = this;
  lscxg_.name = "ACTIVITY_LSCXG";
  tgth_.shop = this;
  tgth_.name = "ACTIVITY_TGTH";
  services.SHOPPING_PAY_D = &pay_;
  services.ACTIVITY_LSCXG = &lscxg_;
  services.ACTIVITY_TGTH = &tgth_;
}

Value RefShop::answer(const char* service, const char* op) const {
  return answers->get(Value(std::string(service))).get(Value(std::string(op)));
}

void RefShop::record(const char* service, const char* op, Player* user, const Value* info) {
  auto call = Table::record({{"op"_k, Value(std::string(op))}, {"service"_k, Value(std::string(service))}});
  if (user) call->set("user"_k, Value(user->object_name()));
  // Copied so that a later change to the caller's record leaves the recorded call as it was.
  if (info) call->set("info"_k, deep_dup(*info));
  host_.record(Value(call));
}

Value RefShop::Pay::from_pay_emoney(Player* user, const Value& info) {
  shop->record("SHOPPING_PAY_D", "from_pay_emoney", user, &info);
  return shop->answer("SHOPPING_PAY_D", "from_pay_emoney");
}

Value RefShop::Activity::form_pay_is_buy(Player* user) {
  shop->record(name, "form_pay_is_buy", user, nullptr);
  return shop->answer(name, "form_pay_is_buy");
}

Value RefShop::Activity::form_pay_bonus(Player* user) {
  shop->record(name, "form_pay_bonus", user, nullptr);
  return shop->answer(name, "form_pay_bonus");
}

}  // namespace host::reference
