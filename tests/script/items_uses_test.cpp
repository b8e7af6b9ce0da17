// Item uses: the reward record each builds and grants (fixed rewards scaled by the amount, package
// draws with scripted draws, selectable packages), and the uses that act through other services.
#include "host/constants.h"
#include "script/items_fixture.h"

namespace {

using namespace items_test;
using host::ITEM_SUB_TYPE_PACKAGE_FR;
using host::ITEM_SUB_TYPE_PACKAGE_R;
using host::ITEM_TYPE_PACKAGE;
using host::SHOW_TYPE_POPUP;

class ItemUses : public ItemTest {
 protected:
  // The granted record's fields, each as JSON, so the order of fields does not matter.
  void expect_bonus(const Value& bonus, std::vector<std::pair<const char*, const char*>> fields) {
    ASSERT_TRUE(bonus.is_table());
    EXPECT_EQ(bonus.table().size(), fields.size()) << js(bonus);
    for (const auto& [k, json] : fields) EXPECT_EQ(js(bonus.get(Value(k))), json) << k;
  }
  std::vector<std::string> call_ops() {
    std::vector<std::string> out;
    for (const Value& c : host.host_calls) out.push_back(c.get("op"_k).text());
    return out;
  }
};

TEST_F(ItemUses, FixedRewardScaledByTheAmount) {
  const char* reward = R"({"hero_list": [11, 12], "item_list": [{"id": 5, "n": 2}, {"id": 6, "n": 1}],
      "money": 100, "emoney": 3, "txk": [9], "ltk": 4, "nck": [2], "skin_ids": [60],
      "rune_lv_sort": {"lv": [10, 20, 30], "sort": [7, 8]}, "rune_fixed_attrib": [[33, "atk"]],
      "foo": 1, "achievement_id": 77, "achievement_id_list": [78, 79], "mid_autumn_num": 5})";
  Value row = item("{}", reward);
  use(2002, row, 2);
  const auto& g = granted();
  EXPECT_EQ(g.bonus_type, bonus_type);
  EXPECT_TRUE(g.has_show_type);
  EXPECT_EQ(g.show_type, Value(SHOW_TYPE_POPUP));
  expect_bonus(g.bonus, {{"hero_list", "[11,12,11,12]"},
                         {"item_list", R"([{"id":5,"n":4},{"id":6,"n":2}])"},
                         {"money", "200"},
                         {"emoney", "6"},
                         {"txk", "[9]"},
                         {"ltk", "4"},
                         {"nck", "[2]"},
                         {"skin_ids", "[60,60]"},
                         {"rune_lv_sort", R"({"lv":[10,20,10,20],"sort":[7,8,7,8]})"},
                         {"rune_fixed_attrib", R"([[33,"atk"],[33,"atk"]])"}});
  // Each achievement once per call, whatever the amount; the mid-autumn count times the amount.
  EXPECT_EQ(js(state()->get("achievements"_k)), "[77,78,79]");
  EXPECT_EQ(state()->get("zqlq"_k), Value(10));
  EXPECT_EQ(call_ops(),
            (std::vector<std::string>{"ATTRIB_LIST", "do_bonus", "activated_by_achievement_id",
                                      "activated_by_achievement_id", "activated_by_achievement_id", "add_zqlq_num"}));
}

TEST_F(ItemUses, FixedRewardUsedOnceHandsOnTheConfiguredLists) {
  Value row = item("{}", R"({"hero_list": [11, 12], "item_list": [{"id": 5, "n": 2}],
      "rune_lv_sort": {"lv": [10, 20], "sort": [7, 8]}, "money": 100, "txk": [9]})");
  use(2002, row, 1);
  const Value& bonus = granted().bonus;
  Value apply_arg = row.get("apply_arg"_k);
  for (const char* k : {"hero_list", "item_list", "rune_lv_sort", "txk"})
    EXPECT_EQ(bonus.get(Value(k)).table_ptr(), apply_arg.get(Value(k)).table_ptr()) << k;
  EXPECT_EQ(bonus.get("money"_k), Value(100));
  // No achievement keys: no achievement or activity call.
  EXPECT_EQ(call_ops(), (std::vector<std::string>{"ATTRIB_LIST", "do_bonus"}));
  // An empty fixed reward is granted all the same.
  clear();
  use(2002, item("{}", "{}"), 1);
  EXPECT_EQ(js(granted().bonus), "{}");
}

