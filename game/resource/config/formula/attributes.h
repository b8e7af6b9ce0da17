// Hero and companion-pet attributes, fight points and the companion pet's aptitude roll.
#pragma once

#include "formula/formula.h"

namespace formula {

// Declares attribute, fight-point and team-score rules for heroes and pets. The two equations take
// plain doubles, so they need no game object, while the single-attribute rules take a live Hero or
// Pet pointer. Most of the fight-point rules take a Value instead, so callers choose by the form
// of the data they hold.
double CLAC_HERO_ATTRIB_EQUATION(double attrib_value, double attrib_value_lv, double hero_level, double star_value,
                                 double star_base_v);
double CLAC_HERO_ATTACK(Hero* ob);
double CLAC_HERO_MAGIC_ATTACK(Hero* ob);
double CLAC_HERO_DEFENSE(Hero* ob);
double CLAC_HERO_MAGIC_DEFENSE(Hero* ob);
double CLAC_HERO_MAX_HP(Hero* ob);
double CLAC_HERO_SPEED(Hero* ob);

double CLAC_POKEMON_ATTRIB_EQUATION(double attrib_value, double attrib_value_lv, double pokemon_level);
double CLAC_POKEMON_ATTACK(Pet* ob);
double CLAC_POKEMON_MAGIC_ATTACK(Pet* ob);
double CLAC_POKEMON_DEFENSE(Pet* ob);
double CLAC_POKEMON_MAGIC_DEFENSE(Pet* ob);
double CLAC_POKEMON_MAX_HP(Pet* ob);
double CLAC_POKEMON_SPEED(Pet* ob);

// Takes the pet as a Value, where CLAC_POKEMON_MAX_HP needs a Pet pointer.
double CALC_PET_MAX_HP(const Value& pet);
int64 CALC_FIGHT_POINT(const Value& pet, bool is_trace);
Value CALC_FIGHT_POINT_EX(const Value& pet_info, const Value& is_trace);
Value CALC_FIGHT_POINT_BY_GRADE_CHANLLEGED(const Value& pet_info, const Value& is_trace);
double CALC_POKEMON_FIGHT_POINT(Pet* ob);

TableRef FIGHT_POINT_ATTRIB_VALUE();
TableRef FIGHT_POINT_POKEMON_ATTRIB_VALUE();
TableRef OCTUPLE_ATTRIB_VALUE_LV_LIST();

Value CALC_TEAM_FIGHT_POINT(Player* user, const Value& team);
Value GET_USER_MAX_SCORE(Player* user);
Value CALC_POKEMON_RANDOM_GIFT(const Value& info);

}  // namespace formula
