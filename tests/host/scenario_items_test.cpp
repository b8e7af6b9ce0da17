// The scenario runner with the item scripts' services: each player's holdings as set up and as
// answered, which services are there, the item table handed over itself, the constants of an item
// row, and the expectations on what the services hold and what a player was shown. Test rules are
// published under a module of their own.
#include <string>
#include <vector>

#include "host/constants.h"
#include "host/item_services.h"
#include "support/fixture.h"
#include "support/scenario_run.h"

using host::int64;
using host::Player;
using host::Table;
using host::Value;

namespace {

// Dereferences the pointer unchecked, so rules that use it need a case whose setup has "items".
// RI_SERVICES reads the pointer itself, because it must also answer when there is none.
host::ItemServices& items() { return *host::ctx().items; }

// What the bag and ownership services answer for a player.
Value RI_BAGS(Player* p) {
  // The order is what the cases compare: item bag, artifact bag, rune bag. With item_bag 3 and
  // rune_bag 1 set up, the answer is [3, 0, 1], the 0 being the artifact bag.
  return Table::list({items().PROPERTY_D->item_bag_is_pos(p), items().PROPERTY_D->artifact_item_bag_is_pos(p),
                      items().RUNE_D->rune_list_is_pos(p)});
}
// Skin first, txk second, each asked of its own service. With skin 601 and txk 902 owned, the
// arguments 601 and 901 give [true, false].
Value RI_OWNS(Player* p, const Value& skin, const Value& txk) {
  return Table::list(
      {items().HERO_SKIN_D->is_have_skin_forever(p, skin), items().SUNDRY_DATA_D->is_have_txk_forever(p, txk)});
}
// Days of trial VIP first, then the level; the seconds in the setup are turned into days by the
// service, not here.
Value RI_VIP(Player* p) { return Table::list({items().VIP_D->get_vip_time_a_day(p), items().VIP_D->get_vip_level(p)}); }
// Asking for a record also creates it: the case sets up only activity 203, yet finds an empty
// record 145 afterwards.
Value RI_ACTIVITIES(Player* p) {
  return Table::list({items().ACTIVITY_ZZYSYXTN->get_activity(p), items().ACTIVITY_CYSKDXJ->get_activity(p)});
}
// Takes no player, since both values belong to the services as a whole; the case that reads them
// therefore sets up no players.
Value RI_CONFIG() { return Table::list({items().BONUS_D->ATTRIB_LIST(), items().PET_FRIENDLY_D->MAX_EXP()}); }
void RI_GRANT(Player* p, const Value& bonus) {
  // The 17 is a fixed bonus type that the cases look for in the recorded host call. The show type
  // is the host's own constant, while the record shows the number the case declared for it, 2.
  items().BONUS_D->do_bonus(p, bonus, Value(17), Value(host::SHOW_TYPE_POPUP));
}
// Only the id comes from the case; the two texts and the kind 3 are fixed, so an expected tip has
// to list exactly these. No item service is used, so its cases need no "items" in their setup.
void RI_TIP(Player* p, int64 id) { p->notify_dialog_tip(id, Table::list({"a", "b"}), 3); }
// Which of the item services the case's host has.
Value RI_SERVICES() {
  host::Context& c = host::ctx();
  auto t = Table::make();
  // Reports whether the services as a whole exist and then four of the pointers, enough to tell a
  // full set from a chosen one.
  t->set("items"_k, c.items != nullptr);
  // Without this check the lines below would read through a null pointer. In that case the answer
  // holds the single field "items": false.
  if (c.items) {
    t->set("BONUS_D"_k, c.items->BONUS_D != nullptr);
    t->set("PROPERTY_D"_k, c.items->PROPERTY_D != nullptr);
    t->set("ACTIVITY_D"_k, c.items->ACTIVITY_D != nullptr);
    t->set("ACTIVITY_CYSKDXJ"_k, c.items->ACTIVITY_CYSKDXJ != nullptr);
  }
  return Value(t);
}
// Writes into the table it was given, without a copy, so that a change shows in the case's own
// item table if the row was handed over itself.
void RI_EDIT_ROW(const Value& row) { row.table().set("edited"_k, true); }
// Compares with the host's constants, not with the numbers a case writes. It is true for a case's
// 1 and 3 only if the runner has translated them into the host's values on the way in, both for a
// table row and for a row written out in the arguments.
bool RI_IS_PACKAGE(const Value& row) {
  return row.get("item_type"_k) == Value(host::ITEM_TYPE_PACKAGE) &&
         row.get("sub_type"_k) == Value(host::ITEM_SUB_TYPE_PACKAGE_R);
}

void publish() {
  // The initializer of a function's static runs once, on the first call, and is thread-safe. Later
  // calls do nothing, and the rules stay in the global registry for the rest of the process; the
  // value true serves only to give the static something to hold.
  static bool done = [] {
    host::Registrar r;
    REGISTER_RULE(r, RI_BAGS);
    REGISTER_RULE(r, RI_OWNS);
    REGISTER_RULE(r, RI_VIP);
    REGISTER_RULE(r, RI_ACTIVITIES);
    REGISTER_RULE(r, RI_CONFIG);
    REGISTER_RULE(r, RI_GRANT);
    REGISTER_RULE(r, RI_TIP);
    REGISTER_RULE(r, RI_SERVICES);
    REGISTER_RULE(r, RI_EDIT_ROW);
    REGISTER_RULE(r, RI_IS_PACKAGE);
    // Publishing replaces what a module registered before, so this name must not be shared with
    // another module whose rules are still needed.
    host::Registry::global().publish("scenario_items_test", r);
    return true;
  }();
  (void)done;
}

class ScenarioItemsTest : public test_support::RulesTest {
 protected:
  // GoogleTest builds a new fixture object for each test, so this runs before each test body and
  // the rules are there when the first case calls them.
  ScenarioItemsTest() { publish(); }
  // Each row holds a description, the case as JSON and the message it should fail with. An empty
  // message means that the case should pass.
  void table(const std::vector<test_support::ScenarioRow>& rows) { test_support::scenario_table(rows); }
};

TEST_F(ScenarioItemsTest, APlayersHoldingsAreAnswered) {
  // In the trial VIP row, 90000 s divided by 86400 s a day is about 1.04, which rounds up to 2.
  // The last three rows contain no calls: their setup is refused, and the message gives the path
  // to the offending field.
  table({
      {"free places of the three bags, 0 where not given",
       R"({"name": "m", "setup": {"players": {"p": {}}, "items": {"players": {"p": {"item_bag": 3, "rune_bag": 1}}}},
           "calls": [{"fn": "RI_BAGS", "args": [{"player": "p"}]}],
           "expect": {"results": [{"value": [3, 0, 1]}]}})",
       ""},
      {"what is owned for ever",
       R"({"name": "m", "setup": {"players": {"p": {}}, "items": {"players": {"p": {"skins_forever": [601], "txk_forever": [902]}}}},
           "calls": [{"fn": "RI_OWNS", "args": [{"player": "p"}, 601, 901]}, {"fn": "RI_OWNS", "args": [{"player": "p"}, 602, 902]}],
           "expect": {"results": [{"value": [true, false]}, {"value": [false, true]}]}})",
       ""},
      {"trial VIP seconds in days rounded up (90000 s: 2 days), and the level",
       R"({"name": "m", "setup": {"players": {"p": {}}, "items": {"players": {"p": {"vip_time_a": 90000, "vip_level": 6}}}},
           "calls": [{"fn": "RI_VIP", "args": [{"player": "p"}]}],
           "expect": {"results": [{"value": [2, 6]}]}})",
       ""},
      {"a player without holdings: no trial VIP, level 0",
       R"({"name": "m", "setup": {"players": {"p": {}}, "items": {}},
           "calls": [{"fn": "RI_VIP", "args": [{"player": "p"}]}],
           "expect": {"results": [{"value": [0, 0]}]}})",
       ""},
      {"the activity records by activity id; one not set up is a new empty record",
       R"({"name": "m", "setup": {"players": {"p": {}}, "items": {"players": {"p": {"activities": {"203": {"kp": 6}}}}}},
           "calls": [{"fn": "RI_ACTIVITIES", "args": [{"player": "p"}]}],
           "expect": {"results": [{"value": [{"kp": 6}, {"$empty": true}]}],
                      "items": {"players": {"p": {"activities": {"203": {"kp": 6}, "145": {"$empty": true}}}}}}})",
       ""},
      {"the reward field list and the friendliness ceiling, as given and unless given",
       R"({"name": "m", "setup": {"items": {"attrib_list": ["money", "emoney"], "max_exp": 50}},
           "calls": [{"fn": "RI_CONFIG"}],
           "expect": {"results": [{"value": [["money", "emoney"], 50]}]}})",
       ""},
      {"the defaults",
       R"({"name": "m", "setup": {"items": {}}, "calls": [{"fn": "RI_CONFIG"}],
           "expect": {"results": [{"value": [["emoney", "sec_money", "money", "exp"], 1000]}]}})",
       ""},
      {"a holding the services do not keep",
       R"({"name": "m", "setup": {"players": {"p": {}}, "items": {"players": {"p": {"bag": 3}}}}})",
       "t.json: case m: setup.items.players.p.bag: unknown field"},
      {"holdings of a player the case does not have", R"({"name": "m", "setup": {"items": {"players": {"q": {}}}}})",
       "t.json: case m: setup.items.players.q: no player named \"q\""},
      {"an unknown field of items", R"({"name": "m", "setup": {"items": {"bags": {}}}})",
       "t.json: case m: setup.items.bags: unknown field"},
  });
}

