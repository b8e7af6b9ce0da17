/*
 * Answers the activity handlers from the context's settings and the shared flag-word table.
 * Settings are looked up again on each call, and a context without settings answers false and an
 * empty text.
 */
#include "host/reference/activity_reference.h"

#include "host/helpers.h"

namespace host::reference {

void RefActivity::init_len_list(const TableRef& list, int64 p) {
  for (int64 i = 1; i <= p; ++i)
    if (list->get(i).is_nil()) list->set(i, Value(0));
}

int64 RefActivity::BIT_1(int64 p) { return host::BIT_1(p); }
int64 RefActivity::bit_1_size() { return kBitPositions; }

bool RefActivity::STANDALONE() { return ctx_.settings && ctx_.settings->get("STANDALONE"_k).truthy(); }

std::string RefActivity::SERVER_TYPE() {
  Value t = ctx_.settings ? ctx_.settings->get("SERVER_TYPE"_k) : Value();
  return t.is_text() ? t.text() : std::string();
}

}  // namespace host::reference
