// The summon simulator of the test server: summons for simulated players over several runs, one
// batch per run on the host's timer, and a final report of the top qualities in the server log.
#pragma once

#include "formula/formula.h"

namespace formula {

void SPACETIME_CALL_SIMULATOR(const Value& user_amount, const Value& run_number, const Value& run_number_ex,
                              const Value& call_amount, const Value& call_id, const Value& all_res, const Value& timer,
                              const Value& is_load_call);
// The timer's callback: the next batch of a simulation, from its timer record.
void SPACETIME_CALL_SIMULATOR_TIMER_CALLBACK(const Value& arg);

}  // namespace formula
