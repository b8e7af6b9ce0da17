// Reading a scenario document (docs/scenarios.md): the JSON library does the lexing; the document is
// kept as written, so null stays apart from absent, an array from a map and an integer from a real,
// and an error names its line and column.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <nlohmann/json.hpp>

#include "host/reference/scenario_case.h"

namespace host::reference::scenario {

namespace {

// A character iterator that tells how far the reader has got, so that an error found while building
// (a duplicate key, a number out of range) names its place as a syntax error does.
class Counting {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  Counting(const char* p, const char** reached) : p_(p), reached_(reached) {}
  reference operator*() const { return *p_; }
  // The copies the reader makes share one mark, so it does not matter which of them moves. After a
  // step the mark lies one past the character stepped over, and offset() turns it into a byte
  // index.
  Counting& operator++() {
    *reached_ = ++p_;
    return *this;
  }
  Counting operator++(int) {
    Counting was = *this;
    ++*this;
    return was;
  }
  bool operator==(const Counting& o) const { return p_ == o.p_; }
  bool operator!=(const Counting& o) const { return p_ != o.p_; }

 private:
  const char* p_;
  const char** reached_;
};

// The position travels as the path of the Fail, so the runner prints it where a bad field would
// show its own path.
[[noreturn]] void malformed(std::string_view t, std::size_t offset, const std::string& what) {
  throw Fail{text_position(t, offset), "malformed JSON: " + what};
}

using nl = nlohmann::json;

// Builds the Json tree from the reader's events, without recursion.
class Builder : public nlohmann::json_sax<nl> {
 public:
  Builder(std::string_view text, const char** reached) : text_(text), reached_(reached) {}

  bool null() override { return put(Json{}); }
  bool boolean(bool v) override {
    Json j;
    j.kind = Json::Bool;
    j.b = v;
    return put(std::move(j));
  }
  bool number_integer(number_integer_t v) override {
    Json j;
    j.kind = Json::Int;
    j.i = v;
    return put(std::move(j));
  }
  bool number_unsigned(number_unsigned_t v) override {
    // The library hands over integers without a minus sign as unsigned: 9223372036854775807 passes
    // and 9223372036854775808 stops here. The lexer finds the end of a number by reading one
    // character more, hence offset() - 1.
    if (v > number_unsigned_t(INT64_MAX)) return stop(offset() - 1, "integer out of range");
    return number_integer(number_integer_t(v));
  }
  bool number_float(number_float_t v, const string_t& written) override {
    // The library reads an integer too large for 64 bits as a real: it is still an integer as written.
    if (written.find_first_of(".eE") == std::string::npos) return stop(offset() - 1, "integer out of range");
    if (!std::isfinite(v)) return stop(offset() - 1, "number out of range");
    Json j;
    j.kind = Json::Real;
    j.d = v;
    return put(std::move(j));
  }
  bool string(string_t& v) override {
    Json j;
    j.kind = Json::Text;
    j.s = std::move(v);
    return put(std::move(j));
  }
  bool binary(binary_t&) override { return stop(offset(), "binary data"); }
  bool start_object(std::size_t) override { return open(Json::Object); }
  bool key(string_t& k) override {
    Json& o = *stack_.back();
    // Fields are a list in written order, so without this search a repeated key would stay in the
    // tree as a second entry.
    for (const auto& f : o.fields)
      if (f.first == k) return stop(offset(), "duplicate key \"" + k + "\"");
    // The field starts as null, and slot() then hands out its second half for the value that
    // follows.
    o.fields.emplace_back(std::move(k), Json{});
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(Json::Array); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t byte, const std::string&, const nlohmann::detail::exception& e) override {
    // The count starts at 1 and takes in the attempt to read past the end: a 3-byte text that
    // breaks off gives 4, so at is 3 and the end is recognised below.
    std::size_t at = byte > 0 ? byte - 1 : 0;
    std::string what = e.what();
    // The lexer's own account for a bad text, number or word; otherwise the token that does not fit.
    auto lexer = what.find("- invalid ");
    // Tested before the lexer's message, because an unclosed string carries both signs and is to
    // be reported as an end of text.
    if (at >= text_.size()) {
      error_ = "unexpected end";
    } else if (lexer != std::string::npos) {
      // A message ending in "parsing value - invalid literal; last read: 'nux'" is cut down to
      // "invalid literal".
      error_ = what.substr(lexer + 2);
      if (auto cut = error_.find("; last read"); cut != std::string::npos) error_.resize(cut);
    } else if (what.find("expected end of input") != std::string::npos) {
      error_ = "text after the document";
    } else {
      error_ = "unexpected character '" + std::string(1, text_[at]) + "'";
    }
    error_at_ = at;
    return false;
  }

  Json root;
  std::string error_;
  std::size_t error_at_ = 0;

