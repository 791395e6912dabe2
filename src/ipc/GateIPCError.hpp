// The one error type of the socket library: every failure of the socket helpers, the gate client
// and the gate server's start-up is one of these cases.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace lumereth {

class GateIPCError : public std::runtime_error {
 public:
  enum class Case {
    socketPathTooLong,
    socketPathOccupied,
    systemCall,
    invalidTimeout,
    timedOut,
    connectionClosed,
    messageTooLarge,
    invalidResponse,
    untrustedPeer,
  };

  static GateIPCError socketPathTooLong(std::string path) { return {Case::socketPathTooLong, std::move(path), {}, 0}; }
  static GateIPCError socketPathOccupied(std::string path) { return {Case::socketPathOccupied, std::move(path), {}, 0}; }
  /// `name` is the failing call ("connect", "poll", ...), `code` its errno.
  static GateIPCError systemCall(std::string name, std::int32_t code) { return {Case::systemCall, {}, std::move(name), code}; }
  static GateIPCError invalidTimeout() { return {Case::invalidTimeout, {}, {}, 0}; }
  static GateIPCError timedOut() { return {Case::timedOut, {}, {}, 0}; }
  static GateIPCError connectionClosed() { return {Case::connectionClosed, {}, {}, 0}; }
  static GateIPCError messageTooLarge() { return {Case::messageTooLarge, {}, {}, 0}; }
  static GateIPCError invalidResponse() { return {Case::invalidResponse, {}, {}, 0}; }
  /// The process serving `path` runs as `userID`, neither this user nor root.
  static GateIPCError untrustedPeer(std::string path, std::int32_t userID) {
    return {Case::untrustedPeer, std::move(path), {}, userID};
  }

  Case kind() const { return kind_; }
  const std::string& path() const { return path_; }
  const std::string& name() const { return name_; }
  std::int32_t code() const { return code_; }

  /// The sentence shown to the user (also `what()`).
  std::string description() const { return what(); }

  bool operator==(const GateIPCError& other) const {
    return kind_ == other.kind_ && path_ == other.path_ && name_ == other.name_ && code_ == other.code_;
  }

 private:
  GateIPCError(Case kind, std::string path, std::string name, std::int32_t code);

  Case kind_;
  std::string path_;
  std::string name_;
  std::int32_t code_;
};

}  // namespace lumereth