TEST_F(ScenarioItemsTest, OnlyTheNamedServicesAreThere) {
  // Leaving out "items", giving it without a list and giving a list are three different setups: no
  // services, all of them, or just those named. In the script row the missing RUNE_D is an error
  // result that the case itself expects, so the case passes. Positions in messages count from 1,
  // which makes MAIL_D, the second entry, services[2].
  table({
      {"items left out: no item services",
       R"({"name": "m", "calls": [{"fn": "RI_SERVICES"}], "expect": {"results": [{"value": {"items": false}}]}})", ""},
      {"items without a list: every service",
       R"({"name": "m", "setup": {"items": {}}, "calls": [{"fn": "RI_SERVICES"}],
           "expect": {"results": [{"value": {"items": true, "BONUS_D": true, "PROPERTY_D": true, "ACTIVITY_D": true,
                                             "ACTIVITY_CYSKDXJ": true}}]}})",
       ""},
      {"the services listed, and no other",
       R"({"name": "m", "setup": {"items": {"services": ["BONUS_D", "ACTIVITY_CYSKDXJ"]}}, "calls": [{"fn": "RI_SERVICES"}],
           "expect": {"results": [{"value": {"items": true, "BONUS_D": true, "PROPERTY_D": false, "ACTIVITY_D": false,
                                             "ACTIVITY_CYSKDXJ": true}}]}})",
       ""},
      {"a script whose service is left out fails with its name",
       R"({"name": "m", "setup": {"players": {"p": {}}, "items": {"services": ["PROPERTY_D"],
             "rows": {"1": {"class_id": 1, "condition_arg": {"rune_count": 1}}}}},
           "calls": [{"script": 2001, "args": [{"player": "p"}, {"item_row": 1}, 1]}],
           "expect": {"results": [{"error": true, "text": "script_2001: the host has no RUNE_D"}]}})",
       ""},
      {"a name that is no item service", R"({"name": "m", "setup": {"items": {"services": ["BONUS_D", "MAIL_D"]}}})",
       "t.json: case m: setup.items.services[2]: no item service named \"MAIL_D\""},
  });
}

