// The scenario runner reaching every rule: the set-up of players, heroes, skills, status instances,
// the clock and the services outside battle; state shared across the calls of a case; the forms of
// expectation; and the faults of the runner itself. Test rules are published under a module of
// their own; the real rules and scripts are linked in.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "host/dev_services.h"
#include "host/growth_services.h"
#include "host/mail_services.h"
#include "host/reference/scenario.h"
#include "host/reward_services.h"
#include "host/server_services.h"
#include "host/shop_services.h"
#include "support/fixture.h"
#include "support/scenario_run.h"

using host::int64;
using host::Member;
using host::Player;
using host::Table;
using host::Value;
using host::reference::ScenarioRunner;

namespace {

// What the skill service answers passes through untouched, so a case sees null for an id it never
// configured, as for 302 when only 301 is set up.
Value R_SKILL(const Value& id) { return host::ctx().SKILL_D->get_skill_info(id); }
Value R_NORMAL(Member* m) { return m->get_normal_attack_skill(); }
// Hands back the status record the member holds under this id. The id is expected inside the
// record too, although the set-up writes it only as the key of "buffs".
Value R_BUFF(Member* m, int64 id) { return m->get_buff(id); }
// Whether the member may use its normal attack, as the counter-attack asks.
bool R_CAN_NORMAL(Member* m) {
  // The null and the fresh empty table are the same in every call, so the answer varies only with
  // the member and its normal attack. With 101 banned for both members, a (attack 101) gets false
  // and b (attack 102) gets true.
  return host::ctx().SKILL_D->can_use_skill(m, nullptr, m->get_normal_attack_skill(), Table::make());
}
// The local calendar of an instant, and the start of its local day.
Value R_LOCAL(int64 t) {
  // The zone comes from the clock of the case, and t is the caller's instant, not the clock's
  // "now". One case can therefore look at both sides of a change of offset.
  host::LocalTime l = host::ctx().clock->local(t);
  // The keys here are the ones the cases write in their expected values. A case may list just some
  // of them, as the UTC row does with "hour" and "midnight", so renaming a key means changing the
  // cases as well.
  return Table::record({{"day"_k, l.day},
                        {"hour"_k, l.hour},
                        {"minute"_k, l.minute},
                        {"weekday"_k, l.weekday},
                        {"yday"_k, l.yday},
                        {"midnight"_k, host::ctx().clock->local_midnight(t)}});
}
Value R_NOW() { return Value(host::ctx().clock->now()); }
Value R_PLAYER(Player* p, const std::string& key) { return p->query(host::Key(key)); }
// Returns nothing, so a case checks the effect through the player's "dialogs" and the
// notify_dialog_ok entry in "host_calls".
void R_TELL(Player* p, const std::string& text) { p->notify_dialog_ok(text); }
// The hero comes back as a value that an expectation names by its set-up name: rid 77 bound to
// "h1" is compared with "h1".
Value R_HERO(Player* p, const Value& rid) { return p->get_pet(rid); }
// Which services the case's host has.
Value R_SERVICES() {
  // The services come in groups that may be absent as a whole. Each member of a group is therefore
  // read only after the pointer to the group has been tested, and && turns both tests into a plain
  // true or false for the table. A service added here also belongs in the list of all-false
  // answers in AServiceLeftOutIsAbsent.
  host::Context& c = host::ctx();
  auto t = Table::make();
  t->set("reward"_k, c.reward != nullptr);
  t->set("RUNE_D"_k, c.reward && c.reward->RUNE_D);
  t->set("SPACETIME_CALL_D"_k, c.reward && c.reward->SPACETIME_CALL_D);
  t->set("timer"_k, c.reward && c.reward->timer);
  t->set("EXTRA_CONFIG_D"_k, c.reward && c.reward->EXTRA_CONFIG_D);
  t->set("server"_k, c.server != nullptr);
  t->set("ARCHITECTURE_D"_k, c.server && c.server->ARCHITECTURE_D);
  t->set("VIP_D"_k, c.server && c.server->VIP_D);
  t->set("dev"_k, c.dev != nullptr);
  t->set("mail"_k, c.mail != nullptr);
  t->set("shop"_k, c.shop != nullptr);
  t->set("growth"_k, c.growth != nullptr);
  return Value(t);
}
// Goes straight through the dev services without a test for null, so a case calling this must have
// "dev" in its set-up. The same holds for R_DIR_ENDS and R_FIELDS.
Value R_CSV(const std::string& path) { return host::ctx().dev->IMPORT_D->readcsv_to_tables(path); }
// Compares only the end of the folder, because the sandbox in front of it has a different place
// from run to run.
bool R_DIR_ENDS(const std::string& tail) {
  const std::string& d = host::ctx().dev->DIR;
  // The length is tested first: with a tail longer than d the unsigned subtraction would wrap
  // round to a huge position, and compare would throw std::out_of_range.
  return d.size() >= tail.size() && d.compare(d.size() - tail.size(), tail.size(), tail) == 0;
}
Value R_FIELDS(Member* m) { return host::ctx().dev->objects->class_members(m); }
// Adds one to "x" inside the table it was handed, counting a missing or non-integer x as 0. It
// returns nothing, so the change can be seen only if the argument is the very table the member
// holds and not a copy: x 1 becomes 2, x 5 becomes 6.
void R_FILL(const Value& rec) { rec.table().set("x"_k, rec.get("x"_k).int_or(0) + 1); }
Value R_TEMP(Member* m, const std::string& key) { return m->query_temp(host::Key(key)); }
// Reads hp at the moment of the call and leaves it in the host's log as a "trace" entry. That
// shows a change made by an earlier step of the case has reached the rules.
void R_TRACE_HP(Member* m) { host::trace("hp %d", {m->query("hp"_k)}); }
// Positions 1 and 3 are set and 2 is left out on purpose, to give the expectations a list with a
// real gap.
Value R_SPARSE() {
  auto t = Table::make();
  t->set(int64(1), "a");
  t->set(int64(3), "b");
  return Value(t);
}
// Answers its argument unchanged, so a case can check how a JSON argument becomes a value and how
// a value is compared, with no rule in between.
Value R_LIST(const Value& v) { return v; }
// Writes into the configured status record itself, not into a status some member holds. The
// "unchanged" form of expectation needs such a change to have something to report.
void R_EDIT_STATUS(int64 id) { host::ctx().STATUS_D->get_status_info(id).table().set("edited"_k, true); }
// Applies through NEW_STATUS_D with the member as its own source. The host's log is expected to
// show such a call with the set "soldier", the same as a host operation that names that set.
void R_APPLY_SOLDIER(Member* m, int64 id, const Value& rec) { host::ctx().NEW_STATUS_D->apply_status(m, id, rec, m); }
// Puts two arguments side by side in one list, so that one expected value covers both.
Value R_ARGS(const Value& a, const Value& b) { return Table::list({a, b}); }
// The kinds of values a call was handed, and the keys of a map: integer or text.
Value R_KINDS(const Value& a, const Value& b, const Value& c, const Value& d, const Value& e) {
  // One type name and one space for each key, so the expected text ends in a space. The names
  // follow the order in which the table is walked: the keys "7", "07", "-3", "x" give "integer
  // text integer text ". Only a text that is the usual spelling of an integer becomes an integer
  // key; "07" stays text.
  std::string keys;
  e.table().each([&](const Value& k, const Value&) { keys += std::string(k.type_name()) + " "; });
  return Table::list({a.type_name(), b.type_name(), c.type_name(), d.type_name(), keys});
}

// Puts the test rules into the global registry under the names the cases use in "fn". A new rule
// needs its own line here, or a case that calls it fails with "no such rule".
void publish() {
  // Every test builds its own fixture and so calls publish() again. The initialiser of a local
  // static runs once in a process, which keeps the same module from being published a second time.
  static bool done = [] {
    host::Registrar r;
    REGISTER_RULE(r, R_SKILL);
    REGISTER_RULE(r, R_NORMAL);
    REGISTER_RULE(r, R_BUFF);
    REGISTER_RULE(r, R_CAN_NORMAL);
    REGISTER_RULE(r, R_LOCAL);
    REGISTER_RULE(r, R_NOW);
    REGISTER_RULE(r, R_PLAYER);
    REGISTER_RULE(r, R_TELL);
    REGISTER_RULE(r, R_HERO);
    REGISTER_RULE(r, R_SERVICES);
    REGISTER_RULE(r, R_CSV);
    REGISTER_RULE(r, R_DIR_ENDS);
    REGISTER_RULE(r, R_FIELDS);
    REGISTER_RULE(r, R_FILL);
    REGISTER_RULE(r, R_TEMP);
    REGISTER_RULE(r, R_TRACE_HP);
    REGISTER_RULE(r, R_SPARSE);
    REGISTER_RULE(r, R_LIST);
    REGISTER_RULE(r, R_EDIT_STATUS);
    REGISTER_RULE(r, R_APPLY_SOLDIER);
    REGISTER_RULE(r, R_ARGS);
    REGISTER_RULE(r, R_KINDS);
    // The rules are gathered in the local registrar first and reach the global registry together
    // in this one call, so a REGISTER_RULE line placed after it would add nothing to what was
    // published.
    host::Registry::global().publish("scenario_reach_test", r);
    return true;
  }();
  (void)done;
}

using Row = test_support::ScenarioRow;

// Fixture of the tests below. It makes sure the test rules are published before a test body runs,
// and gives two ways to run a document: a table of rows, or a single text whose failure message
// the test examines itself.
class ScenarioReachTest : public test_support::RulesTest {
 protected:
  ScenarioReachTest() { publish(); }
  // Answers the failure message of the document, or an empty string when it passes. Tests use it
  // directly where they compare only the start of a message, or need to do something before and
  // after the run. The messages name the document t.json.
  std::string run(const std::string& json) { return test_support::scenario_failure(json); }
  // A row is a description, a document and the failure message expected from it; an empty message
  // means that the document must pass. The rows with a message check that the runner does fail,
  // and names the right place.
  void table(const std::vector<Row>& rows) { test_support::scenario_table(rows); }
};

// The held-status row sets "complete", so its expected record has to list every field, the id
// included. The last row makes no calls: expectations are also checked against the state as the
// set-up left it, which is enough to show the path of a field that differs.
TEST_F(ScenarioReachTest, SkillsNormalAttackAndStatusInstances) {
  table({
      {"a skill record by id, with cost_sp",
       R"({"name": "m", "setup": {"skills": {"301": {"cost_sp": 20, "name": "x"}}},
           "calls": [{"fn": "R_SKILL", "args": [301]}, {"fn": "R_SKILL", "args": [302]}],
           "expect": {"results": [{"value": {"cost_sp": 20, "name": "x"}}, {"value": null}]}})",
       ""},
      {"a member's normal-attack skill",
       R"({"name": "m", "setup": {"members": {"a": {"normal_attack_skill": 101}, "b": {}}},
           "calls": [{"fn": "R_NORMAL", "args": [{"member": "a"}]}, {"fn": "R_NORMAL", "args": [{"member": "b"}]}],
           "expect": {"results": [{"value": 101}, {"value": null}], "members": {"a": {"normal_attack_skill": 101}}}})",
       ""},
      {"a normal attack the member is banned from is refused",
       R"({"name": "m", "setup": {"members": {"a": {"normal_attack_skill": 101, "stored": {"banned_skills": [101]}},
                                              "b": {"normal_attack_skill": 102, "stored": {"banned_skills": [101]}}}},
           "calls": [{"fn": "R_CAN_NORMAL", "args": [{"member": "a"}]}, {"fn": "R_CAN_NORMAL", "args": [{"member": "b"}]}],
           "expect": {"results": [{"value": false}, {"value": true}]}})",
       ""},
      {"a held status carries every field written, and its id",
       R"({"name": "m", "setup": {"members": {"a": {"buffs": {"5": {"n": 2, "round": 3, "value": 40, "from": "b"}}}}},
           "calls": [{"fn": "R_BUFF", "args": [{"member": "a"}, 5]}],
           "expect": {"complete": true,
                      "results": [{"value": {"id": 5, "n": 2, "round": 3, "value": 40, "from": "b"}}],
                      "members": {"a": {"buffs": {"5": {"id": 5, "n": 2, "round": 3, "value": 40, "from": "b"}}}}}})",
       ""},
      {"an instance field that differs is named",
       R"({"name": "m", "setup": {"members": {"a": {"buffs": {"5": {"n": 2, "round": 3}}}}},
           "expect": {"members": {"a": {"buffs": {"5": {"round": 4}}}}}})",
       "t.json: case m: expect.members.a.buffs.5.round: expected 4, got 3"},
  });
}

