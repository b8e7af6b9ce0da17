// The host functions that the server-wide activity-data handlers use. A game server implements
// them itself; tests install the reference version.
#pragma once

#include <string>

#include "host/value.h"

namespace host {

class ActivityHost {
 public:
  virtual ~ActivityHost() = default;
  // Grows the counter list to position p: every missing position from 1 to p becomes 0, numbers
  // already there stay.
  virtual void init_len_list(const TableRef& list, int64 p) = 0;
  // The mask table: entry p (1 to bit_1_size()) is the number with only the flag bit of position p
  // set. Flag words are stored, so a host never changes which bit an entry is.
  virtual int64 BIT_1(int64 p) = 0;
  virtual int64 bit_1_size() = 0;
  virtual bool STANDALONE() = 0;          // set on a standalone server
  virtual std::string SERVER_TYPE() = 0;  // the server's type name
};

}  // namespace host
