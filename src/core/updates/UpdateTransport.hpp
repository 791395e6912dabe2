// How an update request leaves the machine. Core builds the request and judges the answer; the
// platform supplies the network client behind this interface, so checks run on substitutes.
#pragma once

#include <stdexcept>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace lumereth {

struct UpdateRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;  ///< sent exactly as listed, nothing else
  double timeout = 10;  ///< seconds without progress before the request is given up

  bool operator==(const UpdateRequest&) const = default;
};

struct UpdateResponse {
  std::string body;     ///< empty when there was none
  int statusCode = 0;   ///< 0 when the answer was not HTTP
};

/// A request that got no usable answer; the message says why, for the log.
class UpdateTransportError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class UpdateTransport {
 public:
  virtual ~UpdateTransport() = default;
  /// Throws UpdateTransportError when the request fails or `stop` ends it early (shutdown must
  /// not wait for a slow server).
  virtual UpdateResponse fetch(const UpdateRequest& request, std::stop_token stop) = 0;
};

}  // namespace lumereth