// In a zone text of this form the offset counts westward, so AEST-10 lies ten hours east of
// Greenwich. Weekdays count from 0 for Sunday and yday from 0 for 1 January: 8 March is 31 + 28 +
// 7 = 66. Sydney's midnight is 11 hours before the instant, 1767225600 - 39600 = 1767186000. On
// the day of the change both instants share one midnight, although the second is only two hours of
// real time after it.
TEST_F(ScenarioReachTest, ClockInstantAndTimeZone) {
  // 2026-03-08 is the second Sunday of March: New York leaves 01:59:59 EST for 03:00:00 EDT at 07:00 UTC.
  // 1772928000 is 2026-03-08 00:00 UTC; that local day began at 05:00 UTC (EST).
  table({
      {"the instant, and the local time either side of the spring change",
       R"({"name": "m", "setup": {"clock": {"now": 1772953199, "tz": "EST5EDT,M3.2.0,M11.1.0"}},
           "calls": [{"fn": "R_NOW"}, {"fn": "R_LOCAL", "args": [1772953199]}, {"fn": "R_LOCAL", "args": [1772953200]}],
           "expect": {"results": [{"value": 1772953199},
             {"value": {"day": 8, "hour": 1, "minute": 59, "weekday": 0, "yday": 66, "midnight": 1772946000}},
             {"value": {"day": 8, "hour": 3, "minute": 0, "weekday": 0, "yday": 66, "midnight": 1772946000}}]}})",
       ""},
      {"a southern zone is in summer time in January: 00:00 UTC is 11:00 in Sydney",
       R"({"name": "m", "setup": {"clock": {"tz": "AEST-10AEDT,M10.1.0,M4.1.0/3"}},
           "calls": [{"fn": "R_LOCAL", "args": [1767225600]}],
           "expect": {"results": [{"value": {"day": 1, "hour": 11, "minute": 0, "weekday": 4, "yday": 0,
                                             "midnight": 1767186000}}]}})",
       ""},
      {"without a zone the calendar is UTC",
       R"({"name": "m", "calls": [{"fn": "R_LOCAL", "args": [1772953200]}],
           "expect": {"results": [{"value": {"hour": 7, "midnight": 1772928000}}]}})",
       ""},
      {"a text that is no zone is a clear error at its place", R"({"name": "m", "setup": {"clock": {"tz": "X1"}}})",
       "t.json: case m: setup.clock.tz: time zone \"X1\": a zone name needs three letters"},
      {"a summer-time rule cut short", R"({"name": "m", "setup": {"clock": {"tz": "CET-1CEST,M3.5"}}})",
       "t.json: case m: setup.clock.tz: time zone \"CET-1CEST,M3.5\": expected '.'"},
  });
}