TEST_F(ScenarioItemsTest, TheItemTableAndWhatWasGranted) {
  // How much is compared depends on the expectation. "unchanged" holds every row against its
  // setup, while a listed row is checked only in the fields named: class_id may be left out, and
  // null means the field is absent, as for "edited" in row 3002. A player's holdings work the same
  // way until "complete" is set; then the unlisted item_bag is an error. Grants and tips are
  // compared as whole lists even without it, so an empty list fails once a tip was shown.
  table({
      {"a row is handed over itself: a change stays and is named",
       R"({"name": "m", "setup": {"items": {"rows": {"3001": {"class_id": 3001}}}},
           "calls": [{"fn": "RI_EDIT_ROW", "args": [{"item_row": 3001}]}],
           "expect": {"item_rows": "unchanged"}})",
       "t.json: case m: expect.item_rows.3001: changed: was {\"class_id\":3001}, now "
       "{\"class_id\":3001,\"edited\":true}"},
      {"the rows after the calls, listed",
       R"({"name": "m", "setup": {"items": {"rows": {"3001": {"class_id": 3001}, "3002": {"class_id": 3002}}}},
           "calls": [{"fn": "RI_EDIT_ROW", "args": [{"item_row": 3001}]}],
           "expect": {"item_rows": {"3001": {"edited": true}, "3002": {"edited": null}}}})",
       ""},
      {"a row not in the table",
       R"({"name": "m", "setup": {"items": {}}, "calls": [{"fn": "RI_EDIT_ROW", "args": [{"item_row": 9}]}]})",
       "t.json: case m: calls[1].args[1].item_row: no such record in setup item_rows"},
      {"the item constants of a row are the host's inside",
       R"({"name": "m", "constants": {"ITEM_TYPE_PACKAGE": 1, "ITEM_SUB_TYPE_PACKAGE_R": 3},
           "setup": {"items": {"rows": {"7": {"item_type": 1, "sub_type": 3}}}},
           "calls": [{"fn": "RI_IS_PACKAGE", "args": [{"item_row": 7}]}, {"fn": "RI_IS_PACKAGE", "args": [{"item_type": 1, "sub_type": 3}]}],
           "expect": {"results": [{"value": true}, {"value": true}], "item_rows": {"7": {"item_type": 1, "sub_type": 3}}}})",
       ""},
      {"grants and holdings after the calls; a popup in the case's value",
       R"({"name": "m", "constants": {"SHOW_TYPE_POPUP": 2}, "setup": {"players": {"p": {}}, "items": {}},
           "calls": [{"fn": "RI_GRANT", "args": [{"player": "p"}, {"money": 5}]}, {"fn": "RI_GRANT", "args": [{"player": "p"}, [{"exp": 1}]]}],
           "expect": {"items": {"grants": [{"money": 5}, [{"exp": 1}]]},
                      "host_calls": [{"op": "do_bonus", "service": "BONUS_D", "user": "p", "bonus": {"money": 5}, "bonus_type": 17, "show_type": 2},
                                     {"op": "do_bonus", "service": "BONUS_D", "user": "p", "bonus": [{"exp": 1}], "bonus_type": 17, "show_type": 2}]}})",
       ""},
      {"a grant that differs is named",
       R"({"name": "m", "setup": {"players": {"p": {}}, "items": {}},
           "calls": [{"fn": "RI_GRANT", "args": [{"player": "p"}, {"money": 5}]}],
           "expect": {"items": {"grants": [{"money": 6}]}}})",
       "t.json: case m: expect.items.grants: expected [{\"money\":6}], got [{\"money\":5}]"},
      {"a holding that differs is named",
       R"({"name": "m", "setup": {"players": {"p": {}}, "items": {"players": {"p": {"zqlq": 2}}}},
           "expect": {"items": {"players": {"p": {"zqlq": 3}}}}})",
       "t.json: case m: expect.items.players.p.zqlq: expected 3, got 2"},
      {"under complete, the holdings are compared whole",
       R"({"name": "m", "setup": {"players": {"p": {}}, "items": {"players": {"p": {"zqlq": 2, "item_bag": 1}}}},
           "expect": {"complete": true, "items": {"players": {"p": {"zqlq": 2}}, "grants": []}}})",
       "t.json: case m: expect.items.players.p: unexpected field item_bag = 1"},
      {"the tips a player was shown",
       R"({"name": "m", "setup": {"players": {"p": {}}},
           "calls": [{"fn": "RI_TIP", "args": [{"player": "p"}, 45]}],
           "expect": {"players": {"p": {"tips": [{"tip_id": 45, "texts": ["a", "b"], "kind": 3}]}}}})",
       ""},
      {"a tip missing from the expectation",
       R"({"name": "m", "setup": {"players": {"p": {}}},
           "calls": [{"fn": "RI_TIP", "args": [{"player": "p"}, 45]}],
           "expect": {"players": {"p": {"tips": []}}}})",
       "t.json: case m: expect.players.p.tips: expected [], got [{\"tip_id\":45,\"texts\":[\"a\",\"b\"],\"kind\":3}]"},
      {"expectations of the item services need them set up", R"({"name": "m", "expect": {"items": {}}})",
       "t.json: case m: expect.items: unknown field"},
      {"and so does the item table", R"({"name": "m", "expect": {"item_rows": "unchanged"}})",
       "t.json: case m: expect.item_rows: unknown field"},
  });
}

}  // namespace
