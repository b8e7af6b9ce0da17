// Ranking boards 500-512 and the ranking reward mailer 600, called by number as the host calls them.
#include <string>
#include <vector>

#include "host/reference/mail_reference.h"
#include "support/fixture.h"

namespace {

using host::int64;
using host::Value;
using host::Values;
using test_support::J;

class RankingScripts : public test_support::RulesTest {
 protected:
  void run(int64 n, const Values& args) { host::Registry::global().call_script(n, args); }
};

// "id:score:time" for each entry, the id being rid (league_id when there is none; "-" for neither).
std::string board(const Value& list) {
  std::string out;
  for (const Value& e : list.table_ptr()->array()) {
    Value id = e.get("rid"_k);
    if (id.is_nil()) id = e.get("league_id"_k);
    if (!out.empty()) out += ",";
    out += id.is_nil() ? std::string("-") : host::to_json(id);
    out += ':';
    out += host::to_json(e.get("score"_k));
    out += ':';
    out += host::to_json(e.get("time"_k));
  }
  return out;
}

struct Case {
  int64 script;
  const char* list;
  const char* fresh;
  const char* after;  // the board afterwards; ids are rendered as JSON
  bool stored;        // the new entry itself is on the board afterwards
};

// Boards: [a90 t1, b80 t2, c80 t3, d70 t4] and friends, each case computed from the board's replace
// rule and order.
const Case kCases[] = {
    // 500: one insertion pass upwards, stopping below entries of equal score.
    {500,
     R"([{"rid":"a","score":90,"time":1},{"rid":"b","score":80,"time":2},{"rid":"c","score":80,"time":3},{"rid":"d","score":70,"time":4}])",
     R"({"rid":"e","score":80,"time":5})", R"("a":90:1,"b":80:2,"c":80:3,"e":80:5,"d":70:4)", true},
    {500, R"([{"rid":"a","score":90,"time":1},{"rid":"b","score":80,"time":2},{"rid":"c","score":80,"time":3}])",
     R"({"rid":"b","score":80,"time":9})", R"("a":90:1,"b":80:2,"c":80:3)", false},
    {500, R"([{"rid":"a","score":90,"time":1},{"rid":"b","score":80,"time":2}])", R"({"rid":"b","score":70,"time":9})",
     R"("a":90:1,"b":80:2)", false},
    {500,
     R"([{"rid":"a","score":90,"time":1},{"rid":"b","score":80,"time":2},{"rid":"c","score":80,"time":3},{"rid":"d","score":70,"time":4}])",
     R"({"rid":"d","score":95,"time":9})", R"("d":95:9,"a":90:1,"b":80:2,"c":80:3)", true},
    // The pass looks only upwards from the newcomer: an unordered board stays unordered above it.
    {500, R"([{"rid":"a","score":70,"time":1},{"rid":"b","score":90,"time":2}])", R"({"rid":"c","score":80,"time":3})",
     R"("a":70:1,"b":90:2,"c":80:3)", true},
    // 502 and 508: higher score replaces; otherwise not even the order step runs.
    {502, R"([{"rid":"a","score":70,"time":1},{"rid":"b","score":90,"time":2}])", R"({"rid":"a","score":70,"time":5})",
     R"("a":70:1,"b":90:2)", false},
    {502, R"([{"rid":"a","score":70,"time":1},{"rid":"b","score":90,"time":2}])", R"({"rid":"a","score":60,"time":5})",
     R"("a":70:1,"b":90:2)", false},
    {502, R"([{"rid":"a","score":70,"time":1},{"rid":"b","score":90,"time":2}])", R"({"rid":"a","score":95,"time":5})",
     R"("a":95:5,"b":90:2)", true},
    {502, R"([{"rid":"a","score":70,"time":1},{"rid":"b","score":90,"time":2}])", R"({"rid":"c","score":90,"time":1})",
     R"("c":90:1,"b":90:2,"a":70:1)", true},
    {508, R"([{"rid":"a","score":70,"time":1},{"rid":"b","score":90,"time":2}])", R"({"rid":"a","score":70,"time":5})",
     R"("a":70:1,"b":90:2)", false},
    {508, R"([{"rid":"a","score":70,"time":1},{"rid":"b","score":90,"time":2}])", R"({"rid":"a","score":91,"time":3})",
     R"("a":91:3,"b":90:2)", true},
    // 503 and 504: the same rid always replaces, even with a worse score.
    {503, R"([{"rid":"a","score":90,"time":1},{"rid":"b","score":80,"time":2}])", R"({"rid":"a","score":50,"time":3})",
     R"("b":80:2,"a":50:3)", true},
    {504, R"([{"rid":"a","score":5,"time":1},{"rid":"b","score":9,"time":2}])", R"({"rid":"a","score":20,"time":3})",
     R"("b":9:2,"a":20:3)", true},
    // 506: an equal score replaces; order score, then fewer f_cnt, then the earlier time.
    {506, R"([{"rid":"a","score":90,"f_cnt":2,"time":1},{"rid":"b","score":80,"f_cnt":1,"time":2}])",
     R"({"rid":"b","score":80,"f_cnt":0,"time":5})", R"("a":90:1,"b":80:5)", true},
    {506, R"([{"rid":"a","score":90,"f_cnt":2,"time":1},{"rid":"b","score":80,"f_cnt":1,"time":2}])",
     R"({"rid":"b","score":79,"f_cnt":0,"time":5})", R"("a":90:1,"b":80:2)", false},
    {506,
     R"([{"rid":"a","score":80,"f_cnt":3,"time":1},{"rid":"b","score":80,"f_cnt":1,"time":5},{"rid":"c","score":80,"f_cnt":1,"time":2}])",
     R"({"rid":"d","score":70,"f_cnt":0,"time":0})", R"("c":80:2,"b":80:5,"a":80:1,"d":70:0)", true},
    // 507: the lower score is better.
    {507, R"([{"rid":"a","score":10,"time":1},{"rid":"b","score":20,"time":2}])", R"({"rid":"b","score":5,"time":3})",
     R"("b":5:3,"a":10:1)", true},
    {507, R"([{"rid":"a","score":10,"time":1},{"rid":"b","score":20,"time":2}])", R"({"rid":"a","score":10,"time":3})",
     R"("a":10:1,"b":20:2)", false},
    {507, R"([{"rid":"a","score":10,"time":1},{"rid":"b","score":20,"time":2}])", R"({"rid":"a","score":15,"time":3})",
     R"("a":10:1,"b":20:2)", false},
    // 509: by league; finish_time first (absent last), then score descending, then time.
    {509, R"([{"league_id":1,"score":50,"finish_time":100,"time":1},{"league_id":2,"score":90,"time":2}])",
     R"({"league_id":3,"score":10,"finish_time":200,"time":3})", R"(1:50:1,3:10:3,2:90:2)", true},
    {509, R"([{"league_id":1,"score":50,"finish_time":100,"time":1}])",
     R"({"league_id":1,"score":40,"finish_time":90,"time":4})", R"(1:40:4)", true},
    {509, R"([{"league_id":1,"score":50,"finish_time":100,"time":1}])",
     R"({"league_id":1,"score":40,"finish_time":100,"time":4})", R"(1:50:1)", false},
    {509, R"([{"league_id":1,"score":50,"finish_time":100,"time":1}])", R"({"league_id":1,"score":60,"time":4})",
     R"(1:60:4)", true},
    // An entry without finish_time against one with it: the old one counts as the default.
    {509, R"([{"league_id":1,"score":50,"time":1}])",
     R"({"league_id":1,"score":40,"finish_time":99999999998,"time":4})", R"(1:40:4)", true},
    // 510: lower score, or an equal score with more heros; order FYZLDFM.
    {510, R"([{"rid":"a","score":10,"heros":3,"time":1},{"rid":"b","score":20,"heros":2,"time":2}])",
     R"({"rid":"b","score":20,"heros":5,"time":3})", R"("a":10:1,"b":20:3)", true},
    {510, R"([{"rid":"a","score":10,"heros":3,"time":1},{"rid":"b","score":20,"heros":2,"time":2}])",
     R"({"rid":"b","score":20,"heros":2,"time":3})", R"("a":10:1,"b":20:2)", false},
    {510, R"([{"rid":"a","score":10,"heros":3,"time":1},{"rid":"b","score":20,"heros":2,"time":2}])",
     R"({"rid":"b","score":5,"heros":1,"time":4})", R"("b":5:4,"a":10:1)", true},
    {510, R"([{"rid":"a","score":10,"heros":3,"time":1},{"rid":"b","score":20,"heros":2,"time":2}])",
     R"({"rid":"b","score":25,"heros":9,"time":4})", R"("a":10:1,"b":20:2)", false},
    {510, R"([{"rid":"a","score":10,"heros":1,"time":1}])", R"({"rid":"c","score":10,"heros":4,"time":9})",
     R"("c":10:9,"a":10:1)", true},
    // 511: higher score, or an equal score with a higher icon; order FATE_DOOR.
    {511, R"([{"rid":"a","score":90,"icon":1,"time":1},{"rid":"b","score":80,"icon":2,"time":2}])",
     R"({"rid":"b","score":80,"icon":3,"time":3})", R"("a":90:1,"b":80:3)", true},
    {511, R"([{"rid":"a","score":90,"icon":1,"time":1},{"rid":"b","score":80,"icon":2,"time":2}])",
     R"({"rid":"b","score":80,"icon":2,"time":3})", R"("a":90:1,"b":80:2)", false},
    {511, R"([{"rid":"a","score":90,"icon":1,"time":1},{"rid":"b","score":80,"icon":2,"time":2}])",
     R"({"rid":"c","score":90,"icon":5,"time":9})", R"("c":90:9,"a":90:1,"b":80:2)", true},
    // 512: an equal score replaces; order JJJJZM.
    {512,
     R"([{"rid":"a","score":90,"win_cnt":1,"fail_cnt":0,"time":1},{"rid":"b","score":80,"win_cnt":1,"fail_cnt":1,"time":2}])",
     R"({"rid":"b","score":80,"win_cnt":2,"fail_cnt":0,"time":3})", R"("a":90:1,"b":80:3)", true},
    {512,
     R"([{"rid":"a","score":90,"win_cnt":1,"fail_cnt":0,"time":1},{"rid":"b","score":80,"win_cnt":1,"fail_cnt":1,"time":2}])",
     R"({"rid":"b","score":79,"win_cnt":9,"fail_cnt":0,"time":3})", R"("a":90:1,"b":80:2)", false},
    {512,
     R"([{"rid":"a","score":90,"win_cnt":1,"fail_cnt":0,"time":1},{"rid":"b","score":80,"win_cnt":1,"fail_cnt":1,"time":2}])",
     R"({"rid":"c","score":90,"win_cnt":1,"fail_cnt":1,"time":0})", R"("a":90:1,"c":90:0,"b":80:2)", true},
    // Without its identity field the entry is appended beside the same player's.
    {502, R"([{"rid":"a","score":90,"time":1}])", R"({"score":95,"time":2})", R"(-:95:2,"a":90:1)", true},
    {509, R"([{"league_id":1,"score":50,"finish_time":100,"time":1}])",
     R"({"rid":"x","score":50,"finish_time":100,"time":0})", R"("x":50:0,1:50:1)", true},
};

TEST_F(RankingScripts, BoardsMergeByTheirRuleAndOrder) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::to_string(c.script) + " " + c.fresh);
    Value list = J(c.list);
    Value before = host::dup(list);
    Value fresh = J(c.fresh);
    Values args{list, fresh};
    if (c.script == 503 || c.script == 504 || c.script == 511) args.push_back(Value());
    run(c.script, args);
    EXPECT_EQ(board(list), c.after);
    bool stored = false;
    for (const Value& e : list.table_ptr()->array()) stored = stored || e.table_ptr() == fresh.table_ptr();
    EXPECT_EQ(stored, c.stored);
    if (!c.stored) {
      // Left exactly as it was: the same entries in the same places.
      ASSERT_EQ(list.table_ptr()->len(), before.table_ptr()->len());
      for (int64 i = 1; i <= before.table_ptr()->len(); ++i)
        EXPECT_EQ(list.get(i).table_ptr(), before.get(i).table_ptr());
    }
  }
}