// Heroes are set up on their own and a player refers to them by name under a rid, so the runner
// has to reject a name that matches no hero. Telling a player something shows in two places, the
// player's dialogs and the host's log, and the first row checks both. Calls and arguments are
// counted from 1 in the messages.
TEST_F(ScenarioReachTest, PlayersAndHeroes) {
  table({
      {"a player's stored values, what it is told, and its heroes by rid",
       R"({"name": "m",
           "setup": {"heroes": {"h1": {"stored": {"id": 3001, "level": 9}}},
                     "players": {"p": {"stored": {"rid": "r9"}, "heroes": {"77": "h1"}}}},
           "calls": [{"fn": "R_PLAYER", "args": [{"player": "p"}, "rid"]},
                     {"fn": "R_TELL", "args": [{"player": "p"}, "你好"]},
                     {"fn": "R_HERO", "args": [{"player": "p"}, 77]}],
           "expect": {"results": [{"value": "r9"}, {}, {"value": "h1"}],
                      "players": {"p": {"dialogs": ["你好"]}},
                      "host_calls": [{"op": "notify_dialog_ok", "player": "p", "text": "你好"}]}})",
       ""},
      {"a hero named by a player must exist",
       R"({"name": "m", "setup": {"players": {"p": {"heroes": {"1": "nobody"}}}}})",
       "t.json: case m: setup.players.p.heroes.1: no hero named \"nobody\""},
      {"an argument naming no player",
       R"({"name": "m", "calls": [{"fn": "R_PLAYER", "args": [{"player": "q"}, "rid"]}]})",
       "t.json: case m: calls[1].args[1].player: no player named \"q\""},
  });
}

