// Why a signal could not be delivered to a process.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lumereth {

class ProcessSignalError : public std::runtime_error {
 public:
  enum class Kind { other, notPermitted, noSuchProcess, refused };
  struct Reason {
    Kind kind = Kind::other;
    std::int32_t code = 0;  ///< the system's error number, for `other`
    bool operator==(const Reason& r) const { return kind == r.kind && (kind != Kind::other || code == r.code); }
  };

  explicit ProcessSignalError(Reason reason);
  static ProcessSignalError other(std::int32_t code) { return ProcessSignalError({Kind::other, code}); }
  static ProcessSignalError notPermitted() { return ProcessSignalError({Kind::notPermitted, 0}); }
  static ProcessSignalError noSuchProcess() { return ProcessSignalError({Kind::noSuchProcess, 0}); }
  static ProcessSignalError refused() { return ProcessSignalError({Kind::refused, 0}); }

  const Reason& reason() const { return reason_; }
  /// The sentence shown to the user.
  std::string description() const { return what(); }
  bool operator==(const ProcessSignalError& other) const { return reason_ == other.reason_; }

 private:
  Reason reason_;
};

}  // namespace lumereth
