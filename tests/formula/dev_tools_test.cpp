// Developer tools on the reference developer services, reading the small files under
// tests/fixtures/dev_tools.
#include "formula/dev_tools.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/dev_services.h"
#include "host/reference/dev_reference.h"
#include "support/fixture.h"

namespace {

using namespace host;
using host::reference::RefDev;
using test_support::J;

// Rooted at RULES_SOURCE_DIR instead of the working directory. The closing slash is part of the
// value, and the tests append folder and file names straight to it.
const std::string kFixtures = std::string(RULES_SOURCE_DIR) + "/tests/fixtures/dev_tools/";

// dev.root is the tree the CSV tools read under, and set_dir names the folder the storage report
// takes its files from. Output is checked on two separate channels: host.traces for traced lines
// and the recorded "print" operations for printed ones.
class DevToolsTest : public test_support::RulesTest {
 protected:
  DevToolsTest() {
    dev.install(host.context());
    dev.root = kFixtures + "ok";
    dev.set_dir(kFixtures + "module/");
  }
  std::vector<std::string> printed() {
    std::vector<std::string> out;
    for (const Value& c : ops("print")) out.push_back(c.get("line"_k).text());
    return out;
  }
  RefDev dev;
};

// ---- WIKI_SIMPLE_FIELD ----

TEST_F(DevToolsTest, SimpleFieldTableIsOneTraceWithPercentSignsKept) {
  call("WIKI_SIMPLE_FIELD", {});
  EXPECT_EQ(host.traces,
            std::vector<std::string>{"\n\n||origin_field||simple_field||\n|hp|h|\n|max_hp|mh|\n|attack|a%d|\n"});
  EXPECT_EQ(dev.calls, std::vector<std::string>{"readcsv_to_tables etc/gs/simple_field.csv"});
}

TEST_F(DevToolsTest, SimpleFieldWithoutRowsWritesTheHeaderOnly) {
  dev.root = kFixtures + "empty";
  call("WIKI_SIMPLE_FIELD", {});
  EXPECT_EQ(host.traces, std::vector<std::string>{"\n\n||origin_field||simple_field||\n"});
}

TEST_F(DevToolsTest, SimpleFieldRepeatWritesOneRedLineAndNoTable) {
  struct Case {
    const char* folder;
    std::string line;
  } cases[] = {
      // third row repeats the first row's simple_field; the fourth row is never reached
      {"repeat_simple", R + "simple_field重复 h\n" + W},
      {"repeat_origin", R + "origin_field重复 hp\n" + W},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    // Traces pile up across calls, so without this the second comparison would also see the first
    // case's line.
    host.traces.clear();
    dev.root = kFixtures + c.folder;
    EXPECT_THROW(call("WIKI_SIMPLE_FIELD", {}), ConfigError);
    // Exact equality shows that the report line goes out before the error is thrown and that not
    // even the table header was traced: the rows are checked before any table text is written.
    EXPECT_EQ(host.traces, std::vector<std::string>{c.line});
  }
}

// ---- WIKI_STRING_RES ----

TEST_F(DevToolsTest, StringResRightAlignsIdsAndKeepsPercentSigns) {
  call("WIKI_STRING_RES", {});
  // Rows in order of id; 7 takes two blanks, 12 one, 1234 none.
  EXPECT_EQ(host.traces, std::vector<std::string>{"\n\n||编号||中文字符串||\n"
                                                  "  7   = 生命\n"
                                                  " 12   = 攻击提高%d%%\n"
                                                  "1234   = long, id\n"});
  EXPECT_EQ(dev.calls, std::vector<std::string>{"readcsv_to_mapping etc/gs/string_res.csv"});
}

// ---- WATCH_CLASS_MEMBERS ----

TEST_F(DevToolsTest, WatchRecordPrintsTheCopyWithoutIsClone) {
  // is_clone sits between two other keys, so the second printed line also shows that dropping it
  // keeps the order of the rest.
  Value rec = J(R"({"a": 1, "is_clone": true, "b": [1, 2]})");
  call("WATCH_CLASS_MEMBERS", {rec});
  EXPECT_EQ(printed(), (std::vector<std::string>{"----------{\"a\":1,\"is_clone\":true,\"b\":[1,2]}---members info:\n",
                                                 R + "{\"a\":1,\"b\":[1,2]}" + W}));
  EXPECT_TRUE(rec.get("is_clone"_k).truthy());  // the record itself keeps it
}

TEST_F(DevToolsTest, WatchObjectPrintsItsFields) {
  auto& m = host.add_member("m1");
  // The fields are registered under the member's address, so the Value passed below has to point
  // to this same object.
  dev.set_fields(&m, J(R"({"hp": 5, "is_clone": 1, "name": "m1"})").table_ref());
  call("WATCH_CLASS_MEMBERS", {Value(&m)});
  EXPECT_EQ(printed(),
            (std::vector<std::string>{"----------\"m1\"---members info:\n", R + "{\"hp\":5,\"name\":\"m1\"}" + W}));
}

TEST_F(DevToolsTest, WatchPlainValuePrintsAnEmptyCopy) {
  call("WATCH_CLASS_MEMBERS", {Value(7)});
  EXPECT_EQ(printed(), (std::vector<std::string>{"----------7---members info:\n", R + "{}" + W}));
}

// ---- PRINT_CALLBACK ----

TEST_F(DevToolsTest, PrintCallbackPrintsBothSavedFormsUnchanged) {
  // The first argument does not show up in the output; the other two are joined by a comma in
  // their saved form, where text is quoted and a nil becomes null.
  call("PRINT_CALLBACK", {Value("ignored"), J(R"({"ok": 1})"), J(R"([1, "a"])")});
  call("PRINT_CALLBACK", {Value(), Value("50%d"), Value()});
  EXPECT_EQ(printed(), (std::vector<std::string>{"{\"ok\":1},[1,\"a\"]", "\"50%d\",null"}));
  EXPECT_TRUE(host.traces.empty());
}

// ---- TEST_HX ----

TEST_F(DevToolsTest, TrialOfEqualScoresRemovesBothAfterThreeCalls) {
  Value aa = J(R"([{"score": 4}, {"score": 4}])");
  const char* expect[] = {"aa:amount:2, fail_cnt:0, combat_cnt:2", "aa:amount:2, fail_cnt:0, combat_cnt:2",
                          "aa:amount:0, fail_cnt:2, combat_cnt:2"};
  // aa lives through the passes, so losses add up: fail is 1, then 2, and at 3 the entry is taken
  // out. fail_cnt in the trace counts the entries removed by that call, not losses, which is why
  // it stays 0 for two passes although both entries lose each time.
  for (int pass = 0; pass < 3; ++pass) {
    SCOPED_TRACE(pass);
    host.traces.clear();
    // first entry meets the other one, second entry meets itself: both lose
    draws({{1, 2, 2}, {1, 2, 2}});
    call("TEST_HX", {aa});
    all_draws_taken();
    EXPECT_EQ(host.traces, std::vector<std::string>{expect[pass]});
    if (pass < 2) {
      EXPECT_EQ(aa.get(1).get("fail"_k), Value(pass + 1));
      EXPECT_EQ(aa.get(2).get("fail"_k), Value(pass + 1));
      EXPECT_TRUE(aa.get(1).get("win"_k).is_nil());
    }
  }
  EXPECT_EQ(aa.table().size(), 0u);
}

TEST_F(DevToolsTest, TrialChangesOnlyTheEntrysOwnCountersAndKeepsOrder) {
  // a and c start one loss short of removal. The Values share their tables with the list, so the
  // counters can be read back through them even for a, which is gone from the list by then.
  Value a = J(R"({"score": 1, "fail": 2})"), b = J(R"({"score": 5})"), c = J(R"({"score": 1, "fail": 2})"),
        d = J(R"({"score": 7, "win": 4})");
  auto aa = Table::list({a, b, c, d});
  // a meets d (1 < 7: loss, fail 3), b meets a (5 > 1: win), c meets c (tie: loss, fail 3), d meets b (win)
  draws({{1, 4, 4}, {1, 4, 1}, {1, 4, 3}, {1, 4, 2}});
  // Removal waits until all four fights are done: a reaches 3 losses in the first fight, yet the
  // second draw of 1 still finds a and gives b its win. Had a left at once, position 1 would be b
  // itself, and a tie counts as a loss.
  call("TEST_HX", {Value(aa)});
  all_draws_taken();
  EXPECT_EQ(host.traces, std::vector<std::string>{"aa:amount:2, fail_cnt:2, combat_cnt:4"});
  ASSERT_EQ(aa->len(), 2);
  EXPECT_TRUE(aa->get(1).same(b));
  EXPECT_TRUE(aa->get(2).same(d));
  EXPECT_EQ(print_value(b), R"({"score":5,"win":1})");  // a's loss to b gives b nothing
  EXPECT_EQ(print_value(d), R"({"score":7,"win":5})");  // d's win over a adds nothing for a's fight
  EXPECT_EQ(print_value(a), R"({"score":1,"fail":3})");
}

TEST_F(DevToolsTest, TrialComparesScoresExactly) {
  // 2^53 + 1 against 2^53: equal as doubles, but strictly above. 2.5 against 2: above.
  Value aa = J(R"([{"score": 9007199254740993}, {"score": 9007199254740992}, {"score": 2.5}, {"score": 2}])");
  draws({{1, 4, 2}, {1, 4, 1}, {1, 4, 4}, {1, 4, 3}});
  call("TEST_HX", {aa});
  all_draws_taken();
  EXPECT_EQ(print_value(aa), R"([{"score":9007199254740993,"win":1},{"score":9007199254740992,"fail":1},)"
                             R"({"score":2.5,"win":1},{"score":2,"fail":1}])");
}

TEST_F(DevToolsTest, TrialOnEmptyListTracesThreeZeros) {
  draws({});
  call("TEST_HX", {J("[]")});
  all_draws_taken();
  EXPECT_EQ(host.traces, std::vector<std::string>{"aa:amount:0, fail_cnt:0, combat_cnt:0"});
}

TEST_F(DevToolsTest, TrialWithABadEntryChangesNothing) {
  for (const char* bad :
       {R"([{"score": 2}, {"win": 1}])", R"([{"score": 2}, 5])", R"([{"score": 2}, {"score": 1, "fail": "x"}])"}) {
    SCOPED_TRACE(bad);
    Value aa = J(bad);
    // Saved as text because the tool works on the caller's own table. The bad entry comes second
    // in each case, so an unchanged list shows that the entries are checked before the first fight
    // writes a counter.
    std::string before = print_value(aa);
    draws({});
    EXPECT_THROW(call("TEST_HX", {aa}), ConfigError);
    all_draws_taken();
    EXPECT_EQ(print_value(aa), before);
  }
  EXPECT_THROW(call("TEST_HX", {Value()}), ConfigError);
  EXPECT_TRUE(host.traces.empty());
}

// ---- TEST_CALC_DBASE_SIZE ----

TEST_F(DevToolsTest, StorageReportOfTheDefaultFile) {
  // With no argument the default file is read. Keys are listed by falling size; activity entries
  // count in the main total of 34 and appear once more in their own list, where 9 + 7 = 16.
  call("TEST_CALC_DBASE_SIZE", {});
  // Joined lines: 15 + 11 + 45 + 17 bytes. Sizes: bag [10,20,30] 10, activity 1002 [1,2,3,4] 9,
  // activity 1001 {"n":1} 7, name "hero" 6, level 12 2.
  EXPECT_EQ(host.traces, (std::vector<std::string>{
                             "base len:88 \n",
                             "key:\"bag\", len:10 \n",
                             "key:\"activity1002\", len:9 \n",
                             "key:\"activity1001\", len:7 \n",
                             "key:\"name\", len:6 \n",
                             "key:\"level\", len:2 \n",
                             "top30_c:34,   total_c:34\n",
                             "key:\"activity1002\", len:9 \n",
                             "key:\"activity1001\", len:7 \n",
                             "activity top30_c:16,   total_c:16\n",
                         }));
}

TEST_F(DevToolsTest, StorageReportListsThirtyKeysAndAnEmptyActivityList) {
  dev.set_dir(kFixtures + "module");  // no closing separator: the tool adds it
  call("TEST_CALC_DBASE_SIZE", {Value("many_keys.txt")});
  // k1..k32 hold texts of 1..32 letters: sizes 3..34. The 30 largest are 5..34.
  // Joined text: 32 entries of (key text + 2) + 1 + (size) = 775, 31 commas, 2 braces.
  ASSERT_EQ(host.traces.size(), 1u + 30 + 1 + 1);
  EXPECT_EQ(host.traces[0], "base len:808 \n");
  EXPECT_EQ(host.traces[1], "key:\"k32\", len:34 \n");
  // Index 0 is the base line, so index 30 is the thirtieth key. Counting down from k32 that is k3;
  // k2 and k1 are not listed.
  EXPECT_EQ(host.traces[30], "key:\"k3\", len:5 \n");
  // Sizes 5 to 34 add up to 30 x 39 / 2 = 585; the total also takes in the two unlisted keys, 585
  // + 3 + 4 = 592.
  EXPECT_EQ(host.traces[31], "top30_c:585,   total_c:592\n");
  EXPECT_EQ(host.traces[32], "activity top30_c:0,   total_c:0\n");
}

TEST_F(DevToolsTest, StorageReportRefusesAnythingButAPlainName) {
  // outside.txt exists beside the module folder and holds a good record: refusing it is the point.
  const Value refused[] = {Value("../outside.txt"),
                           Value(kFixtures + "outside.txt"),
                           Value("sub/inner.txt"),
                           Value(".."),
                           Value("."),
                           Value(""),
                           Value("a..b"),
                           Value("..\\outside.txt"),
                           Value(std::string("test_misc.txt\0x", 15)),
                           Value(5),
                           J(R"(["test_misc.txt"])")};
  // The entry built with length 15 is a good name of 13 characters, a zero byte and an x; without
  // the explicit length the text would end at the zero byte and be a plain name.
  for (const Value& name : refused) {
    SCOPED_TRACE(print_value(name));
    // A refused name is not reported as an error: the call returns without throwing, unlike a
    // plain name whose file cannot be restored, which throws ConfigError.
    call("TEST_CALC_DBASE_SIZE", {name});
  }
  EXPECT_TRUE(host.traces.empty());
  EXPECT_TRUE(dev.calls.empty());  // nothing was even restored
}

// A plain name that is a link is read through: one that leads out of the folder is refused like
// any other name outside it, one that stays inside reads its target.
TEST_F(DevToolsTest, StorageReportRefusesALinkThatLeadsOutOfTheFolder) {
  namespace fs = std::filesystem;
  // The process id keeps runs going on at the same time out of each other's folder; remove_all
  // then clears what an earlier process with the same id may have left.
  fs::path root = fs::temp_directory_path() / ("dbase_size_" + std::to_string(::getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "module");
  fs::copy_file(kFixtures + "outside.txt", root / "outside.txt");
  fs::copy_file(kFixtures + "module/test_misc.txt", root / "module" / "test_misc.txt");
  // A relative link target is resolved from the folder holding the link, so this one leads from
  // module/ up to the copied outside.txt.
  fs::create_symlink("../outside.txt", root / "module" / "out_link.txt");
  fs::create_symlink(root / "outside.txt", root / "module" / "abs_link.txt");
  fs::create_symlink("test_misc.txt", root / "module" / "in_link.txt");
  dev.set_dir((root / "module").string());

  for (const char* name : {"out_link.txt", "abs_link.txt"}) {
    SCOPED_TRACE(name);
    call("TEST_CALC_DBASE_SIZE", {Value(name)});
  }
  EXPECT_TRUE(host.traces.empty());
  EXPECT_TRUE(dev.calls.empty());  // nothing was even restored

  // The same report as the default file itself gives (88 bytes joined, see above).
  call("TEST_CALC_DBASE_SIZE", {Value("in_link.txt")});
  ASSERT_FALSE(host.traces.empty());
  EXPECT_EQ(host.traces[0], "base len:88 \n");
  fs::remove_all(root);
}

TEST_F(DevToolsTest, StorageReportOfAFileThatIsNoRecordWritesNothing) {
  // These names all pass the plain-name rule, so the failure comes later, when the content is
  // read; sub, for one, is a folder.
  for (const char* name : {"missing.txt", "sub", "not_record.txt", "broken.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(call("TEST_CALC_DBASE_SIZE", {Value(name)}), ConfigError);
  }
  EXPECT_TRUE(host.traces.empty());
}

// Covers the name rule by itself, without files. Single dots are fine, as in a.b.c or .hidden, but
// two in a row are refused wherever they stand, even in x.. which names no parent folder.
TEST(PlainFileName, Table) {
  struct Case {
    std::string name;
    bool plain;
  } cases[] = {{"test_misc.txt", true},
               {"a.b.c", true},
               {".hidden", true},
               {"", false},
               {".", false},
               {"..", false},
               {"a/b", false},
               {"/x", false},
               {"x/", false},
               {"a\\b", false},
               {"...", false},
               {"x..", false},
               {std::string("a\0b", 3), false}};
  for (const auto& c : cases) EXPECT_EQ(formula::plain_file_name(c.name), c.plain) << c.name;
}

}  // namespace
