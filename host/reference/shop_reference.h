// Reference pay-shop services: record every call among the reference host's host calls and answer
// what a test set beforehand. Install into a host context with RefShop::install.
//
// Choices left to the host, as this host makes them:
// - every operation answers its entry of `answers` (by operation name; absent: nil) and reads
//   nothing of the player or the purchase record.
// - a recorded call names the service (`service`), the operation (`op`), the player by its object
//   name (`user`, nil for none) and, for from_pay_emoney, a deep copy of `info`.
#pragma once

#include <string>

#include "host/reference/reference_host.h"
#include "host/shop_services.h"

namespace host::reference {

class RefShop {
 public:
  explicit RefShop(ReferenceHost& host);
  // Points c.shop at these services.
  void install(Context& c) { c.shop = &services; }

  // What each service answers, by service name then operation name:
  // answers["ACTIVITY_TGTH"]["form_pay_bonus"].
  TableRef answers = Table::make();
  ShopServices services;

  Value answer(const char* service, const char* op) const;
  void record(const char* service, const char* op, Player* user, const Value* info);

 private:
  struct Pay : ShoppingPayService {
    RefShop* shop;
    Value from_pay_emoney(Player* user, const Value& info) override;
  };
  struct Activity : PayActivityService {
    RefShop* shop;
    const char* name;
    Value form_pay_is_buy(Player* user) override;
    Value form_pay_bonus(Player* user) override;
  };

  ReferenceHost& host_;
  Pay pay_;
  Activity lscxg_, tgth_;
};

}  // namespace host::reference
