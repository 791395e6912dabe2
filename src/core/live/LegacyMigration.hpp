// Copies the state files of earlier builds' support folder into the current one, once, so an
// update keeps the user's settings and learned footprints. The old folder is only ever read.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace lumereth {

/// The file operations the migration needs, so it runs against a substitute in tests.
class MigrationFileSystem {
 public:
  virtual ~MigrationFileSystem() = default;
  /// Whether anything, even a dangling link, has this name.
  virtual bool itemExists(const std::filesystem::path& path) = 0;
  /// Throws std::system_error.
  virtual void createDirectory(const std::filesystem::path& path) = 0;
  /// Throws std::system_error; never replaces an existing file.
  virtual void copyItem(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
};

/// The real file system. The new folder is private (0700, as the app creates it); only regular
/// files of a sane size are copied, and no link is followed.
class LocalMigrationFileSystem : public MigrationFileSystem {
 public:
  bool itemExists(const std::filesystem::path& path) override;
  void createDirectory(const std::filesystem::path& path) override;
  void copyItem(const std::filesystem::path& from, const std::filesystem::path& to) override;

  static constexpr std::size_t kMaximumFileBytes = 64 * 1024 * 1024;
};

class LegacyMigration {
 public:
  struct Migrated {
    std::vector<std::string> copied;
    std::vector<std::string> failed;
    bool operator==(const Migrated&) const = default;
  };
  struct Failed {
    std::string message;
    bool operator==(const Failed&) const = default;
  };
  struct NotNeeded {
    bool operator==(const NotNeeded&) const = default;
  };
  using Outcome = std::variant<Migrated, Failed, NotNeeded>;

  /// The update state is left behind on purpose: a fresh check costs nothing.
  static constexpr std::array<std::string_view, 3> fileNames{"settings.json", "footprints.json",
                                                             "cleaner-settings.json"};

  LegacyMigration(std::filesystem::path legacyDirectory, std::filesystem::path directory,
                  std::shared_ptr<MigrationFileSystem> fileSystem);
  LegacyMigration(const std::filesystem::path& homeDirectory, std::shared_ptr<MigrationFileSystem> fileSystem);

  /// Never throws.
  Outcome run() const;
  /// The line for the app's log; nothing when there was nothing to do.
  static std::optional<std::string> logMessage(const Outcome& outcome);

 private:
  std::filesystem::path legacyDirectory_;
  std::filesystem::path directory_;
  std::shared_ptr<MigrationFileSystem> fileSystem_;
};

}  // namespace lumereth
