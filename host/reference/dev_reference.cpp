/*
 * Reads CSV files into tables and keeps object fields in memory for the developer tools. Both
 * import calls go through read_rows, which cuts lines with split and types the fields with cell;
 * they differ in whether the rows are listed or keyed. Import and restore calls are logged before
 * the work, so a failing one is logged too.
 */
#include "host/reference/dev_reference.h"

#include <fstream>

#include "host/helpers.h"

namespace host::reference {

namespace {

// At most 18 digits count as a number, so stoll cannot overflow an int64; a 19-digit field stays a
// text. A lone "-" and an empty field are texts too, while "007" becomes 7.
Value cell(const std::string& s) {
  std::size_t i = (!s.empty() && s[0] == '-') ? 1 : 0;
  bool digits = s.size() > i && s.size() - i <= 18;
  for (std::size_t j = i; digits && j < s.size(); ++j) digits = s[j] >= '0' && s[j] <= '9';
  if (digits) return Value(int64(std::stoll(s)));
  return Value(s);
}

// Starts with one empty field, so n separating commas give n + 1 fields. The line x,"a,""b" gives
// x and a,"b: the quoted comma stays and the doubled quote becomes one.
std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (quoted) {
      if (c != '"')
        out.back() += c;
      else if (i + 1 < line.size() && line[i + 1] == '"')
        out.back() += line[++i];
      else
        quoted = false;
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      out.emplace_back();
    } else {
      out.back() += c;
    }
  }
  return out;
}

// The rows of a CSV file, in file order.
std::vector<TableRef> read_rows(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw ConfigError("IMPORT_D: cannot read " + file);
  std::vector<std::string> columns;
  std::vector<TableRef> rows;
  std::string line;
  bool header = true;
  while (std::getline(in, line)) {
    // Binary mode keeps the \r of a CRLF line end; left in, it would become part of the last
    // column's name and values.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    std::vector<std::string> f = split(line);
    if (header) {
      columns = std::move(f);
      header = false;
      continue;
    }
    auto row = Table::make();
    for (std::size_t i = 0; i < f.size() && i < columns.size(); ++i) row->set(Key(columns[i]), cell(f[i]));
    rows.push_back(row);
  }
  return rows;
}

}  // namespace

RefDev::RefDev() {
  services.IMPORT_D = this;
  services.saved = this;
  services.objects = this;
}

Value RefDev::readcsv_to_tables(const std::string& path) {
  calls.push_back("readcsv_to_tables " + path);
  auto out = Table::make();
  for (auto& row : read_rows(root + "/" + path)) out->push(Value(row));
  return Value(out);
}

Value RefDev::readcsv_to_mapping(const std::string& path) {
  calls.push_back("readcsv_to_mapping " + path);
  auto out = Table::make();
  for (auto& row : read_rows(root + "/" + path)) {
    std::vector<Value> keys = row->keys();
    Value key = keys.empty() ? Value() : row->get(keys.front());
    if (!key.is_int() && !key.is_text()) throw ConfigError("IMPORT_D: a row of " + path + " has no key");
    // A later row with the same key replaces the earlier one.
    out->set(key, Value(row));
  }
  return Value(out);
}

std::string RefDev::save_string(const Value& v) { return to_json(v); }

Value RefDev::restore_value(const std::string& text) {
  calls.push_back("restore_value");
  return from_json(text);
}

Value RefDev::class_members(Object* ob) {
  for (auto& [o, f] : fields_)
    if (o == ob) return Value(dup(Value(f)));
  return Value(Table::make());
}

void RefDev::set_fields(Object* ob, TableRef fields) {
  for (auto& [o, f] : fields_)
    if (o == ob) {
      f = std::move(fields);
      return;
    }
  fields_.emplace_back(ob, std::move(fields));
}

}  // namespace host::reference
