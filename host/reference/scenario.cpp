/*
 * Runs test cases written as JSON against the rules and compares the outcome with what each case
 * expects. Parser turns the text into Json; each case then gets its own Case, which owns a fresh
 * ReferenceHost, builds members and battle on it, sets the draws, calls rules through the global
 * registry and checks results, state and host calls. Mapping translates constants between the
 * case's numbers and the host's in both directions, so the constants are read before the setup. A
 * difference is thrown as Fail, which ends that case and becomes one line of the report.
 */
#include "host/reference/scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <fstream>
#include <ostream>
#include <sstream>

#include "host/constants.h"
#include "host/helpers.h"
#include "host/reference/reference_host.h"
#include "host/registry.h"

namespace host::reference {

namespace {

// ---- JSON kept as written: null apart from absent, arrays apart from maps ----

struct Json {
  // Int and Real stay apart because two integers are compared exactly and reals with a tolerance.
  // Object fields are kept as a list, so the written order survives, and members and buffs are
  // built in that order.
  enum Kind { Null, Bool, Int, Real, Text, Array, Object } kind = Null;
  bool b = false;
  int64 i = 0;
  double d = 0;
  std::string s;
  std::vector<Json> items;
  std::vector<std::pair<std::string, Json>> fields;

  // Answers null for an absent field, which callers tell apart from a field that is present with
  // kind Null.
  const Json* find(std::string_view k) const {
    for (const auto& f : fields)
      if (f.first == k) return &f.second;
    return nullptr;
  }
  bool is_number() const { return kind == Int || kind == Real; }
  double num() const { return kind == Int ? double(i) : d; }
};

// A format error or a difference: the path in the case and what is wrong there.
struct Fail {
  // A path reads like calls[2].args[1], with positions counted from 1. For malformed text it holds
  // the line and column instead, and it is empty when the fault concerns the case as a whole.
  std::string path, what;
};

// A recursive descent parser over a text it does not own, so the text must outlive it; the Json it
// answers holds its own strings. p_ is the next unread byte, and faults leave through error.
class Parser {
 public:
  explicit Parser(std::string_view t) : t_(t) {}
  Json document() {
    Json j = value(0);
    skip();
    // Only white space may follow the value. Without this test a second document after the first
    // would be dropped unnoticed.
    if (p_ < t_.size()) error("text after the document");
    return j;
  }

 private:
  [[noreturn]] void error(const std::string& what) {
    int line = 1, col = 1;
    for (std::size_t k = 0; k < p_ && k < t_.size(); ++k) {
      if (t_[k] == '\n') {
        ++line;
        col = 1;
      } else {
        ++col;
      }
    }
    throw Fail{"line " + std::to_string(line) + ", column " + std::to_string(col), "malformed JSON: " + what};
  }
  void skip() {
    while (p_ < t_.size() && (t_[p_] == ' ' || t_[p_] == '\t' || t_[p_] == '\n' || t_[p_] == '\r')) ++p_;
  }
  bool eat(char c) {
    // White space is skipped even when c is not next, but nothing else is consumed, so the caller
    // can go on to try another character.
    skip();
    if (p_ < t_.size() && t_[p_] == c) {
      ++p_;
      return true;
    }
    return false;
  }
  bool word(std::string_view w) {
    // No white space is skipped here. The surrogate test in string relies on that: the second
    // escape must follow the first at once.
    if (t_.substr(p_, w.size()) != w) return false;
    p_ += w.size();
    return true;
  }
  Json value(int depth) {
    // Each level of nesting is a level of recursion, so the limit keeps a deeply nested text from
    // exhausting the stack. Depth 200 still parses and 201 is refused.
    if (depth > 200) error("nested too deep");
    skip();
    if (p_ >= t_.size()) error("unexpected end");
    Json j;
    char c = t_[p_];
    if (c == '{') {
      ++p_;
      j.kind = Json::Object;
      // The empty object is settled here because the loop below demands a key on each round; that
      // also makes a comma before the closing brace an error.
      if (eat('}')) return j;
      do {
        skip();
        if (p_ >= t_.size() || t_[p_] != '"') error("expected a key");
        std::string k = string();
        // A repeated key is refused because find would answer the first one and hide the second.
        for (const auto& f : j.fields)
          if (f.first == k) error("duplicate key \"" + k + "\"");
        if (!eat(':')) error("expected ':'");
        j.fields.emplace_back(std::move(k), value(depth + 1));
      } while (eat(','));
      if (!eat('}')) error("expected ',' or '}'");
    } else if (c == '[') {
      ++p_;
      j.kind = Json::Array;
      if (eat(']')) return j;
      do j.items.push_back(value(depth + 1));
      while (eat(','));
      if (!eat(']')) error("expected ',' or ']'");
    } else if (c == '"') {
      j.kind = Json::Text;
      j.s = string();
    } else if (word("true")) {
      j.kind = Json::Bool;
      j.b = true;
    } else if (word("false")) {
      j.kind = Json::Bool;
    } else if (word("null")) {
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      number(j);
    } else {
      error(std::string("unexpected character '") + c + "'");
    }
    return j;
  }
  // The spelling decides the kind: 2 is Int, while 2.0 and 2e0 are Real although they are whole. A
  // value out of range is an error, where strtod would give infinity and strtoll the nearest
  // limit.
  void number(Json& j) {
    std::size_t start = p_;
    bool real = false;
    if (t_[p_] == '-') ++p_;
    auto digits = [&] {
      std::size_t s = p_;
      while (p_ < t_.size() && t_[p_] >= '0' && t_[p_] <= '9') ++p_;
      if (p_ == s) error("bad number");
    };
    digits();
    if (p_ < t_.size() && t_[p_] == '.') {
      real = true;
      ++p_;
      digits();
    }
    if (p_ < t_.size() && (t_[p_] == 'e' || t_[p_] == 'E')) {
      real = true;
      ++p_;
      if (p_ < t_.size() && (t_[p_] == '+' || t_[p_] == '-')) ++p_;
      digits();
    }
    std::string text(t_.substr(start, p_ - start));
    if (real) {
      j.kind = Json::Real;
      j.d = std::strtod(text.c_str(), nullptr);
      if (!std::isfinite(j.d)) error("number out of range");
    } else {
      j.kind = Json::Int;
      // strtoll reports overflow through errno and leaves it alone on success, so a stale ERANGE
      // has to be cleared first.
      errno = 0;
      long long v = std::strtoll(text.c_str(), nullptr, 10);
      if (errno == ERANGE) error("integer out of range");
      j.i = v;
    }
  }
  // Appends one code point as one to four bytes, the first carrying the high bits and the others
  // six bits each. 0xE9 falls in the second range and gives 0xC3 0xA9.
  static void utf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | (cp >> 6));
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | (cp >> 12));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | (cp >> 18));
      out += char(0x80 | ((cp >> 12) & 0x3F));
      out += char(0x80 | ((cp >> 6) & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }
  unsigned hex4() {
    // Four characters must be left before the loop starts, since the loop reads them without
    // testing the end again.
    if (p_ + 4 > t_.size()) error("bad \\u escape");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      char h = t_[p_++];
      v <<= 4;
      if (h >= '0' && h <= '9') v |= unsigned(h - '0');
      else if (h >= 'a' && h <= 'f') v |= unsigned(h - 'a' + 10);
      else if (h >= 'A' && h <= 'F') v |= unsigned(h - 'A' + 10);
      else error("bad \\u escape");
    }
    return v;
  }
  // Expects p_ on the opening quote and leaves it just past the closing one. Bytes from 0x20 up
  // are copied unchanged; control characters have to be written as escapes.
  std::string string() {
    ++p_;  // opening quote
    std::string out;
    while (true) {
      if (p_ >= t_.size()) error("unterminated text");
      char c = t_[p_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) error("control character in text");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (p_ >= t_.size()) error("unterminated text");
      char e = t_[p_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = hex4();
          // Code points above 0xFFFF are written as two escapes, a high half and a low half with
          // ten bits each. D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          // Either half alone stands for no character and is refused.
          if (cp >= 0xD800 && cp < 0xDC00) {
            if (!word("\\u")) error("lone surrogate");
            unsigned lo = hex4();
            if (lo < 0xDC00 || lo >= 0xE000) error("lone surrogate");
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp < 0xE000) {
            error("lone surrogate");
          }
          utf8(out, cp);
          break;
        }
        default: error("bad escape");
      }
    }
  }
  std::string_view t_;
  std::size_t p_ = 0;
};

