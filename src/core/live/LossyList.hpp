// A list read from a state file that survives bad entries: each array entry that does not decode
// is skipped and the rest are kept in file order, so one damaged record never costs the others.
#pragma once

#include <exception>
#include <vector>

#include "core/common/JSONSupport.hpp"

namespace lumereth {

template <class Element>
struct LossyList {
  std::vector<Element> elements;

  bool operator==(const LossyList&) const = default;
};

/// Throws JSONDecodeError only when `j` is not an array at all.
template <class Element>
void from_json(const json& j, LossyList<Element>& list) {
  if (!j.is_array()) throw JSONDecodeError("expected an array");
  list.elements.clear();
  list.elements.reserve(j.size());
  for (const json& entry : j) {
    try {
      list.elements.push_back(entry.template get<Element>());
    } catch (const std::exception&) {
      // Not an element: skip just this entry.
    }
  }
}

}  // namespace lumereth
