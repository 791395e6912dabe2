#include "core/cleaner/PropertyList.hpp"

#include <plist/plist.h>

#include <cstdlib>

#include "core/common/BoundedRead.hpp"

namespace lumereth {

namespace {

std::optional<std::string> stringOf(plist_t node) {
  if (node == nullptr || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
  char* value = nullptr;
  plist_get_string_val(node, &value);
  if (value == nullptr) return std::nullopt;
  std::string out(value);
  std::free(value);
  return out;
}

plist_t entry(const std::shared_ptr<void>& root, const char* key) {
  const auto dictionary = static_cast<plist_t>(root.get());
  if (plist_get_node_type(dictionary) != PLIST_DICT) return nullptr;
  return plist_dict_get_item(dictionary, key);
}

}  // namespace

PropertyList::PropertyList(void* root) : root_(root, [](void* node) { plist_free(static_cast<plist_t>(node)); }) {}

std::optional<PropertyList> PropertyList::read(const std::filesystem::path& path) {
  const std::optional<std::string> bytes = readRegularFile(path, largestFile);
  if (!bytes || bytes->empty()) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &root);
  if (root == nullptr) return std::nullopt;
  return PropertyList(root);
}

std::optional<std::string> PropertyList::string(const char* key) const { return stringOf(entry(root_, key)); }

std::optional<std::string> PropertyList::firstStringIn(const char* key) const {
  const plist_t array = entry(root_, key);
  if (array == nullptr || plist_get_node_type(array) != PLIST_ARRAY) return std::nullopt;
  for (std::uint32_t i = 0; i < plist_array_get_size(array); ++i)
    if (auto text = stringOf(plist_array_get_item(array, i))) return text;
  return std::nullopt;
}

std::optional<std::string> readBundleIdentifier(const std::filesystem::path& bundle) {
  for (const char* place : {"Contents/Info.plist", "Info.plist"})
    if (const auto list = PropertyList::read(bundle / place)) return list->string("CFBundleIdentifier");
  return std::nullopt;
}

}  // namespace lumereth
