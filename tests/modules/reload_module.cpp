// A small rule module that the reload test builds twice, with ANSWER=1 and ANSWER=2.
#include "host/registry.h"

#ifndef ANSWER
#error "build with -DANSWER=<n>"
#endif

namespace reload_module {

host::Value RELOAD_ANSWER(const host::Value& x) { return host::int64(ANSWER) * 1000 + x.int_or(0); }

// A record built here: its keys, texts and table must outlive this module's code.
host::Value RELOAD_RECORD() {
  auto t = host::Table::record({{"answer"_k, ANSWER}, {"label"_k, "version " + std::to_string(ANSWER)}});
  t->push("element");
  return host::Value(t);
}

// Calls back into the host through the registry, so a test can hold a call in progress.
host::Value RELOAD_HOLD() {
  host::call("RELOAD_TEST_GATE");
  return ANSWER;
}

}  // namespace reload_module

RULES_MODULE_ENTRY {
  using namespace reload_module;
  REGISTER_RULE(r, RELOAD_ANSWER);
  REGISTER_RULE(r, RELOAD_RECORD);
  REGISTER_RULE(r, RELOAD_HOLD);
}
