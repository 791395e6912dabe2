#include "core/live/LegacyMigration.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <exception>
#include <system_error>

#include "core/common/AtomicFile.hpp"
#include "core/common/BoundedRead.hpp"
#include "core/common/LumerethPaths.hpp"

namespace lumereth {

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& name : names) out += (out.empty() ? "" : ", ") + name;
  return out;
}

}  // namespace

bool LocalMigrationFileSystem::itemExists(const std::filesystem::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void LocalMigrationFileSystem::createDirectory(const std::filesystem::path& path) {
  if (path.has_parent_path()) createDirectories(path.parent_path());
  createDirectories(path, 0700);
}

void LocalMigrationFileSystem::copyItem(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::optional<std::string> bytes = readRegularFile(from, kMaximumFileBytes);
  if (!bytes) throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                                      "not a readable regular file of at most 64 MiB: " + from.native());
  if (!createFileExclusively(to, *bytes, 0600))
    throw std::system_error(std::make_error_code(std::errc::file_exists), to.native());
}

LegacyMigration::LegacyMigration(std::filesystem::path legacyDirectory, std::filesystem::path directory,
                                 std::shared_ptr<MigrationFileSystem> fileSystem)
    : legacyDirectory_(std::move(legacyDirectory)), directory_(std::move(directory)), fileSystem_(std::move(fileSystem)) {}

LegacyMigration::LegacyMigration(const std::filesystem::path& homeDirectory, std::shared_ptr<MigrationFileSystem> fileSystem)
    : LegacyMigration(LumerethPaths::legacySupportDirectory(homeDirectory), LumerethPaths::supportDirectory(homeDirectory),
                      std::move(fileSystem)) {}

LegacyMigration::Outcome LegacyMigration::run() const {
  try {
    if (!fileSystem_->itemExists(legacyDirectory_) || fileSystem_->itemExists(directory_)) return NotNeeded{};
  } catch (const std::exception&) {
    return NotNeeded{};
  }
  try {
    fileSystem_->createDirectory(directory_);
  } catch (const std::exception& error) {
    return Failed{error.what()};
  }
  Migrated migrated;
  for (const std::string_view name : fileNames) {
    const std::string file(name);
    try {
      if (!fileSystem_->itemExists(legacyDirectory_ / file)) continue;
      fileSystem_->copyItem(legacyDirectory_ / file, directory_ / file);
      migrated.copied.push_back(file);
    } catch (const std::exception&) {
      migrated.failed.push_back(file);
    }
  }
  return migrated;
}

std::optional<std::string> LegacyMigration::logMessage(const Outcome& outcome) {
  if (const auto* failed = std::get_if<Failed>(&outcome)) return "Migration from Lumereth did not start: " + failed->message;
  const auto* migrated = std::get_if<Migrated>(&outcome);
  if (!migrated) return std::nullopt;
  std::string line = "Migration from Lumereth: ";
  line += migrated->copied.empty() ? "found no files to copy" : "copied " + joined(migrated->copied);
  if (!migrated->failed.empty()) line += "; could not copy " + joined(migrated->failed);
  return line + ". The old folder was not changed.";
}

}  // namespace lumereth
