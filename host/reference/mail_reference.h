// Reference mail service: keeps every mail it is handed, in order, and records each among the
// reference host's host calls. Install into a host context with RefMail::install.
//
// Choices left to the host, as this host makes them:
// - send_email keeps a copy of the mail record and answers true; it reads no template.
#pragma once

#include <vector>

#include "host/mail_services.h"
#include "host/reference/reference_host.h"

namespace host::reference {

class RefMail : public MailService {
 public:
  explicit RefMail(ReferenceHost& host) : host_(host) { services.EMAIL_D = this; }
  // Points c.mail at this service.
  void install(Context& c) { c.mail = &services; }

  Value send_email(const Value& mail) override;

  std::vector<Value> mails;  // what was sent, in order (copies)
  MailServices services;

 private:
  ReferenceHost& host_;
};

}  // namespace host::reference
