// Process samples for the agent tests, built in one readable line.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/models/System.hpp"

namespace vantiro_test {

class Sample {
 public:
  Sample(std::int32_t pid, std::int32_t ppid, std::string name) {
    value_.pid = pid;
    value_.ppid = ppid;
    value_.name = std::move(name);
  }
  Sample& exe(std::string path) { return set(value_.executablePath, std::move(path)); }
  Sample& args(std::vector<std::string> arguments) { return set(value_.arguments, std::move(arguments)); }
  Sample& cwd(std::string directory) { return set(value_.workingDirectory, std::move(directory)); }
  Sample& image(std::string path) { return set(value_.imagePath, std::move(path)); }
  Sample& responsible(std::int32_t pid) { return set(value_.responsiblePID, pid); }
  Sample& resident(std::uint64_t bytes) { return set(value_.residentBytes, bytes); }
  Sample& footprint(std::uint64_t bytes) { return set(value_.footprintBytes, bytes); }
  Sample& cpu(double percent) { return set(value_.cpuPercent, percent); }
  Sample& started(lumereth::Date date) { return set(value_.startTime, date); }
  Sample& user(std::uint32_t id) { return set(value_.userID, id); }

  operator lumereth::ProcessSample() const { return value_; }  // NOLINT: built to convert

 private:
  template <class Field, class Value>
  Sample& set(Field& field, Value&& value) {
    field = std::forward<Value>(value);
    return *this;
  }
  lumereth::ProcessSample value_;
};

}  // namespace vantiro_test
