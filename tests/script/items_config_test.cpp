// Item scripts on bad configuration: a ConfigError before anything is granted, shown or drawn.
#include "host/constants.h"
#include "script/items_fixture.h"

namespace {

using namespace items_test;
using host::ITEM_SUB_TYPE_PACKAGE_FR;
using host::ITEM_SUB_TYPE_PACKAGE_R;
using host::ITEM_TYPE_PACKAGE;

class ItemConfig : public ItemTest {};

// Every case goes through the same assertions, so a new one needs only a script number, a row and
// an amount; the loop derives the argument list from the script number.
TEST_F(ItemConfig, BadConfigurationGrantsAndShowsNothing) {
  struct Case {
    const char* what;
    int64 script;
    Value row;
    // The amount matters to some cases. The hero_list case uses 2 because a single use hands on
    // the configured list as it is, without repeating it. The value_a case uses 0 to show that the
    // option is required even when there would be nothing to add.
    int64 amount;
  };
  const Case cases[] = {
      {"no condition_arg", 2001, item(nullptr), 1},
      {"no condition_arg", 2003, item(nullptr), 1},
      {"no condition_arg", 2005, item(nullptr, R"({"pf_val": 1})"), 1},
      {"no condition_arg", 2009, item(nullptr, "[]"), 1},
      {"no condition_arg", 2011, item(nullptr, "{}"), 1},
      {"no condition_arg", 2013, item(nullptr), 1},
      {"no condition_arg", 2015, item(nullptr), 1},
      {"no condition_arg", 2019, item(nullptr), 1},
      {"batch not a number", 2001, item(R"({"batch": "3"})"), 5},
      {"bag need not a number", 2001, item(R"({"artifact_count": [1]})"), 1},
      {"level not a number", 2009, item(R"({"level_list_ask": {"1": "x"}})", R"([{"money": 1}])"), 1},
      {"no apply_arg", 2002, item("{}"), 1},
      {"apply_arg not a record", 2002, item("{}", "5"), 1},
      {"item_list element without n", 2002, item("{}", R"({"item_list": [{"id": 5}]})"), 1},
      {"hero_list not a list", 2002, item("{}", R"({"hero_list": 5})"), 2},
      {"named amount not a number", 2002, item("{}", R"({"money": "100"})"), 1},
      {"rune_lv_sort without sort", 2002, item("{}", R"({"rune_lv_sort": {"lv": [1]}})"), 2},
      {"package item count not a number", 2002,
       item("{}", R"([{"percent": 1, "item": {"id": 5, "n": "x"}}])", ITEM_TYPE_PACKAGE, ITEM_SUB_TYPE_PACKAGE_R), 1},
      {"rune_r too short", 2002,
       item("{}", R"([{"percent": 1, "rune_r": [3]}])", ITEM_TYPE_PACKAGE, ITEM_SUB_TYPE_PACKAGE_R), 1},
      {"random entry without percent", 2002,
       item("{}", R"([{"percent": 1, "money": 1}, {"money": 2}])", ITEM_TYPE_PACKAGE, ITEM_SUB_TYPE_PACKAGE_R), 1},
      {"no weight to draw", 2002,
       item("{}", R"([{"is_fix": true, "money": 1}, {"percent": 0, "money": 2}])", ITEM_TYPE_PACKAGE,
            ITEM_SUB_TYPE_PACKAGE_FR),
       1},
      {"no per", 2004, item("{}", R"({"val": [[1, 2]]})"), 1},
      {"weights sum to 0", 2004, item("{}", R"({"per": [0, 0], "val": [[1, 2], [3, 4]]})"), 1},
      {"fractional weight", 2008, item("{}", R"({"per": [1.5], "val": [[1, 2]]})"), 1},
      {"range of one number", 2004, item("{}", R"({"per": [1, 1], "val": [[1, 2], [5]]})"), 1},
      {"range the wrong way round", 2008, item("{}", R"({"per": [1], "val": [[20, 10]]})"), 1},
      {"range not whole", 2008, item("{}", R"({"per": [1], "val": [[1.5, 3]]})"), 1},
      {"no pf_val", 2006, item("{}", R"({"like_pet": []})"), 1},
      {"hour not a number", 2012, item("{}", R"({"skin_id": 50, "hour": "24"})"), 1},
      {"replace_bonus not a record", 2012, item("{}", R"({"skin_id": 50, "replace_bonus": 3})"), 1},
      {"vip days not a number", 2014, item("{}", R"({"vip_time_days": "7"})"), 1},
      {"no value_a", 2020, item("{}", "{}"), 0},
      {"too many uses at once", 2004, item("{}", R"({"per": [1], "val": [[1, 2]]})"), 10000001},
      // 3 x 3333334 = 10000002 elements, one list past the bound of 10000000.
      {"too many elements", 2002, item("{}", R"({"hero_list": [1, 2, 3]})"), 3333334},
      // 2 x 2000001 + 3 x 2000001 = 10000005 elements in two lists, each list within the bound.
      {"too many elements together", 2002, item("{}", R"({"hero_list": [1, 2], "artifact_list": [3, 4, 5]})"), 2000001},
      // (2 fixed + 1 drawn) x 4000000 = 12000000 grants, though the uses alone stay within the bound.
      {"too many package grants", 2002,
       item("{}", R"([{"is_fix": true, "money": 1}, {"is_fix": true, "hero": 2}, {"percent": 1, "money": 2}])",
            ITEM_TYPE_PACKAGE, ITEM_SUB_TYPE_PACKAGE_FR),
       4000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.script) + ": " + c.what);
    // The recorders belong to the fixture and last through the whole loop, so they are emptied
    // here to keep one case's output from failing the next.
    clear();
    // No draw is scripted, so weights and ranges have to be refused before the random source is
    // asked. In the case with ranges [1, 2] and [5] only the second is bad, and it must be found
    // without first drawing position 2.
    draws({});
    // These scripts get the request data as an extra last argument: the checks listed by number,
    // and the even uses from 2006 to 2016 except 2008, a currency package that takes none. A case
    // for another script that takes data needs its number added here.
    const bool takes_data = c.script == 2005 || c.script == 2009 || c.script == 2011 || c.script == 2013 ||
                            c.script == 2015 ||
                            (c.script >= 2006 && c.script <= 2016 && c.script % 2 == 0 && c.script != 2008);
    // Odd script numbers are checks and even ones are uses. The two take their arguments in
    // different orders, so the row stands at index 1 for a check and at index 2 for a use; run()
    // needs that index to compare the row before and after.
    const bool is_check = c.script % 2 == 1;
    host::Values args = is_check ? host::Values{player(), c.row, Value(c.amount)}
                                 : host::Values{player(), Value(c.amount), c.row, bonus_type};
    // The data is null on purpose. With good configuration, 2005 and 2009 answer null data with a
    // logged refusal, so a ConfigError with no trace shows that the bad option is found before the
    // request is judged.
    if (takes_data) args.push_back(Value());
    EXPECT_THROW(run(c.script, args, is_check ? 1 : 2), host::ConfigError);
    EXPECT_TRUE(items.grants.empty());
    EXPECT_TRUE(traces().empty());
    EXPECT_TRUE(dialogs().empty());
    EXPECT_TRUE(user->tips.empty());
    all_draws_taken();
  }
}

