// Reference versions of the developer-tool facilities. Install into a host context with
// RefDev::install.
//
// Choices left to the host, as this host makes them:
// - IMPORT_D reads CSV files under `root`: the first line names the columns, each further non-empty
//   line is a row; a field may be quoted with double quotes ("" inside for one quote); a field of
//   decimal digits (with an optional leading '-') reads as a whole number, any other as a text; a row
//   shorter than the header lacks the missing columns. readcsv_to_mapping keys each row by its first
//   column. A file that cannot be read is a ConfigError.
// - The saved text form is JSON (to_json / from_json); an object saves as its name.
// - class_members answers a copy of the fields set for the object with set_fields, else an empty map.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/dev_services.h"
#include "host/services.h"

namespace host::reference {

class RefDev : public ImportService, public SavedValues, public ObjectFields {
 public:
  RefDev();
  // Points c.dev at these services.
  void install(Context& c) { c.dev = &services; }

  Value readcsv_to_tables(const std::string& path) override;
  Value readcsv_to_mapping(const std::string& path) override;
  std::string save_string(const Value& v) override;
  Value restore_value(const std::string& text) override;
  Value class_members(Object* ob) override;

  void set_fields(Object* ob, TableRef fields);
  void set_dir(std::string dir) { services.DIR = std::move(dir); }

  std::string root;                // the server root that IMPORT_D paths start from
  std::vector<std::string> calls;  // the operations asked, in order
  DevServices services;

 private:
  std::vector<std::pair<Object*, TableRef>> fields_;  // the objects are the caller's
};

}  // namespace host::reference
