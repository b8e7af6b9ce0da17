// The small reads and checks every rule body shares, one name for each. A rule body that needs one
// of these takes it from here rather than writing its own.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "host/helpers.h"
#include "host/objects.h"

namespace rules {

using namespace host;

// A field of a record read in place, without taking a count on it: nil when the record is not a
// record or lacks the field. Valid while the record lives unchanged.
inline const Value kNil;  // constant-initialized: reads of it need no guard
inline const Value& peek(const Value& rec, Key k) noexcept {
  Table* t = rec.table_ptr();
  if (!t) return kNil;
  const Value* v = t->find(k);
  return v ? *v : kNil;
}

// An option is set when it is present and not false; 0, an empty text and an empty record are set.
inline bool is_set(const Value& rec, Key k) noexcept { return peek(rec, k).truthy(); }

// First form wins: the first of the keys whose option is set, or an empty key when none is.
inline Key first_set(const Value& rec, std::span<const Key> keys) noexcept {
  for (Key k : keys)
    if (is_set(rec, k)) return k;
  return Key();
}
inline Key first_set(const Value& rec, std::initializer_list<Key> keys) noexcept {
  return first_set(rec, std::span<const Key>(keys.begin(), keys.size()));
}

// An option's value, kept: stays valid when the record changes afterwards.
inline Value option(const Value& rec, Key k) { return rec.get(k); }

// A numeric option with its default; absent or not a number reads as the default.
inline double opt(const Value& rec, Key k, double d = 0) noexcept { return peek(rec, k).num_or(d); }

// Stacks of a status instance; a missing n counts as 1.
inline int64 stacks_of(const Value& instance) { return peek(instance, "n"_k).int_or(1); }

// A member the rule cannot do without; the message is `what` then `tail`.
inline Member* need(Member* m, const char* what, std::string_view tail = " is not a combat member") {
  if (!m) throw ConfigError(std::string(what).append(tail));
  return m;
}

// A field the configuration must give, of any type.
inline Value need_field(const Value& rec, Key k, const char* what) {
  Value v = rec.get(k);
  if (v.is_nil()) throw ConfigError(std::string(what) + ": " + k.str() + " must be configured");
  return v;
}

// A number the configuration must give; `error` is the whole message.
inline double need_num(const Value& v, const char* error) {
  if (!v.is_number()) throw ConfigError(error);
  return v.num_or(0);
}
// The same with the message `what` then `tail`, formed only when it is raised.
inline double need_num(const Value& v, std::string_view what, std::string_view tail) {
  if (!v.is_number()) throw ConfigError(std::string(what).append(tail));
  return v.num_or(0);
}
// A number the configuration may leave out (it then counts as `none`); given, it must be a number.
inline double need_num_or(const Value& v, double none, std::string_view what, std::string_view tail) {
  return v.is_nil() ? none : need_num(v, what, tail);
}
// The same with the message `error(v)`, formed only when it is raised.
template <class Error>
requires std::is_invocable_r_v<std::string, Error, const Value&>
double need_num_or(const Value& v, double none, Error&& error) {
  if (v.is_nil()) return none;
  if (!v.is_number()) throw ConfigError(error(v));
  return v.num_or(0);
}

// The member's attribute named by configuration: 0 when the member has none, a ConfigError when
// the name is not a text or the attribute is not a number.
inline double named_attrib(Member* m, const Value& name, const char* what) {
  if (!name.is_text()) throw ConfigError(std::string(what) + ": field must be an attribute name");
  Value v = m->query_attrib(Key(name.text()));
  if (v.is_nil()) return 0;
  if (!v.is_number()) throw ConfigError(std::string(what) + ": the attribute must be a number");
  return v.num_or(0);
}

}  // namespace rules
