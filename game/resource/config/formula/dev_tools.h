// Developer tools: configuration exports, object dumps, the elimination trial and the storage
// report. They run on any server, test flag or not, and change nothing but the trial's list.
#pragma once

#include <string_view>

#include "formula/formula.h"

namespace formula {

void WIKI_SIMPLE_FIELD();
void WIKI_STRING_RES();
void WATCH_CLASS_MEMBERS(const Value& ob);
void PRINT_CALLBACK(const Value& arg, const Value& ret, const Value& result_list);
void TEST_HX(const Value& aa);
void TEST_CALC_DBASE_SIZE(const Value& file);

// A name that stays inside the folder it is looked up in: not empty, no folder separator, no NUL,
// not the folder itself nor its parent, no "..".
bool plain_file_name(std::string_view name);

}  // namespace formula
