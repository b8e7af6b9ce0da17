// The host facilities that the developer tools read: configuration-file import, the saved text form
// of stored values, the fields of a live object, and the folder of the formula module. A game server
// implements these itself; tests install the reference versions.
#pragma once

#include <string>

#include "host/value.h"

namespace host {

// IMPORT_D: configuration tables, by path relative to the server's root.
class ImportService {
 public:
  virtual ~ImportService() = default;
  virtual Value readcsv_to_tables(const std::string& path) = 0;   // the rows as a list, in file order
  virtual Value readcsv_to_mapping(const std::string& path) = 0;  // a map whose values are the rows
};

// save_string / restore_value: the text form in which player data is stored.
class SavedValues {
 public:
  virtual ~SavedValues() = default;
  virtual std::string save_string(const Value& v) = 0;
  // ConfigError when the text is not a saved form.
  virtual Value restore_value(const std::string& text) = 0;
};

// The fields of a live game object, as a developer inspects them.
class ObjectFields {
 public:
  virtual ~ObjectFields() = default;
  virtual Value class_members(Object* ob) = 0;  // field name -> value, always a map
};

struct DevServices {
  ImportService* IMPORT_D = nullptr;
  SavedValues* saved = nullptr;
  ObjectFields* objects = nullptr;
  std::string DIR;  // __DIR__ of the formula module: its folder, ending with '/'
};

}  // namespace host
