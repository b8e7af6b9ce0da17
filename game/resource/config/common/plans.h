// Plans of the records a hit reads: each record's fields by a fixed key list, looked up once per version
// of the record, and the members' hot values through the tables they lend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/objects.h"
#include "host/plan.h"

namespace rules {

using host::Key;
using host::Member;
using host::Table;
using host::Value;

inline const Value kNoValue;       // an absent field
inline const Value kZeroValue{0};  // what a member answers for an absent always-numeric value

// The fields of a record named by the list E lists (E::count of them): each an absent-or-value read in
// place, valid while the record is unchanged. Reading an absent field costs one load.
template <class E>
struct Fields {
  const Value* v[std::size_t(E::count)];
  const Value& operator[](E e) const noexcept { return *v[std::size_t(e)]; }
};

// The key of each field of E, in E's order: keys_of(static_cast<E*>(nullptr)), declared with E.
template <class E>
const Key* keys_for() {
  return keys_of(static_cast<E*>(nullptr));
}

template <class E>
void fill_fields(Fields<E>& f, const Table& t) {
  const Key* keys = keys_for<E>();
  for (std::size_t i = 0; i < std::size_t(E::count); ++i) {
    const Value* p = t.find(keys[i]);
    f.v[i] = p ? p : &kNoValue;
  }
}

template <class E>
const Fields<E>& no_fields() {
  static const Fields<E> none = [] {
    Fields<E> f{};
    for (auto& p : f.v) p = &kNoValue;
    return f;
  }();
  return none;
}

// The fields of a record; a value that is not a record has none.
template <class E>
const Fields<E>& fields(const Value& rec) {
  const Table* t = rec.table_ptr();
  if (!t) return no_fields<E>();
  return host::plan_of<Fields<E>>(*t, [](Fields<E>& f, const Table& src) { fill_fields(f, src); });
}

// Declares a field list: enum class NAME { a, b, ..., count } and its keys, from X(a) X(b) ...
#define RULES_FIELD_ENUM(n) n,
#define RULES_FIELD_KEY(n) host::Key(#n),
#define RULES_FIELDS(NAME, LIST)                                   \
  enum class NAME : std::uint8_t { LIST(RULES_FIELD_ENUM) count }; \
  [[maybe_unused]] inline const host::Key* keys_of(NAME*) {        \
    static const host::Key keys[] = {LIST(RULES_FIELD_KEY)};       \
    return keys;                                                   \
  }

// ---- the members' hot values ----------------------------------------------------------------------

// clang-format off
#define RULES_TEMP_LIST(X)                                                                               \
  X(skill_passive_info) X(improvement) X(pokemon_passive_effect) X(rune_hp_exceed_no_critical)           \
  X(rune_sp_round_add_critical) X(last_dead_member_effect) X(buff_critical_extra_damage)                 \
  X(buff_save_attack_damage) X(buff_when_recv_sp_damage) X(buff_immune_sp_damage)                        \
  X(buff_immune_sp_all_damage) X(buff_immune_wj_all_damage) X(buff_miss_counter_skill)                   \
  X(buff_min_hit_value) X(rune_loss_hp_add_dodge) X(rune_full_hp_add_dodge) X(last_wj_cond_effect_success) \
  X(buff_be_hit_extra_damage) X(buff_calc_extra_damage) X(buff_cond_status) X(buff_effect_type)          \
  X(rune_attack_after_add_damage) X(rune_loss_hp_add_damage) X(rune_wj_damage) X(rune_opp_hp_add_damage) \
  X(rune_suffer_debuff_add_damage) X(rune_hp_win_opp_add_damage) X(rune_opp_debuff_add_damage)           \
  X(rune_opp_upbuff_add_damage) X(rune_critical_extra_del_damage) X(rune_damage_del)                     \
  X(rune_probability_del_damage) X(rune_round_add_effect) X(rune_round_add_resist)                      \
  X(buff_when_critical_cost) X(buff_damage_up_by_cond) X(buff_damage_up_by_field)                        \
  X(atk_matk_mf_recv_damage) X(buff_recv_damage_up) X(buff_recv_damage_up_cond)                          \
  X(buff_reduce_damage_add_debuff) X(buff_reduce_damage_add_buff) X(buff_reduce_damage_ex)               \
  X(buff_reduce_damage) X(buff_reduce_damage_by_aggro) X(buff_recv_damage_shield)                        \
  X(buff_probability_del_damage) X(rune_take_effect)
RULES_FIELDS(Temp, RULES_TEMP_LIST)

#define RULES_ATTRIB_LIST(X)                                                                          \
  X(critical) X(un_critical) X(critical_value) X(ductility) X(critical_extra_damage) X(attack)        \
  X(magic_attack) X(defense) X(magic_defense) X(damage_up) X(recv_damage_down) X(wj_damage_up)       \
  X(recv_wj_up) X(sp_damage_up) X(recv_sp_up) X(recv_fj_damage_up) X(dodge) X(hit_value) X(effect)   \
  X(resist)
RULES_FIELDS(Attrib, RULES_ATTRIB_LIST)

#define RULES_STORED_LIST(X) X(hp) X(max_hp) X(speed) X(class_id) X(rid) X(aggro) X(name)
// clang-format on
RULES_FIELDS(Stored, RULES_STORED_LIST)

// One member as a hit reads it: each value's answer as the member gives it, found once per version of
// the table the member lends (a read checks the version, so a write of the member between reads is
// seen). An answer not in the table that is neither nothing nor 0 is asked of the member at each read,
// as is every value of a member that lends no table. A read is valid until the member's values of
// that kind change, as Member::temp_ref's.
class MemberView {
 public:
  explicit MemberView(Member* m);
  Member* operator->() const noexcept { return m_; }
  Member* get() const noexcept { return m_; }

