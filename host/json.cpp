/*
 * Turns JSON text into Values and Values back into JSON text. Reading is a recursive descent over
 * one shared position: each step picks a reader by the next character, and the first error throws
 * a ConfigError carrying line and column. Objects and arrays both become tables, and an object key
 * that spells a plain whole number becomes an integer key. Writing walks the Value recursively,
 * appends to one string and chooses between array and object form by the table's shape, so an
 * empty array comes back out as an empty object.
 */
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "host/value.h"

namespace host {

namespace {

// Holds a view of the text, not a copy, so the text must outlive the parser. The position i_ moves
// forward and is never set back.
class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  // Trailing whitespace is allowed, but a second value or stray text is an error, so "1 2" is
  // refused.
  Value document() {
    Value v = value(0);
    ws();
    if (i_ != s_.size()) fail("unexpected text after the document");
    return v;
  }

 private:
  // The position reported is wherever i_ stands, which may be just past the offending character
  // when that one has already been consumed.
  [[noreturn]] void fail(const std::string& what) const {
    throw ConfigError("malformed JSON at " + text_position(s_, i_) + ": " + what);
  }
  void ws() {
    while (i_ < s_.size() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) ++i_;
  }
  // Whitespace is skipped even when the character does not match, so a following fail points at
  // the offending character.
  bool eat(char c) {
    ws();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  void expect(char c) {
    if (!eat(c)) fail(std::string("expected '") + c + "'");
  }
  // Nothing is checked after the word: in "truex" the true is taken and the caller then fails on
  // the x.
  bool word(const char* w) {
    std::size_t n = std::strlen(w);
    if (s_.substr(i_, n) == w) {
      i_ += n;
      return true;
    }
    return false;
  }

  Value value(int depth) {
    // Bounds the recursion, and with it the stack: the document is depth 0, so a value inside 201
    // brackets is refused.
    if (depth > 200) fail("nesting too deep");
    ws();
    if (i_ >= s_.size()) fail("unexpected end of input");
    char c = s_[i_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') return Value(string());
    if (word("true")) return Value(true);
    if (word("false")) return Value(false);
    if (word("null")) return Value();
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    fail("unexpected character");
  }

  // Called with i_ on the opening brace. A comma must be followed by another key, so a trailing
  // comma fails.
  Value object(int depth) {
    ++i_;
    auto t = Table::make();
    if (eat('}')) return Value(t);
    do {
      ws();
      if (i_ >= s_.size() || s_[i_] != '"') fail("expected a key");
      std::string k = string();
      expect(':');
      Value v = value(depth + 1);
      int64 ik;
      if (decimal_key(k, ik))
        t->set(ik, std::move(v));
      else
        t->set(Key(k), std::move(v));
    } while (eat(','));
    expect('}');
    return Value(t);
  }

  // Accepts just the spelling that std::to_string gives an integer, so that "12" and "-5" become
  // integers while "007", "-0" and "+1" stay texts and distinct keys do not merge.
  static bool decimal_key(const std::string& k, int64& out) {
    std::size_t p = 0;
    if (k.empty()) return false;
    if (k[0] == '-') p = 1;
    // Eighteen digits always fit in 64 bits, so strtoll below cannot overflow; longer keys stay
    // texts.
    if (p >= k.size() || k.size() - p > 18) return false;
    if (k[p] == '0' && k.size() - p > 1) return false;
    if (k == "-0") return false;
    for (std::size_t q = p; q < k.size(); ++q)
      if (k[q] < '0' || k[q] > '9') return false;
    out = std::strtoll(k.c_str(), nullptr, 10);
    return true;
  }

  Value array(int depth) {
    ++i_;
    auto t = Table::make();
    if (eat(']')) return Value(t);
    // Positions count from 1, so the first element is stored under key 1.
    int64 n = 0;
    do {
      Value v = value(depth + 1);
      ++n;
      // null keeps its position empty; later elements keep their positions.
      t->set(n, std::move(v));
    } while (eat(','));
    expect(']');
    return Value(t);
  }

  // Collects the characters a number may contain and leaves the strict check to the conversion,
  // which must use up all of them: "1e5e" is gathered whole and then refused.
  Value number() {
    std::size_t start = i_;
    bool real = false;
    if (s_[i_] == '-') ++i_;
    if (i_ >= s_.size() || !(s_[i_] >= '0' && s_[i_] <= '9')) fail("bad number");
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c >= '0' && c <= '9') {
        ++i_;
      } else if (c == '.' || c == 'e' || c == 'E' || c == '+' || (c == '-' && real)) {
        // A fraction or exponent makes the number real even when it is whole: 5.0 is not read as
        // an integer.
        real = true;
        ++i_;
      } else {
        break;
      }
    }
    // The C conversions need a terminated string, which a view into the text does not give.
    std::string txt(s_.substr(start, i_ - start));
    char* end = nullptr;
    // An integer too large for 64 bits sets errno and falls through to be read as a real, losing
    // its last digits instead of failing.
    if (!real) {
      errno = 0;
      long long v = std::strtoll(txt.c_str(), &end, 10);
      if (errno == 0 && *end == 0) return Value(int64(v));
    }
    double d = std::strtod(txt.c_str(), &end);
    if (*end != 0 || !std::isfinite(d)) fail("bad number");
    return Value(d);
  }

