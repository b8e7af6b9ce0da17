// Reference services of the item scripts: each player's bags, skins, frames, VIP state and activity
// records as a plain state record that tests fill in, and every call recorded among the reference
// host's host calls. Install into a host context with RefItems::install.
//
// Choices left to the host, as this host makes them:
// - A player's state is players[user's object name], created empty at first use:
//   item_bag, artifact_bag, rune_bag   free places (absent: 0)
//   skins_forever, txk_forever         lists of skin ids / frame ids owned for ever
//   time_skins, time_txk               id -> hours granted for a time (summed)
//   vip_time_a                         seconds of trial VIP (summed); get_vip_time_a_day answers
//                                      them in days, rounded up
//   vip_score                          VIP points (summed); vip_level is answered as set (absent: 0)
//   friendly                           hero id -> friendliness changes (summed); a reference growth
//                                      player's stored "pet_friendly" is changed the same way
//   achievements, shpfs                lists, in order; shpf_in_use the last record put in use
//   zqlq                               the mid-autumn count (summed)
//   activities                         activity id -> the player's record; get_activity answers
//                                      the stored record itself, a new empty one when absent
// - do_bonus keeps each grant (the record itself, not a copy) in `grants`; it grants nothing into the
//   state, which is what lets a test compare the record with the configuration it came from.
// - bonus_doule_ex scales a reward whose fields are all named amounts of attrib_list (numbers) or
//   `item` {id, n}: a new record with each amount and n times the count. Anything else: false.
// - A recorded call is {op, service, user (object name), ...} with deep copies of the records passed.
#pragma once

#include <vector>

#include "host/item_services.h"
#include "host/reference/reference_host.h"

namespace host::reference {

class RefItems : public BonusService,
                 public PropertyService,
                 public RuneBagService,
                 public AchievementService,
                 public ZqlqActivityService,
                 public PetFriendlyChangeService,
                 public HeroSkinOwnService,
                 public SundryDataService,
                 public VipTimeService,
                 public VipScoreService,
                 public ChatService,
                 public ActivityService {
 public:
  explicit RefItems(ReferenceHost& host);
  // Points c.items at these services.
  void install(Context& c) { c.items = &services; }

  Value ATTRIB_LIST() override;
  void do_bonus(Player* user, const Value& bonus, const Value& bonus_type) override;
  void do_bonus(Player* user, const Value& bonus, const Value& bonus_type, const Value& show_type) override;
  Value bonus_doule_ex(const Value& bonus, int64 n) override;
  int64 item_bag_is_pos(Player* user) override;
  int64 artifact_item_bag_is_pos(Player* user) override;
  int64 rune_list_is_pos(Player* user) override;
  void activated_by_achievement_id(Player* user, const Value& achievement_id) override;
  void add_zqlq_num(Player* user, const Value& n) override;
  Value MAX_EXP() override;
  void add_or_del_pet_friendly(Player* user, const Value& hero_ids, const Value& values, const Value& source) override;
  bool is_have_skin_forever(Player* user, const Value& skin_id) override;
  void add_time_skin(Player* user, const Value& skin_id, const Value& hours) override;
  bool is_have_txk_forever(Player* user, const Value& txk_id) override;
  void bonus_time_txk(Player* user, const Value& frames) override;
  void add_vip_time_a(Player* user, int64 seconds) override;
  Value get_vip_time_a_day(Player* user) override;
  Value get_vip_level(Player* user) override;
  void add_vip_score(Player* user, int64 points, int64 kind) override;
  void add_shpfs(Player* user, const Value& shpf_ids) override;
  void use_shpf(Player* user, const Value& record) override;
  void update_activity(Player* user, int64 activity_id, const Value& record) override;

  // The state record of a player, created at first use.
  TableRef state(Player* user);

  struct Grant {
    Value bonus;  // the record or list itself
    Value bonus_type;
    Value show_type;
    bool has_show_type;
  };
  std::vector<Grant> grants;
  Value attrib_list = Value(Table::list({"emoney", "sec_money", "money", "exp"}));
  Value max_exp = Value(1000);
  TableRef players = Table::make();  // object name -> state record
  ItemServices services;

 private:
  // ACTIVITY_ZZYSYXTN (203) and ACTIVITY_CYSKDXJ (145): the player's record of one activity.
  struct Activity : PlayerActivityService {
    RefItems* items;
    const char* name;
    int64 id;
    Value get_activity(Player* user) override;
    void msg_add_value(Player* user, const Value& record) override;
  };
  TableRef call(const char* service, const char* op, Player* user);
  void record(const TableRef& call);
  void add_to(Player* user, const char* field, const Value& key, const Value& amount);
  void grant(Player* user, const Value& bonus, const Value& bonus_type, const Value* show_type);

  ReferenceHost& host_;
  Activity zzysyxtn_, cyskdxj_;
};

}  // namespace host::reference