  const Value& temp(Temp k) const { return read(temp_, k); }
  const Value& attrib(Attrib k) const { return read(attrib_, k); }
  const Value& stored(Stored k) const { return read(stored_, k); }
  // An attribute named by configuration: through the plan when it is a hot one.
  const Value& attrib(Key name, Value& hold) const;

  // An attribute the host answers as a number.
  double attr_num(Attrib k) const {
    const Value& v = attrib(k);
    return v.is_int()    ? double(v.raw_int())
           : v.is_real() ? v.raw_real()
                         : not_a_number(v, keys_for<Attrib>()[std::size_t(k)]);
  }
  // An attribute that may answer nothing.
  double attr_or(Attrib k, double d) const { return attrib(k).num_or(d); }
  double stored_num(Stored k) const {
    const Value& v = stored(k);
    return v.is_int()    ? double(v.raw_int())
           : v.is_real() ? v.raw_real()
                         : not_a_number(v, keys_for<Stored>()[std::size_t(k)]);
  }
  // Above 0, else a ConfigError.
  double max_hp() const {
    double mh = stored_num(Stored::max_hp);
    if (!(mh > 0)) max_hp_not_above_0();
    return mh;
  }
  double hp_per() const {  // HP percent, unrounded
    double mh = max_hp();
    return stored_num(Stored::hp) * 100 / mh;
  }
  host::int64 lost_hp_per() const;  // lost-HP percent, rounded down

  // Each kind is looked up at its first read: a rule that reads no stored value asks for no table.
  template <class E>
  struct Lens {
    const Table* table = &unlooked();  // lent; null: ask the member
    std::uint64_t version = ~std::uint64_t(0);
    const Fields<E>* fields = nullptr;
  };

 private:
  template <class E>
  const Value& read(Lens<E>& l, E k) const {
    if (l.table && l.table->version() != l.version) relook(l);
    if (l.table) {
      if (const Value* v = l.fields->v[std::size_t(k)]) return *v;
    }
    return ask(k);
  }
  void relook(Lens<Temp>& l) const;
  void relook(Lens<Attrib>& l) const;
  void relook(Lens<Stored>& l) const;
  const Value& ask(Temp k) const;
  const Value& ask(Attrib k) const;
  const Value& ask(Stored k) const;
  Value& hold(std::size_t i) const;
  [[noreturn]] static double not_a_number(const Value& v, Key k);
  [[noreturn]] static void max_hp_not_above_0();
  static const Table& unlooked() noexcept { return kUnlooked; }
  static const Table kUnlooked;  // a table no lens was built from, whose counter no lens holds

  Member* m_;
  mutable Lens<Temp> temp_;
  mutable Lens<Attrib> attrib_;
  mutable Lens<Stored> stored_;
  // One per value, so a read stays valid while later reads ask other values.
  mutable std::unique_ptr<Value[]> holds_;
};

}  // namespace rules