TEST_F(RankingScripts, Script501OnlyOrders) {
  Value list =
      J(R"([{"rid":"a","score":70,"time":1},{"rid":"b","score":90,"time":2},{"rid":"c","score":90,"time":1}])");
  run(501, {list});
  EXPECT_EQ(board(list), R"("c":90:1,"b":90:2,"a":70:1)");
}

TEST_F(RankingScripts, Script504LoserStep) {
  struct LoserCase {
    const char* list;
    const char* fresh;
    const char* lost;
    const char* after;
  };
  const LoserCase cases[] = {
      // Score 0: the loser leaves and the rest close up.
      {R"([{"rid":"a","score":3,"time":1},{"rid":"b","score":5,"time":2},{"rid":"c","score":8,"time":3}])",
       R"({"rid":"c","score":10,"time":4})", R"({"rid":"b","score":0})", R"("a":3:1,"c":10:4)"},
      // Every entry of the loser's rid is visited.
      {R"([{"rid":"a","score":3,"time":1},{"rid":"b","score":5,"time":2},{"rid":"a","score":6,"time":3}])",
       R"({"rid":"c","score":4,"time":4})", R"({"rid":"a","score":0})", R"("c":4:4,"b":5:2)"},
      // Otherwise the loser takes the new score, lowest first afterwards.
      {R"([{"rid":"a","score":3,"time":1},{"rid":"b","score":5,"time":2},{"rid":"c","score":8,"time":3}])",
       R"({"rid":"c","score":4,"time":4})", R"({"rid":"a","score":7})", R"("c":4:4,"b":5:2,"a":7:1)"},
      // Without a score there is no loser step.
      {R"([{"rid":"a","score":3,"time":1},{"rid":"b","score":5,"time":2},{"rid":"c","score":8,"time":3}])",
       R"({"rid":"c","score":4,"time":4})", R"({"rid":"a"})", R"("a":3:1,"c":4:4,"b":5:2)"},
  };
  for (const LoserCase& c : cases) {
    SCOPED_TRACE(c.lost);
    Value list = J(c.list);
    run(504, {list, J(c.fresh), J(c.lost)});
    EXPECT_EQ(board(list), c.after);
    EXPECT_EQ(list.get(int64(list.table_ptr()->len() + 1)), Value());
  }
  // The loser's stored entry is changed in place.
  Value list = J(R"([{"rid":"a","score":3,"time":1},{"rid":"b","score":5,"time":2}])");
  Value a = list.get(int64(1));
  run(504, {list, J(R"({"rid":"b","score":6,"time":3})"), J(R"({"rid":"a","score":7})")});
  EXPECT_EQ(a.get("score"_k), Value(int64(7)));
  EXPECT_EQ(list.get(int64(2)).table_ptr(), a.table_ptr());
}

