// Reference reward services: plain in-memory tables that tests fill in, and a timer queue that tests
// fire by hand. Every operation is recorded among the reference host's host calls.
//
// Choices left to the host, as this host makes them:
// - get_apo_star_suit_runes answers runes[star][suit] itself (nil when unset).
// - get_call_config answers configs[call_id] itself (nil when unset); load_call only counts.
// - list_random_pos weighs a list of plain weights, percent_random_pos a list of records by their
//   `percent`, as the library's weighted draws do: r from 1 to the sum, the first position whose
//   running sum reaches r. A missing or negative weight counts as 0, a real weight is rounded down, and
//   a sum below 1 (an empty list, zero or negative weights) answers nil without a draw.
// - set_timer queues {delay, rule, arg}; fire_next calls the oldest queued rule through the registry.
#pragma once

#include <deque>
#include <string>

#include "host/reference/reference_host.h"
#include "host/reward_services.h"

namespace host::reference {

class RefReward : public RuneSortService, public SummonService, public ExtraConfigService, public TimerService {
 public:
  explicit RefReward(ReferenceHost& host);
  // Points c.reward at these services.
  void install(Context& c) { c.reward = &services; }

  Value get_apo_star_suit_runes(const Value& star, const Value& suit) override;
  void load_call() override;
  Value get_call_config(const Value& call_id) override;
  Value list_random_pos(const Value& weights) override;
  Value percent_random_pos(const Value& records) override;
  Value get_config_by_field(const Value& name, const Value& field) override;
  void set_timer(double delay_ms, const std::string& rule, const Value& arg) override;

  struct Timer {
    double delay_ms;
    std::string rule;
    Value arg;
  };
  // Fires the oldest queued timer; false when none is queued.
  bool fire_next();

  TableRef runes = Table::make();         // star -> suit -> list of rune sort ids
  TableRef configs = Table::make();       // call id -> call record
  TableRef extra_config = Table::make();  // name -> field -> value
  int loads = 0;
  std::deque<Timer> timers;
  RewardServices services;

 private:
  ReferenceHost& host_;
};

}  // namespace host::reference
