#include "host/sort.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/registry.h"

namespace host {

namespace {

constexpr std::size_t kRun = 16;

// Every index below is bounded by the loop limits alone; the comparator's answers only choose which
// of two valid elements moves next, so no answer can lead outside the range.
void insertion_sort(std::vector<Value>& a, std::size_t lo, std::size_t hi, const Before& before) {
  for (std::size_t i = lo + 1; i < hi; ++i) {
    Value x = std::move(a[i]);
    std::size_t j = i;
    while (j > lo && before(x, a[j - 1])) {
      a[j] = std::move(a[j - 1]);
      --j;
    }
    a[j] = std::move(x);
  }
}

void merge(std::vector<Value>& src, std::vector<Value>& dst, std::size_t lo, std::size_t mid, std::size_t hi,
           const Before& before) {
  std::size_t i = lo, j = mid, k = lo;
  while (i < mid && j < hi) {
    // Take from the right only when it strictly goes first: stable.
    if (before(src[j], src[i]))
      dst[k++] = std::move(src[j++]);
    else
      dst[k++] = std::move(src[i++]);
  }
  while (i < mid) dst[k++] = std::move(src[i++]);
  while (j < hi) dst[k++] = std::move(src[j++]);
}

}  // namespace

void sort_list(const TableRef& list, const Before& before) {
  if (!list) return;
  std::vector<Value> a = list->array();
  const std::size_t n = a.size();
  if (n < 2) return;
  for (std::size_t lo = 0; lo < n; lo += kRun) insertion_sort(a, lo, std::min(n, lo + kRun), before);
  std::vector<Value> b(n);
  for (std::size_t width = kRun; width < n; width *= 2) {
    for (std::size_t lo = 0; lo < n; lo += 2 * width) {
      std::size_t mid = std::min(n, lo + width), hi = std::min(n, lo + 2 * width);
      merge(a, b, lo, mid, hi, before);
    }
    a.swap(b);
  }
  // Written back only once sorting is done, so a comparator that throws leaves the list untouched.
  for (std::size_t i = 0; i < n; ++i) list->set(int64(i + 1), std::move(a[i]));
}

namespace {

// Reads each entry's key once and sorts the keys, equal keys in list order: a total order, so any
// sort is safe with it. False (list untouched) when an entry has no key form. Keys sit beside their
// entry's index so that comparing two reads no other memory.
template <std::size_t W>
bool sort_by_key_of(const TableRef& list, KeyForm fn) {
  struct Item {
    int64 k[W];
    std::uint32_t at;
  };
  std::vector<Value>& a = list->array_mut();
  const std::size_t n = a.size();
  std::vector<Item> items(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!fn(a[i], items[i].k)) return false;
    items[i].at = std::uint32_t(i);
  }
  std::sort(items.begin(), items.end(), [](const Item& x, const Item& y) {
    for (std::size_t j = 0; j < W; ++j)
      if (x.k[j] != y.k[j]) return x.k[j] < y.k[j];
    return x.at < y.at;
  });
  // Moved, not copied: the entries change places and nothing else.
  std::vector<Value> sorted(n);
  for (std::size_t i = 0; i < n; ++i) sorted[i] = std::move(a[items[i].at]);
  a.swap(sorted);
  return true;
}

bool sort_by_key(const TableRef& list, const SortKey& key) {
  switch (key.width) {
    case 1:
      return sort_by_key_of<1>(list, key.fn);
    case 2:
      return sort_by_key_of<2>(list, key.fn);
    case 3:
      return sort_by_key_of<3>(list, key.fn);
    case 4:
      return sort_by_key_of<4>(list, key.fn);
    case 5:
      return sort_by_key_of<5>(list, key.fn);
    case 6:
      return sort_by_key_of<6>(list, key.fn);
    case 7:
      return sort_by_key_of<7>(list, key.fn);
    case 8:
      return sort_by_key_of<8>(list, key.fn);
    default:
      throw ConfigError("a sort key form of " + std::to_string(key.width) + " words; at most 8 are supported");
  }
}

}  // namespace

void sort_list_by_rule(const TableRef& list, std::string_view rule) {
  if (!list || list->len() < 2) return;
  if (list->len() > int64(UINT32_MAX)) throw ConfigError("list too long to sort");
  Registry::global().with_sort_rule(rule, [&](const SortRule& r) {
    if (r.key.fn && sort_by_key(list, r.key)) return;
    sort_list(list, [&](const Value& a, const Value& b) {
      Value args[2] = {a, b};
      return r.fn(r.name, args, 2).at(0).truthy();
    });
  });
}

}  // namespace host
