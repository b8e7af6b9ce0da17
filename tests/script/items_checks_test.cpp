// Item checks: the batch limit of every check, the free-place checks at exactly the need and one
// below, and each check's own refusals with their texts.
#include "host/constants.h"
#include "script/items_fixture.h"

namespace {

using namespace items_test;
using host::Values;

class ItemChecks : public ItemTest {};

// Every check with a batch limit, set up so that it passes apart from the limit.
TEST_F(ItemChecks, BatchLimitOfEveryCheck) {
  struct Case {
    int64 script;
    const char* extra_condition;  // besides batch
    const char* apply_arg;
    bool package_text;
    bool takes_data;
  };
  const Case cases[] = {
      {2001, "", "{}", false, false},
      {2003, R"("sec_money": 1)", "{}", false, false},
      {2005, "", R"({"pf_val": 1})", false, true},
      {2007, R"("money": 1)", "{}", false, false},
      {2009, "", R"([{"money": 10}])", true, true},
      {2011, R"("skin_id": 50)", R"({"skin_id": 50})", true, true},
      {2013, "", "{}", false, true},
      {2019, "", "{}", false, false},
  };
  user->stored->set("level"_k, Value(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    for (int64 batch : {0, 3}) {  // 0: batch absent, a limit of 1
      std::string cond = "{";
      if (batch) cond += "\"batch\": " + std::to_string(batch);
      if (*c.extra_condition) cond += std::string(batch ? ", " : "") + c.extra_condition;
      cond += "}";
      Value row = item(cond.c_str(), c.apply_arg);
      const int64 limit = batch ? batch : 1;
      for (int64 amount : {limit, limit + 1}) {
        clear();
        Value data = J(("{\"hero_id\": 7, \"pos_list\": [1], \"n_list\": [" + std::to_string(amount) + "]}").c_str());
        bool ok = c.takes_data ? check(c.script, row, amount, data) : check(c.script, row, amount);
        if (amount == limit) {
          EXPECT_TRUE(ok);
          EXPECT_TRUE(traces().empty());
        } else {
          EXPECT_FALSE(ok);
          const std::string text =
              std::string(c.package_text ? "礼包" : "道具") + "(3001)每次只能使用" + std::to_string(limit) + "个";
          EXPECT_EQ(traces(), std::vector<std::string>{text});
        }
        EXPECT_TRUE(dialogs().empty());
      }
    }
  }
}

// One damage skin is granted whatever the amount, so the limit is at most 1.
TEST_F(ItemChecks, DamageSkinOneAtATime) {
  struct Case {
    const char* condition;
    int64 amount;
    bool passes;
    const char* trace;
  };
  const Case cases[] = {
      {"{}", 1, true, nullptr},
      {R"({"batch": 3})", 1, true, nullptr},
      {R"({"batch": 3})", 2, false, "道具(3001)每次只能使用1个"},
      {R"({"batch": 3})", 3, false, "道具(3001)每次只能使用1个"},
      {R"({"batch": 0})", 1, false, "道具(3001)每次只能使用0个"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition + std::string(" amount ") + std::to_string(c.amount));
    clear();
    EXPECT_EQ(check(2015, item(c.condition, R"({"shpf": 12})"), c.amount, Value()), c.passes);
    EXPECT_EQ(traces(), c.trace ? std::vector<std::string>{c.trace} : std::vector<std::string>{});
  }
}

TEST_F(ItemChecks, GeneralCheckFreePlaces) {
  // batch 3, amount 3: the item bag needs 2 whatever the amount, the artifact bag 1 x 3, runes 2 x 3.
  Value row = item(R"({"batch": 3, "item_count": 2, "artifact_count": 1, "rune_count": 2})");
  struct Case {
    int64 item, artifact, rune;
    const char* dialog;
  };
  const Case cases[] = {
      {2, 3, 6, nullptr},
      {1, 3, 6, "你的道具背包已满，清理一下再来吧！"},
      {2, 2, 6, "你的神器背包已满，清理一下再来吧！"},
      {2, 3, 5, "你的符文背包已满，快去提升符文吧！"},
      {1, 2, 5, "你的道具背包已满，清理一下再来吧！"},  // the first short bag speaks, alone
      {9, 2, 0, "你的神器背包已满，清理一下再来吧！"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.item) + "/" + std::to_string(c.artifact) + "/" + std::to_string(c.rune));
    clear();
    state()->set("item_bag"_k, Value(c.item));
    state()->set("artifact_bag"_k, Value(c.artifact));
    state()->set("rune_bag"_k, Value(c.rune));
    EXPECT_EQ(check(2001, row, 3), c.dialog == nullptr);
    EXPECT_EQ(dialogs(), c.dialog ? std::vector<std::string>{c.dialog} : std::vector<std::string>{});
    EXPECT_TRUE(traces().empty());
  }
  // Bags the options do not name are not asked, however full.
  clear();
  state()->set("item_bag"_k, Value(0));
  EXPECT_TRUE(check(2001, item("{}"), 1));
  EXPECT_TRUE(host.host_calls.empty());
}

TEST_F(ItemChecks, CurrencyPackagesNeedTheirMarker) {
  struct Case {
    int64 script;
    const char* condition;
    const char* trace;
  };
  const Case cases[] = {
      {2003, R"({"sec_money": 0})", nullptr},  // only the presence counts
      {2003, R"({"money": 1})", "不是随机获得灵石礼包不可以使用2003脚本做判断脚本"},
      {2003, "{}", "不是随机获得灵石礼包不可以使用2003脚本做判断脚本"},
      {2007, R"({"money": 1})", nullptr},
      {2007, R"({"sec_money": 1})", "不是随机获得金币礼包不可以使用2007脚本做判断脚本"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.condition);
    clear();
    EXPECT_EQ(check(c.script, item(c.condition), 1), c.trace == nullptr);
    EXPECT_EQ(traces(), c.trace ? std::vector<std::string>{c.trace} : std::vector<std::string>{});
  }
}

TEST_F(ItemChecks, GiftToAHero) {
  items.max_exp = Value(1000);
  struct Case {
    const char* data;
    int64 amount;
    const char* friendly;  // the player's pet_friendly, or null for none
    const char* trace;
  };
  const Case cases[] = {
      {R"({"hero_id": 7})", 1, nullptr, nullptr},
      {R"({"hero_id": 7})", 1, R"({"7": 999})", nullptr},
      {R"({"hero_id": 7})", 1, R"({"8": 1000})", nullptr},
      {R"({"hero_id": 7})", 1, R"({"7": 1000})", "hero_id=7 这只英雄亲密度已满值"},
      {R"({"hero_id": 8})", 1, nullptr, "hero_id=8 玩家没有这只英雄"},
      {R"({"hero_id": 7})", 2, nullptr, "道具(3001)每次只能使用1个"},
      // The hero id is asked before the batch limit; a request of the wrong form names no hero.
      {"{}", 2, nullptr, "script_2005 缺少 hero_id 这个参数"},
      {"null", 1, nullptr, "script_2005 缺少 hero_id 这个参数"},
      {"5", 1, nullptr, "script_2005 缺少 hero_id 这个参数"},
      {R"({"hero_id": [7]})", 1, nullptr, "hero_id=[7] 玩家没有这只英雄"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    clear();
    if (c.friendly)
      user->stored->set("pet_friendly"_k, J(c.friendly));
    else
      user->stored->remove("pet_friendly"_k);
    EXPECT_EQ(check(2005, item("{}", R"({"pf_val": 10})"), c.amount, J(c.data)), c.trace == nullptr);
    EXPECT_EQ(traces(), c.trace ? std::vector<std::string>{c.trace} : std::vector<std::string>{});
    EXPECT_TRUE(dialogs().empty());
  }
}

TEST_F(ItemChecks, SelectablePackage) {
  // 1: an item, 2: a rune, 3: an artifact (level 30), 4: gold, 5: nothing configured (level 99).
  Value row = item(R"({"batch": 3, "level_list_ask": {"3": 30, "5": 99}})",
                   R"([{"item": {"id": 5, "n": 1}}, {"rune": [1, 33]}, {"artifact": 41}, {"money": 100}])");
  const char* item_full = "你的道具背包已满，清理一下再来吧！";
  const char* rune_full = "你的符文背包已满，快去提升符文吧！";
  const char* artifact_full = "你的神器背包已满，清理一下再来吧！";
  const char* bad = "礼包(3001)请求的位置或数量不合法\n";
  struct Case {
    const char* data;
    int64 amount;
    int64 level;
    int64 item, rune, artifact;  // free places
    const char* trace;
    const char* dialog;
  };
  const Case cases[] = {
      {R"({"pos_list": [1, 3], "n_list": [2, 1]})", 3, 30, 2, 0, 1, nullptr, nullptr},
      {R"({"pos_list": [1, 3], "n_list": [2, 1]})", 3, 30, 1, 0, 1, nullptr, item_full},
      {R"({"pos_list": [1, 3], "n_list": [2, 1]})", 3, 30, 2, 0, 0, nullptr, artifact_full},
      {R"({"pos_list": [1, 3], "n_list": [2, 2]})", 3, 30, 9, 9, 9, "amount 与 n_list 数量不对应\n", nullptr},
      {R"({"pos_list": [3], "n_list": [1]})", 1, 29, 9, 9, 9, "位置(3)指挥官等级不足\n", nullptr},
      {R"({"pos_list": [5], "n_list": [1]})", 1, 1, 9, 9, 9, "礼包(3001)奖励没有位置(5)的配置\n", nullptr},
      {R"({"pos_list": [3], "n_list": []})", 1, 30, 9, 9, 9, "位置(3)没有对应想要的数量\n", nullptr},
      {R"({"pos_list": [2], "n_list": [3]})", 3, 1, 0, 3, 0, nullptr, nullptr},
      {R"({"pos_list": [2], "n_list": [3]})", 3, 1, 0, 2, 0, nullptr, rune_full},
      {R"({"pos_list": [1, 2, 3], "n_list": [1, 1, 1]})", 3, 30, 0, 0, 0, nullptr, item_full},  // item first
      {R"({"pos_list": [2, 3], "n_list": [1, 1]})", 2, 30, 0, 0, 0, nullptr, rune_full},        // then rune
      {R"({"pos_list": [4], "n_list": [2]})", 2, 1, 0, 0, 0, nullptr, nullptr},                 // gold needs no place
      {R"({"pos_list": [4, 4], "n_list": [1, 1]})", 2, 1, 0, 0, 0, nullptr, nullptr},
      // Absent lists are empty: nothing chosen makes up no amount.
      {"{}", 1, 1, 9, 9, 9, "amount 与 n_list 数量不对应\n", nullptr},
      {"null", 1, 1, 9, 9, 9, "amount 与 n_list 数量不对应\n", nullptr},
      // Requests that would raise the rewards or lower the places needed.
      {R"({"pos_list": [1, 4], "n_list": [-1, 2]})", 1, 1, 0, 0, 0, bad, nullptr},
      {R"({"pos_list": [1, 4], "n_list": [0, 1]})", 1, 1, 0, 0, 0, bad, nullptr},
      {R"({"pos_list": [4], "n_list": [1.5]})", 1, 1, 0, 0, 0, bad, nullptr},
      {R"({"pos_list": [4], "n_list": ["1"]})", 1, 1, 0, 0, 0, bad, nullptr},
      {R"({"pos_list": [1.5], "n_list": [1]})", 1, 1, 9, 9, 9, bad, nullptr},
      {R"({"pos_list": ["1"], "n_list": [1]})", 1, 1, 9, 9, 9, bad, nullptr},
      {R"({"pos_list": 4, "n_list": [1]})", 1, 1, 9, 9, 9, bad, nullptr},
      {R"({"pos_list": [4], "n_list": 1})", 1, 1, 9, 9, 9, bad, nullptr},
      {"7", 1, 1, 9, 9, 9, bad, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.data) + " amount " + std::to_string(c.amount));
    clear();
    user->stored->set("level"_k, Value(c.level));
    state()->set("item_bag"_k, Value(c.item));
    state()->set("rune_bag"_k, Value(c.rune));
    state()->set("artifact_bag"_k, Value(c.artifact));
    EXPECT_EQ(check(2009, row, c.amount, J(c.data)), c.trace == nullptr && c.dialog == nullptr);
    EXPECT_EQ(traces(), c.trace ? std::vector<std::string>{c.trace} : std::vector<std::string>{});
    EXPECT_EQ(dialogs(), c.dialog ? std::vector<std::string>{c.dialog} : std::vector<std::string>{});
  }
}

TEST_F(ItemChecks, TrialCard) {
  struct Case {
    const char* condition;
    const char* apply_arg;
    bool skin_owned, frame_owned;
    bool passes;
    const char* trace;
  };
  const Case cases[] = {
      {R"({"skin_id": 50})", R"({"skin_id": 50})", false, false, true, nullptr},
      // Owned for ever: refused without a word unless the use grants the replacement.
      {R"({"skin_id": 50})", R"({"skin_id": 50, "replace_bonus": {"emoney": 50}})", true, false, false, nullptr},
      {R"({"skin_id": 50, "replace_bonus": 1})", R"({"skin_id": 50})", true, false, false, nullptr},
      {R"({"skin_id": 50, "replace_bonus": 1})", R"({"skin_id": 50, "replace_bonus": 5})", true, false, false, nullptr},
      {R"({"skin_id": 50, "replace_bonus": 1})", R"({"skin_id": 50, "replace_bonus": {"emoney": 50}})", true, false,
       true, nullptr},
      {R"({"txk_id": 9})", R"({"txk_id": 9})", false, false, true, nullptr},
      {R"({"txk_id": 9})", R"({"txk_id": 9})", false, true, false, nullptr},
      {R"({"txk_id": 9, "replace_bonus": 0})", R"({"txk_id": 9, "replace_bonus": {"money": 1}})", false, true, true,
       nullptr},
      // The skin decides when both are named.
      {R"({"skin_id": 50, "txk_id": 9})", R"({"skin_id": 50})", false, true, true, nullptr},
      {"{}", R"({"skin_id": 50})", true, true, false, "未支持的奖励格式"},
      // The use's options are read only for a card owned for ever.
      {R"({"skin_id": 50})", nullptr, false, false, true, nullptr},
      {R"({"txk_id": 9})", nullptr, false, false, true, nullptr},
      {R"({"skin_id": 50})", nullptr, true, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.condition) + " " + (c.apply_arg ? c.apply_arg : "no apply_arg"));
    clear();
    state()->set("skins_forever"_k, c.skin_owned ? J("[50]") : J("[]"));
    state()->set("txk_forever"_k, c.frame_owned ? J("[9]") : J("[]"));
    EXPECT_EQ(check(2011, item(c.condition, c.apply_arg), 1, Value()), c.passes);
    EXPECT_EQ(traces(), c.trace ? std::vector<std::string>{c.trace} : std::vector<std::string>{});
    EXPECT_TRUE(dialogs().empty());
  }
}

