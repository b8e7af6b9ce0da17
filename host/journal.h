// The write journal that makes a call which raises leave everything as it was. Every call through
// the registry opens a frame; the first change of a table during the frame saves the table's
// contents, and a frame that ends by an exception puts back what it saved, newest first. A nested
// call is a frame of its own, so a rule that catches a failed inner call keeps its own changes.
//
// Tables are covered wherever they are (arguments, records of the host's members and battles,
// results of other rules). A plain field of a host object that a rule writes is noted with note()
// before the write; a host whose members keep their state outside tables notes its own changes with
// on_rollback().
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "host/value.h"

namespace host::journal {

struct Frame {
  std::uint64_t start = 0, cur = 0;
  std::size_t mark = 0;
};

Frame open();
void commit(const Frame& f);    // the frame's call returned
void rollback(const Frame& f);  // the frame's call raised: its changes are undone
bool active();                  // a call through the registry is in progress on this thread

// Saves a plain field for the frame in progress (nothing outside a call).
void note(Value& field);
void note(bool& field);
// Runs undo if the frame in progress is rolled back.
void on_rollback(std::function<void()> undo);

// A frame for the scope of one call: rolled back unless committed.
class Scope {
 public:
  Scope() : f_(open()) {}
  ~Scope() {
    if (!done_) rollback(f_);
  }
  void commit() {
    done_ = true;
    journal::commit(f_);
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  Frame f_;
  bool done_ = false;
};

}  // namespace host::journal