// Rules may ask whether a service exists at all, so a case must get only what its set-up names.
// Naming one member of a group brings the group but not its neighbours: "timer" makes "reward"
// true while RUNE_D and the others stay false.
TEST_F(ScenarioReachTest, AServiceLeftOutIsAbsent) {
  // Lists every key that R_SERVICES answers. A key left out of an expected map is not compared, so
  // a service missing from this list could appear in an empty set-up without failing the row.
  const std::string none =
      R"({"reward": false, "RUNE_D": false, "SPACETIME_CALL_D": false, "timer": false, "EXTRA_CONFIG_D": false,
          "server": false, "ARCHITECTURE_D": false, "VIP_D": false, "dev": false, "mail": false, "shop": false,
          "growth": false})";
  // Joins raw JSON texts around one call of R_SERVICES. Both arguments must be complete JSON
  // objects, since nothing is quoted or escaped on the way.
  auto with = [&](const std::string& setup, const std::string& expect) {
    return R"({"name": "m", "setup": )" + setup + R"(, "calls": [{"fn": "R_SERVICES"}],
               "expect": {"results": [{"value": )" +
           expect + "}]}}";
  };
  // The rows that expect a message are written out in full, because they must fail while the
  // set-up is read, before there is any answer to compare.
  table({
      {"nothing named, nothing there", with("{}", none), ""},
      {"the timer alone",
       with(R"({"timer": true})", R"({"reward": true, "RUNE_D": false, "SPACETIME_CALL_D": false, "timer": true,
                                      "EXTRA_CONFIG_D": false, "server": false, "mail": false})"),
       ""},
      {"rune sort and summon configuration, no timer",
       with(R"({"rune_sort": {"5": {"1": [501]}}, "summon": {"configs": {}}})",
            R"({"RUNE_D": true, "SPACETIME_CALL_D": true, "timer": false})"),
       ""},
      {"server architecture without VIP",
       with(R"({"server": {"tables": {"account": {"db": "acc"}}}})",
            R"({"server": true, "ARCHITECTURE_D": true, "VIP_D": false})"),
       ""},
      {"mail, shop and growth",
       with(R"({"mail": true, "shop": {}, "growth": {}})",
            R"({"mail": true, "shop": true, "growth": true, "dev": false})"),
       ""},
      {"the timer must be asked for with true", R"({"name": "m", "setup": {"timer": 1}})",
       "t.json: case m: setup.timer: must be true"},
      {"an unknown setup key", R"({"name": "m", "setup": {"timers": true}})",
       "t.json: case m: setup.timers: unknown field"},
  });
}

// These rows call the real rules, and the set-up supplies the data that the services answer with.
// A scripted draw is written as lower bound, upper bound and the number drawn. In the rune row the
// last draw, 2 out of 1 to 2, picks the second of the runes 501 and 502, hence 502 in the result.
TEST_F(ScenarioReachTest, ServicesAnswerWhatTheCaseConfigured) {
  table({
      {"a companion pet's attack: 100 + 5 x (0.2 + 4 x 0.05) x level 10 = 120",
       R"({"name": "m", "setup": {"pets": {"p51": {"stored": {"id": 51, "level": 10, "a_gift": 4}}},
                                  "growth": {"pokemon_configs": {"51": {"a_ori_v": 100, "a_lv": 5}}}},
           "calls": [{"fn": "CLAC_POKEMON_ATTACK", "args": [{"pet": "p51"}]}],
           "expect": {"results": [{"value": 120}]}})",
       ""},
      {"the same without the growth services is the rule's error",
       R"({"name": "m", "setup": {"pets": {"p51": {"stored": {"id": 51, "level": 10, "a_gift": 4}}}},
           "calls": [{"fn": "CLAC_POKEMON_ATTACK", "args": [{"pet": "p51"}]}],
           "expect": {"results": [{"error": true}]}})",
       ""},
      {"the database of the account table, and its slave when one is configured",
       R"({"name": "m", "setup": {"server": {"tables": {"account": {"db": "acc"}}, "config": {"acc_slave1.host": "10.0.0.2"}}},
           "calls": [{"fn": "GET_HADB_NAME", "args": [false]}, {"fn": "GET_HADB_NAME", "args": [1]}],
           "draws": [[1, 10000, 2001]],
           "expect": {"results": [{"value": "acc"}, {"value": "acc_slave1"}]}})",
       ""},
      {"VIP privileges by player",
       R"({"name": "m", "setup": {"players": {"p": {}}, "server": {"vip": {"p": {"friend_amount": 20}}}},
           "calls": [{"fn": "GET_FRIEND_MAX_AMOUNT", "args": [{"player": "p"}]}],
           "expect": {"results": [{"value": 70}]}})",
       ""},
      {"the rune of a reward drawn from the runes the rune sort names",
       R"({"name": "m", "setup": {"rune_sort": {"5": {"2": [501, 502]}}},
           "calls": [{"fn": "CALC_BONUS_ARG", "args": [{"num_per_list": [{"n": 1, "p": 1}],
                                                       "rune_per_list": [{"star": 5, "suit": 2, "p": 1}]}]}],
           "draws": [[1, 1, 1], [1, 1, 1], [1, 2, 2]],
           "expect": {"results": [{"value": {"rune_sort_list": [502]}}],
                      "host_calls": [{"op": "get_apo_star_suit_runes", "star": 5, "suit": 2}]}})",
       ""},
  });
}

