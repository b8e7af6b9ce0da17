// Weighted and distinct random choices. Every draw goes through host::random.
#pragma once

#include "formula/formula.h"

namespace formula {

// One weighted position, or nothing when the weights sum to less than 1.
Value RANDOM_ARRAY_SELECT(const Value& array);
Value RANDOM_MAP_ARRAY_SELECT_POS(const Value& array);
Value RANDOM_MAP_ARRAY_SELECT_POS_EX(const Value& array);
Value RANDOM_MAP_ARRAY_SELECT_POS_EX_A(const Value& array);

// Several distinct weighted positions in draw order; the caller's list is never changed.
TableRef RANDOM_ARRAY_SELECT_MORE(const Value& array, int64 amount);
TableRef RANDOM_IN_MAP(const Value& arg, int64 random_num);
TableRef RANDOM_IN_MAP_EX(const Value& arg, int64 random_num);

// Distinct numbers and elements.
Value GET_N_RANDOM(int64 maxnum, int64 n);
Value GET_M_N_RANDOM(int64 a, int64 b, int64 n);
TableRef GET_N_BIG_RANDOM(int64 all_num, int64 need);
Value RANDOM_N_REDO(const Value& list, const Value& n);
Value GET_N_RANDOM_IN_MAP(const Value& list, int64 n);

// One step of a random pool of capacity n: (changed, a).
Values SELECT_NUM_MAX(const TableRef& a, int64 i, const Value& info, int64 n);

TableRef EDS_RANK_GET_DEFENSE_RANK(int64 rank);

}  // namespace formula
