// Host constants the rules compare or pass. Each is a distinct value; scenario files name them
// and the runner maps their numbers onto these.
#pragma once

#include <string_view>

#include "host/value.h"

namespace host {

// Numbers are unique within a family, not across the file: 1 is ATTACK_TYPE_PHYSICAL,
// SKILL_TYPE_NORMAL and DAMAGE_TYPE_NORMAL alike. A bare number means nothing until it is known
// which family it belongs to, so compare a field only with constants of its own family.
inline constexpr int64 ATTACK_TYPE_PHYSICAL = 1;
inline constexpr int64 ATTACK_TYPE_MAGIC = 2;
inline constexpr int64 ATTACK_TYPE_MIX = 3;
inline constexpr int64 SKILL_TYPE_NORMAL = 1;
inline constexpr int64 SKILL_TYPE_SKILL = 2;
// Codes to compare for equality, not bits to combine: 1 | 2 gives 3, which is DAMAGE_TYPE_DODGE.
inline constexpr int64 DAMAGE_TYPE_NORMAL = 1;
inline constexpr int64 DAMAGE_TYPE_CRITICAL = 2;
inline constexpr int64 DAMAGE_TYPE_DODGE = 3;
// Combining does not work here either: 11 | 12 is 15, the number of STATUS_SPECIALLY_HOT, while
// STATUS_UPDATE_HOT_AND_DOT is 14 and has to be passed by name.
inline constexpr int64 STATUS_UPDATE_DOT = 11;
inline constexpr int64 STATUS_UPDATE_HOT = 12;
inline constexpr int64 STATUS_UPDATE_SUCK_HP = 13;
inline constexpr int64 STATUS_UPDATE_HOT_AND_DOT = 14;
inline constexpr int64 STATUS_SPECIALLY_HOT = 15;
inline constexpr int64 RECEIVE_SELF_DAMAGE = 21;
inline constexpr int64 ACTION_WITHDRAW = 31;
inline constexpr int64 PLATFORM_TYPE_MAVI = 41;
inline constexpr int64 PLATFORM_FIX_VALUE = 1000;
inline constexpr int64 USER_DEFAULT_RUNO_PLATFORM_ID = 2001;
inline constexpr int64 USER_DEFAULT_MAVI_PLATFORM_ID = 2002;
inline constexpr int64 PLATFORM_H5_FIX_VALUE = 3000;
inline constexpr int64 PLATFORM_WEXA_FIX_VALUE = 4000;
inline constexpr int64 GS_SERVER_MAX_USER_NUM = 2000;
inline constexpr int64 CARRY_TYPE_ITEM = 51;
inline constexpr int64 CARRY_TYPE_ARTIFACT = 52;
// Item rows and reward display.
inline constexpr int64 ITEM_TYPE_PACKAGE = 61;
inline constexpr int64 ITEM_SUB_TYPE_PACKAGE_FR = 62;
inline constexpr int64 ITEM_SUB_TYPE_PACKAGE_R = 63;
inline constexpr int64 SHOW_TYPE_POPUP = 64;
// Client message ids for Battle::brocast_msg.
inline constexpr int64 MSG_ROUND_MEMBERS_UPDATE = 7001;

// name -> value of every constant above (and of those later rules add), for the scenario runner.
struct NamedConstant {
  // Views a string literal in the table below, so it stays valid for the whole run and nothing has
  // to free it.
  std::string_view name;
  // Cannot be turned back into a name, since several rows may hold the same number.
  int64 value;
};
// Kept by hand: a constant added above without a row here still compiles, but its name cannot be
// found through the table. Rows refer to the constants themselves, so a changed number carries
// over. Search by name, not by index, because the rows do not follow the order of the definitions
// (MSG_ROUND_MEMBERS_UPDATE comes before ITEM_TYPE_PACKAGE).
inline constexpr NamedConstant kConstants[] = {
    {"ATTACK_TYPE_PHYSICAL", ATTACK_TYPE_PHYSICAL},
    {"ATTACK_TYPE_MAGIC", ATTACK_TYPE_MAGIC},
    {"ATTACK_TYPE_MIX", ATTACK_TYPE_MIX},
    {"SKILL_TYPE_NORMAL", SKILL_TYPE_NORMAL},
    {"SKILL_TYPE_SKILL", SKILL_TYPE_SKILL},
    {"DAMAGE_TYPE_NORMAL", DAMAGE_TYPE_NORMAL},
    {"DAMAGE_TYPE_CRITICAL", DAMAGE_TYPE_CRITICAL},
    {"DAMAGE_TYPE_DODGE", DAMAGE_TYPE_DODGE},
    {"STATUS_UPDATE_DOT", STATUS_UPDATE_DOT},
    {"STATUS_UPDATE_HOT", STATUS_UPDATE_HOT},
    {"STATUS_UPDATE_SUCK_HP", STATUS_UPDATE_SUCK_HP},
    {"STATUS_UPDATE_HOT_AND_DOT", STATUS_UPDATE_HOT_AND_DOT},
    {"STATUS_SPECIALLY_HOT", STATUS_SPECIALLY_HOT},
    {"RECEIVE_SELF_DAMAGE", RECEIVE_SELF_DAMAGE},
    {"ACTION_WITHDRAW", ACTION_WITHDRAW},
    {"PLATFORM_TYPE_MAVI", PLATFORM_TYPE_MAVI},
    {"PLATFORM_FIX_VALUE", PLATFORM_FIX_VALUE},
    {"USER_DEFAULT_RUNO_PLATFORM_ID", USER_DEFAULT_RUNO_PLATFORM_ID},
    {"USER_DEFAULT_MAVI_PLATFORM_ID", USER_DEFAULT_MAVI_PLATFORM_ID},
    {"PLATFORM_H5_FIX_VALUE", PLATFORM_H5_FIX_VALUE},
    {"PLATFORM_WEXA_FIX_VALUE", PLATFORM_WEXA_FIX_VALUE},
    {"GS_SERVER_MAX_USER_NUM", GS_SERVER_MAX_USER_NUM},
    {"CARRY_TYPE_ITEM", CARRY_TYPE_ITEM},
    {"CARRY_TYPE_ARTIFACT", CARRY_TYPE_ARTIFACT},
    {"MSG_ROUND_MEMBERS_UPDATE", MSG_ROUND_MEMBERS_UPDATE},
    {"ITEM_TYPE_PACKAGE", ITEM_TYPE_PACKAGE},
    {"ITEM_SUB_TYPE_PACKAGE_FR", ITEM_SUB_TYPE_PACKAGE_FR},
    {"ITEM_SUB_TYPE_PACKAGE_R", ITEM_SUB_TYPE_PACKAGE_R},
    {"SHOW_TYPE_POPUP", SHOW_TYPE_POPUP},
};

}  // namespace host