TEST_F(ItemUses, FixedAndRandomPackage) {
  // Two fixed entries and three weighted ones (50 + 30 + 20), used three times: six fixed grants and
  // three draws from 1 to 100: 40 -> entry 3; 60 -> 60 - 50 = 10 -> entry 4; 95 -> 95 - 80 = 15 -> entry 5.
  Value row = item("{}", R"([{"is_fix": true, "item": {"id": 5, "n": 2}}, {"is_fix": true, "hero": 21},
      {"percent": 50, "item": {"id": 5, "n": 1}}, {"percent": 30, "money": 7}, {"percent": 20, "rune_r": [0, 33]}])",
                   ITEM_TYPE_PACKAGE, ITEM_SUB_TYPE_PACKAGE_FR);
  draws({{1, 100, 40}, {1, 100, 60}, {1, 100, 95}});
  use(2002, row, 3);
  all_draws_taken();
  // Items of class 5: 2 x 3 fixed + 1 drawn.
  expect_bonus(
      granted().bonus,
      {{"item_list", R"([{"id":5,"n":7}])"}, {"hero_list", "[21,21,21]"}, {"money", "7"}, {"rune_sort_list", "[33]"}});

  // An entry both fixed and weighted comes twice in one use; one without percent is never drawn; this
  // package knows no chat frame, so that entry counts only for its named amount.
  clear();
  row = item("{}", R"([{"is_fix": true, "percent": 10, "hero": 1}, {"is_fix": true, "ltk": 3, "money": 4},
      {"hero": 2}])",
             ITEM_TYPE_PACKAGE, ITEM_SUB_TYPE_PACKAGE_FR);
  draws({{1, 10, 10}});
  use(2002, row, 1);
  all_draws_taken();
  expect_bonus(granted().bonus, {{"hero_list", "[1,1]"}, {"money", "4"}});
}

TEST_F(ItemUses, RandomPackageGrantsAFrameOnce) {
  // Weights 10 / 30 / 60. Draw 1 of [1, 100]: 5 -> the frame, whose weight then leaves the copy;
  // draws 2-4 of [1, 90]: 10 -> nck, 31 -> 31 - 30 = 1 -> the amounts, 30 -> nck.
  Value row = item("{}", R"([{"percent": 10, "txk": [9]}, {"percent": 30, "nck": 4},
      {"percent": 60, "money": 3, "emoney": 5}])",
                   ITEM_TYPE_PACKAGE, ITEM_SUB_TYPE_PACKAGE_R);
  draws({{1, 100, 5}, {1, 90, 10}, {1, 90, 31}, {1, 90, 30}});
  use(2002, row, 4);
  all_draws_taken();
  // emoney stands before money in ATTRIB_LIST: that entry counts for emoney alone.
  expect_bonus(granted().bonus, {{"txk", "[9]"}, {"nck", "[4,4]"}, {"emoney", "5"}});

  // Every kind of reward a random package knows, one draw each (weights 1; after the chat frame, 6 left).
  clear();
  row = item("{}", R"([{"percent": 1, "skin_ids": [1, 2]}, {"percent": 1, "skin_id": 3}, {"percent": 1, "ltk": 8},
      {"percent": 1, "item": {"id": 5, "n": 1}}, {"percent": 1, "rune_r": [4, 33]},
      {"percent": 1, "rune_r": [0, 34, "atk"]}, {"percent": 1, "rune_r": [2, 35, "def"]},
      {"percent": 0, "hero": 1}])",
             ITEM_TYPE_PACKAGE, ITEM_SUB_TYPE_PACKAGE_R);
  row.get("apply_arg"_k).table().set("achievement_id"_k, Value(70));  // a named key beside the entries
  draws({{1, 7, 1}, {1, 7, 2}, {1, 7, 3}, {1, 6, 3}, {1, 6, 4}, {1, 6, 5}, {1, 6, 6}});
  use(2002, row, 7);
  all_draws_taken();
  expect_bonus(granted().bonus, {{"skin_ids", "[1,2,3]"},
                                 {"ltk", "[8]"},
                                 {"item_list", R"([{"id":5,"n":1}])"},
                                 {"rune_lv_sort", R"({"lv":[4],"sort":[33]})"},
                                 {"rune_fixed_attrib", R"([[34,"atk"]])"},
                                 {"rune_fix_lv_attrib", R"([[2,35,"def"]])"}});
  EXPECT_EQ(js(state()->get("achievements"_k)), "[70]");
}