// An option set to false is not set: batch false is a limit of 1, a bag need false asks no bag.
TEST_F(ItemChecks, OptionsSetToFalseAreUnset) {
  Value row = item(R"({"batch": false, "item_count": false, "artifact_count": false, "rune_count": false})");
  EXPECT_TRUE(check(2001, row, 1));
  EXPECT_TRUE(host.host_calls.empty());
  EXPECT_FALSE(check(2001, row, 2));
  EXPECT_EQ(traces(), std::vector<std::string>{"道具(3001)每次只能使用1个"});
  clear();
  // Owned for ever with replace_bonus false in the check's options: refused in silence.
  state()->set("skins_forever"_k, J("[50]"));
  EXPECT_FALSE(check(
      2011, item(R"({"skin_id": 50, "replace_bonus": false})", R"({"skin_id": 50, "replace_bonus": {"emoney": 1}})"), 1,
      Value()));
  EXPECT_TRUE(traces().empty());
  clear();
  // A selectable package's position set to false has no reward.
  user->stored->set("level"_k, Value(1));
  Value package = item("{}", R"([{"money": 1}, false, {"money": 2}])");
  EXPECT_FALSE(check(2009, package, 1, J(R"({"pos_list": [2], "n_list": [1]})")));
  EXPECT_EQ(traces(), std::vector<std::string>{"礼包(3001)奖励没有位置(2)的配置\n"});
  EXPECT_TRUE(check(2009, package, 1, J(R"({"pos_list": [3], "n_list": [1]})")));
}

TEST_F(ItemChecks, LollipopAlwaysRefusedInSilence) {
  for (int64 amount : {0, 1, 5}) {
    clear();
    EXPECT_FALSE(check(2017, item(nullptr), amount));
    EXPECT_TRUE(traces().empty());
    EXPECT_TRUE(host.host_calls.empty());
  }
}

}  // namespace
