// Damage over time of soldier battles, settled all at once through the soldier service set.
#include "support/scripted_draws.h"

using namespace host;
using host::reference::RefMember;
using test_support::J;

namespace {

class SoldierDot : public test_support::DrawTest {
 protected:
  RefMember& t = host.add_member("T");
  SoldierDot() {
    t.stored->set("hp"_k, 1000);
    t.stored->set("max_hp"_k, 1000);
  }
  void dot(int64 id, const char* round_script_arg, const char* instance) {
    std::string config = std::string(R"({"effect_type": 2, "round_script_arg": )") + round_script_arg + "}";
    host.set_status_info(id, J(config.c_str()));
    t.buffs->set(id, J(instance));
  }
  int64 settle(int64 id, bool keep = false, bool modify = false) {
    return call1("SOLDIER_ACCOUNTS_DOT_BUFF", {&t, id, keep, modify}).integer();
  }
  bool holds(int64 id) { return !t.get_buff(id).is_nil(); }
  std::string cleared() {
    std::string out;
    for (const auto& c : ops("clear_status")) {
      if (!out.empty()) out += " ";
      out += to_json(c.get("status"_k));
    }
    return out;
  }
};

TEST_F(SoldierDot, AllRemainingRoundsAtOnce) {
  struct Case {
    const char* rsa;
    const char* instance;
    bool keep, modify;
    const char* improvement;
    int64 amount;
    bool stays;
  } cases[] = {
      // 2 x (100 + 2 x 20)
      {R"({"dot": {"hp": 100, "stacks": 20}})", R"({"n": 3, "round": 2})", false, false, "{}", 280, false},
      // 3 x (1000 x 5% + 1000 x 1 x 1%)
      {R"({"dot": {"hp_per": 5, "stacks_per": 1}})", R"({"n": 2, "round": 3})", false, false, "{}", 180, false},
      // min(2 x 3 x 25, 180)
      {R"({"dot": {"hp_per": 5, "stacks_per": 1, "max": 25}})", R"({"n": 2, "round": 3})", false, false, "{}", 150,
       false},
      // five stacks, three factors: the third, once, whatever the rounds: floor(10 x 4 x 50 / 100)
      {R"({"dot": {"round_stacks_fields": {"per_value": 50, "stacks_arg": [2, 3, 4], "field": "v", "round": 1}}})",
       R"({"n": 5, "round": 7, "v": 10})", false, false, "{}", 20, false},
      // no field to multiply: nothing to settle
      {R"({"dot": {"round_stacks_fields": {"per_value": 50, "stacks_arg": [2]}}})", R"({"v": 10})", false, false, "{}",
       0, false},
      // no round: one round
      {R"({"dot": {"hp": 70}})", "{}", false, false, "{}", 70, false},
      // raised by half, rounded down: floor(75 x 1.5)
      {R"({"dot": {"hp": 75}})", R"({"round": 1})", false, true, R"({"recv_extra_up": 50})", 112, false},
      // below -100 counts as -100
      {R"({"dot": {"hp": 100, "stacks": 20}})", R"({"n": 3, "round": 2})", false, true, R"({"recv_extra_up": -150})", 0,
       false},
      // not asked to modify: the improvement is not read
      {R"({"dot": {"hp": 75}})", "{}", true, false, R"({"recv_extra_up": 50})", 75, true},
      // a form this settlement does not know: 0, removed unless kept
      {R"({"dot": {"calc_by_hp_per": 5}})", R"({"round": 2})", false, false, "{}", 0, false},
      {R"({"dot": {"calc_by_hp_per": 5}})", R"({"round": 2})", true, false, "{}", 0, true},
      // no dot: 0, and the status stays though not kept
      {R"({"other": 1})", R"({"round": 2})", false, false, "{}", 0, true},
  };
  int64 id = 5000;
  for (const auto& c : cases) {
    ++id;
    host.host_calls.clear();
    t.temp->set("improvement"_k, J(c.improvement));
    dot(id, c.rsa, c.instance);
    EXPECT_EQ(settle(id, c.keep, c.modify), c.amount) << c.rsa;
    EXPECT_EQ(holds(id), c.stays) << c.rsa;
    EXPECT_EQ(cleared(), c.stays ? "" : std::to_string(id)) << c.rsa;
  }
}

TEST_F(SoldierDot, NotHeldSettlesNothing) {
  host.set_status_info(5100, J(R"({"round_script_arg": {"dot": {"hp": 10}}})"));
  EXPECT_EQ(settle(5100), 0);
  EXPECT_TRUE(host.host_calls.empty());
}

TEST_F(SoldierDot, RunsOnTheSoldierServicesAlone) {
  dot(5200, R"({"dot": {"hp": 40}})", R"({"round": 3})");
  soldier_services_only();
  EXPECT_EQ(settle(5200), 120);
  EXPECT_EQ(cleared(), "5200");
  EXPECT_FALSE(holds(5200));
}

}  // namespace
