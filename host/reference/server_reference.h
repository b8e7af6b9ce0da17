// Reference server services: plain in-memory tables that tests fill in, and a record of what was
// asked. Install into a host context with RefServer::install.
//
// Choices left to the host, as this host makes them:
// - VIP_D answers privileges[the player's object name][name]; GLOBAL_USER_D answers level_privileges[level][name];
//   unset answers nil.
// - get_table_info answers tables[name] (nil when unset); get_config_value answers config[name], ""
//   when unset.
// - update_configs keeps each call's arguments in `updates`.
// - ctime answers the C library's form of the instant, "Fri Jan  2 00:00:00 2026": in UTC, or in the
//   local time of `clock` when one is set.
#pragma once

#include <string>
#include <vector>

#include "host/server_services.h"
#include "host/services.h"

namespace host::reference {

class RefServer : public ArchitectureService,
                  public ServerConfigService,
                  public ConfigUpdateService,
                  public TimeFormService {
 public:
  RefServer();
  // Points c.server at these services.
  void install(Context& c) { c.server = &services; }

  Value get_table_info(const Value& table) override;
  Value get_config_value(const Value& name) override;
  void update_configs(const Values& args) override;
  Value ctime(int64 instant) override;

  class Vip : public VipService {
   public:
    Vip(RefServer& s, const char* name) : server(s), name(name) {}
    Value get_vip_privilege(const Value& who, const Value& privilege) override;
    RefServer& server;
    const char* name;
    TableRef privileges = Table::make();  // object name or VIP level -> privilege name -> value
  };

  Vip vip{*this, "VIP_D"};
  Vip global_user{*this, "GLOBAL_USER_D"};
  TableRef tables = Table::make();  // table name -> table information
  TableRef config = Table::make();  // configuration name -> value
  std::vector<std::vector<Value>> updates;

  Clock* clock = nullptr;          // the calendar ctime writes in; null: UTC
  std::vector<std::string> calls;  // the operations asked, in order
  ServerServices services;
};

}  // namespace host::reference
