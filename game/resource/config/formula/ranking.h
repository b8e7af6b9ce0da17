// Ranking comparators and the in-place moves of a rank list.
#pragma once

#include "formula/formula.h"

namespace formula {

// Before-predicates over two ranking entries: true when elem1 goes before elem2.
bool CALC_SORT_RANKING(const Value& elem1, const Value& elem2);
bool CALC_SORT_RANKING_EX(const Value& elem1, const Value& elem2);
bool CALC_SORT_RANKING_STAR_WAR(const Value& elem1, const Value& elem2);
bool CALC_SORT_RANKING_FYZLDFM(const Value& elem1, const Value& elem2);
bool CALC_SORT_RANKING_JJJJZM(const Value& elem1, const Value& elem2);
bool CALC_SORT_RANKING_EDS_RANK(const Value& elem1, const Value& elem2);
bool CALC_SORT_RANKING_EDS_RANK_EX(const Value& elem1, const Value& elem2);
bool CALC_SORT_RANKING_LEAGUE_BOSS(const Value& elem1, const Value& elem2);
bool CALC_SORT_RANKING_FATE_DOOR(const Value& elem1, const Value& elem2);

// A list kept in descending order of `field`; rid_list maps each owner to its position.
Value SORT_RANK_LIST_FORWARD(const TableRef& order_list, const TableRef& rid_list, const Value& field,
                             const TableRef& new_info, const Value& update_list, const Value& max_num);
Value SORT_RANK_LIST_BACKWARD(const TableRef& order_list, const TableRef& rid_list, const Value& field,
                              const TableRef& new_info, const Value& update_list);

}  // namespace formula