TEST_F(RankingScripts, Script505CarriesP1) {
  Value list = J(R"([{"rid":"a","score":90,"time":1,"p1":"x"},{"rid":"b","score":80,"time":2}])");
  Value fresh = J(R"({"rid":"a","score":95,"time":3})");
  run(505, {list, fresh});
  EXPECT_EQ(board(list), R"("a":95:3,"b":80:2)");
  EXPECT_EQ(fresh.get("p1"_k), Value("x"));

  Value own = J(R"({"rid":"a","score":99,"time":4,"p1":"y"})");
  run(505, {list, own});
  EXPECT_EQ(own.get("p1"_k), Value("y"));

  // A rule that does not hold gives the entry nothing.
  Value worse = J(R"({"rid":"a","score":10,"time":5})");
  run(505, {list, worse});
  EXPECT_EQ(worse.get("p1"_k), Value());
  EXPECT_EQ(board(list), R"("a":99:4,"b":80:2)");
}

TEST_F(RankingScripts, AFailingSubmissionLeavesTheBoardAsItWas) {
  // An entry without a score cannot be ordered: the append is undone.
  Value list = J(R"([{"rid":"a","score":90,"time":1},{"rid":"b","time":2}])");
  Value a = list.get(int64(1)), b = list.get(int64(2));
  EXPECT_THROW(run(502, {list, J(R"({"rid":"c","score":80,"time":3})")}), host::ConfigError);
  ASSERT_EQ(list.table_ptr()->len(), 2);
  EXPECT_EQ(list.get(int64(1)).table_ptr(), a.table_ptr());
  EXPECT_EQ(list.get(int64(2)).table_ptr(), b.table_ptr());

  // The loser step is undone too: scores given back, removed entries back in place.
  list = J(R"([{"rid":"a","score":3,"time":1},{"rid":"z","time":2}])");
  a = list.get(int64(1));
  EXPECT_THROW(run(504, {list, J(R"({"rid":"c","score":4,"time":3})"), J(R"({"rid":"a","score":7})")}),
               host::ConfigError);
  EXPECT_EQ(board(list), R"("a":3:1,"z":null:2)");
  EXPECT_EQ(a.get("score"_k), Value(int64(3)));
  list = J(R"([{"rid":"a","score":3,"time":1},{"rid":"z","time":2}])");
  EXPECT_THROW(run(504, {list, J(R"({"rid":"c","score":4,"time":3})"), J(R"({"rid":"a","score":0})")}),
               host::ConfigError);
  EXPECT_EQ(board(list), R"("a":3:1,"z":null:2)");

  // A replace rule that needs a missing field, and a new entry that is not a record.
  list = J(R"([{"rid":"a","score":10,"heros":3,"time":1}])");
  EXPECT_THROW(run(510, {list, J(R"({"rid":"a","score":10,"time":2})")}), host::ConfigError);
  EXPECT_EQ(board(list), R"("a":10:1)");
  EXPECT_THROW(run(502, {list, Value(int64(5))}), host::ConfigError);
  EXPECT_THROW(run(504, {list, Value(), J(R"({"rid":"a","score":0})")}), host::ConfigError);
  EXPECT_EQ(board(list), R"("a":10:1)");
}