  // Appends one code point as one to four bytes; 0x20AC, for instance, becomes E2 82 AC.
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
    if (i_ + 4 > s_.size()) fail("bad \\u escape");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      char c = s_[i_++];
      v <<= 4;
      if (c >= '0' && c <= '9')
        v |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f')
        v |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        v |= unsigned(c - 'A' + 10);
      else
        fail("bad \\u escape");
    }
    return v;
  }

  // Called with i_ on the opening quote; used for keys and values alike.
  std::string string() {
    ++i_;
    std::string out;
    while (true) {
      if (i_ >= s_.size()) fail("unterminated string");
      char c = s_[i_++];
      if (c == '"') break;
      if (static_cast<unsigned char>(c) < 0x20) fail("control character in string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) fail("unterminated string");
      char e = s_[i_++];
      switch (e) {
        case '"':
          out += '"';
          break;
        case '\\':
          out += '\\';
          break;
        case '/':
          out += '/';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 't':
          out += '\t';
          break;
        case 'u': {
          unsigned cp = hex4();
          if (cp >= 0xD800 && cp < 0xDC00 && i_ + 1 < s_.size() && s_[i_] == '\\' && s_[i_ + 1] == 'u') {
            i_ += 2;
            unsigned lo = hex4();
            if (lo >= 0xDC00 && lo < 0xE000) {
              // Each half of a surrogate pair carries ten bits: D83D and DE00 give 0x10000 +
              // 0xF400 + 0x200 = 0x1F600.
              cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
            } else {
              utf8(out, cp);  // an unpaired half keeps the escape that follows it
              cp = lo;
            }
          }
          utf8(out, cp);
          break;
        }
        default:
          fail("bad escape");
      }
    }
    return out;
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

// Bytes are taken unsigned, so those of multi-byte characters are above 0x20 and pass through
// unchanged.
void quote(std::string& out, const std::string& s) {
  out += '"';
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += char(c);
        }
    }
  }
  out += '"';
}

void number(std::string& out, double d) {
  // JSON has no spelling for infinity or NaN.
  if (!std::isfinite(d)) {
    out += "null";
    return;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  // Shortest form that reads back the same.
  for (int prec = 1; prec <= 17; ++prec) {
    char b2[40];
    std::snprintf(b2, sizeof b2, "%.*g", prec, d);
    if (std::strtod(b2, nullptr) == d) {
      std::strcpy(buf, b2);
      break;
    }
  }
  // A whole number that the shortest form writes with an exponent (50.0 as "5e+01") is written in
  // full while every digit of it is exact.
  if (std::strpbrk(buf, "eE") && std::fabs(d) >= 1 && std::fabs(d) < 1e15 && d == std::floor(d))
    std::snprintf(buf, sizeof buf, "%.0f", d);
  out += buf;
  // Keeps a real recognisable as one: 50.0 is written "50.0", since a bare "50" would be read back
  // as an integer.
  if (!std::strpbrk(buf, ".eEn")) out += ".0";
}

void indent(std::string& out, bool pretty, int depth) {
  if (!pretty) return;
  out += '\n';
  out.append(std::size_t(depth) * 2, ' ');
}

// depth serves both the indentation and the nesting limit.
void write(std::string& out, const Value& v, bool pretty, int depth) {
  switch (v.type()) {
    case Type::Nil:
      out += "null";
      return;
    case Type::Bool:
      out += v.boolean() ? "true" : "false";
      return;
    case Type::Int:
      out += std::to_string(v.raw_int());
      return;
    case Type::Real:
      number(out, v.raw_real());
      return;
    case Type::Text:
      quote(out, v.text());
      return;
    case Type::Object:
      quote(out, v.object_ptr()->object_name());
      return;
    case Type::Table:
      break;
  }
  const Table& t = *v.table_ptr();
  // Ends the recursion for a table that contains itself; anything nested deeper is replaced by a
  // text and does not survive a round trip.
  if (depth > 64) {
    out += "\"...\"";
    return;
  }
  // Array form needs every entry to belong to the list part; one extra key turns the whole table
  // into an object.
  bool list = t.size() == std::size_t(t.len());
  if (list && t.len() > 0) {
    out += '[';
    bool first = true;
    for (const auto& e : t.array()) {
      if (!first) out += ',';
      first = false;
      indent(out, pretty, depth + 1);
      write(out, e, pretty, depth + 1);
    }
    indent(out, pretty, depth);
    out += ']';
    return;
  }
  out += '{';
  bool first = true;
  t.each([&](const Value& k, const Value& e) {
    if (!first) out += ',';
    first = false;
    indent(out, pretty, depth + 1);
    // Integer keys become decimal texts, which decimal_key turns back into integers when reading.
    quote(out, k.is_int() ? std::to_string(k.raw_int()) : k.text());
    out += pretty ? ": " : ":";
    write(out, e, pretty, depth + 1);
  });
  if (!first) indent(out, pretty, depth);
  out += '}';
}

}  // namespace

Value from_json(std::string_view text) { return Parser(text).document(); }

std::string to_json(const Value& v, bool pretty) {
  std::string out;
  write(out, v, pretty, 0);
  return out;
}

std::string print_value(const Value& v) { return to_json(v, false); }

std::string text_position(std::string_view text, std::size_t offset) {
  std::size_t line = 1, col = 1;
  for (std::size_t k = 0; k < offset && k < text.size(); ++k) {
    if (text[k] == '\n') {
      ++line;
      col = 1;
    } else {
      ++col;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(col);
}

}  // namespace host
