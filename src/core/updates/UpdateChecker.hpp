// One update check: ask the endpoint for the latest release and compare it with the running
// version. Every problem becomes `Failed` with a reason for the log; nothing is retried here.
#pragma once

#include <cstddef>
#include <memory>
#include <stop_token>
#include <string>
#include <variant>

#include "core/updates/AppVersion.hpp"
#include "core/updates/UpdateInfo.hpp"
#include "core/updates/UpdateTransport.hpp"

namespace lumereth {

class UpdateChecker {
 public:
  struct Available {
    UpdateInfo info;
    bool operator==(const Available&) const = default;
  };
  struct UpToDate {
    UpdateInfo info;
    bool operator==(const UpToDate&) const = default;
  };
  struct Failed {
    std::string reason;
    bool operator==(const Failed&) const = default;
  };
  using Outcome = std::variant<Available, UpToDate, Failed>;

  static constexpr std::size_t maximumBodyBytes = 65536;

  UpdateChecker(std::string endpoint, std::shared_ptr<UpdateTransport> transport)
      : endpoint_(std::move(endpoint)), transport_(std::move(transport)) {}

  Outcome check(const AppVersion& current, std::stop_token stop = {}) const;
  const std::string& endpoint() const { return endpoint_; }

 private:
  std::string endpoint_;
  std::shared_ptr<UpdateTransport> transport_;
};

}  // namespace lumereth
