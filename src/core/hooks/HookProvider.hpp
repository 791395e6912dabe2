// The agents whose configuration files can run the gate. The raw value is also the name passed
// to the gate with --agent.
#pragma once

#include "core/common/EnumTable.hpp"

namespace lumereth {

enum class HookProvider { claudeCode, codex };
template <>
struct EnumTable<HookProvider> {
  static constexpr std::array cases{
      std::pair{HookProvider::claudeCode, std::string_view("claude-code")},
      std::pair{HookProvider::codex, std::string_view("codex")},
  };
};

}  // namespace lumereth