// "files" maps a path to its text, to a link, or, for a path ending in a slash, to a folder. The
// quoted "y,z" must stay one field of the CSV, and the ids are expected as integers. In the
// messages the refused path follows the dot of "files.", which is why "../x.csv" appears there
// with three dots in a row.
TEST_F(ScenarioReachTest, DeveloperSandboxWithFilesAndLinks) {
  table({
      {"a file read through a link in the sandbox, the module folder, an object's fields",
       R"({"name": "m", "setup": {"members": {"a": {}},
             "dev": {"files": {"data/t.csv": "id,name\n1,x\n2,\"y,z\"\n", "t_link.csv": {"symlink": "data/t.csv"},
                               "mod/": {}},
                     "dir": "mod", "fields": {"a": {"hp": 3}}}},
           "calls": [{"fn": "R_CSV", "args": ["t_link.csv"]}, {"fn": "R_DIR_ENDS", "args": ["/mod/"]},
                     {"fn": "R_FIELDS", "args": [{"member": "a"}]}],
           "expect": {"results": [{"value": [{"id": 1, "name": "x"}, {"id": 2, "name": "y,z"}]}, {"value": true},
                                  {"value": {"hp": 3}}]}})",
       ""},
      {"a link whose target is missing reads as a missing file",
       R"({"name": "m", "setup": {"dev": {"files": {"gone.csv": {"symlink": "nowhere.csv"}}}},
           "calls": [{"fn": "R_CSV", "args": ["gone.csv"]}],
           "expect": {"results": [{"error": true}]}})",
       ""},
      {"a file outside the sandbox is refused", R"({"name": "m", "setup": {"dev": {"files": {"../x.csv": "a\n"}}}})",
       "t.json: case m: setup.dev.files.../x.csv: must be a path inside the sandbox"},
      {"an absolute path is refused", R"({"name": "m", "setup": {"dev": {"files": {"/tmp/x.csv": "a\n"}}}})",
       "t.json: case m: setup.dev.files./tmp/x.csv: must be a path inside the sandbox"},
  });
}

// Runs a case with a developer sandbox and compares the number of sandbox folders before and
// after. The checks are EXPECTs, so that a failure still goes on to the lines that restore TMPDIR
// and remove the folder; an ASSERT would return early and leave the changed environment to later
// tests.
TEST_F(ScenarioReachTest, TheSandboxGoesWithTheCase) {
  std::size_t before = 0, after = 0;
  namespace fs = std::filesystem;
  // Counts the entries whose names start with "scenario-". The temporary folder is looked up on
  // each call, so after TMPDIR is changed the same lambda counts in this test's own folder.
  auto count = [&] {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(fs::temp_directory_path()))
      if (e.path().filename().string().rfind("scenario-", 0) == 0) ++n;
    return n;
  };
  // A temporary folder of this test's own: other tests running beside it make sandboxes too.
  const char* outer = std::getenv("TMPDIR");
  // Copied before setenv, because the text getenv points to may be changed or go away once the
  // variable is set again.
  const std::string saved = outer ? outer : "";
  // Worked out while TMPDIR still has its old value, so the folder lies inside the usual temporary
  // folder. The process id keeps test processes that run at the same time apart.
  fs::path own = fs::temp_directory_path() / ("sandbox-test-" + std::to_string(::getpid()));
  fs::create_directories(own);
  ::setenv("TMPDIR", own.c_str(), 1);
  // Must come after the switch of TMPDIR, or the two counts would be taken in different folders.
  before = count();
  // The link to the root folder is the hard part: clean-up has to remove the link as an entry of
  // the sandbox and must not walk through it.
  EXPECT_EQ(run(R"({"name": "m", "setup": {"dev": {"files": {"a.csv": "x\n", "l": {"symlink": "/"}}}}})"), "");
  after = count();
  EXPECT_EQ(after, before);
  EXPECT_TRUE(fs::exists("/"));  // the link went, not what it named
  // Only whether the pointer was null matters here; the text comes from the saved copy. A variable
  // that was unset is unset again, not left as an empty string, which other code could tell apart.
  if (outer)
    ::setenv("TMPDIR", saved.c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  // Comes after TMPDIR is restored, so that the variable never names a folder that has been
  // removed.
  fs::remove_all(own);
}

