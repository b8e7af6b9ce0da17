/*
 * Copies each mail twice, so the kept mail and the recorded call share no tables.
 */
#include "host/reference/mail_reference.h"

#include "host/helpers.h"

namespace host::reference {

Value RefMail::send_email(const Value& mail) {
  Value kept = deep_dup(mail);
  mails.push_back(kept);
  host_.record(Table::record({{"op"_k, "send_email"}, {"mail"_k, deep_dup(mail)}}));
  return Value(true);
}

}  // namespace host::reference
