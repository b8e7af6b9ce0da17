// The host's pay-shop services, reached outside battle by the pay-shop scripts. A game server
// implements them itself; tests install the reference version.
#pragma once

#include "host/objects.h"
#include "host/value.h"

namespace host {

// SHOPPING_PAY_D: the goods of the pay shop itself.
class ShoppingPayService {
 public:
  virtual ~ShoppingPayService() = default;
  // The reward of a premium-currency purchase; info is the host's purchase record. The answer is
  // the service's own.
  virtual Value from_pay_emoney(Player* user, const Value& info) = 0;
};

// An activity module that sells an offer through the pay shop.
class PayActivityService {
 public:
  virtual ~PayActivityService() = default;
  virtual Value form_pay_is_buy(Player* user) = 0;  // the purchase check
  virtual Value form_pay_bonus(Player* user) = 0;   // the purchase reward
};

struct ShopServices {
  ShoppingPayService* SHOPPING_PAY_D = nullptr;
  PayActivityService* ACTIVITY_LSCXG = nullptr;  // spirit-stone piggy bank
  PayActivityService* ACTIVITY_TGTH = nullptr;   // group-buy offer, left package
};

}  // namespace host