// Calls in a case work on the same live objects, one after another. The "temp", "stored" and
// "result" arguments hand over the table itself, which the R_FILL rows prove by finding the change
// on the member afterwards. In the apply row the stacks add up, 1 from the first apply and 2 from
// the second giving n 3, while round 2 and v 3 stay from the first. In the round-script row 10 per
// cent of max_hp 100 gives the value 10, and the 12 is the constant the case sets.
TEST_F(ScenarioReachTest, CallsShareTheCaseState) {
  table({
      {"an argument naming a member's temporary value is the value itself",
       R"({"name": "m", "setup": {"members": {"a": {"temp": {"rec": {"x": 1}}}}},
           "calls": [{"fn": "R_FILL", "args": [{"temp": ["a", "rec"]}]}],
           "expect": {"members": {"a": {"temp": {"rec": {"x": 2}}}}}})",
       ""},
      {"an argument naming a stored value",
       R"({"name": "m", "setup": {"members": {"a": {"stored": {"rec": {"x": 5}}}}},
           "calls": [{"fn": "R_FILL", "args": [{"stored": ["a", "rec"]}]}],
           "expect": {"members": {"a": {"stored": {"rec": {"x": 6}}}}}})",
       ""},
      {"an earlier call's result, changed by a later call, is the member's own",
       R"({"name": "m", "setup": {"members": {"a": {"temp": {"rec": {"x": 1}}}}},
           "calls": [{"fn": "R_TEMP", "args": [{"member": "a"}, "rec"]}, {"fn": "R_FILL", "args": [{"result": 1}]},
                     {"fn": "R_ARGS", "args": [{"result": [1, 1]}, {"result": [1, 2]}]}],
           "expect": {"results": [{}, {}, {"value": [{"x": 2}]}], "members": {"a": {"temp": {"rec": {"x": 2}}}}}})",
       ""},
      {"a result that names a later call", R"({"name": "m", "calls": [{"fn": "R_LIST", "args": [{"result": 1}]}]})",
       "t.json: case m: calls[1].args[1].result: names no earlier call"},
      {"host operations change hp and a temporary value between calls",
       R"({"name": "m", "setup": {"members": {"a": {"stored": {"hp": 50}}}},
           "calls": [{"op": "set", "member": "a", "key": "hp", "value": 7}, {"fn": "R_TRACE_HP", "args": [{"member": "a"}]},
                     {"op": "set_temp", "member": "a", "key": "k", "value": [1, 2]}, {"op": "set_temp", "member": "a", "key": "gone", "value": null}],
           "expect": {"complete": true, "members": {"a": {"stored": {"hp": 7}, "temp": {"k": [1, 2]}}},
                      "host_calls": [{"op": "trace", "text": "hp 7"}]}})",
       ""},
      {"an apply through the status service runs the apply script; the soldier set is named",
       R"({"name": "m", "setup": {"members": {"a": {}},
             "status_info": {"9": {"effect_type": 1, "on_apply": [{"remove_temp": "t"}]}}},
           "calls": [{"op": "set_temp", "member": "a", "key": "t", "value": 1},
                     {"op": "apply_status", "member": "a", "status": 9, "record": {"round": 2, "v": 3}, "source": "a", "set": "soldier"},
                     {"fn": "R_APPLY_SOLDIER", "args": [{"member": "a"}, 9, {"stacks": 2}]}],
           "expect": {"members": {"a": {"temp": {"t": null}, "buffs": {"9": {"n": 3, "round": 2, "v": 3}}}},
                      "host_calls": [{"op": "apply_status", "member": "a", "status": 9, "source": "a", "round": 2, "stacks": null,
                                      "set": "soldier", "record": {"round": 2, "v": 3}, "no_accompany": false},
                                     {"op": "apply_status", "member": "a", "status": 9, "source": "a", "round": null, "stacks": 2,
                                      "set": "soldier", "record": {"stacks": 2}}]}})",
       ""},
      {"the service set that took a call is compared where written",
       R"({"name": "m", "setup": {"members": {"a": {}}},
           "calls": [{"op": "clear_status", "member": "a", "status": 9}],
           "expect": {"host_calls": [{"op": "clear_status", "member": "a", "status": 9, "set": "soldier"}]}})",
       "t.json: case m: expect.host_calls[1].set: expected \"soldier\", got \"ordinary\""},
      {"per-round scripts of the held statuses, in order, a script answering nothing a gap",
       R"({"name": "m", "constants": {"STATUS_UPDATE_HOT": 12},
           "setup": {"members": {"a": {"stored": {"max_hp": 100}, "buffs": {"3": {"round": 1}, "4": {"round": 2}, "5": {}}}},
                     "status_info": {"3": {"round_script": 185, "round_script_arg": {"cure_hp_per": 10}},
                                     "4": {"round_script": 180, "round_script_arg": {}},
                                     "5": {"round_script": 185, "round_script_arg": {"final_aggro": 7}}}},
           "calls": [{"op": "run_round_scripts", "member": "a"}],
           "expect": {"results": [{"value": [{"value": 10, "stype": 12}, null, {}]}]}})",
       ""},
      {"an unknown host operation", R"({"name": "m", "calls": [{"op": "dance"}]})",
       "t.json: case m: calls[1].op: no such host operation: dance"},
      {"timers fire only in a case that has the timer", R"({"name": "m", "calls": [{"op": "fire_timers"}]})",
       "t.json: case m: calls[1]: the setup has no timer"},
      {"a status field changes only on a held status",
       R"({"name": "m", "setup": {"members": {"a": {}}}, "calls": [{"op": "set", "member": "a", "status": 4, "key": "round", "value": 1}]})",
       "t.json: case m: calls[1].status: the member holds no such status"},
  });
}

