// Sorting a list with a before-predicate, for the host and for the rules.
#pragma once

#include <functional>
#include <string_view>

#include "host/value.h"

namespace host {

// before(a, b) is true when a goes before b.
using Before = std::function<bool(const Value&, const Value&)>;

// Sorts the list part (element 1 up to the first missing element) in place. A merge sort: it never
// reads outside the list and always ends with a permutation of it, even when `before` is not a
// strict weak order (comparators whose tie fields may be missing are not). Entries that neither
// call places before the other keep their order. When `before` throws, the list is left as it was.
void sort_list(const TableRef& list, const Before& before);

// The same with a comparator rule named (a result that is neither nil nor false means "before"),
// resolved once per sort. A comparator that registered a key form is sorted by its keys instead,
// with the same result where the comparator is a strict weak order.
void sort_list_by_rule(const TableRef& list, std::string_view rule);

}  // namespace host
