// Records shared by the cleaner, the command-line tool and the cleaner window.
#pragma once

#include "core/common/EnumTable.hpp"

namespace lumereth {

/// Raw values are the case names; declaration order is the order of the list of all categories.
enum class CleanupCategory { developer, agents, packageCaches, toolCaches, simulators, projects, system, leftovers, largeFiles };
template <>
struct EnumTable<CleanupCategory> {
  static constexpr std::array cases{
      std::pair{CleanupCategory::developer, std::string_view("developer")},
      std::pair{CleanupCategory::agents, std::string_view("agents")},
      std::pair{CleanupCategory::packageCaches, std::string_view("packageCaches")},
      std::pair{CleanupCategory::toolCaches, std::string_view("toolCaches")},
      std::pair{CleanupCategory::simulators, std::string_view("simulators")},
      std::pair{CleanupCategory::projects, std::string_view("projects")},
      std::pair{CleanupCategory::system, std::string_view("system")},
      std::pair{CleanupCategory::leftovers, std::string_view("leftovers")},
      std::pair{CleanupCategory::largeFiles, std::string_view("largeFiles")},
  };
};

}  // namespace lumereth