class RankingRewards : public RankingScripts {
 protected:
  RankingRewards() { mail.install(host.context()); }
  // n ranked players r1..rn.
  static Value ranking(int n) {
    auto t = host::Table::make();
    for (int i = 1; i <= n; ++i) {
      std::string rid = "r";
      rid += std::to_string(i);
      t->set(int64(i), Value(host::Table::record({{"rid"_k, Value(rid)}})));
    }
    return Value(t);
  }
  std::string sent() {
    std::string out;
    for (const Value& m : mail.mails) {
      out += host::to_json(m.get("desc_id"_k));
      out += host::to_json(m.get("recv_rid"_k));
      out += ' ';
    }
    return out;
  }
  host::reference::RefMail mail{host};
};

TEST_F(RankingRewards, MailsByRankInterval) {
  struct RewardCase {
    const char* arg;
    int ranked;
    const char* sent;
  };
  const RewardCase cases[] = {
      {R"({"list":[[1,1],[2,3],[4,10]],"email_list":[101,102]})", 12, R"(101"r1" 102"r2" 102"r3" )"},
      {R"({"email_list":[7,8]})", 3, R"(7"r1" 7"r2" 7"r3" )"},
      {R"({"email_list":[]})", 3, ""},
      {R"({})", 3, ""},
      {R"({"list":[[1,2]]})", 3, ""},
      // The first matching interval with a template decides, even when its template is 0.
      {R"({"list":[[1,2],[1,3]],"email_list":[0,55]})", 4, R"(55"r3" )"},
      {R"({"list":[[2,2],[1,3]],"email_list":[5]})", 3, R"(5"r2" )"},
      {R"({"email_list":[9]})", 0, ""},
  };
  for (const RewardCase& c : cases) {
    SCOPED_TRACE(c.arg);
    mail.mails.clear();
    host.host_calls.clear();
    run(600, {J(c.arg), Value(int64(1)), ranking(c.ranked)});
    EXPECT_EQ(sent(), c.sent);
    EXPECT_EQ(ops("send_email").size(), mail.mails.size());
  }
  mail.mails.clear();
  run(600, {J(R"({"email_list":[9]})"), Value(int64(1)), Value()});
  EXPECT_TRUE(mail.mails.empty());
}

TEST_F(RankingRewards, BadArgumentsSendNothing) {
  EXPECT_THROW(run(600, {J(R"({"email_list":[101,"x"]})"), Value(), ranking(2)}), host::ConfigError);
  EXPECT_THROW(run(600, {J(R"({"list":[[1]],"email_list":[101]})"), Value(), ranking(2)}), host::ConfigError);
  EXPECT_THROW(run(600, {J(R"({"email_list":[101]})"), Value(), J(R"([{"rid":"r1"},5])")}), host::ConfigError);
  EXPECT_TRUE(mail.mails.empty());
  host.context().mail = nullptr;
  EXPECT_THROW(run(600, {J(R"({"email_list":[101]})"), Value(), ranking(1)}), host::ConfigError);
}

}  // namespace