// A random package's draws may each grant a whole list of skins: 10001 draws of a list of 1000 skins
// make 10001000 elements, past the bound of 10000000, so nothing is granted.
TEST_F(ItemConfig, RandomPackageSkinsBeyondTheBound) {
  // Builds the JSON list [1,2,...,1000]; the first id is already in the text, so the loop starts
  // at 2 and puts a comma before each further one.
  std::string skins = "[1";
  for (int i = 2; i <= 1000; ++i) {
    skins += ',';
    skins += std::to_string(i);
  }
  skins += ']';
  Value row = item("{}", ("[{\"percent\": 1, \"skin_ids\": " + skins + "}]").c_str(), ITEM_TYPE_PACKAGE,
                   ITEM_SUB_TYPE_PACKAGE_R);
  // The only entry has weight 1, so each draw is from 1 to 1 and gives 1. All 10001 draws are
  // taken before the refusal, because the size of the reward depends on which entries come up.
  // 10000 draws would make exactly 10000000 elements and stay within the bound.
  draws(std::vector<host::reference::RefRandom::Draw>(10001, {1, 1, 1}));
  EXPECT_THROW(use(2002, row, 10001), host::ConfigError);
  all_draws_taken();
  EXPECT_TRUE(items.grants.empty());
}

TEST_F(ItemConfig, MissingPlayerOrServices) {
  // Called through the registry directly, since check() and use() always pass the fixture's
  // player.
  EXPECT_THROW(host::Registry::global().call_script(2001, {Value(), item("{}"), Value(1)}), host::ConfigError);
  EXPECT_THROW(host::Registry::global().call_script(2002, {Value(), Value(1), item("{}", "{}"), bonus_type}),
               host::ConfigError);
  // A service needed after the grant is asked for before it: nothing granted, nothing changed.
  items.services.ACHIEVEMENT_D = nullptr;
  EXPECT_THROW(use(2002, item("{}", R"({"money": 1, "achievement_id": 7})"), 1), host::ConfigError);
  items.services.ACTIVITY_D = nullptr;
  // A use that got through would raise kp from 2 to 5; the unchanged record below shows that the
  // service is asked for before the activity is touched.
  state()->set("activities"_k, J(R"({"203": {"kp": 2}})"));
  EXPECT_THROW(use(2018, item(nullptr), 3), host::ConfigError);
  EXPECT_EQ(js(state()->get("activities"_k)), R"({"203":{"kp":2}})");
  items.services.SHOPPING_PAY_D = nullptr;
  // Both parts of the card are set. The days part comes before the points part, so an empty
  // add_vip_time_a shows that the service was missed before either part began.
  EXPECT_THROW(use(2014, item("{}", R"({"vip_time_days": 1, "vip_score": 1})"), 1, Value()), host::ConfigError);
  EXPECT_TRUE(ops("add_vip_time_a").empty());
  EXPECT_TRUE(user->tips.empty());
  EXPECT_TRUE(items.grants.empty());
  // Without the reward service a currency package draws nothing and logs nothing.
  items.services.BONUS_D = nullptr;
  draws({});
  // Position 2 has a weight but no range, so drawing it would log a trace; the empty trace list
  // therefore also shows that no draw was evaluated.
  EXPECT_THROW(use(2004, item("{}", R"({"per": [1, 1], "val": [[1, 2]]})"), 2), host::ConfigError);
  all_draws_taken();
  EXPECT_TRUE(traces().empty());
  // The reward service is put back so that PROPERTY_D is the one newly missing. The row must name
  // a bag need, because a check without one asks no bag and would pass.
  items.services.BONUS_D = &items;
  items.services.PROPERTY_D = nullptr;
  EXPECT_THROW(check(2001, item(R"({"item_count": 1})"), 1), host::ConfigError);
  host.context().items = nullptr;
  EXPECT_THROW(use(2002, item("{}", "{}"), 1), host::ConfigError);
  // Nothing in this test calls clear(), so this covers every call above, not just the last one.
  EXPECT_TRUE(items.grants.empty());
}

}  // namespace
