// The host's services reached by the item check and use scripts, outside battle. A game server
// implements these itself; tests install the reference versions. Where a service of the same name
// also serves other rules (RUNE_D, HERO_SKIN_D, PET_FRIENDLY_D, SHOPPING_PAY_D), the part the item
// scripts call is its own interface here.
#pragma once

#include "host/objects.h"
#include "host/value.h"

namespace host {

// BONUS_D: grants reward records.
class BonusService {
 public:
  virtual ~BonusService() = default;
  // The ordered list of the field names of the named amounts.
  virtual Value ATTRIB_LIST() = 0;
  // Grants bonus, one reward record or a list of them. The record may share lists with the item
  // configuration: the service only reads it. Without show_type the display is the service's.
  virtual void do_bonus(Player* user, const Value& bonus, const Value& bonus_type) = 0;
  virtual void do_bonus(Player* user, const Value& bonus, const Value& bonus_type, const Value& show_type) = 0;
  // One reward worth n times bonus (n above 1), or false when this reward cannot be scaled; bonus
  // stays unchanged.
  virtual Value bonus_doule_ex(const Value& bonus, int64 n) = 0;
};

// PROPERTY_D: free places of the player's bags.
class PropertyService {
 public:
  virtual ~PropertyService() = default;
  virtual int64 item_bag_is_pos(Player* user) = 0;
  virtual int64 artifact_item_bag_is_pos(Player* user) = 0;
};

// RUNE_D, the rune list of a player.
class RuneBagService {
 public:
  virtual ~RuneBagService() = default;
  virtual int64 rune_list_is_pos(Player* user) = 0;  // free places
};

// ACHIEVEMENT_D
class AchievementService {
 public:
  virtual ~AchievementService() = default;
  virtual void activated_by_achievement_id(Player* user, const Value& achievement_id) = 0;
};

// ACTIVITY_ZQLQ: the mid-autumn count.
class ZqlqActivityService {
 public:
  virtual ~ZqlqActivityService() = default;
  virtual void add_zqlq_num(Player* user, const Value& n) = 0;
};

// PET_FRIENDLY_D, a hero's friendliness.
class PetFriendlyChangeService {
 public:
  virtual ~PetFriendlyChangeService() = default;
  virtual Value MAX_EXP() = 0;  // the highest friendliness a hero can reach
  // Changes each listed hero's friendliness by the value at the same position; source is the item.
  virtual void add_or_del_pet_friendly(Player* user, const Value& hero_ids, const Value& values,
                                       const Value& source) = 0;
};

// HERO_SKIN_D, the player's hero skins.
class HeroSkinOwnService {
 public:
  virtual ~HeroSkinOwnService() = default;
  virtual bool is_have_skin_forever(Player* user, const Value& skin_id) = 0;
  virtual void add_time_skin(Player* user, const Value& skin_id, const Value& hours) = 0;
};

// SUNDRY_DATA_D, the player's avatar frames.
class SundryDataService {
 public:
  virtual ~SundryDataService() = default;
  virtual bool is_have_txk_forever(Player* user, const Value& txk_id) = 0;
  virtual void bonus_time_txk(Player* user, const Value& frames) = 0;  // list of {id, hour}
};

// VIP_D, trial VIP time and the VIP level (its privileges are the server rules' VipService).
class VipTimeService {
 public:
  virtual ~VipTimeService() = default;
  virtual void add_vip_time_a(Player* user, int64 seconds) = 0;  // trial VIP time
  virtual Value get_vip_time_a_day(Player* user) = 0;            // trial VIP days
  virtual Value get_vip_level(Player* user) = 0;
};

// SHOPPING_PAY_D, VIP points.
class VipScoreService {
 public:
  virtual ~VipScoreService() = default;
  virtual void add_vip_score(Player* user, int64 points, int64 kind) = 0;
};

// CHAT_D, damage skins.
class ChatService {
 public:
  virtual ~ChatService() = default;
  virtual void add_shpfs(Player* user, const Value& shpf_ids) = 0;
  virtual void use_shpf(Player* user, const Value& record) = 0;  // {ltk_id}
};

// An activity module that keeps a data record per player (ACTIVITY_ZZYSYXTN, ACTIVITY_CYSKDXJ).
class PlayerActivityService {
 public:
  virtual ~PlayerActivityService() = default;
  virtual Value get_activity(Player* user) = 0;  // the player's record, never absent
  // Tells the client that a value grew (ACTIVITY_CYSKDXJ).
  virtual void msg_add_value(Player* user, const Value& record) = 0;
};

// ACTIVITY_D
class ActivityService {
 public:
  virtual ~ActivityService() = default;
  virtual void update_activity(Player* user, int64 activity_id, const Value& record) = 0;
};

struct ItemServices {
  BonusService* BONUS_D = nullptr;
  PropertyService* PROPERTY_D = nullptr;
  RuneBagService* RUNE_D = nullptr;
  AchievementService* ACHIEVEMENT_D = nullptr;
  ZqlqActivityService* ACTIVITY_ZQLQ = nullptr;
  PetFriendlyChangeService* PET_FRIENDLY_D = nullptr;
  HeroSkinOwnService* HERO_SKIN_D = nullptr;
  SundryDataService* SUNDRY_DATA_D = nullptr;
  VipTimeService* VIP_D = nullptr;
  VipScoreService* SHOPPING_PAY_D = nullptr;
  ChatService* CHAT_D = nullptr;
  PlayerActivityService* ACTIVITY_ZZYSYXTN = nullptr;  // activity 203, the lollipops
  PlayerActivityService* ACTIVITY_CYSKDXJ = nullptr;   // activity 145
  ActivityService* ACTIVITY_D = nullptr;
};

}  // namespace host
