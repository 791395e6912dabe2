// The cleaner moves only what its last scan offered: the very items it found (not whatever sits
// at their paths now), with the facts the scan recorded (not those a screen sends back), and of
// a downloads group only the names it listed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/cleaner/StorageRules.hpp"
#include "core/live/LiveDataSource.hpp"
#include "platform/linux/LinuxFileSystemProbe.hpp"
#include "support/CleanerFakes.hpp"
#include "support/DataSourceWorld.hpp"

using namespace lumereth;
using namespace vantiro_test;
namespace fs = std::filesystem;

namespace {

constexpr const char* kChanged = "This item changed since the scan. Scan again.";

CleanupCandidate found(const fs::path& path, CleanupSafety safety = CleanupSafety::safe) {
  return CleanupCandidate{path.string(), 10, std::nullopt, "r", CleanupCategory::developer, safety, "Found.", std::nullopt};
}

void setModified(const fs::path& path, Date date) {
  const auto seconds = static_cast<time_t>(secondsSince1970(date));
  const timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct CleanerOfferTest : DataSourceWorld<> {
  std::shared_ptr<FakeTrasher> trasher = std::make_shared<FakeTrasher>();
  std::shared_ptr<FakeItemUsage> usage = std::make_shared<FakeItemUsage>();
  std::shared_ptr<FakeGitProbe> git = std::make_shared<FakeGitProbe>();
  std::vector<std::shared_ptr<const CleanupRule>> rules;

  bool wasLogged(const std::string& line) {
    std::lock_guard lock(logMutex);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }

  /// A data source whose scans run `rules` over the real files of the temporary home.
  std::shared_ptr<LiveDataSource> source() {
    LiveDependencies d = dependencies();
    d.folders = home / "support";
    d.cleaner = std::make_shared<LiveCleaner>(
        home.path(), [](std::int64_t n) { return std::make_shared<LinuxFileSystemProbe>(static_cast<std::size_t>(n)); },
        git, std::make_shared<FakeCommandRunner>(), trasher, usage, VolumeCapacityReader{}, std::vector<fs::path>{},
        [this](const CleanerSettings&, const std::shared_ptr<CommandRunner>&) { return rules; });
    return LiveDataSource::create(d);
  }
  void offer(std::vector<CleanupCandidate> candidates) {
    rules = {std::make_shared<ScriptedRule>("r", CleanupCategory::developer,
                                            [candidates](const CleanupContext&) { return candidates; })};
  }
  static std::vector<CleanupCandidate> scan(LiveDataSource& source) {
    auto stream = source.scanForCleanup();
    std::optional<ui::ScanEvent> last;
    while (auto event = stream->next()) last = std::move(event);
    if (!last || !std::holds_alternative<ui::ScanFinished>(*last)) return {};
    return std::get<ui::ScanFinished>(*last).candidates;
  }
};

}  // namespace

TEST_F(CleanerOfferTest, AnItemThatIsNoLongerWhatTheScanFoundStaysWhereItIs) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& project)> change;  // after the scan; the item is project/node_modules
    bool moved;
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}, true},
      {"project renamed and back", [](const fs::path& p) {
         fs::rename(p, p.string() + ".away");
         fs::rename(p.string() + ".away", p);
       }, true},
      {"project swapped for a link", [](const fs::path& p) {
         fs::create_directories(p.parent_path() / "elsewhere/node_modules/never-scanned");
         fs::rename(p, p.string() + ".moved");
         fs::create_directory_symlink(p.parent_path() / "elsewhere", p);
       }, false},
      {"projects folder swapped for a link", [](const fs::path& p) {
         const fs::path projects = p.parent_path();
         fs::create_directories(projects.string() + "-other/" + p.filename().string() + "/node_modules");
         fs::rename(projects, projects.string() + ".moved");
         fs::create_directory_symlink(projects.string() + "-other", projects);
       }, false},
      {"item reinstalled", [](const fs::path& p) {
         fs::remove_all(p / "node_modules");
         fs::create_directories(p / "node_modules/fresh");
       }, false},
      {"item swapped for a link", [](const fs::path& p) {
         fs::rename(p / "node_modules", p / "kept");
         fs::create_directory_symlink(p / "kept", p / "node_modules");
       }, false},
      {"item gone", [](const fs::path& p) { fs::remove_all(p / "node_modules"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path project = home / ("projects-" + std::to_string(&c - cases) + "/proj");
    home.write(fs::relative(project / "node_modules/x/index.js", home.path()).string(), "x");
    const CleanupCandidate item = found(project / "node_modules");
    offer({item});
    trasher->moved.clear();
    auto data = source();
    ASSERT_EQ(scan(*data), std::vector{item});
    c.change(project);
    const ui::TrashReport report = data->trash({item});
    if (c.moved) {
      EXPECT_EQ(report.trashed, std::vector{item});
      EXPECT_EQ(trasher->moved, std::vector{item.path});
    } else {
      EXPECT_EQ(report.failures, (std::vector<ui::TrashReport::Failure>{{item.path, kChanged}}));
      EXPECT_TRUE(trasher->moved.empty());
    }
  }
}

TEST_F(CleanerOfferTest, EveryFactAboutAnItemComesFromTheScanNotFromTheRequest) {
  const fs::path repository = home / "repo";
  home.write("repo/.git/HEAD", "ref: refs/heads/main\n");
  const CleanupCandidate offered = found(repository, CleanupSafety::safe);
  offer({offered});
  git->statuses[repository.string()] = GitStatus{true, true, 0, 0, 0, "main"};
  auto data = source();
  ASSERT_EQ(scan(*data), std::vector{offered});

  // The repository gained a commit no remote has; marking it risky must not skip the check.
  git->statuses[repository.string()].unpushedCommitCount = 1;
  CleanupCandidate tampered = offered;
  tampered.safety = CleanupSafety::risky;
  tampered.bytes = 1;
  tampered.reason = "Trust me.";
  ui::TrashReport report = data->trash({tampered});
  EXPECT_EQ(report.failures,
            (std::vector<ui::TrashReport::Failure>{
                {repository.string(), "This folder now has work that is not on its remote. Vantiro left it alone. Scan again."}}));
  EXPECT_TRUE(trasher->moved.empty());

  // Pushed again: it moves, and the report describes the item as the scan found it.
  git->statuses[repository.string()].unpushedCommitCount = 0;
  report = data->trash({tampered});
  EXPECT_EQ(report.trashed, std::vector{offered});
}

TEST_F(CleanerOfferTest, ADownloadsGroupMovesOnlyTheNamesItListedWhileTheyAreStillOld) {
  const Date old = addSeconds(clock.now(), -200 * 86400.0);
  const fs::path downloads = home / "Downloads";
  for (const char* name : {"a.zip", "b.iso", "touched.pdf", "replaced.tar"}) {
    home.write("Downloads/" + std::string(name), name);
    setModified(downloads / name, old);
  }
  rules = {std::make_shared<GeneralStorageRule>(CleanerSettings{})};
  auto data = source();
  const std::vector<CleanupCandidate> offered = scan(*data);
  ASSERT_EQ(offered.size(), 1u);
  const CleanupCandidate group = offered.front();

  // After the scan: an old file arrives, one offered file is used again, one is replaced by
  // another old file of the same name.
  home.write("Downloads/arrived.dmg", "new old file");
  setModified(downloads / "arrived.dmg", old);
  setModified(downloads / "touched.pdf", clock.now());
  fs::remove(downloads / "replaced.tar");
  home.write("Downloads/replaced.tar", "another");
  setModified(downloads / "replaced.tar", old);

  ui::TrashReport report = data->trash({group});
  EXPECT_EQ(report.trashed, std::vector{group});
  std::sort(trasher->moved.begin(), trasher->moved.end());
  EXPECT_EQ(trasher->moved, (std::vector<std::string>{(downloads / "a.zip").string(), (downloads / "b.iso").string()}));
}

TEST_F(CleanerOfferTest, ADownloadsFolderSwappedForALinkIsLeftAlone) {
  const Date old = addSeconds(clock.now(), -200 * 86400.0);
  for (const char* folder : {"Downloads", "elsewhere"}) {
    home.write(std::string(folder) + "/a.zip", "x");
    setModified(home / folder / "a.zip", old);
  }
  rules = {std::make_shared<GeneralStorageRule>(CleanerSettings{})};
  auto data = source();
  const std::vector<CleanupCandidate> offered = scan(*data);
  ASSERT_EQ(offered.size(), 1u);

  fs::rename(home / "Downloads", home / "Downloads.moved");
  fs::create_directory_symlink(home / "elsewhere", home / "Downloads");
  const ui::TrashReport report = data->trash(offered);
  EXPECT_EQ(report.failures, (std::vector<ui::TrashReport::Failure>{{offered.front().path, kChanged}}));
  EXPECT_TRUE(trasher->moved.empty());
}

TEST_F(CleanerOfferTest, AnItemAProgramUsesIsNeverSafeAndStaysWhenTheMoveComes) {
  const fs::path modules = home / "web/node_modules";
  const fs::path cache = home / "cache";
  const fs::path build = home / "web/build";
  for (const fs::path& item : {modules, cache, build}) home.write(fs::relative(item / "x", home.path()).string(), "x");
  offer({found(modules), found(cache), found(build, CleanupSafety::risky)});
  // A dev server working in the project uses its node_modules before it opens a file of it; a
  // program using the item itself is named before one working around it.
  usage->workingIn[(home / "web").string()] = {4242, "node"};
  usage->inUse[build.string()] = {77, "make"};
  auto data = source();
  const std::vector<CleanupCandidate> offered = scan(*data);
  ASSERT_EQ(offered.size(), 3u);
  for (const CleanupCandidate& c : offered) {
    SCOPED_TRACE(c.path);
    if (c.path == cache.string()) {
      EXPECT_EQ(c, found(cache));
    } else {
      EXPECT_EQ(c.safety, c.path == build.string() ? CleanupSafety::risky : CleanupSafety::review) << "never less safe";
      EXPECT_EQ(c.reason, std::string(c.path == build.string() ? "In use by make (PID 77)." : "In use by node (PID 4242).") +
                              " Found.");
    }
  }

  // The program is gone by the move, but another one has started in the cache meanwhile.
  usage->workingIn.clear();
  usage->inUse[cache.string()] = {9, "cargo"};
  ui::TrashReport report = data->trash(offered);
  EXPECT_EQ(trasher->moved, std::vector{modules.string()});
  EXPECT_EQ(report.failures, (std::vector<ui::TrashReport::Failure>{{cache.string(), "In use by cargo (PID 9)."},
                                                                    {build.string(), "In use by make (PID 77)."}}));
  // The log keeps every move with its size and every item left alone with the reason.
  EXPECT_TRUE(wasLogged("Moved to the Trash: " + modules.string() + " (10 bytes)")) << ::testing::PrintToString(lines);
  EXPECT_TRUE(wasLogged("Left where it is: " + cache.string() + ": In use by cargo (PID 9).")) << ::testing::PrintToString(lines);

  // A look that could not finish cannot vouch for anything.
  usage->inUse.clear();
  usage->complete = false;
  report = data->trash({offered[0], offered[1], offered[2]});
  const std::string unknown = "Vantiro could not tell whether a program is using this item, so it left it where it is.";
  for (const auto& failure : report.failures)
    EXPECT_EQ(failure.message, failure.path == modules.string() ? "This item is not in the last scan. Scan again." : unknown);
  EXPECT_EQ(trasher->moved.size(), 1u);
}

TEST_F(CleanerOfferTest, TheTrashIsEmptiedOfWhatTheScanListedOnly) {
  ScopedEnv dataHome{"XDG_DATA_HOME", std::nullopt};
  const fs::path files = home / ".local/share/Trash/files";
  home.write(".local/share/Trash/files/old.iso", "iso");
  home.write(".local/share/Trash/files/folder/x", "x");
  home.write(".local/share/Trash/files/open.log", "log");
  rules = {std::make_shared<GeneralStorageRule>(CleanerSettings{})};
  auto data = source();
  const std::vector<CleanupCandidate> offered = scan(*data);
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_TRUE(isTrashCandidate(offered.front()));
  EXPECT_EQ(offered.front().itemCount, 3);

  home.write(".local/share/Trash/files/arrived-later", "new");
  usage->inUse[(files / "open.log").string()] = {12, "tail"};
  const ui::TrashReport report = data->trash(offered);
  EXPECT_TRUE(trasher->moved.empty()) << "nothing of the Trash is moved into it";
  ASSERT_EQ(trasher->emptied.size(), 1u);
  std::vector<std::string> names;
  for (const FolderEntry& entry : trasher->emptied.front()) names.push_back(entry.name);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"folder", "old.iso"}));
  EXPECT_EQ(report.failures, (std::vector<ui::TrashReport::Failure>{
                                 {files.string(), "Deleted 0 items from the Trash. Failed: open.log: In use by tail (PID 12)."}}));
}
