#include "platform/linux/GitPorcelainStatus.hpp"

#include <algorithm>
#include <charconv>

namespace lumereth {

namespace {

std::optional<std::int64_t> count(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
  return value;
}

/// Takes the next NUL-terminated record off the front; the last one may lack its terminator.
std::string_view nextRecord(std::string_view& rest) {
  const auto end = rest.find('\0');
  const auto record = rest.substr(0, end);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  return record;
}

bool readHeader(std::string_view header, GitPorcelainStatus& status, bool& sawHead) {
  const auto space = header.find(' ');
  if (space == std::string_view::npos) return false;
  const auto key = header.substr(0, space);
  const auto value = header.substr(space + 1);
  if (key == "branch.head") {
    sawHead = true;
    // Git refuses control characters in branch names; one here means this is not its output.
    if (value.empty() || std::any_of(value.begin(), value.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
      return false;
    if (value == "(detached)") status.branch.reset();
    else status.branch = std::string(value);
  } else if (key == "branch.oid") {
    status.hasCommits = value != "(initial)";
  } else if (key == "branch.ab") {
    // "+<ahead> -<behind>"
    const auto gap = value.find(' ');
    if (gap == std::string_view::npos || !value.starts_with('+') || value.substr(gap + 1).size() < 1 ||
        value[gap + 1] != '-')
      return false;
    const auto ahead = count(value.substr(1, gap - 1));
    if (!ahead || !count(value.substr(gap + 2))) return false;
    status.aheadOfUpstream = ahead;
  } else if (key == "stash") {
    const auto n = count(value);
    if (!n) return false;
    status.stashCount = *n;
  }
  // Other headers (branch.upstream and any Git adds later) carry nothing we use.
  return true;
}

}  // namespace

std::optional<GitPorcelainStatus> parseGitPorcelainStatus(std::string_view output) {
  GitPorcelainStatus status;
  bool sawHead = false;
  std::string_view rest = output;
  while (!rest.empty()) {
    const auto record = nextRecord(rest);
    if (record.size() < 2 || record[1] != ' ') return std::nullopt;
    switch (record[0]) {
      case '#':
        if (!readHeader(record.substr(2), status, sawHead)) return std::nullopt;
        break;
      case '2':
        // A rename or copy: its original path follows as a record of its own.
        if (rest.empty()) return std::nullopt;
        nextRecord(rest);
        [[fallthrough]];
      case '1':
      case 'u':
      case '?':
        ++status.dirtyFileCount;
        break;
      case '!':
        break;
      default:
        return std::nullopt;
    }
  }
  if (!sawHead) return std::nullopt;
  return status;
}

}  // namespace lumereth
