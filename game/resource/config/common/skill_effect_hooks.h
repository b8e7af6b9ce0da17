// Skill-effect hooks that the ordinary and the soldier battles share: each takes the battle service
// set it works through.
#pragma once

#include "common/hooks.h"

namespace rules {

void exchange_all_status(const BattleServices& s, Member* a, Member* t, const Value& effect_info);
void add_status_by_tar_attrib_dif(const BattleServices& s, Member* a, Member* t, const Value& attrib_dif_info,
                                  const Value& effect, const Value& resist, const Value& resist_list);
void cost_all_aggro_add_dot(const BattleServices& s, Member* a, Member* t, const Value& e_info,
                            const Value& skill_info);
void add_self_dot_by_damage(const BattleServices& s, Member* a, const Value& effect_info, const Value& damage_info);

// A number field read with its default when absent; present but not a number is a ConfigError.
inline double num_field(const Value& record, Key key, double d) {
  Value v = record.get(key);
  return v.is_nil() ? d : v.num(key.str().c_str());
}

// The entries of a status-id map answered by the status service, ids checked whole before any is moved.
std::vector<std::pair<int64, Value>> status_entries(const TableRef& map);

}  // namespace rules