TEST_F(ItemUses, RandomPackageOutOfWeightGrantsNothing) {
  // Two frames, three draws: after both frames have left the copy no weight is left.
  Value row = item("{}", R"([{"percent": 50, "txk": [1]}, {"percent": 50, "ltk": 2}])", ITEM_TYPE_PACKAGE,
                   ITEM_SUB_TYPE_PACKAGE_R);
  draws({{1, 100, 10}, {1, 50, 1}});
  EXPECT_THROW(use(2002, row, 3), host::ConfigError);
  all_draws_taken();
  EXPECT_TRUE(items.grants.empty());
  EXPECT_TRUE(ops("do_bonus").empty());
}

TEST_F(ItemUses, CurrencyPackages) {
  // per 1 / 3 over [1, 4]: 1 -> range 1, 4 -> position 2, which has no range.
  Value row = item("{}", R"({"per": [1, 3], "val": [[10, 20]]})");
  struct Case {
    int64 script, amount;
    std::vector<host::reference::RefRandom::Draw> draws;
    const char* bonus;  // null: nothing granted
    int64 logged;
  };
  const Case cases[] = {
      {2004, 3, {{1, 4, 1}, {10, 20, 12}, {1, 4, 4}, {1, 4, 1}, {10, 20, 20}}, R"({"sec_money":32})", 1},
      {2004, 1, {{1, 4, 4}}, nullptr, 1},
      {2004, 1, {{1, 4, 1}, {10, 20, 10}}, R"({"sec_money":10})", 0},
      {2008, 2, {{1, 4, 1}, {10, 20, 15}, {1, 4, 1}, {10, 20, 10}}, R"({"money":25})", 0},
      {2008, 2, {{1, 4, 2}, {1, 4, 3}}, R"({"money":0})", 2},  // a sum of 0 is granted too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.script) + " amount " + std::to_string(c.amount));
    clear();
    draws(c.draws);
    use(c.script, row, c.amount);
    all_draws_taken();
    if (c.bonus) {
      EXPECT_EQ(js(granted().bonus), c.bonus);
      EXPECT_EQ(granted().show_type, Value(SHOW_TYPE_POPUP));
    } else {
      EXPECT_TRUE(items.grants.empty());
    }
    EXPECT_EQ(traces(), std::vector<std::string>(std::size_t(c.logged), "道具(3001)apply_arg配置有问题"));
  }
}

TEST_F(ItemUses, GiftToAHero) {
  Value row = item("{}", R"({"pf_val": 10, "like_pet": [{"hero_id": 8, "val": 1}, {"hero_id": 7, "val": 5},
      {"hero_id": 7, "val": 100}]})");
  struct Case {
    const char* data;
    int64 amount;
    const char* values;  // null: no change asked
  };
  const Case cases[] = {
      {R"({"hero_id": 7})", 2, "[30]"},  // (10 + 5) x 2, the first match only
      {R"({"hero_id": 9})", 2, "[20]"}, {R"({"hero_id": 8})", 1, "[11]"}, {"{}", 2, nullptr}, {"5", 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    clear();
    use(2006, row, c.amount, J(c.data));
    auto calls = ops("add_or_del_pet_friendly");
    if (!c.values) {
      EXPECT_TRUE(calls.empty());
      continue;
    }
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(js(calls[0].get("hero_ids"_k)), js(Value(host::Table::list({J(c.data).get("hero_id"_k)}))));
    EXPECT_EQ(js(calls[0].get("values"_k)), c.values);
    EXPECT_EQ(calls[0].get("source"_k), Value(3001));
  }
  EXPECT_EQ(js(user->stored->get("pet_friendly"_k)), R"({"7":30,"9":20,"8":11})");
}