void dump(std::string& out, const Json& j);
// to_json does the quoting, so texts in messages are escaped the same way as printed values.
void quote(std::string& out, const std::string& s) { out += to_json(Value(s)); }
void dump(std::string& out, const Json& j) {
  switch (j.kind) {
    case Json::Null: out += "null"; break;
    case Json::Bool: out += j.b ? "true" : "false"; break;
    case Json::Int: out += std::to_string(j.i); break;
    case Json::Real: out += to_json(Value(j.d)); break;
    case Json::Text: quote(out, j.s); break;
    case Json::Array:
      out += '[';
      for (std::size_t k = 0; k < j.items.size(); ++k) {
        if (k) out += ',';
        dump(out, j.items[k]);
      }
      out += ']';
      break;
    case Json::Object:
      out += '{';
      for (std::size_t k = 0; k < j.fields.size(); ++k) {
        if (k) out += ',';
        quote(out, j.fields[k].first);
        out += ':';
        dump(out, j.fields[k].second);
      }
      out += '}';
      break;
  }
}
// Writes a value back in compact form, for failure messages and as a comparable text for the
// member field in sort_cost_runs.
std::string dump(const Json& j) {
  std::string s;
  dump(s, j);
  return s;
}

// "2001", "-3": integer keys; "02", "2.0", "-0": texts.
bool int_key(std::string_view s, int64& out) {
  std::size_t k = 0;
  bool neg = !s.empty() && s[0] == '-';
  if (neg) k = 1;
  // A 64-bit integer has at most 19 digits after the sign, so longer runs stay texts. Nineteen
  // digits can still be too many, as in 9999999999999999999; the ERANGE test below makes that a
  // text as well.
  if (k >= s.size() || s.size() - k > 19) return false;
  if (s[k] == '0' && (s.size() - k > 1 || neg)) return false;
  for (std::size_t q = k; q < s.size(); ++q)
    if (s[q] < '0' || s[q] > '9') return false;
  errno = 0;
  long long v = std::strtoll(std::string(s).c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  out = v;
  return true;
}
// JSON keys are texts, so "2001" has to become the integer 2001 to reach the entry that an integer
// status id reaches.
Value key_value(const std::string& k) {
  int64 i;
  if (int_key(k, i)) return Value(i);
  return Value(Key(k));
}

std::string at(const std::string& path, const std::string& k) { return path.empty() ? k : path + "." + k; }
std::string at(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

// ---- host constants named by the case ----

struct Family {
  // Ties a field name to the constants whose values may stand in it. A number is translated only
  // under such a field; the same number elsewhere is left alone.
  std::string_view field;
  std::vector<std::string_view> names;  // constant names, or prefixes ending in '_'
};
const Family kFamilies[] = {
    {"skill_type", {"SKILL_TYPE_"}},
    {"attack_type", {"ATTACK_TYPE_"}},
    {"damage_type", {"DAMAGE_TYPE_"}},
    {"damage_types", {"DAMAGE_TYPE_"}},
    {"list2", {"DAMAGE_TYPE_"}},
    {"stype", {"RECEIVE_SELF_DAMAGE", "STATUS_UPDATE_", "STATUS_SPECIALLY_HOT"}},
    {"action", {"ACTION_"}},
};

struct Mapping {
  struct Named {
    std::string_view name;
    int64 case_value, host_value;
  };
  // One entry for each constant the case names, filled by Case::read_constants. While it is empty,
  // both directions leave values as they are.
  std::vector<Named> named;

  static bool in_family(const Family& f, std::string_view name) {
    for (auto n : f.names) {
      // A family name ending in an underscore covers the constants that begin with it; a name
      // without one, such as RECEIVE_SELF_DAMAGE, must match in full.
      if (n.back() == '_' ? name.substr(0, n.size()) == n : name == n) return true;
    }
    return false;
  }
  static const Family* family(std::string_view field) {
    for (const auto& f : kFamilies)
      if (f.field == field) return &f;
    return nullptr;
  }
  // Case value -> host value (in), or back (out).
  int64 map(const Family* f, int64 v, bool in) const {
    // The first fitting entry wins, and a value that no entry names passes unchanged. If the case
    // gives a constant as 7 and the host has it as 3, 7 becomes 3 on the way in and 3 becomes 7 on
    // the way out.
    for (const auto& n : named) {
      if (in_family(*f, n.name) && (in ? n.case_value : n.host_value) == v) return in ? n.host_value : n.case_value;
    }
    return v;
  }
  // Changes the tree in place. List items go by the field name of their list, so each number in
  // damage_types is translated, while object fields go by their own key.
  void in(Json& j, std::string_view field) const {
    if (named.empty()) return;
    const Family* f = family(field);
    if (j.kind == Json::Int && f) j.i = map(f, j.i, true);
    for (auto& item : j.items) in(item, field);
    for (auto& [k, v] : j.fields) in(v, k);
  }
  Value out(const Value& v, std::string_view field, int depth = 0) const {
    if (named.empty()) return v;
    const Family* f = family(field);
    if (v.is_int() && f) return Value(map(f, v.raw_int(), false));
    Table* t = v.table_ptr();
    // The depth limit also ends the walk through a table that contains itself; from there on the
    // value is handed back untranslated.
    if (!t || depth > 100) return v;
    // A translated copy is built because v may be live host state or a recorded call. Entries
    // under keys that are not texts keep the enclosing field name, which is how list positions
    // inherit it.
    TableRef copy = Table::make();
    t->each([&](const Value& k, const Value& e) {
      copy->set(k, out(e, k.is_text() ? std::string_view(k.text()) : field, depth + 1));
    });
    return Value(copy);
  }
};

// ---- JSON to values ----

Value to_value(const Json& j, const std::string& path, bool nulls) {
  // Null is accepted only when nulls is set, and then as nil. A null field is left unset, so {"a":
  // null} becomes an empty table.
  switch (j.kind) {
    case Json::Null:
      if (!nulls) throw Fail{path, "null is not allowed here"};
      return Value();
    case Json::Bool: return Value(j.b);
    case Json::Int: return Value(j.i);
    case Json::Real: return Value(j.d);
    case Json::Text: return Value(j.s);
    case Json::Array: {
      TableRef t = Table::make();
      for (std::size_t k = 0; k < j.items.size(); ++k) {
        // A null item would leave a gap in the positions, so lists refuse it even where nulls is
        // set.
        if (j.items[k].kind == Json::Null) throw Fail{at(path, k + 1), "null is not allowed in a list"};
        t->push(to_value(j.items[k], at(path, k + 1), nulls));
      }
      return Value(t);
    }
    case Json::Object: {
      TableRef t = Table::make();
      for (const auto& [k, v] : j.fields) {
        if (v.kind == Json::Null && !nulls) throw Fail{at(path, k), "null is not allowed here"};
        if (v.kind != Json::Null) t->set(key_value(k), to_value(v, at(path, k), nulls));
      }
      return Value(t);
    }
  }
  return Value();
}

const Json& need(const Json& j, Json::Kind kind, const std::string& path, const char* what) {
  if (j.kind != kind) throw Fail{path, std::string("must be ") + what};
  return j;
}
void only_fields(const Json& j, std::initializer_list<std::string_view> allowed, const std::string& path) {
  // Without this check a misspelt field would be ignored, and an expectation written under it
  // would pass without having been compared.
  for (const auto& [k, v] : j.fields) {
    bool ok = false;
    for (auto a : allowed) ok = ok || a == k;
    if (!ok) throw Fail{at(path, k), "unknown field"};
  }
}
int64 need_int(const Json& j, const std::string& path) {
  if (j.kind != Json::Int) throw Fail{path, "must be an integer"};
  return j.i;
}

// ---- comparing ----

bool always_numeric(std::string_view k) { return is_numeric_attribute(Key::find(k)); }

bool num_eq(double x, double y) {
  if (x == y) return true;
  // The tolerance is relative to the larger value: at 1000000 a difference of 0.0005 is accepted,
  // as the limit there is 0.001. Against 0 the limit shrinks with the other value, so only 0
  // itself equals 0.
  return std::fabs(x - y) <= 1e-9 * std::fmax(std::fabs(x), std::fabs(y));
}

bool same_value(const Value& a, const Value& b, int depth = 0) {
  if (a.is_number() && b.is_number()) {
    // Two integers are compared exactly, as a conversion to double would blur large ones. Mixed
    // kinds go through the tolerance, so 2 equals 2.0.
    if (a.is_int() && b.is_int()) return a.raw_int() == b.raw_int();
    return num_eq(a.num_or(0), b.num_or(0));
  }
  if (a.type() != b.type()) return false;
  Table* x = a.table_ptr();
  Table* y = b.table_ptr();
  if (!x) return a == b;
  if (x == y) return true;
  // With equal sizes, finding each key of x in y with the same value is enough, so y needs no walk
  // of its own. Tables still unequal in identity beyond depth 100 count as different, which also
  // ends cycles.
  if (x->size() != y->size() || depth > 100) return false;
  bool same = true;
  x->each([&](const Value& k, const Value& v) {
    if (same && !same_value(v, y->get(k), depth + 1)) same = false;
  });
  return same;
}

class Compare {
 public:
  explicit Compare(const Mapping& m) : m_(m) {}

  std::string show(const Value& v, std::string_view field) const {
    if (v.is_nil()) return "unset";
    // Values are translated back first, so a message speaks in the numbers the case uses.
    return to_json(m_.out(v, field));
  }

  // Expected (as written, in the case's constant values) against actual (host values).
  void match(const Json& e, const Value& a, bool whole, const std::string& path, std::string_view field) const {
    // With whole set, an object may hold no field that e does not list; otherwise only the listed
    // fields are looked at. path serves the message, and field selects the constants to translate.
    auto fail = [&] { throw Fail{path, "expected " + dump(e) + ", got " + show(a, field)}; };
    switch (e.kind) {
      case Json::Null:
        if (!a.is_nil()) fail();
        return;
      case Json::Bool:
        if (!a.is_bool() || a.boolean() != e.b) fail();
        return;
      case Json::Int:
      case Json::Real: {
        if (!a.is_number()) fail();
        const Family* f = Mapping::family(field);
        // The expectation keeps the numbers as written, so the host's integer is translated back
        // before the exact comparison. If either side is real, the tolerance applies and no
        // constant is translated.
        if (e.kind == Json::Int && a.is_int()) {
          if ((f ? m_.map(f, a.raw_int(), false) : a.raw_int()) != e.i) fail();
        } else if (!num_eq(e.num(), a.num_or(0))) {
          fail();
        }
        return;
      }
      case Json::Text:
        // A text also matches an object by its name, so a member that appears in a result or a
        // host call can be expected by writing its name.
        if (a.is_text() ? a.text() != e.s : !(a.is_object() && a.object_ptr()->object_name() == e.s)) fail();
        return;
      case Json::Array: {
        Table* t = a.table_ptr();
        // Both size and len must equal the number of listed items, so a table that holds further
        // named keys beside its positions does not match a list.
        if (!t || t->size() != e.items.size() || t->len() != int64(e.items.size())) fail();
        for (std::size_t k = 0; k < e.items.size(); ++k) {
          try {
            match(e.items[k], t->get(int64(k + 1)), true, at(path, k + 1), field);
          } catch (const Fail&) {
            fail();  // arrays are matched whole: show the whole array
          }
        }
        return;
      }
      case Json::Object: {
        Table* t = a.table_ptr();
        if (!t) {
          if (whole || !a.is_nil()) fail();
          // Nothing is held here, so each listed field is matched against nil. {"a": {"b": null}}
          // therefore holds when a itself is unset, while {"a": {"b": 1}} fails with the path of
          // b.
          for (const auto& [k, v] : e.fields) match(v, Value(), false, at(path, k), k);  // unset on the way
          return;
        }
        std::size_t listed = 0;
        for (const auto& [k, v] : e.fields) {
          match(v, t->get(key_value(k)), whole, at(path, k), k);
          if (v.kind != Json::Null) ++listed;
        }
        // The loop above has matched each listed field that is not null, so a different size means
        // an entry that e does not name. With 2 listed and 3 held, the walk reports the first held
        // key it cannot find in e.
        if (whole && t->size() != listed) {
          std::string extra;
          t->each([&](const Value& k, const Value& v) {
            if (!extra.empty()) return;
            std::string ks = k.is_int() ? std::to_string(k.raw_int()) : k.text();
            if (!e.find(ks)) extra = ks + " = " + show(v, ks);
          });
          throw Fail{path, "unexpected field " + extra};
        }
        return;
      }
    }
  }

 private:
  const Mapping& m_;
};

// ---- state snapshots ----

const std::string_view kPlain[] = {"round",          "level_modify", "len",     "skill_use_list",
                                   "skill_index",    "is_dead",      "is_fighter"};

// Tables are copied deeply, because a snapshot is kept while calls go on changing the live ones.
// Under buffs a status is reduced to its stack count, 1 when n is not an integer, so changes to an
// instance's other fields do not show there.
Value member_state(RefMember& m) {
  TableRef s = Table::make();
  s->set("stored"_k, deep_dup(m.stored));
  s->set("attrib"_k, deep_dup(m.attrib));
  s->set("temp"_k, deep_dup(m.temp));
  TableRef buffs = Table::make();
  m.buffs->each([&](const Value& k, const Value& inst) { buffs->set(k, inst.get("n"_k).int_or(1)); });
  s->set("buffs"_k, buffs);
  s->set("round"_k, m.round);
  s->set("level_modify"_k, m.level_modify);
  s->set("len"_k, m.len);
  s->set("skill_use_list"_k, deep_dup(m.skill_use_list));
  s->set("skill_index"_k, m.skill_index);
  s->set("is_dead"_k, m.is_dead);
  s->set("is_fighter"_k, m.is_fighter);
  return Value(s);
}

// check_battle looks these keys up by name, so the two lists have to agree. Opponents and the
// battle's member list are not part of the snapshot and are not compared.
Value battle_state(RefBattle& b) {
  TableRef s = Table::make();
  s->set("temp"_k, deep_dup(b.temp));
  s->set("round"_k, deep_dup(b.round));
  s->set("base_len"_k, deep_dup(b.base_len));
  s->set("dead_list"_k, deep_dup(b.dead_list));
  s->set("action_rid"_k, deep_dup(b.action_rid));
  s->set("action_list"_k, deep_dup(b.action_list));
  s->set("extra_actions"_k, deep_dup(b.extra_actions));
  return Value(s);
}

// Consecutive cost_stacks on one member come from one walk of a status-keyed map, in no fixed order.
void sort_cost_runs(std::vector<Value>& calls) {
  auto is_cost = [](const Value& c) { return c.get("op"_k) == Value("cost_stacks"); };
  // k is the start of a run and e its end. Costs on one member for 2003 and then 2001 come out as
  // 2001, 2003. Another op or another member ends the run, so the order across those still counts.
  // For an entry that is no cost e equals k, and the loop steps over it.
  for (std::size_t k = 0; k < calls.size();) {
    std::size_t e = k;
    while (e < calls.size() && is_cost(calls[e]) && calls[e].get("member"_k) == calls[k].get("member"_k)) ++e;
    if (e > k + 1)
      std::stable_sort(calls.begin() + long(k), calls.begin() + long(e), [](const Value& x, const Value& y) {
        return x.get("status"_k).num_or(0) < y.get("status"_k).num_or(0);
      });
    k = e > k ? e : k + 1;
  }
}
// `of_cost`: the list of host_calls_of.cost_stacks, whose entries need not name their op.
void sort_cost_runs(std::vector<Json>& calls, bool of_cost) {
  auto field = [](const Json& c, std::string_view k) -> const Json* { return c.kind == Json::Object ? c.find(k) : nullptr; };
  auto is_cost = [&](const Json& c) {
    const Json* op = field(c, "op");
    // An entry without a numeric status does not count as a cost, because the sort below reads
    // status without testing for it.
    return (of_cost || (op && op->kind == Json::Text && op->s == "cost_stacks")) && field(c, "status") &&
           field(c, "status")->is_number();
  };
  auto member = [&](const Json& c) {
    const Json* m = field(c, "member");
    // Entries that name no member share the empty text and so can form a run of their own.
    return m ? dump(*m) : std::string();
  };
  for (std::size_t k = 0; k < calls.size();) {
    std::size_t e = k;
    while (e < calls.size() && is_cost(calls[e]) && member(calls[e]) == member(calls[k])) ++e;
    if (e > k + 1)
      std::stable_sort(calls.begin() + long(k), calls.begin() + long(e), [&](const Json& x, const Json& y) {
        return field(x, "status")->num() < field(y, "status")->num();
      });
    k = e > k ? e : k + 1;
  }
}

// ---- one case ----

class Case {
 public:
  // cmp_ holds a reference to map_, so map_ has to be declared first. Constants read later reach
  // the comparisons through that reference.
  Case(const Json& c, std::string name, std::string& out) : c_(c), name_(std::move(name)), out_(out), cmp_(map_) {}

  void run() {
    only_fields(c_, {"name", "note", "tags", "setup", "constants", "calls", "draws", "seed", "expect"}, "");
    if (const Json* n = c_.find("note")) need(*n, Json::Text, "note", "a text");
    if (const Json* t = c_.find("tags")) need(*t, Json::Array, "tags", "a list of texts");
    if (const Json* e = c_.find("expect")) {
      need(*e, Json::Object, "expect", "an object");
      only_fields(*e, {"complete", "results", "members", "battle", "host_calls", "host_calls_of"}, "expect");
      expect_ = e;
      if (const Json* cp = e->find("complete")) complete_ = need(*cp, Json::Bool, "expect.complete", "true or false").b;
      if (const Json* r = e->find("results")) results_ = &need(*r, Json::Array, "expect.results", "a list");
    }
    // Constants come first because the setup is translated through them. The snapshots follow the
    // setup and precede the calls, so a complete expectation sees what the calls changed and not
    // what the setup put there.
    read_constants();
    build_setup();
    read_draws();
    for (auto& m : host_.members()) setup_members_.push_back(member_state(*m));
    if (has_battle_) setup_battle_ = battle_state(host_.battle());
    run_calls();
    finish();
  }

  // Printed after the case, also when it failed part way.
  void print() {
    out_ += "{\"case\": ";
    quote(out_, name_);
    out_ += ",\n \"results\": [";
    for (std::size_t k = 0; k < printed_results_.size(); ++k) out_ += (k ? ", " : "") + printed_results_[k];
    out_ += "],\n \"traces\": [";
    for (std::size_t k = 0; k < host_.traces.size(); ++k) {
      if (k) out_ += ", ";
      quote(out_, host_.traces[k]);
    }
    out_ += "],\n \"host_calls\": [";
    for (std::size_t k = 0; k < host_.host_calls.size(); ++k)
      out_ += (k ? ",\n  " : "\n  ") + to_json(map_.out(host_.host_calls[k], ""));
    out_ += "]";
    // Draws are printed only when they did not come from the case's own list. Each has the form
    // [lo, hi, value] that read_draws accepts, so a seeded run can be turned into a scripted one.
    if (!scripted_) {
      out_ += ",\n \"draws\": [";
      const auto& taken = host_.random().taken;
      for (std::size_t k = 0; k < taken.size(); ++k)
        out_ += (k ? ", [" : "[") + std::to_string(taken[k].lo) + ", " + std::to_string(taken[k].hi) + ", " +
                std::to_string(taken[k].value) + "]";
      out_ += "]";
    }
    out_ += "}\n";
  }

 private:
  void read_constants() {
    const Json* c = c_.find("constants");
    if (!c) return;
    need(*c, Json::Object, "constants", "an object");
    for (const auto& [k, v] : c->fields) {
      std::string path = at("constants", k);
      const NamedConstant* found = nullptr;
      for (const auto& n : kConstants)
        if (n.name == k) found = &n;
      if (!found) throw Fail{path, "no such host constant"};
      // Stores the pair of the case's value and the host's own value for the constant; the two may
      // differ.
      map_.named.push_back({found->name, need_int(v, path), found->value});
    }
  }

  Json mapped(const Json& j, std::string_view field) const {
    // The parsed case stays as written, because failure messages and later comparisons use its
    // original numbers.
    Json copy = j;
    map_.in(copy, field);
    return copy;
  }

  // Where a map is expected, an array is read as the map from positions 1..n.
  const Json& as_map(const Json& j, const std::string& path) {
    if (j.kind == Json::Object) return j;
    if (j.kind != Json::Array) throw Fail{path, "must be an object"};
    Json o;
    o.kind = Json::Object;
    for (std::size_t k = 0; k < j.items.size(); ++k) o.fields.emplace_back(std::to_string(k + 1), j.items[k]);
    // Callers hold on to the answered reference while further arrays are converted. A deque keeps
    // its elements in place on push_back, where a vector could move them.
    converted_.push_back(std::move(o));
    return converted_.back();
  }

  RefMember& member_named(const Json& j, const std::string& path) {
    if (j.kind != Json::Text) throw Fail{path, "must be a member name"};
    RefMember* m = host_.find_member(j.s);
    if (!m) throw Fail{path, "no member named \"" + j.s + "\""};
    return *m;
  }

  void build_setup() {
    const Json* s = c_.find("setup");
    if (!s) return;
    need(*s, Json::Object, "setup", "an object");
    only_fields(*s, {"members", "battle", "classes", "status_info", "host"}, "setup");
    try {
      if (const Json* st = s->find("status_info")) {
        for (const auto& [k, v] : as_map(*st, "setup.status_info").fields) {
          std::string path = at("setup.status_info", k);
          int64 id;
          if (!int_key(k, id)) throw Fail{path, "a status id must be an integer"};
          need(v, Json::Object, path, "an object");
          place_ = path;
          host_.set_status_info(id, to_value(mapped(v, ""), path, false));
        }
      }
      if (const Json* cl = s->find("classes")) {
        for (const auto& [k, v] : as_map(*cl, "setup.classes").fields) {
          std::string path = at("setup.classes", k);
          need(v, Json::Object, path, "an object");
          host_.set_class(key_value(k), to_value(mapped(v, ""), path, false));
        }
      }
      if (const Json* h = s->find("host")) {
        need(*h, Json::Object, "setup.host", "an object");
        for (const auto& [k, v] : h->fields) {
          std::string path = at("setup.host", k);
          // LAB_TEST is a flag of the context itself. Other names go into the settings table, and
          // their values are not translated through the constants.
          if (k == "LAB_TEST")
            host_.context().LAB_TEST = need(v, Json::Bool, path, "true or false").b;
          else
            host_.context().settings->set(key_value(k), to_value(v, path, false));
        }
      }
      if (const Json* ms = s->find("members")) {
        need(*ms, Json::Object, "setup.members", "an object");
        for (const auto& [name, m] : ms->fields) {
          std::string path = at("setup.members", name);
          if (name.empty()) throw Fail{path, "a member needs a name"};
          build_member(host_.add_member(name), need(m, Json::Object, path, "an object"), path);
        }
      }
      // The battle is built last because its member list and its opponents refer to members by
      // name.
      if (const Json* b = s->find("battle")) build_battle(need(*b, Json::Object, "setup.battle", "an object"));
    } catch (const ConfigError& e) {
      throw Fail{place_.empty() ? "setup" : place_, e.what()};
    }
  }

  void fill(const TableRef& t, const Json& j, const std::string& path) {
    // Each value is translated under its own key, so a number directly under skill_type changes
    // too. Entries already in t that j does not name are kept.
    for (const auto& [k, v] : as_map(j, path).fields) t->set(key_value(k), to_value(mapped(v, k), at(path, k), false));
  }

  void build_member(RefMember& m, const Json& j, const std::string& path) {
    only_fields(j, {"stored", "attrib", "temp", "buffs", "round", "level_modify", "len", "skill_use_list", "skill_index",
                    "is_dead", "is_fighter"},
                path);
    if (const Json* v = j.find("stored")) {
      if (v->kind == Json::Object && v->find("status"))
        throw Fail{at(path, "stored.status"), "held statuses are given under buffs"};
      fill(m.stored, *v, at(path, "stored"));
    }
    if (const Json* v = j.find("attrib")) fill(m.attrib, *v, at(path, "attrib"));
    if (const Json* v = j.find("temp")) fill(m.temp, *v, at(path, "temp"));
    if (const Json* v = j.find("buffs")) {
      std::string bp = at(path, "buffs");
      for (const auto& [k, inst] : as_map(*v, bp).fields) {
        int64 id;
        if (!int_key(k, id)) throw Fail{at(bp, k), "a status id must be an integer"};
        TableRef rec = Table::make();
        rec->set("id"_k, id);
        fill(rec, inst, at(bp, k));
        // Set again after fill, so that an id written inside the record cannot disagree with the
        // key the instance is stored under.
        rec->set("id"_k, id);
        m.buffs->set(id, rec);
      }
    }
    auto plain = [&](const char* k) -> const Json* { return j.find(k); };
    if (const Json* v = plain("round")) m.round = to_value(*v, at(path, "round"), false);
    if (const Json* v = plain("level_modify")) m.level_modify = to_value(*v, at(path, "level_modify"), false);
    if (const Json* v = plain("len")) m.len = to_value(*v, at(path, "len"), false);
    if (const Json* v = plain("skill_use_list"))
      m.skill_use_list = to_value(need(*v, Json::Object, at(path, "skill_use_list"), "an object"), at(path, "skill_use_list"), false);
    if (const Json* v = plain("skill_index")) m.skill_index = to_value(*v, at(path, "skill_index"), false);
    if (const Json* v = plain("is_dead")) m.is_dead = need(*v, Json::Bool, at(path, "is_dead"), "true or false").b;
    if (const Json* v = plain("is_fighter")) m.is_fighter = need(*v, Json::Bool, at(path, "is_fighter"), "true or false").b;
  }

  void build_battle(const Json& j) {
    const std::string path = "setup.battle";
    only_fields(j, {"base_len", "round", "temp", "dead_list", "action_rid", "action_list", "extra_actions", "opponents",
                    "members"},
                path);
    RefBattle& b = host_.battle();
    has_battle_ = true;
    auto field = [&](const char* k, Value& dst) {
      if (const Json* v = j.find(k)) dst = to_value(mapped(*v, k), at(path, k), false);
    };
    field("base_len", b.base_len);
    field("round", b.round);
    field("dead_list", b.dead_list);
    field("action_rid", b.action_rid);
    field("action_list", b.action_list);
    field("extra_actions", b.extra_actions);
    if (const Json* v = j.find("temp")) fill(b.temp, *v, at(path, "temp"));
    if (const Json* ms = j.find("members")) {
      need(*ms, Json::Array, at(path, "members"), "a list of member names");
      std::vector<RefMember*> in;
      for (std::size_t k = 0; k < ms->items.size(); ++k) in.push_back(&member_named(ms->items[k], at(at(path, "members"), k + 1)));
      // Without this list the battle keeps the members the host gave it. With it, the battle
      // pointers are rewritten for all members of the host, so one that is left out also loses its
      // way to the battle; an empty list takes everyone out.
      b.members = in;
      for (auto& m : host_.members())
        m->battle = std::find(in.begin(), in.end(), m) != in.end() ? &b : nullptr;
    }
    if (const Json* ops = j.find("opponents")) {
      need(*ops, Json::Object, at(path, "opponents"), "an object");
      for (const auto& [k, v] : ops->fields) {
        std::string p = at(at(path, "opponents"), k);
        RefMember* a = host_.find_member(k);
        if (!a) throw Fail{p, "no member named \"" + k + "\""};
        // Sets one direction only. For two members to oppose each other, the case lists both, as
        // in {"A": "B", "B": "A"}.
        b.opponents[a] = &member_named(v, p);
      }
    }
  }

  void read_draws() {
    const Json* d = c_.find("draws");
    const Json* s = c_.find("seed");
    if (d && s) throw Fail{"seed", "a case gives draws or a seed, not both"};
    if (d) {
      need(*d, Json::Array, "draws", "a list of [lo, hi, value]");
      std::vector<RefRandom::Draw> draws;
      for (std::size_t k = 0; k < d->items.size(); ++k) {
        std::string p = at("draws", k + 1);
        const Json& e = d->items[k];
        if (e.kind != Json::Array || e.items.size() != 3) throw Fail{p, "must be [lo, hi, value]"};
        draws.push_back({need_int(e.items[0], p), need_int(e.items[1], p), need_int(e.items[2], p)});
      }
      host_.random().script(std::move(draws));
      scripted_ = true;
    } else {
      // Without draws and without a seed the seed is 0, so such a case does not vary from run to
      // run.
      host_.random().seed(s ? std::uint64_t(need_int(*s, "seed")) : 0);
    }
  }

  Value argument(const Json& a, const std::string& path) {
    // An object with exactly one field, member or battle, stands for the live host object:
    // {"member": "A"} passes A itself. With a second field beside it the same object is passed as
    // a plain table.
    if (a.kind == Json::Object && a.fields.size() == 1) {
      const auto& [k, v] = a.fields[0];
      if (k == "member") return Value(static_cast<Object*>(&member_named(v, path + ".member")));
      if (k == "battle") {
        if (!(v.kind == Json::Bool && v.b)) throw Fail{path + ".battle", "must be true"};
        if (!has_battle_) throw Fail{path, "the setup has no battle"};
        return Value(static_cast<Object*>(&host_.battle()));
      }
    }
    // Null is allowed in arguments: on its own it passes nil, and as an object field it leaves
    // that field unset.
    return to_value(mapped(a, ""), path, true);
  }

  void run_calls() {
    const Json* calls = c_.find("calls");
    if (!calls) calls = &empty_;
    need(*calls, Json::Array, "calls", "a list");
    if (results_ && results_->items.size() > calls->items.size())
      throw Fail{"expect.results", "more results than calls"};
    auto& reg = Registry::global();
    for (std::size_t k = 0; k < calls->items.size(); ++k) {
      std::string path = at("calls", k + 1);
      const Json& c = need(calls->items[k], Json::Object, path, "an object");
      only_fields(c, {"fn", "script", "args", "note"}, path);
      const Json* fn = c.find("fn");
      const Json* script = c.find("script");
      // The two tests are equal when both names are given or neither is, and both cases are
      // refused.
      if (bool(fn) == bool(script)) throw Fail{path, "a call names fn or script"};
      if (fn) {
        need(*fn, Json::Text, path + ".fn", "a rule name");
        // Looked up before the call, so a wrong rule name is a fault of the case and cannot pass
        // for the error that an expectation asks for.
        if (!reg.has(fn->s)) throw Fail{path + ".fn", "no such rule: " + fn->s};
      } else if (!reg.has_script(need_int(*script, path + ".script"))) {
        throw Fail{path + ".script", "no such script: " + std::to_string(script->i)};
      }
      Values args;
      if (const Json* as = c.find("args")) {
        need(*as, Json::Array, path + ".args", "a list");
        for (std::size_t q = 0; q < as->items.size(); ++q) args.push_back(argument(as->items[q], at(path + ".args", q + 1)));
      }
      const Json* expect = results_ && k < results_->items.size() ? &results_->items[k] : nullptr;
      std::string rpath = at("expect.results", k + 1);
      if (expect) {
        need(*expect, Json::Object, rpath, "an object");
        only_fields(*expect, {"value", "args", "members", "error", "text"}, rpath);
      }
      // What a complete expectation compares against: the state just before the call.
      std::vector<Value> args_before, members_before;
      // The copies are deep because a rule may change a table argument in place. They are made
      // only when a complete result will be compared with them, and member states only when that
      // result lists members.
      if (complete_ && expect) {
        for (const Value& a : args) args_before.push_back(deep_dup(a));
        if (expect->find("members"))
          for (auto& m : host_.members()) members_before.push_back(member_state(*m));
      }
      Values result;
      std::string error;
      bool raised = false;
      try {
        result = fn ? reg.call(fn->s, args) : reg.call_script(script->i, args);
      } catch (const ConfigError& e) {
        raised = true;
        error = e.what();
      } catch (const std::exception& e) {
        // The prefix keeps other exceptions apart from a ConfigError, so an expected text written
        // for one does not match the other by accident.
        raised = true;
        error = std::string("not a ConfigError: ") + e.what();
      }
      // Done before the checks below, so that the output of a failing case still contains the call
      // that failed.
      print_result(result, raised, error);
      // Tested before the raised error is looked at. A draw that cannot be answered throws out of
      // the rule, and would otherwise satisfy an expectation of an error.
      if (host_.random().mismatch()) throw Fail{"draws", host_.random().problem() + " (during " + path + ")"};
      const Json* want_error = expect ? expect->find("error") : nullptr;
      if (raised) {
        if (!want_error) throw Fail{path, "raised: " + error};
        if (const Json* text = expect->find("text"); text && !(text->kind == Json::Text && text->s == error))
          throw Fail{rpath + ".text", "expected " + dump(*text) + ", raised \"" + error + "\""};
        // The remaining calls are not run, so finish must not complain about scripted draws they
        // would have taken.
        error_expected_ = true;
        return;  // the case stops at this call
      }
      if (want_error) {
        if (!(want_error->kind == Json::Bool && want_error->b)) throw Fail{rpath + ".error", "must be true"};
        throw Fail{rpath, "expected an error, the call answered " + result_text(result)};
      }
      if (expect) check_result(*expect, rpath, result, args, args_before, members_before);
    }
  }

  std::string result_text(const Values& r) const {
    if (r.size() == 0) return "nothing";
    if (r.size() == 1) return to_json(map_.out(r[0], ""));
    std::string s = "[";
    for (std::size_t k = 0; k < r.size(); ++k) s += (k ? ", " : "") + (r[k].is_nil() ? "null" : to_json(map_.out(r[k], "")));
    return s + "]";
  }

  void print_result(const Values& r, bool raised, const std::string& error) {
    if (raised) {
      std::string s = "{\"error\": true, \"text\": ";
      quote(s, error);
      printed_results_.push_back(s + "}");
    } else {
      printed_results_.push_back(r.size() == 0 ? "null" : result_text(r));
    }
  }

  void check_result(const Json& e, const std::string& path, const Values& r, const Values& args,
                    const std::vector<Value>& args_before, const std::vector<Value>& members_before) {
    if (const Json* v = e.find("value")) {
      std::string p = path + ".value";
      if (r.size() <= 1) {
        cmp_.match(*v, r.at(0), complete_, p, "");
      } else {
        // Several results are expected as a list with one entry for each. Entries are matched
        // whole, and a difference in one is reported with both full lists.
        if (v->kind != Json::Array || v->items.size() != r.size())
          throw Fail{p, "expected " + dump(*v) + ", got " + result_text(r)};
        for (std::size_t k = 0; k < r.size(); ++k) {
          try {
            cmp_.match(v->items[k], r[k], true, at(p, k + 1), "");
          } catch (const Fail&) {
            throw Fail{p, "expected " + dump(*v) + ", got " + result_text(r)};
          }
        }
      }
    }
    const Json* ea = e.find("args");
    if (ea) ea = &as_map(*ea, path + ".args");
    if (ea) {
      for (const auto& [k, v] : ea->fields) {
        int64 pos;
        // Positions count from 1 in the case and from 0 in args, so "1" is compared with args[0];
        // 0 and negative positions are refused before the subtraction.
        if (!int_key(k, pos) || pos < 1) throw Fail{at(path + ".args", k), "an argument position counts from 1"};
        cmp_.match(v, args.at(std::size_t(pos - 1)), complete_, at(path + ".args", k), "");
      }
    }
    if (complete_) {
      for (std::size_t k = 0; k < args.size(); ++k) {
        // A listed argument has been matched above. The others must equal the copy taken before
        // the call, so a table that a rule changed without the case saying so is reported.
        if (ea && ea->find(std::to_string(k + 1))) continue;
        if (!same_value(args[k], args_before[k]))
          throw Fail{at(path + ".args", std::to_string(k + 1)), "changed (not listed): was " +
                                                                   cmp_.show(args_before[k], "") + ", now " +
                                                                   cmp_.show(args[k], "")};
      }
    }
    if (const Json* m = e.find("members")) check_members(*m, path + ".members", members_before);
  }

  void check_members(const Json& e, const std::string& path, const std::vector<Value>& before) {
    need(e, Json::Object, path, "an object");
    // Names are tested first because the loop below walks the host's members and would pass over
    // an unknown name without a word.
    for (const auto& [name, _] : e.fields)
      if (!host_.find_member(name)) throw Fail{at(path, name), "no member named \"" + name + "\""};
    const auto& ms = host_.members();
    for (std::size_t k = 0; k < ms.size(); ++k) {
      const Json* me = e.find(ms[k]->name);
      // A complete expectation goes on with members it does not list, and for those requires that
      // nothing changed. before is in the same order as the host's members, so k serves for both.
      if (!me && !complete_) continue;
      check_member(me, *ms[k], complete_ ? before[k] : Value(), at(path, ms[k]->name));
    }
  }

  // A listed part is matched key by key; with a complete expectation the keys not listed are unchanged.
  void check_part(const Json* e, const Value& now, const Value& before, const std::string& path,
                  std::string_view part) {
    if (e) e = &as_map(*e, path);
    Table* act = now.table_ptr();
    if (e) {
      for (const auto& [k, v] : e->fields) {
        Value a = act ? act->get(key_value(k)) : Value();
        if (part == "stored" && k == "aggro") {
          // An unset aggro reads as 0 on both sides: the actual value becomes 0 here, and an
          // expected null is turned into 0 below. Unset and 0 therefore count as the same state.
          if (a.is_nil()) a = Value(int64(0));
          if (v.kind == Json::Null) {
            Json zero;
            zero.kind = Json::Int;
            cmp_.match(zero, a, true, at(path, k), k);
            continue;
          }
        }
        // Attributes that are numeric by nature read as 0 when unset, so a case can expect 0
        // without the host having stored it.
        if (part == "attrib" && a.is_nil() && always_numeric(k)) a = Value(int64(0));
        if (part == "buffs") {
          int64 id;
          if (!int_key(k, id)) throw Fail{at(path, k), "a status id must be an integer"};
          need_int(v, at(path, k));
          // A status not held counts as 0 stacks, so {"2001": 0} asserts that 2001 is gone. Null
          // is not accepted for that, as the line above demands an integer.
          if (a.is_nil()) a = Value(int64(0));
        }
        cmp_.match(v, a, complete_, at(path, k), k);
      }
    }
    if (!complete_) return;
    auto unchanged = [&](const Value& k) {
      std::string ks = k.is_int() ? std::to_string(k.raw_int()) : k.text();
      // Listed keys have already been matched with their expected value and may differ from
      // before.
      if (e && e->find(ks)) return;
      Value was = before.get(k), is = now.get(k);
      if (part == "stored" && ks == "aggro") {
        if (was.is_nil()) was = Value(int64(0));
        if (is.is_nil()) is = Value(int64(0));
      }
      if (!same_value(was, is))
        throw Fail{at(path, ks), "changed (not listed): was " + cmp_.show(was, ks) + ", now " + cmp_.show(is, ks)};
    };
    // Both tables are walked: the earlier one finds keys that were removed, the current one keys
    // that were added. A key in both is simply compared twice.
    if (Table* t = before.table_ptr()) t->each([&](const Value& k, const Value&) { unchanged(k); });
    if (act) act->each([&](const Value& k, const Value&) { unchanged(k); });
  }

  void check_member(const Json* e, RefMember& m, const Value& before, const std::string& path) {
    if (e) {
      need(*e, Json::Object, path, "an object");
      only_fields(*e, {"stored", "attrib", "temp", "buffs", "round", "level_modify", "len", "skill_use_list",
                       "skill_index", "is_dead", "is_fighter"},
                  path);
    }
    // Taken anew for each check, and in the same shape as the earlier snapshot, so the two can be
    // compared key by key.
    Value now = member_state(m);
    for (std::string_view part : {"stored", "attrib", "temp", "buffs"}) {
      Key k(part);
      check_part(e ? e->find(part) : nullptr, now.get(k), before.get(k), at(path, std::string(part)), part);
    }
    for (std::string_view f : kPlain) {
      Key k(f);
      const Json* v = e ? e->find(f) : nullptr;
      if (v) {
        cmp_.match(*v, now.get(k), complete_, at(path, std::string(f)), f);
      } else if (complete_ && !same_value(now.get(k), before.get(k))) {
        throw Fail{at(path, std::string(f)),
                   "changed (not listed): was " + cmp_.show(before.get(k), f) + ", now " + cmp_.show(now.get(k), f)};
      }
    }
  }

  void check_battle(const Json& e) {
    const std::string path = "expect.battle";
    need(e, Json::Object, path, "an object");
    only_fields(e, {"temp", "round", "base_len", "dead_list", "action_rid", "action_list", "extra_actions"}, path);
    if (!has_battle_) throw Fail{path, "the setup has no battle"};
    Value now = battle_state(host_.battle());
    // The earlier state is the snapshot taken after the setup, so this covers the effect of all
    // calls together.
    check_part(e.find("temp"), now.get("temp"_k), setup_battle_.get("temp"_k), at(path, "temp"), "temp");
    for (std::string_view f : {"round", "base_len", "dead_list", "action_rid", "action_list", "extra_actions"}) {
      Key k(f);
      if (const Json* v = e.find(f)) {
        cmp_.match(*v, now.get(k), complete_, at(path, std::string(f)), f);
      } else if (complete_ && !same_value(now.get(k), setup_battle_.get(k))) {
        throw Fail{at(path, std::string(f)), "changed (not listed): was " + cmp_.show(setup_battle_.get(k), f) +
                                                 ", now " + cmp_.show(now.get(k), f)};
      }
    }
  }

  void check_calls(const Json& e, std::vector<Value> actual, const std::string& path, bool of_cost = false) {
    need(e, Json::Array, path, "a list");
    std::vector<Json> want = e.items;
    for (std::size_t k = 0; k < want.size(); ++k) need(want[k], Json::Object, at(path, k + 1), "an object");
    // Both lists are sorted by the same rule, and both are copies, so neither the record on the
    // host nor the case is reordered.
    sort_cost_runs(actual);
    sort_cost_runs(want, of_cost);
    std::size_t n = std::min(want.size(), actual.size());
    // The common part is matched before the lengths, so the first differing call is reported
    // rather than a mere difference in number. Without complete an entry may name just some
    // fields, but the number of calls must still agree.
    for (std::size_t k = 0; k < n; ++k) cmp_.match(want[k], actual[k], complete_, at(path, k + 1), "");
    if (want.size() > actual.size())
      throw Fail{at(path, n + 1), "expected " + dump(want[n]) + ", but no further host call was made"};
    if (actual.size() > want.size())
      throw Fail{at(path, n + 1), "unexpected host call " + cmp_.show(actual[n], "")};
  }

  void finish() {
    // Scripted draws left over mean that the rules drew less often than the case says.
    if (!error_expected_ && host_.random().remaining() > 0) throw Fail{"draws", host_.random().problem()};
    if (!expect_) return;
    if (const Json* m = expect_->find("members")) check_members(*m, "expect.members", setup_members_);
    else if (complete_) check_members(empty_object(), "expect.members", setup_members_);
    if (const Json* b = expect_->find("battle")) check_battle(*b);
    else if (complete_ && has_battle_) check_battle(empty_object());
    if (const Json* hc = expect_->find("host_calls")) check_calls(*hc, host_.host_calls, "expect.host_calls");
    else if (complete_) check_calls(empty_array(), host_.host_calls, "expect.host_calls");
    if (const Json* of = expect_->find("host_calls_of")) {
      need(*of, Json::Object, "expect.host_calls_of", "an object");
      for (const auto& [op, list] : of->fields) {
        std::vector<Value> calls;
        // Keeps the calls of one op in their order; how they were interleaved with other ops is
        // not compared here.
        for (const Value& c : host_.host_calls)
          if (c.get("op"_k) == Value(op)) calls.push_back(c);
        check_calls(list, calls, at("expect.host_calls_of", op), op == "cost_stacks");
      }
    }
  }

  static const Json& empty_object() {
    static const Json j = [] {
      Json o;
      o.kind = Json::Object;
      return o;
    }();
    return j;
  }
  static const Json& empty_array() {
    static const Json j = [] {
      Json o;
      o.kind = Json::Array;
      return o;
    }();
    return j;
  }

  const Json& c_;
  std::string name_;
  std::string& out_;
  Mapping map_;
  Compare cmp_;
  // Each case has its own host, which installs itself as the host context when made and uninstalls
  // itself when it goes, so state does not carry over from one case to the next.
  ReferenceHost host_;
  const Json* expect_ = nullptr;
  const Json* results_ = nullptr;
  bool complete_ = false;
  bool scripted_ = false;
  bool has_battle_ = false;
  bool error_expected_ = false;
  std::string place_;
  std::vector<Value> setup_members_;
  Value setup_battle_;
  std::vector<std::string> printed_results_;
  std::deque<Json> converted_;
  const Json& empty_ = empty_array();
};

}  // namespace

void ScenarioRunner::run_text(std::string_view text, const std::string& file) {
  Json doc;
  try {
    doc = Parser(text).document();
  } catch (const Fail& f) {
    // A text that cannot be parsed counts as one failed case, so a broken file shows up in the
    // totals.
    ++report_.cases;
    ++report_.failed;
    report_.failures.push_back(file + ": " + f.path + ": " + f.what);
    return;
  }
  std::vector<const Json*> cases;
  if (doc.kind == Json::Array) {
    for (const auto& c : doc.items) cases.push_back(&c);
  } else {
    // A document that is not a list is taken as a single case; if it is not an object either, the
    // loop below reports it.
    cases.push_back(&doc);
  }
  std::vector<std::string> names;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    ++report_.cases;
    const Json& c = *cases[k];
    std::string label = "case " + std::to_string(k + 1);
    std::string out;
    try {
      if (c.kind != Json::Object) throw Fail{"", "a case must be an object"};
      const Json* n = c.find("name");
      if (!n || n->kind != Json::Text || n->s.empty()) throw Fail{"name", "a case needs a name"};
      label = "case " + n->s;
      // Failures are labelled by name, so a repeated name would make two cases indistinguishable
      // in the report.
      if (std::find(names.begin(), names.end(), n->s) != names.end()) throw Fail{"name", "the name is used twice"};
      names.push_back(n->s);
      Case run(c, n->s, out);
      try {
        run.run();
      } catch (...) {
        // Printed inside the inner try because run, with the results and traces it holds, is
        // destroyed before the outer handlers are reached. The rethrow leaves the reporting to
        // them.
        if (out_) run.print();
        throw;
      }
      if (out_) run.print();
      if (out_) *out_ << out;
    } catch (const Fail& f) {
      // out holds what the case printed before it failed, and is empty when the fault came before
      // a Case was made.
      if (out_) *out_ << out;
      ++report_.failed;
      report_.failures.push_back(file + ": " + label + ": " + (f.path.empty() ? "" : f.path + ": ") + f.what);
    } catch (const std::exception& e) {
      if (out_) *out_ << out;
      ++report_.failed;
      report_.failures.push_back(file + ": " + label + ": " + e.what());
    }
  }
}

void ScenarioRunner::run_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // An unreadable path counts as a failed case; otherwise a mistyped name would look like a run
    // with nothing to report.
    ++report_.cases;
    ++report_.failed;
    report_.failures.push_back(path + ": cannot be read");
    return;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  run_text(ss.str(), path);
}

}  // namespace host::reference
