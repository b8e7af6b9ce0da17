// Pay-shop scripts 10000-10004: one call to the owning service each, its answer handed back as it is.
#include <memory>
#include <string>

#include "host/reference/growth_reference.h"
#include "host/reference/shop_reference.h"
#include "support/fixture.h"

namespace {

using host::int64;
using host::Value;
using test_support::J;

// Checks that scripts 10000-10004 act as thin forwarders. The fixture installs a recording shop
// into the host context; a test seeds the shop's answers, calls a script by number through run,
// then compares the returned value and the entries left in host_calls. Answers and recorded calls
// persist between runs within a test, so they must be reset for each case.
class PayShop : public test_support::RulesTest {
 protected:
  PayShop() { shop.install(host.context()); }
  Value run(int64 n, const Value& user, const Value& info) {
    host::Values out = host::Registry::global().call_script(n, {user, info});
    // A script that returns nothing and one that returns nil look the same to the tests.
    return out.empty() ? Value() : out.at(0);
  }
  host::reference::RefShop shop{host};
};

TEST_F(PayShop, EachScriptForwardsOnce) {
  struct Case {
    int64 script;
    const char* service;
    const char* op;
    bool passes_info;
  };
  const Case cases[] = {
      {10000, "SHOPPING_PAY_D", "from_pay_emoney", true}, {10001, "ACTIVITY_LSCXG", "form_pay_is_buy", false},
      {10002, "ACTIVITY_LSCXG", "form_pay_bonus", false}, {10003, "ACTIVITY_TGTH", "form_pay_is_buy", false},
      {10004, "ACTIVITY_TGTH", "form_pay_bonus", false},
  };
  auto user = std::make_unique<host::reference::RefGrowthPlayer>();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    host.host_calls.clear();
    // Drops the previous case's answers, so the first run below finds none.
    shop.answers = host::Table::make();
    Value info = J(R"({"goods":7,"price":60})");
    // No default for an absent answer.
    EXPECT_TRUE(run(c.script, Value(user.get()), info).is_nil());
    // The answer comes back unchanged, a record as the same record.
    Value answer = J(R"({"ok":1})");
    // Answers are nested by service, then op: for 10000, SHOPPING_PAY_D holds from_pay_emoney.
    auto per_service = host::Table::make();
    per_service->set(Value(std::string(c.op)), answer);
    shop.answers->set(Value(std::string(c.service)), Value(per_service));
    Value got = run(c.script, Value(user.get()), info);
    EXPECT_EQ(got.table_ptr(), answer.table_ptr());
    // Two runs since the clear, one unanswered and one answered, so two entries mean one call per
    // run.
    ASSERT_EQ(host.host_calls.size(), 2u);
    for (const Value& call : host.host_calls) {
      EXPECT_EQ(call.get("op"_k), Value(std::string(c.op)));
      EXPECT_EQ(call.get("service"_k), Value(std::string(c.service)));
      EXPECT_EQ(call.get("user"_k), Value(std::string("user")));
      EXPECT_EQ(host::to_json(call.get("info"_k)), c.passes_info ? R"({"goods":7,"price":60})" : "null");
    }
    // Forwarding must not alter the caller's table.
    EXPECT_EQ(host::to_json(info), R"({"goods":7,"price":60})");
  }
  // A false answer of a purchase check is handed back as false.
  shop.answers = J(R"({"ACTIVITY_TGTH":{"form_pay_is_buy":false}})").table_ref();
  EXPECT_EQ(run(10003, Value(user.get()), Value()), Value(false));
}

TEST_F(PayShop, AMissingServiceIsAConfigurationError) {
  shop.services.ACTIVITY_TGTH = nullptr;
  EXPECT_THROW(run(10004, Value(), Value()), host::ConfigError);
  // 10000 uses another service, not cleared above, so this throw comes from the absent shop
  // itself.
  host.context().shop = nullptr;
  EXPECT_THROW(run(10000, Value(), Value()), host::ConfigError);
  EXPECT_TRUE(host.host_calls.empty());
}

}  // namespace
