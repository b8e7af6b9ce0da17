// The host's server services, read by the housekeeping, account and platform rules outside battle.
// A game server implements these itself; tests install the reference versions.
#pragma once

#include "host/value.h"

namespace host {

// VIP_D (by player object) and GLOBAL_USER_D (by VIP level, on servers that hold no player object).
class VipService {
 public:
  virtual ~VipService() = default;
  // The privilege's value, or nil.
  virtual Value get_vip_privilege(const Value& who, const Value& name) = 0;
};

// ARCHITECTURE_D: where each table lives.
class ArchitectureService {
 public:
  virtual ~ArchitectureService() = default;
  virtual Value get_table_info(const Value& table) = 0;  // {db = database name, ...}, or nil
};

// The server configuration file.
class ServerConfigService {
 public:
  virtual ~ServerConfigService() = default;
  virtual Value get_config_value(const Value& name) = 0;  // a text; "" when unset
};

// AAA_CONFIG_ONLINE_UPDATE_D: the online update of the configuration tables.
class ConfigUpdateService {
 public:
  virtual ~ConfigUpdateService() = default;
  virtual void update_configs(const Values& args) = 0;
};

// The host's own time form of an instant.
class TimeFormService {
 public:
  virtual ~TimeFormService() = default;
  virtual Value ctime(int64 instant) = 0;
};

struct ServerServices {
  VipService* VIP_D = nullptr;
  VipService* GLOBAL_USER_D = nullptr;
  ArchitectureService* ARCHITECTURE_D = nullptr;
  ServerConfigService* config = nullptr;
  ConfigUpdateService* AAA_CONFIG_ONLINE_UPDATE_D = nullptr;
  TimeFormService* time = nullptr;
};

}  // namespace host
