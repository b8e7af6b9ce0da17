// Reference host functions of the activity-data handlers. The reference host installs one.
//
// Choices left to the host, as this host makes them:
// - BIT_1 is the table of 32-bit flag words that BIT_SET and the other flag helpers use: 32 entries,
//   entry p the bit p - 1 (entry 1 the lowest bit, entry 32 the sign bit, -2147483648). An entry
//   outside 1 to 32 is a ConfigError.
// - STANDALONE is the deployment setting "STANDALONE" (true when present and not false);
//   SERVER_TYPE is the setting "SERVER_TYPE" when it is a text, else "".
// - init_len_list fills every missing position from 1 to p with 0 and leaves the others alone.
#pragma once

#include "host/activity_services.h"
#include "host/services.h"

namespace host::reference {

class RefActivity : public ActivityHost {
 public:
  explicit RefActivity(const Context& c) : ctx_(c) {}
  void install(Context& c) { c.activity = this; }

  void init_len_list(const TableRef& list, int64 p) override;
  int64 BIT_1(int64 p) override;
  int64 bit_1_size() override;
  bool STANDALONE() override;
  std::string SERVER_TYPE() override;

 private:
  const Context& ctx_;
};

}  // namespace host::reference
