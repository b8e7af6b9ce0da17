// The host's mail service, reached outside battle by the ranking rewards. A game server implements
// it itself; tests install the reference version.
#pragma once

#include "host/value.h"

namespace host {

// EMAIL_D: hands a mail to a player.
class MailService {
 public:
  virtual ~MailService() = default;
  // mail: {desc_id = mail template id, recv_rid = the receiving player's rid}. The answer is the
  // host's own; the rules do not read it.
  virtual Value send_email(const Value& mail) = 0;
};

struct MailServices {
  MailService* EMAIL_D = nullptr;
};

}  // namespace host