TEST_F(ItemUses, SelectablePackage) {
  Value row = item("{}", R"([{"money": 100}, {"rune": [1, 33]}, {"item": {"id": 5, "n": 1}}])");
  Value apply_arg = row.get("apply_arg"_k);
  // Gold x 2 is scaled by the reward service; the rune it cannot scale stands three times.
  use(2010, row, 6, J(R"({"pos_list": [1, 2, 3], "n_list": [2, 3, 1]})"));
  const auto& g = granted();
  EXPECT_EQ(g.show_type, Value(SHOW_TYPE_POPUP));
  EXPECT_EQ(js(g.bonus), R"([{"money":200},{"rune":[1,33]},{"rune":[1,33]},{"rune":[1,33]},{"item":{"id":5,"n":1}}])");
  for (int64 i : {2, 3, 4}) EXPECT_EQ(g.bonus.get(i).table_ptr(), apply_arg.get(int64(2)).table_ptr());
  EXPECT_EQ(g.bonus.get(int64(5)).table_ptr(), apply_arg.get(int64(3)).table_ptr());
  auto scaled = ops("bonus_doule_ex");
  ASSERT_EQ(scaled.size(), 2u);
  EXPECT_EQ(scaled[0].get("n"_k), Value(2));
  EXPECT_EQ(scaled[1].get("n"_k), Value(3));

  // Choices that are not a whole position with a count of at least 1 grant nothing.
  struct Case {
    const char* data;
    const char* bonus;
  };
  const Case cases[] = {
      {R"({"pos_list": [1, 3], "n_list": [0, 1]})", R"([{"item":{"id":5,"n":1}}])"},
      {R"({"pos_list": [1, 3], "n_list": [-2, 1]})", R"([{"item":{"id":5,"n":1}}])"},
      {R"({"pos_list": ["1", 9, 3], "n_list": [1, 1, 1.5]})", "{}"},  // an empty list
      {R"({"pos_list": [3]})", "{}"},
      {"{}", "{}"},
      {"3", "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    clear();
    use(2010, row, 1, J(c.data));
    EXPECT_EQ(js(granted().bonus), c.bonus);
  }
}

// Counts between 1000000 and the bound of 10000000 are served; one past the bound is refused before
// anything is granted.
TEST_F(ItemUses, SelectablePackageCountsUpToTheBound) {
  Value row = item("{}", R"([{"money": 100}])");
  // The reference service scales the gold: 100 x 5000000.
  use(2010, row, 5000000, J(R"({"pos_list": [1], "n_list": [5000000]})"));
  EXPECT_EQ(js(granted().bonus), R"([{"money":500000000}])");
  clear();
  EXPECT_THROW(use(2010, row, 10000001, J(R"({"pos_list": [1], "n_list": [10000001]})")), host::ConfigError);
  EXPECT_TRUE(items.grants.empty());
}

// An option set to false is not set: the default holds, and a fixed reward leaves the field out.
TEST_F(ItemUses, OptionsSetToFalseAreUnset) {
  use(2002, item("{}", R"({"money": 5, "txk": false, "hero_list": false, "emoney": false})"), 2);
  EXPECT_EQ(js(granted().bonus), R"({"money":10})");
  clear();
  // hour false: 24 hours per card, 48 for two.
  use(2012, item("{}", R"({"skin_id": 50, "hour": false})"), 2, Value());
  ASSERT_EQ(ops("add_time_skin").size(), 1u);
  EXPECT_EQ(ops("add_time_skin")[0].get("hours"_k), Value(48));
  clear();
  // Owned for ever: of replace_bonus only the amounts that are set count, 7 x 2 spirit stones.
  state()->set("skins_forever"_k, J("[50]"));
  use(2012, item("{}", R"({"skin_id": 50, "replace_bonus": {"emoney": false, "sec_money": 7}})"), 2, Value());
  EXPECT_EQ(js(granted().bonus), R"({"sec_money":14})");
  clear();
  // vip_time_days false: only the points part runs, floor(1 x 10) = 10 points, level 0 as answered.
  use(2014, item("{}", R"({"vip_time_days": false, "vip_score": 10})"), 1, Value());
  EXPECT_TRUE(ops("add_vip_time_a").empty());
  ASSERT_EQ(user->tips.size(), 1u);
  EXPECT_EQ(user->tips[0].get("tip_id"_k), Value(44));
  EXPECT_EQ(js(user->tips[0].get("texts"_k)), R"(["3001","10","0"])");
}

TEST_F(ItemUses, TrialCard) {
  struct Case {
    const char* apply_arg;
    bool skin_owned, frame_owned;
    int64 amount;
    std::vector<std::string> ops;
    const char* detail;  // the granting call's record, as JSON
  };
  const Case cases[] = {
      {R"({"skin_id": 50})", false, false, 3, {"is_have_skin_forever", "add_time_skin"}, "72"},
      {R"({"skin_id": 50, "hour": 5})", false, false, 2, {"is_have_skin_forever", "add_time_skin"}, "10"},
      {R"({"skin_id": 50, "replace_bonus": {"emoney": 50}})",
       true,
       false,
       2,
       {"is_have_skin_forever", "do_bonus"},
       R"({"emoney":100})"},
      {R"({"skin_id": 50})", true, false, 2, {"is_have_skin_forever"}, nullptr},
      {R"({"skin_id": 50, "replace_bonus": {}})", true, false, 2, {"is_have_skin_forever"}, nullptr},
      {R"({"txk_id": 9, "hour": 2})",
       false,
       false,
       3,
       {"is_have_txk_forever", "bonus_time_txk"},
       R"([{"id":9,"hour":6}])"},
      {R"({"txk_id": 9, "replace_bonus": {"sec_money": 1, "money": 2, "exp": 7}})",
       false,
       true,
       2,
       {"is_have_txk_forever", "do_bonus"},
       R"({"sec_money":2,"money":4})"},
      {"{}", true, true, 1, {}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.apply_arg);
    clear();
    state()->set("skins_forever"_k, c.skin_owned ? J("[50]") : J("[]"));
    state()->set("txk_forever"_k, c.frame_owned ? J("[9]") : J("[]"));
    use(2012, item("{}", c.apply_arg), c.amount, Value());
    EXPECT_EQ(call_ops(), c.ops);
    if (!c.detail) continue;
    const Value last = host.host_calls.back();
    if (c.ops.back() == "add_time_skin") {
      EXPECT_EQ(last.get("skin_id"_k), Value(50));
      EXPECT_EQ(js(last.get("hours"_k)), c.detail);
    } else if (c.ops.back() == "bonus_time_txk") {
      EXPECT_EQ(js(last.get("frames"_k)), c.detail);
    } else {
      EXPECT_EQ(js(granted().bonus), c.detail);
      EXPECT_FALSE(granted().has_show_type);  // no display argument
      EXPECT_EQ(granted().bonus_type, bonus_type);
    }
  }
}

TEST_F(ItemUses, VipCards) {
  const int64 now = 1000000;
  host.set_now(now);
  struct Case {
    const char* apply_arg;
    int64 amount;
    Value vip_time;       // the regular VIP's end
    int64 trial_seconds;  // trial VIP time before the use
    int64 seconds_added;
    std::vector<const char*> tips;  // each {tip_id, texts}
  };
  const Case cases[] = {
      // Regular VIP ending 2.4 days from now: ceil(2.4) = 3 days left, + 7.
      {R"({"vip_time_days": 7})", 1, Value(now + 207360), 0, 604800, {R"([45,["3001","7","10"]])"}},
      // No regular VIP: 2 days + 3 x 0.5 days = 302400 s, 3.5 days, answered rounded up.
      {R"({"vip_time_days": 0.5})", 3, Value(), 172800, 129600, {R"([45,["3001","1.5","4"]])"}},
      {R"({"vip_time_days": 1})", 1, Value(now - 10), 0, 86400, {R"([45,["3001","1","1"]])"}},
      // floor(3 x 2.5) = 7 points; the level as the VIP service answers after them.
      {R"({"vip_score": 2.5})", 3, Value(), 0, 0, {R"([44,["3001","7","4"]])"}},
      {R"({"vip_time_days": 1, "vip_score": 10})",
       2,
       Value(),
       0,
       172800,
       {R"([45,["3001","2","2"]])", R"([44,["3001","20","4"]])"}},
      {"{}", 1, Value(), 0, 0, {}},
      // 3 x 0.1 days: floor(0.3 x 86400) = 25920 s; the days added read 0.3; trial days ceil(0.3) = 1.
      {R"({"vip_time_days": 0.1})", 3, Value(), 0, 25920, {R"([45,["3001","0.3","1"]])"}},
      // With regular VIP ending 2.4 days from now: ceil(2.4) = 3, + 0.3 = 3.3.
      {R"({"vip_time_days": 0.1})", 3, Value(now + 207360), 0, 25920, {R"([45,["3001","0.3","3.3"]])"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.apply_arg);
    clear();
    items.players = host::Table::make();
    state()->set("vip_level"_k, Value(4));
    state()->set("vip_time_a"_k, Value(c.trial_seconds));
    user->stored->set("vip_time"_k, c.vip_time);
    use(2014, item("{}", c.apply_arg), c.amount, Value());
    auto added = ops("add_vip_time_a");
    if (c.seconds_added) {
      ASSERT_EQ(added.size(), 1u);
      EXPECT_EQ(added[0].get("seconds"_k), Value(c.seconds_added));
    } else {
      EXPECT_TRUE(added.empty());
    }
    ASSERT_EQ(user->tips.size(), c.tips.size());
    for (std::size_t i = 0; i < c.tips.size(); ++i) {
      const Value& tip = user->tips[i];
      EXPECT_EQ(js(Value(host::Table::list({tip.get("tip_id"_k), tip.get("texts"_k)}))), c.tips[i]);
      EXPECT_EQ(tip.get("kind"_k), Value(3));
    }
    for (const Value& s : ops("add_vip_score")) EXPECT_EQ(s.get("kind"_k), Value(3));
  }
}

TEST_F(ItemUses, DamageSkin) {
  use(2016, item("{}", R"({"shpf": 12})"), 3, Value());
  EXPECT_EQ(call_ops(), (std::vector<std::string>{"add_shpfs", "use_shpf"}));
  EXPECT_EQ(js(state()->get("shpfs"_k)), "[12]");
  EXPECT_EQ(js(state()->get("shpf_in_use"_k)), R"({"ltk_id":12})");
  EXPECT_EQ(dialogs(), std::vector<std::string>{"激活伤害皮肤成功！"});
  clear();
  use(2016, item("{}", "{}"), 1, Value());
  EXPECT_TRUE(host.host_calls.empty());
  EXPECT_TRUE(dialogs().empty());
}

TEST_F(ItemUses, ActivityItems) {
  // Lollipops: the amount onto kp of activity 203.
  use(2018, item(nullptr), 0);
  EXPECT_TRUE(host.host_calls.empty());
  EXPECT_TRUE(dialogs().empty());
  use(2018, item(nullptr), 3);
  EXPECT_EQ(js(state()->get("activities"_k).get(int64(203))), R"({"kp":3})");
  state()->get("activities"_k).table().set(int64(203), J(R"({"kp": 2, "other": 1})"));
  clear();
  use(2018, item(nullptr), 3);
  EXPECT_EQ(js(state()->get("activities"_k).get(int64(203))), R"({"kp":5,"other":1})");
  EXPECT_EQ(dialogs(), std::vector<std::string>{"获得3个棒棒糖~"});
  auto stored = ops("update_activity");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].get("activity_id"_k), Value(203));

  // value_a x amount onto a of activity 145, then the client is told.
  clear();
  Value row = item("{}", R"({"value_a": 4})");
  use(2020, row, 0);
  EXPECT_TRUE(host.host_calls.empty());
  state()->get("activities"_k).table().set(int64(145), J(R"({"a": 1})"));
  use(2020, row, 3);
  EXPECT_EQ(js(state()->get("activities"_k).get(int64(145))), R"({"a":13})");
  EXPECT_EQ(call_ops(), (std::vector<std::string>{"get_activity", "update_activity", "msg_add_value"}));
  EXPECT_EQ(js(ops("msg_add_value")[0].get("record"_k)), R"({"value_a":12})");
  EXPECT_EQ(ops("update_activity")[0].get("activity_id"_k), Value(145));
  EXPECT_TRUE(dialogs().empty());
}

}  // namespace
