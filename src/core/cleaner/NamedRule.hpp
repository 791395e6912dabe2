// What every standard rule shares: its id, title and category, and the few steps they all take
// (an age cutoff, a listing that reads unreadable folders as empty, a measurement that first
// honours the scan's stop, and a candidate stamped with the rule's own id and category).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/cleaner/CleanupRule.hpp"

namespace lumereth {

class NamedRule : public CleanupRule {
 public:
  NamedRule(std::string id, std::string title, CleanupCategory category)
      : id_(std::move(id)), title_(std::move(title)), category_(category) {}

  const std::string& id() const override { return id_; }
  const std::string& title() const override { return title_; }
  CleanupCategory category() const override { return category_; }

 protected:
  /// `now` less `days` whole days; items qualify only when strictly older.
  static Date cutoff(const CleanupContext& context, std::int64_t days);
  /// A folder's entries; a folder that cannot be listed reads as empty, a stop still ends the scan.
  static std::vector<FileInfo> list(const CleanupContext& context, const std::filesystem::path& folder);
  /// Only directories that are not links.
  static std::vector<FileInfo> listFolders(const CleanupContext& context, const std::filesystem::path& folder);
  /// Checks the stop first; a size error ends the rule.
  static std::uint64_t measure(const CleanupContext& context, const std::filesystem::path& item);

  /// A file path is standardized; a "command://" action is kept as written.
  CleanupCandidate candidate(const std::filesystem::path& path, std::uint64_t bytes, std::optional<Date> lastModified,
                             CleanupSafety safety, std::string reason,
                             std::optional<std::string> restoreHint) const;

 private:
  std::string id_;
  std::string title_;
  CleanupCategory category_;
};

/// `entry`'s last path component.
std::string_view entryName(const FileInfo& entry);

}  // namespace lumereth
