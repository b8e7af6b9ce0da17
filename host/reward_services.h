// The host's services read outside battle by the reward conversions and the summon simulator. A game
// server implements these itself; tests install the reference versions.
#pragma once

#include <string>

#include "host/growth_services.h"  // ExtraConfigService, the same EXTRA_CONFIG_D
#include "host/value.h"

namespace host {

// RUNE_D: the runes that a reward may grant by star and suit.
class RuneSortService {
 public:
  virtual ~RuneSortService() = default;
  // The rune sort ids of that star and suit: a list, or nil for none.
  virtual Value get_apo_star_suit_runes(const Value& star, const Value& suit) = 0;
};

// SPACETIME_CALL_D: the summon configuration, one call record per summon id, and its draws.
class SummonService {
 public:
  virtual ~SummonService() = default;
  virtual void load_call() = 0;                                // reloads the configuration
  virtual Value get_call_config(const Value& call_id) = 0;     // the call record, or nil
  virtual Value list_random_pos(const Value& weights) = 0;     // a position of a plain weight list, or nil
  virtual Value percent_random_pos(const Value& records) = 0;  // a position of a weighted record list, or nil
};

// The host's timer. The callback is the name of a rule that the host calls through the registry with
// `arg` when the timer fires, so nothing of a module is held across a reload.
class TimerService {
 public:
  virtual ~TimerService() = default;
  virtual void set_timer(double delay_ms, const std::string& rule, const Value& arg) = 0;
};

struct RewardServices {
  RuneSortService* RUNE_D = nullptr;
  SummonService* SPACETIME_CALL_D = nullptr;
  ExtraConfigService* EXTRA_CONFIG_D = nullptr;
  TimerService* timer = nullptr;
};

}  // namespace host