 private:
  std::size_t offset() const { return std::size_t(*reached_ - text_.data()); }
  // Keeps the first error. The false goes back through the event handler to the reader, which then
  // gives up, so no later event touches the half-built tree.
  bool stop(std::size_t at, std::string what) {
    if (error_.empty()) {
      error_ = std::move(what);
      error_at_ = at;
    }
    return false;
  }
  // Finds where the next value belongs: the root when nothing is open, a fresh element of an open
  // array, or the value of the key just added to an open object. Calling it on an array therefore
  // grows the array, so it must be called once per value.
  Json* slot() {
    if (stack_.empty()) return &root;
    Json& top = *stack_.back();
    if (top.kind == Json::Array) {
      top.items.emplace_back();
      return &top.items.back();
    }
    return &top.fields.back().second;
  }
  bool put(Json j) {
    *slot() = std::move(j);
    return true;
  }
  bool open(Json::Kind kind) {
    // At most 200 containers are open at once. Building needs no recursion, but dump, to_value and
    // Mapping::in do recurse over the tree, and this bounds how deep they go.
    if (stack_.size() >= 200) return stop(offset(), "nested too deep");
    Json* s = slot();
    s->kind = kind;
    stack_.push_back(s);
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }

  std::string_view text_;
  const char** reached_;
  // Pointers into the tree: a container's children are only appended to while it is the innermost open one.
  std::vector<Json*> stack_;
};

}  // namespace

Json parse_document(std::string_view text) {
  const char* reached = text.data();
  Builder b(text, &reached);
  Counting first(text.data(), &reached), last(text.data() + text.size(), &reached);
  // The two flags ask for the whole text to be consumed and for comments to be refused, so "{} x"
  // fails as text after the document.
  bool ok = nl::sax_parse(first, last, &b, nl::input_format_t::json, true, false);
  if (!ok || !b.error_.empty()) malformed(text, b.error_at_, b.error_.empty() ? "unreadable" : b.error_);
  return std::move(b.root);
}

void quote(std::string& out, const std::string& s) { out += to_json(Value(s)); }

namespace {
// Writes the compact form with fields in document order, appending to one string throughout the
// recursion.
void dump(std::string& out, const Json& j) {
  switch (j.kind) {
    case Json::Null:
      out += "null";
      break;
    case Json::Bool:
      out += j.b ? "true" : "false";
      break;
    case Json::Int:
      out += std::to_string(j.i);
      break;
    case Json::Real:
      out += to_json(Value(j.d));
      break;
    case Json::Text:
      quote(out, j.s);
      break;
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
}  // namespace

std::string dump(const Json& j) {
  std::string s;
  dump(s, j);
  return s;
}

// Accepts only the plain decimal form of a 64-bit integer, so that one integer has one spelling:
// "0", "7" and "-7" pass, while "", "-", "+7", "07" and "-0" do not. out is left untouched on
// false.
bool int_key(std::string_view s, int64& out) {
  std::size_t k = 0;
  bool neg = !s.empty() && s[0] == '-';
  if (neg) k = 1;
  // The largest 64-bit integer has 19 digits. A 19-digit text can still be too large, such as
  // 9999999999999999999, and that is left to the range check below.
  if (k >= s.size() || s.size() - k > 19) return false;
  if (s[k] == '0' && (s.size() - k > 1 || neg)) return false;
  for (std::size_t q = k; q < s.size(); ++q)
    if (s[q] < '0' || s[q] > '9') return false;
  // strtoll sets errno on failure but does not clear it on success, so an old ERANGE would reject
  // a good key.
  errno = 0;
  // The view need not end in a null character, which strtoll relies on, hence the copy.
  long long v = std::strtoll(std::string(s).c_str(), nullptr, 10);
  if (errno == ERANGE) return false;
  out = v;
  return true;
}

// "12" becomes the integer key 12, while "012" stays a text key.
Value key_value(const std::string& k) {
  int64 i;
  if (int_key(k, i)) return Value(i);
  return Value(Key(k));
}

// Reverses key_value. Since int_key refuses leading zeros and "-0", the text comes back exactly as
// it was written.
std::string key_text(const Value& k) { return k.is_int() ? std::to_string(k.raw_int()) : k.text(); }

std::string at(const std::string& path, const std::string& k) { return path.empty() ? k : path + "." + k; }
// Prints the index as given; to_value passes k + 1, so its paths count from 1 as the table keys
// do.
std::string at(const std::string& path, std::size_t i) { return path + "[" + std::to_string(i) + "]"; }

// Returns the same node, so a check and a read can be chained; the reference lives as long as the
// tree does.
const Json& need(const Json& j, Json::Kind kind, const std::string& path, const char* what) {
  if (j.kind != kind) throw Fail{path, std::string("must be ") + what};
  return j;
}

void only_fields(const Json& j, std::initializer_list<std::string_view> allowed, const std::string& path) {
  for (const auto& [k, v] : j.fields) {
    bool ok = false;
    for (auto a : allowed) ok = ok || a == k;
    if (!ok) throw Fail{at(path, k), "unknown field"};
  }
}

// Goes by how the number was written: 3 passes, 3.0 is a real and fails.
int64 need_int(const Json& j, const std::string& path) {
  if (j.kind != Json::Int) throw Fail{path, "must be an integer"};
  return j.i;
}

namespace {
Json empty_of(Json::Kind kind) {
  Json j;
  j.kind = kind;
  return j;
}
}  // namespace

Json text_node(const std::string& s) {
  Json j = empty_of(Json::Text);
  j.s = s;
  return j;
}

// One shared node that lasts for the whole program, so its address may be kept.
const Json& empty_object() {
  static const Json j = empty_of(Json::Object);
  return j;
}

const Json& empty_array() {
  static const Json j = empty_of(Json::Array);
  return j;
}

// path serves the error messages alone. With nulls set, a null inside a container leaves its key
// unset; without it, a null anywhere is an error.
Value to_value(const Json& j, const std::string& path, bool nulls) {
  switch (j.kind) {
    case Json::Null:
      if (!nulls) throw Fail{path, "null is not allowed here"};
      return Value();
    case Json::Bool:
      return Value(j.b);
    case Json::Int:
      return Value(j.i);
    case Json::Real:
      return Value(j.d);
    case Json::Text:
      return Value(j.s);
    case Json::Array: {
      TableRef t = Table::make();
      for (std::size_t k = 0; k < j.items.size(); ++k) {
        if (j.items[k].kind == Json::Null) {
          if (!nulls) throw Fail{at(path, k + 1), "null is not allowed in a list"};
          continue;  // a sparse list: nothing at this position
        }
        // List positions count from 1, and a skipped null still uses up its position: [10, null,
        // 30] gives keys 1 and 3.
        t->set(int64(k + 1), to_value(j.items[k], at(path, k + 1), nulls));
      }
      return Value(t);
    }
    case Json::Object: {
      TableRef t = Table::make();
      for (const auto& [k, v] : j.fields) {
        if (v.kind == Json::Null && !nulls) throw Fail{at(path, k), "null is not allowed here"};
        // Through key_value, {"1": "a"} fills the same integer key as the list ["a"].
        if (v.kind != Json::Null) t->set(key_value(k), to_value(v, at(path, k), nulls));
      }
      return Value(t);
    }
  }
  return Value();
}

// ---- host constants named by the case ----

namespace {

// Ties a field name to the constants its numbers may stand for. An entry ending in an underscore
// is a prefix, the others are whole names.
const Family kFamilies[] = {
    {"skill_type", {"SKILL_TYPE_"}},   {"attack_type", {"ATTACK_TYPE_"}},
    {"damage_type", {"DAMAGE_TYPE_"}}, {"damage_types", {"DAMAGE_TYPE_"}},
    {"list2", {"DAMAGE_TYPE_"}},       {"stype", {"RECEIVE_SELF_DAMAGE", "STATUS_UPDATE_", "STATUS_SPECIALLY_HOT"}},
    {"action", {"ACTION_"}},           {"item_type", {"ITEM_TYPE_"}},
    {"sub_type", {"ITEM_SUB_TYPE_"}},  {"show_type", {"SHOW_TYPE_"}},
};

bool in_family(const Family& f, std::string_view name) {
  for (auto n : f.names) {
    // A name shorter than the prefix yields a shorter substr and simply compares unequal.
    if (n.back() == '_' ? name.substr(0, n.size()) == n : name == n) return true;
  }
  return false;
}

}  // namespace

const Family* Mapping::family(std::string_view field) {
  for (const auto& f : kFamilies)
    if (f.field == field) return &f;
  return nullptr;
}

// With a constant whose case value is 1 and host value 5, 1 becomes 5 on the way in and 5 becomes
// 1 on the way out. The first match in named wins, and a number without a match passes unchanged.
// f must not be null.
int64 Mapping::map(const Family* f, int64 v, bool in) const {
  for (const auto& n : named) {
    if (in_family(*f, n.name) && (in ? n.case_value : n.host_value) == v) return in ? n.host_value : n.case_value;
  }
  return v;
}

// List items inherit the field name of their list, while an object's values go by their own keys.
// It rewrites in place, so run it once per tree: a number already mapped might match another
// constant.
void Mapping::in(Json& j, std::string_view field) const {
  if (named.empty()) return;
  const Family* f = family(field);
  if (j.kind == Json::Int && f) j.i = map(f, j.i, true);
  for (auto& item : j.items) in(item, field);
  for (auto& [k, v] : j.fields) in(v, k);
}

Value Mapping::out(const Value& v, std::string_view field, int depth) const {
  if (named.empty()) return v;
  const Family* f = family(field);
  if (v.is_int() && f) return Value(map(f, v.raw_int(), false));
  Table* t = v.table_ptr();
  // Stops the descent into a table that contains itself; what lies deeper is returned unmapped.
  if (!t || depth > 100) return v;
  // Builds a new table so that the host's own keeps its values.
  TableRef copy = Table::make();
  t->each([&](const Value& k, const Value& e) {
    // Text keys name the field for what they hold; under other keys, such as list positions, the
    // outer field name still applies.
    copy->set(k, out(e, k.is_text() ? std::string_view(k.text()) : field, depth + 1));
  });
  return Value(copy);
}

}  // namespace host::reference::scenario