// Pairs of rows hold each form from both sides, one that must match and one that must not. A null
// in an expected list means an empty position, so a trailing null after "b" matches as well. In an
// unordered list an entry can be used once: against [3,1,2] the second 2 of [1,2,2] finds no
// partner. "unchanged" compares the configured records with what they were before the calls, which
// catches a rule that edits shared configuration.
TEST_F(ScenarioReachTest, ExpectationForms) {
  table({
      {"an unknown rule can be the expected error", R"({"name": "m", "calls": [{"fn": "NO_SUCH_RULE"}],
           "expect": {"results": [{"error": true, "text": "no such rule: NO_SUCH_RULE"}]}})",
       ""},
      {"an unknown script number too",
       R"({"name": "m", "calls": [{"script": 38888}], "expect": {"results": [{"error": true}]}})", ""},
      {"a sparse list: a null leaves its position empty",
       R"({"name": "m", "calls": [{"fn": "R_SPARSE"}, {"fn": "R_SPARSE"}],
           "expect": {"results": [{"value": ["a", null, "b"]}, {"value": ["a", null, "b", null]}]}})",
       ""},
      {"a sparse list is not the packed one",
       R"({"name": "m", "calls": [{"fn": "R_SPARSE"}], "expect": {"results": [{"value": ["a", "b"]}]}})",
       "t.json: case m: expect.results[1].value: expected [\"a\",\"b\"], got {\"1\":\"a\",\"3\":\"b\"}"},
      {"a sparse argument reaches the rule with its gap",
       R"({"name": "m", "calls": [{"fn": "R_LIST", "args": [[1, null, 3]]}], "expect": {"results": [{"value": [1, null, 3]}]}})",
       ""},
      {"an unordered list matches in any order",
       R"({"name": "m", "calls": [{"fn": "R_LIST", "args": [[3, {"id": 1}, 2]]}],
           "expect": {"results": [{"value": {"$unordered": [2, 3, {"id": 1}]}}]}})",
       ""},
      {"an unordered list still wants every entry",
       R"({"name": "m", "calls": [{"fn": "R_LIST", "args": [[3, 1, 2]]}], "expect": {"results": [{"value": {"$unordered": [1, 2, 2]}}]}})",
       "t.json: case m: expect.results[1].value: expected {\"$unordered\":[1,2,2]}, got [3,1,2]"},
      {"a present, empty table",
       R"({"name": "m", "setup": {"members": {"a": {"temp": {"k": {}}}}},
           "expect": {"members": {"a": {"temp": {"k": {"$empty": true}}}}}})",
       ""},
      {"an unset value is not a present, empty table",
       R"({"name": "m", "setup": {"members": {"a": {}}}, "expect": {"members": {"a": {"temp": {"k": {"$empty": true}}}}}})",
       "t.json: case m: expect.members.a.temp.k: expected {\"$empty\":true}, got unset"},
      {"a table with entries is not empty",
       R"({"name": "m", "setup": {"members": {"a": {"temp": {"k": {"x": 1}}}}}, "expect": {"members": {"a": {"temp": {"k": {"$empty": true}}}}}})",
       "t.json: case m: expect.members.a.temp.k: expected {\"$empty\":true}, got {\"x\":1}"},
      {"an unknown form",
       R"({"name": "m", "calls": [{"fn": "R_LIST", "args": [[1]]}], "expect": {"results": [{"value": {"$sorted": [1]}}]}})",
       "t.json: case m: expect.results[1].value.$sorted: no such form of expectation (the forms are $empty and "
       "$unordered)"},
      {"a configuration a rule changed is named",
       R"({"name": "m", "setup": {"status_info": {"5": {"effect_type": 1}}}, "calls": [{"fn": "R_EDIT_STATUS", "args": [5]}],
           "expect": {"status_info": "unchanged"}})",
       "t.json: case m: expect.status_info.5: changed: was {\"effect_type\":1}, now "
       "{\"effect_type\":1,\"edited\":true}"},
      {"the configured records after the calls, listed",
       R"({"name": "m", "setup": {"status_info": {"5": {"effect_type": 1}}, "skills": {"7": {"cost_sp": 1}}},
           "calls": [{"fn": "R_EDIT_STATUS", "args": [5]}],
           "expect": {"status_info": {"5": {"edited": true}}, "skills": "unchanged"}})",
       ""},
  });
}

// Columns count from 1 and show where reading stopped, which may be just past the offending text.
// The 20-digit seed fills columns 23 to 42 and is reported at 43; the repeated key fills 15 to 20
// and is reported at 21. Adding even a space to one of these documents moves the expected column.
TEST_F(ScenarioReachTest, TheDocumentIsReadAsWritten) {
  table({
      {"integer apart from real, null apart from absent, a list apart from a map, integer keys",
       R"({"name": "m", "calls": [{"fn": "R_KINDS", "args": [1, 1.0, null, [], {"7": 1, "07": 2, "-3": 3, "x": 4}]}],
           "expect": {"results": [{"value": ["integer", "real", "nil", "table", "integer text integer text "]}]}})",
       ""},
      {"an integer beyond 64 bits is not read as a real", R"({"name": "m", "seed": 99999999999999999999})",
       "t.json: line 1, column 43: malformed JSON: integer out of range"},
      {"a key given twice", R"({"name": "m", "name": "n"})",
       "t.json: line 1, column 21: malformed JSON: duplicate key \"name\""},
      {"a second document after the first", R"({"name": "m"} {})",
       "t.json: line 1, column 15: malformed JSON: text after the document"},
      {"the end comes too soon", "[{\"name\": \"m\"", "t.json: line 1, column 14: malformed JSON: unexpected end"},
      {"a leading zero ends the number: the next digit does not fit", "{\"name\": \"m\", \"seed\": 01}",
       "t.json: line 1, column 24: malformed JSON: unexpected character '1'"},
  });
  // What the reader itself refuses carries its own account after the place.
  EXPECT_EQ(run("{\"name\": \"m\", \"seed\": -}").rfind("t.json: line 1, column 24: malformed JSON: invalid number", 0),
            0u);
  // This is an ordinary literal and not a raw one, so C++ turns the escape into the control
  // character itself. The reader meets a bare control character inside a string, which JSON
  // forbids, and not a JSON escape, which would be allowed.
  EXPECT_EQ(run("{\"name\": \"m\u0001\"}").rfind("t.json: line 1, column 12: malformed JSON: invalid string", 0), 0u);
}

