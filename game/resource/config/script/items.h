// What the item check and use scripts share: the host services they reach, the reading of an item
// row, the batch limit and the free-place checks of every check, and the reward record the uses build.
#pragma once

#include <optional>
#include <string>

#include "host/item_services.h"
#include "script/script.h"

namespace SCRIPT::items {

using namespace host;

// Uses, draws or granted elements beyond host::kMaxCount abandon the call before anything is drawn
// or built, since a count that large cannot come from a bag.
void check_count(double n, const char* what);

ItemServices& services();
Player& need_user(Player* user);

// A check's answers: true to allow, nothing to refuse.
inline Values pass() { return Values{Value(true)}; }
inline Values refuse() { return Values(); }

// The item row and its option records; a row without them is bad configuration.
const Table& row(const Value& item_info);
Value condition_of(const Value& item_info);  // condition_arg, a record
Value apply_of(const Value& item_info);      // apply_arg, a record or a list
// An option that must be a number when set; unset (absent or false) gives dflt (nil: stays unset).
Value number_opt(const Value& options, Key key, const Value& dflt = Value());
// A field that must be a list when set; unset (absent or false) gives nil.
Value list_opt(const Value& options, Key key);

// The batch limit: batch is condition_arg.batch (absent: 1), read up front by number_opt.
inline const char* const kItemBatchText = "道具(%o)每次只能使用%o个";
inline const char* const kPackageBatchText = "礼包(%o)每次只能使用%o个";
Value batch_of(const Value& condition_arg);
bool within_batch(const Value& item_info, int64 amount, const Value& batch, const char* text);

// Free places: fewer than needed shows the bag's dialog and answers false.
enum class Bag { Item, Artifact, Rune };
bool has_room(Player& user, Bag bag, double needed);

// A whole number (an integer, or a real without a fraction); nothing for any other value.
std::optional<int64> whole_number(const Value& v);

// Decimal text of a number (a whole number without a decimal point); a text stays itself.
std::string decimal_text(const Value& v);

// The reward record. The uses build it from a package's drawn entries (RewardBuilder) or by scaling a
// fixed reward (scale_fixed_reward); it may share lists and values with the configuration, which the
// reward service only reads.
Value attrib_list();  // BONUS_D.ATTRIB_LIST, checked to be a list of field names

class RewardBuilder {
 public:
  // random_package: the entry keys of a random package (ltk, nck, skin_ids, skin_id) count too.
  RewardBuilder(Value names, bool random_package) : names_(std::move(names)), random_(random_package) {}
  // Checks an entry's reward form without adding it.
  void check(const Value& entry) const;
  // How many elements adding the entry appends: a list of skins appends each of them.
  int64 elements(const Value& entry) const;
  void add(const Value& entry);
  TableRef finish();

 private:
  enum class Kind { Item, Hero, Rune, Txk, Artifact, Ltk, Nck, Pokemon, SkinIds, SkinId, Relic, Named, None };
  Kind kind_of(const Value& entry, Value* named = nullptr) const;
  Kind checked_kind(const Value& entry, Value& named) const;
  void push(Key list, const Value& v);

  Value names_;
  bool random_;
  TableRef bonus_ = Table::make();
  TableRef items_ = Table::make();  // item class id -> summed count, in order of first grant
  TableRef txk_ = Table::make();    // frame id -> true, in order of first grant
  TableRef ltk_ = Table::make(), nck_ = Table::make(), skins_ = Table::make();
};

// A fixed reward used amount times: the configured lists themselves at amount 1, new lists above;
// named amounts times amount; keys the reward service does not know are left out.
TableRef scale_fixed_reward(const Value& apply_arg, int64 amount, const Value& names);

}  // namespace SCRIPT::items
