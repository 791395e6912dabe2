// Why Git could not be consulted about a repository.
#pragma once

#include <stdexcept>
#include <string>

namespace lumereth {

class GitProbeError : public std::runtime_error {
 public:
  enum class Kind { unavailable, failed, timedOut, unreadableOutput };

  /// `detail` is Git's own message where it gave one.
  GitProbeError(Kind kind, std::string detail);

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }
  std::string description() const { return what(); }
  bool operator==(const GitProbeError& other) const { return kind_ == other.kind_ && detail_ == other.detail_; }

 private:
  Kind kind_;
  std::string detail_;
};

}  // namespace lumereth