// A rule that goes on drawing until it is satisfied would never return if a missing draw got some
// default answer. The case therefore has to stop at the first draw beyond the script, and the
// message gives the number of the draw, its range and the call it happened in.
TEST_F(ScenarioReachTest, ADrawPastTheEndFailsTheCaseAtOnce) {
  // GET_N_RANDOM 3 3 draws until it holds three different numbers: with one draw scripted it would
  // ask forever.
  auto t0 = std::chrono::steady_clock::now();
  // The one scripted draw answers 2 for the range 1 to 3. The rule still needs two more numbers,
  // so its second request already runs past the end.
  EXPECT_EQ(run(R"({"name": "m", "calls": [{"fn": "GET_N_RANDOM", "args": [3, 3]}], "draws": [[1, 3, 2]]})"),
            "t.json: case m: draws: draw 2 [1, 3] is past the end of the 1 scripted draws (during calls[1])");
  // The limit is far above what a prompt stop needs, so a slow machine does not fail it. The
  // steady clock is used because it does not jump when the system time is set.
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), 5.0);
  // An expected error does not take the draw fault for it.
  EXPECT_EQ(run(R"({"name": "m", "calls": [{"fn": "GET_N_RANDOM", "args": [3, 3]}], "draws": [[1, 3, 2]],
                   "expect": {"results": [{"error": true}]}})"),
            "t.json: case m: draws: draw 2 [1, 3] is past the end of the 1 scripted draws (during calls[1])");
}

// Guards against work in the runner that grows with the number of cases already read or run, by
// timing two documents of very different size and comparing the ratio rather than any absolute
// time.
TEST_F(ScenarioReachTest, TimeIsLinearInTheCases) {
  // Builds an array of n cases that have nothing but a name, each name different, so the time
  // measured is the runner's own cost per case and not that of rules. The comma goes before every
  // case except the first.
  auto doc = [](int n) {
    std::string d = "[";
    for (int i = 0; i < n; ++i)
      d += std::string(i ? "," : "") + R"({"name": "case number )" + std::to_string(i) + R"("})";
    return d + "]";
  };
  auto best = [&](int n) {
    // Built once, outside the timed part, so that joining the text does not count as the runner's
    // time.
    std::string d = doc(n);
    // A start value larger than any real measurement, so that the first round replaces it.
    double t = 1e9;
    // The shortest of three rounds is kept: other work on the machine can only make a round
    // longer, so the minimum is nearest to the true cost.
    for (int k = 0; k < 3; ++k) {
      auto t0 = std::chrono::steady_clock::now();
      // A new runner for each round, so that no round carries the reports of the one before. Its
      // construction is part of the measured time.
      ScenarioRunner r;
      r.run_text(d, "n.json");
      t = std::min(t, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
      // Read after the time has been taken. A document that failed early would look fast, so the
      // timing counts only if no case failed.
      EXPECT_EQ(r.report().failed, 0);
    }
    return t;
  };
  double small = best(2000), large = best(40000);
  // Leaves the two times in the test output, where they help to judge a failure of the ratio
  // below.
  std::printf("2000 cases %.3f s, 40000 cases %.3f s\n", small, large);
  // Twenty times the cases: about twenty times the time; the square would be four hundred. The
  // margin is wide because test machines are shared.
  EXPECT_LT(large, 120 * small);
}

#ifdef RULES_MODULE_DIR
// Runs the scenario command as a separate process, since the handling of its arguments cannot be
// reached through ScenarioRunner. The test is compiled only where the build defines
// RULES_MODULE_DIR, and expects the command to lie beside that folder.
TEST_F(ScenarioReachTest, CommandSaysWhatIsWrongWithModules) {
  std::string bin = std::string(RULES_MODULE_DIR) + "/../scenario";
  std::string log = ::testing::TempDir() + "scenario_modules.txt";
  std::string empty = ::testing::TempDir() + "scenario_no_modules";
  // An existing folder is no error here, so the test can be repeated. It must hold no *.so file,
  // or the second check would not get its message.
  std::filesystem::create_directories(empty);
  // Runs the command through the shell and answers its status and everything it printed. Standard
  // output and standard error go into one file, since the message may come on either; each run
  // overwrites the file, so it is read back at once. The paths are not quoted and must contain no
  // spaces.
  auto text_of = [&](const std::string& args) {
    int rc = std::system((bin + " " + args + " > " + log + " 2>&1").c_str());
    std::string text;
    // If the log cannot be opened the text stays empty, and the searches below then fail instead
    // of passing unnoticed.
    if (std::FILE* f = std::fopen(log.c_str(), "r")) {
      char buf[512];
      while (std::size_t n = std::fread(buf, 1, sizeof buf, f)) text.append(buf, n);
      std::fclose(f);
    }
    // The status is what std::system returns, which need not be the exit code itself, so the
    // checks only ask whether it is zero.
    return std::make_pair(rc, text);
  };
  // Here --modules is the last word and has no folder after it, which must be reported as such and
  // not taken for a folder with an empty name.
  auto [rc1, t1] = text_of("x.json --modules");
  EXPECT_NE(rc1, 0);
  EXPECT_NE(t1.find("--modules needs the folder of the rule modules"), std::string::npos) << t1;
  // The folder exists but has no modules in it. The message must name the folder, so that a wrong
  // path can be recognised from the output alone.
  auto [rc2, t2] = text_of("--modules " + empty + " x.json");
  EXPECT_NE(rc2, 0);
  EXPECT_NE(t2.find("no rule modules (*.so) in " + empty), std::string::npos) << t2;
}
#endif

}  // namespace
