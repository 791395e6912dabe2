// Kept candidates as a tree of path components, so a scan can drop every finding that equals,
// contains or lies inside one it already kept.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace lumereth {

class CandidatePathTrie {
 public:
  /// Keeps `path` unless it overlaps a path kept before; true when kept.
  bool insertIfDisjoint(std::string_view path);

 private:
  struct Node {
    bool isTerminal = false;
    std::map<std::string, std::unique_ptr<Node>, std::less<>> children;
  };
  Node root_;
};

}  // namespace lumereth
