// The update check's network client on Linux: libcurl with certificate checks, no cookies, no
// cache, no credentials and no redirects, idle and total time-outs, and a hard cap on what it reads.
#pragma once

#include <cstddef>

#include "core/updates/UpdateTransport.hpp"

namespace lumereth {

class CurlUpdateTransport : public UpdateTransport {
 public:
  struct Limits {
    double idleTimeout = 10;   ///< seconds without data (and for connecting)
    double totalTimeout = 20;  ///< seconds for the whole request
    std::size_t maximumBodyBytes = 65536;
    bool operator==(const Limits&) const = default;
  };

  CurlUpdateTransport() = default;
  explicit CurlUpdateTransport(Limits limits) : limits_(limits) {}

  /// Only http and https are spoken; the answer's status code is passed on whatever it is. A body
  /// beyond the cap ends the transfer as a failure.
  UpdateResponse fetch(const UpdateRequest& request, std::stop_token stop) override;

 private:
  Limits limits_;
};

}  // namespace lumereth
