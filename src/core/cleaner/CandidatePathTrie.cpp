/*
 * Keeps each accepted path as a chain of component nodes. It walks existing nodes to detect
 * overlap, then adds the path and marks its last node.
 */
#include "core/cleaner/CandidatePathTrie.hpp"

#include <vector>

#include "core/cleaner/CleanupPaths.hpp"

namespace lumereth {

bool CandidatePathTrie::insertIfDisjoint(std::string_view path) {
  const std::vector<std::string_view> components = CleanupPaths::components(path);
  const Node* node = &root_;
  for (const std::string_view component : components) {
    // An ancestor was already kept, so this path lies inside it.
    if (node->isTerminal) return false;
    const auto child = node->children.find(component);
    if (child == node->children.end()) {
      node = nullptr;
      break;
    }
    node = child->second.get();
  }
  // Reaching an existing node means the path equals a kept one or contains one.
  if (node && (node->isTerminal || !node->children.empty())) return false;

  Node* insert = &root_;
  for (const std::string_view component : components) {
    auto& child = insert->children[std::string(component)];
    if (!child) child = std::make_unique<Node>();
    insert = child.get();
  }
  insert->isTerminal = true;
  return true;
}

}  // namespace lumereth
