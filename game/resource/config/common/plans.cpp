/*
 * Does the slow side of MemberView's reads. A read whose lens is out of step with the lent table's
 * version comes to relook, which has look build a plan of pointers into that table; a field the
 * plan leaves null, or a member that lends no table, goes to ask, which queries the member with a
 * slot kept by hold.
 */
#include "common/plans.h"

#include <string>

#include "host/helpers.h"

namespace rules {

namespace {

constexpr std::size_t kTemps = std::size_t(Temp::count), kAttribs = std::size_t(Attrib::count),
                      kStoreds = std::size_t(Stored::count);

// The member's answer for a key its lent table does not hold, when it is one a plan can keep.
const Value* absent_answer(const Value& asked) {
  if (asked.is_nil()) return &kNoValue;
  // Only an integer 0 can be kept; a real 0.0 or a 5 gives nullptr and is asked for at each read.
  if (asked.is_int() && asked.raw_int() == 0) return &kZeroValue;
  return nullptr;
}

// The plan of a member's lent table: a field found in it, else the member's answer for the key.
template <class E, class Ask>
void look(MemberView::Lens<E>& l, const Table* lent, Ask ask) {
  // Set even when null: read() then skips the version check and goes to ask for the rest of the
  // view's life.
  l.table = lent;
  if (!lent) return;
  l.version = lent->version();
  l.fields = &host::plan_of<Fields<E>>(*lent, [&](Fields<E>& f, const Table& t) {
    const Key* keys = keys_for<E>();
    for (std::size_t i = 0; i < std::size_t(E::count); ++i) {
      if (const Value* p = t.find(keys[i])) {
        f.v[i] = p;
        continue;
      }
      Value hold;
      // hold dies with this pass, so absent_answer hands back a shared constant and never a
      // pointer to the answer itself.
      f.v[i] = absent_answer(ask(keys[i], hold));
    }
  });
}

}  // namespace

MemberView::MemberView(Member* m) : m_(m) {
  if (!m) throw host::ConfigError("a combat member is required");
}

const Table MemberView::kUnlooked;  // never written: its counter stays 0

void MemberView::relook(Lens<Temp>& l) const {
  Member* m = m_;
  look(l, m->lent_temp(), [m](Key k, Value& h) -> const Value& { return m->temp_ref(k, h); });
}
void MemberView::relook(Lens<Attrib>& l) const {
  Member* m = m_;
  look(l, m->lent_attrib(), [m](Key k, Value& h) -> const Value& { return m->attrib_ref(k, h); });
}
void MemberView::relook(Lens<Stored>& l) const {
  Member* m = m_;
  look(l, m->lent_stored(), [m](Key k, Value& h) -> const Value& { return h = m->query(k); });
}

Value& MemberView::hold(std::size_t i) const {
  // Slots run temps, then attributes, then stored values, allocated together at the first ask.
  if (!holds_) holds_ = std::make_unique<Value[]>(kTemps + kAttribs + kStoreds);
  return holds_[i];
}

const Value& MemberView::ask(Temp k) const {
  Value& h = hold(std::size_t(k));
  return m_->temp_ref(keys_for<Temp>()[std::size_t(k)], h);
}
const Value& MemberView::ask(Attrib k) const {
  Value& h = hold(kTemps + std::size_t(k));
  return m_->attrib_ref(keys_for<Attrib>()[std::size_t(k)], h);
}
const Value& MemberView::ask(Stored k) const {
  Value& h = hold(kTemps + kAttribs + std::size_t(k));
  return h = m_->query(keys_for<Stored>()[std::size_t(k)]);
}

const Value& MemberView::attrib(Key name, Value& hold) const {
  const Key* keys = keys_for<Attrib>();
  for (std::size_t i = 0; i < kAttribs; ++i)
    if (keys[i] == name) return attrib(Attrib(i));
  return m_->attrib_ref(name, hold);
}

double MemberView::not_a_number(const Value& v, Key k) {
  v.num(k.str().c_str());  // throws with the name
  throw host::ConfigError(k.str() + " must be a number");
}
void MemberView::max_hp_not_above_0() { throw host::ConfigError("max_hp must be above 0"); }

host::int64 MemberView::lost_hp_per() const {
  double mh = max_hp();
  // max_hp() throws unless it is above 0, so the divisor is never 0. HP 667 of 1000 gives 33.3,
  // answered as 33.
  return host::floor_int((mh - stored_num(Stored::hp)) * 100 / mh);
}

}  // namespace rules
