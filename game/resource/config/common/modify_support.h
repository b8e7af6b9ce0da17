// Small reads and updates that the damage modifier passes share.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <vector>

#include "common/combat_values.h"
#include "common/plans.h"

// Kept in their own namespace: other shared rule bodies have helpers of the same names.
namespace rules::modify {

using host::int64;
using host::Key;
using host::Member;
using host::Value;
using rules::MemberView;
using rules::Stored;

// A field of a record read in place, without copying it: nil when absent. Valid until the record changes.
inline const Value& at(const Value& rec, Key k) noexcept { return peek(rec, k); }
// A number of an option record; nullopt when absent or not a number.
inline std::optional<double> num_of(const Value& rec, Key k) {
  const Value& v = at(rec, k);
  if (!v.is_number()) return std::nullopt;
  return v.num_or(0);
}
// An option is set when it is present and not false.
inline bool has(const Value& rec, Key k) { return at(rec, k).truthy(); }

// d raised by p percent, unrounded.
inline void raise_by(double& d, double p) { d *= 1 + p / 100; }

// The rune flag the host reads after the hit.
inline void flag_rune(Member* m) { m->set_temp("rune_take_effect"_k, Value(true)); }

// A key for an attribute named in configuration; empty when the name is not a text.
inline Key key_of(const Value& name) {
  if (const host::Str* s = name.str_ptr()) return Key::of(*s);
  return Key();
}
// The member's attribute named by the option; nullopt when missing or not a number.
inline std::optional<double> attrib_of(Member* m, const Value& name) {
  Key k = key_of(name);
  if (!k) return std::nullopt;
  Value hold;
  const Value& v = m->attrib_ref(k, hold);
  if (!v.is_number()) return std::nullopt;
  return v.num_or(0);
}

// Stored hp; the passes check it is a number before they start.
inline double hp_of(Member* m) { return m->query("hp"_k).num_or(0); }
inline double hp_of(const MemberView& m) { return m.stored(Stored::hp).num_or(0); }

// First form wins: the alternative forms of one option record, in order; the first form whose keys are
// all set is the only one tried, even when its condition then fails. The record's plan keeps which
// forms are complete (one walk over the record per version of it), so a hit tests bits, not keys.
class FormSet {
 public:
  FormSet(std::initializer_list<std::initializer_list<Key>> forms) {
    for (const auto& f : forms) {
      std::uint32_t mask = 0;
      for (Key k : f) mask |= bit(k);
      masks_.push_back(mask);
    }
    if (masks_.size() > 32) throw std::logic_error("a form set has more than 32 forms");
  }
  // Bit i set: every key of form i is set in the record.
  std::uint32_t complete(const host::Table& rec) const {
    std::uint32_t set = 0;
    rec.each_field([&](Key k, const Value& v) {
      if (v.truthy()) set |= bit_of(k);
    });
    std::uint32_t out = 0;
    for (std::size_t i = 0; i < masks_.size(); ++i)
      if ((masks_[i] & set) == masks_[i]) out |= std::uint32_t(1) << i;
    return out;
  }
  // The first complete form among those allowed (bit i: form i), or -1.
  static int first(std::uint32_t complete, std::uint32_t allowed = ~std::uint32_t(0)) {
    std::uint32_t m = complete & allowed;
    return m ? std::countr_zero(m) : -1;
  }

 private:
  // Keys by address in a small open-addressed table; a key of no form has no bit.
  static constexpr std::size_t kSlots = 64;
  static std::size_t slot_of(Key k) { return (reinterpret_cast<std::uintptr_t>(k.ptr()) >> 4) & (kSlots - 1); }
  std::uint32_t bit_of(Key k) const {
    for (std::size_t i = slot_of(k);; i = (i + 1) & (kSlots - 1)) {
      if (!slots_[i].key) return 0;
      if (slots_[i].key == k) return slots_[i].bit;
    }
  }
  std::uint32_t bit(Key k) {
    if (std::uint32_t b = bit_of(k)) return b;
    if (used_ == 32) throw std::logic_error("a form set has more than 32 keys");
    std::size_t i = slot_of(k);
    while (slots_[i].key) i = (i + 1) & (kSlots - 1);
    slots_[i] = {k, std::uint32_t(1) << used_++};
    return slots_[i].bit;
  }
  std::vector<std::uint32_t> masks_;
  struct Slot {
    Key key;
    std::uint32_t bit = 0;
  };
  Slot slots_[kSlots] = {};
  std::size_t used_ = 0;
};

// A record's fields and its complete forms, as one plan.
template <class E>
struct FormFields {
  Fields<E> f;
  std::uint32_t complete;
  const Value& operator[](E e) const noexcept { return f[e]; }
};

// The plan of a record with forms; a value that is not a record has no fields and no complete form.
template <class E>
const FormFields<E>& form_fields(const Value& rec, const FormSet& forms) {
  const host::Table* t = rec.table_ptr();
  if (!t) {
    static const FormFields<E> none{no_fields<E>(), 0};
    return none;
  }
  return host::plan_of<FormFields<E>>(*t, [&](FormFields<E>& p, const host::Table& src) {
    fill_fields(p.f, src);
    p.complete = forms.complete(src);
  });
}

}  // namespace rules::modify
