// Runs the built `vantiro` against a fake agent started on this machine: a "claude" whose child
// "node" looks like a vite dev server. Checks the JSON reports, the streams and statuses of the
// real binary, and the watch screen on a pseudo-terminal; stops real leftovers of this test; and
// installs and removes hooks in a temporary home.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <memory>
#include <vector>

#include "core/cli/CLIEnvironment.hpp"
#include "core/common/JSONSupport.hpp"
#include "core/updates/AppVersion.hpp"
#include "support/ChildProcess.hpp"
#include "support/IsolatedHome.hpp"
#include "support/TempDir.hpp"
#include "TestPaths.hpp"

using namespace lumereth;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const std::string tool = VANTIRO_TOOL_PATH;

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  for (auto& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

/// Starts `args` in `folder` as the leader of a process group of its own, with its output
/// discarded, so that the test can end it and everything it started with one signal.
pid_t startGroup(std::vector<std::string> args, const fs::path& folder) {
  const std::string dir = folder.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    // Off the test's own output, so a crashed test run does not wait for the children to end.
    const int null = ::open("/dev/null", O_RDWR);
    if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
    ::execv(args[0].c_str(), pointers(args).data());
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here, so the group exists before anything is killed
  return pid;
}

/// Waits for `pid` up to `seconds`; kills it when it takes longer. The raw wait status.
int reap(pid_t pid, double seconds) {
  int status = 0;
  const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (Clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      ADD_FAILURE() << "process " << pid << " did not end in time";
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return status;
}

/// One fake agent: /bin/sh linked as "claude" in the project folder, running a link to sleep that
/// the kernel calls "node", started from a path inside node_modules/vite so that its command line
/// reads like a dev server. Both are killed and reaped when the object goes, whatever happened.
class FakeAgent {
 public:
  explicit FakeAgent(const fs::path& project) {
    const fs::path vite = project / "node_modules" / "vite" / "bin";
    fs::create_directories(vite);
    fs::create_symlink("/bin/sleep", vite / "node");
    fs::create_symlink("/bin/sh", project / "claude");
    // Take in the node when its claude ends first, so that it can be reaped here too.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    root = startGroup({(project / "claude").string(), "-c", "\"$0\" 120 & wait", (vite / "node").string()}, project);
  }

  ~FakeAgent() {
    if (root > 0) {
      ::kill(-root, SIGKILL);
      while (::waitpid(-root, nullptr, 0) > 0) {
      }
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
  }
  FakeAgent(const FakeAgent&) = delete;
  FakeAgent& operator=(const FakeAgent&) = delete;

  /// The node child once it runs, or nothing after ten seconds.
  std::optional<pid_t> waitForNode() const {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    const std::string children = "/proc/" + std::to_string(root) + "/task/" + std::to_string(root) + "/children";
    while (Clock::now() < deadline) {
      std::ifstream list(children);
      pid_t child = 0;
      if (list >> child) {
        std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "node") return child;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }

  pid_t root = -1;
};

struct Result {
  int status = -1;  ///< exit status, or -1 when the tool ended by a signal
  std::string out, err;
};

/// Runs the tool with HOME at `home`; `closedOutput` gives it a standard output nobody reads.
Result runTool(std::vector<std::string> args, const fs::path& home, bool closedOutput = false) {
  args.insert(args.begin(), tool);
  std::vector<std::string> env = vantiro_test::isolatedEnvironment(home);
  env.push_back("PATH=/usr/bin:/bin");
  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  if (closedOutput) ::close(out[0]);
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::dup2(out[1], 1) < 0 || ::dup2(err[1], 2) < 0) ::_exit(127);
    ::execve(args[0].c_str(), pointers(args).data(), pointers(env).data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  Result result;
  std::vector<pollfd> fds{{err[0], POLLIN, 0}};
  if (!closedOutput) fds.push_back({out[0], POLLIN, 0});
  const auto deadline = Clock::now() + std::chrono::seconds(60);
  while (!fds.empty() && Clock::now() < deadline) {
    if (::poll(fds.data(), fds.size(), 100) <= 0) continue;
    for (auto it = fds.begin(); it != fds.end();) {
      char buffer[4096];
      const ssize_t n = it->revents ? ::read(it->fd, buffer, sizeof buffer) : 1;
      if (it->revents && n > 0) (it->fd == err[0] ? result.err : result.out).append(buffer, n);
      if (n <= 0) {
        ::close(it->fd);
        it = fds.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& fd : fds) ::close(fd.fd);
  const int status = reap(pid, 10);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

const json* sessionRootedAt(const json& report, pid_t pid) {
  for (const auto& s : report["sessions"])
    if (s["rootPID"] == pid) return &s;
  return nullptr;
}

/// The session this test itself runs in, when an agent runs the tests: the fake agent is then
/// nested in it instead of forming a session of its own.
const json* sessionHoldingThisTest(const json& treeReport) {
  for (const auto& s : treeReport["sessions"])
    for (const auto& p : s["processes"])
      if (p["pid"] == ::getpid()) return &s;
  return nullptr;
}

class ToolOnThisMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    project = fs::canonical(temp.path()) / "shop";
    fs::create_directories(project);
    agent.emplace(project);
    ASSERT_GT(agent->root, 0);
    const auto child = agent->waitForNode();
    ASSERT_TRUE(child) << "the fake agent's node never started";
    node = *child;
  }

  vantiro_test::TempDir temp;
  fs::path project;
  std::optional<FakeAgent> agent;
  pid_t node = -1;
};

}  // namespace

TEST_F(ToolOnThisMachine, ReportsTheFakeAgentAsJSON) {
  const Result tree = runTool({"agents", "--tree", "--json"}, temp.path());
  ASSERT_EQ(tree.status, 0) << tree.err;
  EXPECT_EQ(tree.err, "");
  const json treeReport = parseJSON(tree.out);
  if (const json* outer = sessionHoldingThisTest(treeReport)) {
    const auto holds = [&](pid_t pid) {
      for (const auto& p : (*outer)["processes"])
        if (p["pid"] == pid) return true;
      return false;
    };
    EXPECT_TRUE(holds(agent->root) && holds(node));
    GTEST_SKIP() << "run inside an agent session: the fake agent is nested in it";
  }
  const json* withTree = sessionRootedAt(treeReport, agent->root);
  ASSERT_NE(withTree, nullptr) << tree.out;
  ASSERT_EQ((*withTree)["processes"].size(), 2u);
  EXPECT_EQ((*withTree)["processes"][0]["name"], "claude");
  EXPECT_EQ((*withTree)["processes"][1]["pid"], node);
  EXPECT_EQ((*withTree)["processes"][1]["name"], "node");
  EXPECT_EQ((*withTree)["processes"][1]["depth"], 1);

  const Result plain = runTool({"agents", "--json"}, temp.path());
  ASSERT_EQ(plain.status, 0) << plain.err;
  const json plainReport = parseJSON(plain.out);
  const json* session = sessionRootedAt(plainReport, agent->root);
  ASSERT_NE(session, nullptr) << plain.out;
  EXPECT_EQ((*session)["id"], "pid:" + std::to_string(agent->root));
  EXPECT_EQ((*session)["kind"], "claude-code");
  EXPECT_EQ((*session)["label"], "shop");
  EXPECT_EQ((*session)["workingDirectory"], project.string());
  EXPECT_EQ((*session)["workloads"], json::array({"devServer", "jsTooling"}));
  EXPECT_GT((*session)["memoryBytes"].get<std::uint64_t>(), 0u);
  EXPECT_FALSE(session->contains("processes"));

  const Result status = runTool({"status", "--json"}, temp.path());
  ASSERT_EQ(status.status, 0) << status.err;
  const json report = parseJSON(status.out);
  EXPECT_GE(report["sessionCount"].get<int>(), 1);
  EXPECT_GT(report["memory"]["physicalBytes"].get<std::uint64_t>(), 0u);
  EXPECT_GE(report["cpu"]["coreCount"].get<int>(), 1);
  EXPECT_NEAR(report["timestamp"].get<double>(), secondsSince1970(systemNow()), 60);
  EXPECT_FALSE(report["headroom"]["summary"].get<std::string>().empty());
}

TEST_F(ToolOnThisMachine, StreamsAndStatusesOfTheBinary) {
  const Result help = runTool({"--help"}, temp.path());
  EXPECT_EQ(help.status, 0);
  EXPECT_TRUE(help.out.starts_with("Usage: vantiro COMMAND [OPTIONS]\n"));
  EXPECT_EQ(help.err, "");

  const Result version = runTool({"--version"}, temp.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out, "vantiro " + AppVersion::ofThisBuild().tag() + "\n");

  const Result none = runTool({}, temp.path());
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "vantiro: Provide a command.\nRun vantiro --help for usage.\n");

  // A reader that went away: a plain failure, not death by SIGPIPE, and nothing said about it.
  const Result closed = runTool({"agents", "--tree", "--json"}, temp.path(), true);
  EXPECT_EQ(closed.status, 1);
  EXPECT_EQ(closed.err, "");
}

TEST_F(ToolOnThisMachine, WatchOnATerminalLeavesItAsItWas) {
  struct Case {
    const char* name;
    bool controlC;  ///< else SIGTERM
    int status;
  };
  for (const Case& c : {Case{"Ctrl-C", true, 0}, Case{"SIGTERM", false, 128 + SIGTERM}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{tool, "watch"};
    std::vector<std::string> env = vantiro_test::isolatedEnvironment(temp.path());
    env.insert(env.end(), {"PATH=/usr/bin:/bin", "TERM=xterm"});
    winsize size{40, 100, 0, 0};
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, &size);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::execve(args[0].c_str(), pointers(args).data(), pointers(env).data());
      ::_exit(127);
    }
    // Reads the terminal until `until` shows up (or the tool ends, or fifteen seconds pass).
    std::string screen;
    const auto readUntil = [&](const std::string& until) {
      const auto deadline = Clock::now() + std::chrono::seconds(15);
      while (screen.find(until) == std::string::npos && Clock::now() < deadline) {
        pollfd fd{master, POLLIN, 0};
        if (::poll(&fd, 1, 100) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(master, buffer, sizeof buffer);
        if (n <= 0) break;  // EIO once the tool has closed its side
        screen.append(buffer, n);
      }
    };
    readUntil("Press Ctrl-C to exit");
    const std::size_t firstScreen = screen.size();
    if (c.controlC) {
      EXPECT_EQ(::write(master, "\x03", 1), 1);
    } else {
      ::kill(pid, SIGTERM);
    }
    readUntil("\x1b[?1049l");
    const int status = reap(pid, 10);
    ::close(master);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.status) << status;
    EXPECT_TRUE(screen.starts_with("\x1b[?1049h\x1b[?25l\x1b[H")) << screen;
    EXPECT_NE(screen.find("Active agents"), std::string::npos);
    EXPECT_NE(screen.find("Refresh: 2 seconds | Press Ctrl-C to exit"), std::string::npos);
    // Ctrl-C is echoed by the terminal; what the tool writes last is the way back.
    EXPECT_TRUE(screen.ends_with("\x1b[?25h\x1b[?1049l")) << screen.substr(firstScreen);
  }
}

TEST_F(ToolOnThisMachine, OrphansStopRefusesAProcessThatIsNoLeftover) {
  const Result stop = runTool({"orphans", "stop", std::to_string(node), "--yes", "--json"}, temp.path());
  EXPECT_EQ(stop.status, 1);
  EXPECT_EQ(stop.err, "");
  const json report = parseJSON(stop.out);
  EXPECT_EQ(report["gracePeriodSeconds"], 5);
  ASSERT_EQ(report["results"].size(), 1u);
  EXPECT_EQ(report["results"][0]["pid"], node);
  EXPECT_EQ(report["results"][0]["outcome"], "refused");
  EXPECT_EQ(report["results"][0]["succeeded"], false);
  // Still there and not a zombie: nothing was sent to it.
  std::ifstream stat("/proc/" + std::to_string(node) + "/stat");
  std::string line;
  ASSERT_TRUE(std::getline(stat, line));
  EXPECT_EQ(line.substr(line.rfind(')') + 2, 1), "S");
}

namespace {

/// A dev server whose agent went away: /bin/sleep started through a link called "node" inside
/// node_modules/vite, in a process whose parent exits at once so that it is re-parented. Killed
/// through a pidfd when the object goes, so the kill can only reach that process.
class Leftover {
 public:
  /// `name` is the process name the kernel shows (the link it runs); its first argument always
  /// reads ".../node_modules/vite/bin/node", which is what makes it a dev server.
  Leftover(const fs::path& folder, bool ignoresTermination, const std::string& name = "node") : name_(name) {
    const fs::path bin = folder / "node_modules" / "vite" / "bin";
    fs::create_directories(bin);
    const fs::path node = bin / "node";
    const fs::path program = bin / name;
    if (!fs::exists(fs::symlink_status(program))) fs::create_symlink("/bin/sleep", program);
    const std::string path = program.string();
    std::vector<std::string> args{node.string(), "120"};
    int channel[2];
    if (::pipe(channel) != 0) throw std::runtime_error("pipe");
    const pid_t middle = ::fork();
    if (middle == 0) {
      const pid_t leftover = ::fork();
      if (leftover == 0) {
        // An ignored signal stays ignored across exec.
        if (ignoresTermination) ::signal(SIGTERM, SIG_IGN);
        const int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0) ::_exit(127);
        ::execv(path.c_str(), pointers(args).data());
        ::_exit(127);
      }
      (void)!::write(channel[1], &leftover, sizeof leftover);
      ::_exit(0);
    }
    ::close(channel[1]);
    if (::read(channel[0], &pid, sizeof pid) != sizeof pid) pid = -1;
    ::close(channel[0]);
    ::waitpid(middle, nullptr, 0);
    if (pid > 0) handle = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  }
  ~Leftover() {
    if (handle >= 0) {
      ::syscall(SYS_pidfd_send_signal, handle, SIGKILL, nullptr, 0);
      ::close(handle);
    }
  }
  Leftover(const Leftover&) = delete;
  Leftover& operator=(const Leftover&) = delete;

  /// Its parent once it runs under its name; nothing after ten seconds.
  std::optional<pid_t> parentOnceStarted() const {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (Clock::now() < deadline) {
      std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
      std::string name;
      if (std::getline(comm, name) && name == name_.substr(0, 15)) {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        for (std::string line; std::getline(status, line);)
          if (line.starts_with("PPid:")) return std::stoi(line.substr(5));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::nullopt;
  }
  /// Ended (a zombie included) within `seconds`.
  bool ends(double seconds) const {
    pollfd fd{handle, POLLIN, 0};
    return ::poll(&fd, 1, static_cast<int>(seconds * 1000)) == 1;
  }

  pid_t pid = -1;
  int handle = -1;

 private:
  std::string name_;
};

}  // namespace

TEST(ToolOrphans, StopsRealLeftoversPolitelyOrByForce) {
  vantiro_test::TempDir home;
  // Any age counts, so that leftovers started a moment ago qualify.
  home.write(".config/vantiro/settings.json", R"({"policy": {"orphanMinimumAge": 0}})");
  const fs::path folder = fs::canonical(home.path()) / "app";
  Leftover polite(folder, false), stubborn(folder, true);
  ASSERT_GT(polite.pid, 0);
  ASSERT_GE(polite.handle, 0) << "no pidfd_open on this system";
  const auto politeParent = polite.parentOnceStarted();
  const auto stubbornParent = stubborn.parentOnceStarted();
  ASSERT_TRUE(politeParent && stubbornParent) << "the leftovers never started";
  if (*politeParent != 1 || *stubbornParent != 1) GTEST_SKIP() << "a subreaper adopts re-parented processes here";

  const Result stop = runTool(
      {"orphans", "stop", std::to_string(polite.pid), std::to_string(stubborn.pid), "--yes", "--json"}, home.path());
  EXPECT_EQ(stop.status, 0) << stop.out << stop.err;
  const json report = parseJSON(stop.out);
  ASSERT_EQ(report["results"].size(), 2u);
  for (const auto& result : report["results"]) {
    EXPECT_EQ(result["outcome"], "stopped") << result;
    EXPECT_EQ(result["succeeded"], true);
  }
  EXPECT_TRUE(polite.ends(1));
  EXPECT_TRUE(stubborn.ends(1));
}

TEST(ToolHooks, InstallStatusAndUninstallInATemporaryHome) {
  vantiro_test::TempDir home;
  const fs::path settings = home.path() / ".claude" / "settings.json";
  // The built tool names an installed gate when there is one on this machine.
  const fs::path installedGate = fs::path(VANTIRO_INSTALL_BINDIR) / "vantiro-gate";
  const std::string gate =
      (CLIEnvironment::isExecutableFile(installedGate) && !CLIEnvironment::isInsideBuildFolder(installedGate)
           ? installedGate
           : fs::canonical(VANTIRO_GATE_PATH))
          .string();

  const Result install = runTool({"hooks", "install", "--claude", "--json"}, home.path());
  ASSERT_EQ(install.status, 0) << install.err;
  EXPECT_EQ(install.err, "");
  const json installed = parseJSON(install.out);
  EXPECT_EQ(installed["action"], "install");
  EXPECT_EQ(installed["gatePath"], gate);
  EXPECT_FALSE(installed.contains("codexTrustInstructions"));
  ASSERT_EQ(installed["hooks"].size(), 1u);
  EXPECT_EQ(installed["hooks"][0]["provider"], "claude-code");
  EXPECT_EQ(installed["hooks"][0]["status"], "installed");
  EXPECT_EQ(installed["hooks"][0]["changed"], true);
  EXPECT_EQ(installed["hooks"][0]["configurationPath"], settings.string());
  EXPECT_FALSE(installed["hooks"][0].contains("backupPath"));
  EXPECT_EQ(fs::status(settings).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  std::ifstream file(settings);
  const json written = json::parse(file);
  EXPECT_EQ(written["hooks"]["PreToolUse"][0]["hooks"][0]["command"], gate);

  const Result status = runTool({"hooks", "status", "--claude", "--json"}, home.path());
  ASSERT_EQ(status.status, 0) << status.err;
  EXPECT_EQ(parseJSON(status.out)["hooks"][0]["status"], "installed");

  const Result uninstall = runTool({"hooks", "uninstall", "--claude", "--json"}, home.path());
  ASSERT_EQ(uninstall.status, 0) << uninstall.err;
  const json removed = parseJSON(uninstall.out)["hooks"][0];
  EXPECT_EQ(removed["status"], "notInstalled");
  EXPECT_EQ(removed["changed"], true);
  ASSERT_TRUE(removed.contains("backupPath"));
  EXPECT_TRUE(fs::is_regular_file(removed["backupPath"].get<std::string>()));

  const Result both = runTool({"hooks", "status", "--json"}, home.path());
  ASSERT_EQ(both.status, 0);
  const json statuses = parseJSON(both.out)["hooks"];
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0]["status"], "notInstalled");
  EXPECT_EQ(statuses[1]["provider"], "codex");

  // A Codex install as text ends with what the user still has to do in Codex.
  const Result codex = runTool({"hooks", "install", "--codex"}, home.path());
  ASSERT_EQ(codex.status, 0) << codex.err;
  EXPECT_TRUE(codex.out.ends_with("\n\nCodex trust: Start Codex, type /hooks and trust the Vantiro hook.\n"))
      << codex.out;

  // A broken file fails its provider only, and the status says so.
  vantiro_test::TempDir broken;
  broken.write(".claude/settings.json", "{not json");
  const Result failing = runTool({"hooks", "install", "--json"}, broken.path());
  EXPECT_EQ(failing.status, 1);
  const json mixed = parseJSON(failing.out)["hooks"];
  EXPECT_EQ(mixed[0]["status"], "failed");
  EXPECT_EQ(mixed[1]["status"], "installed");
  EXPECT_EQ(vantiro_test::readFile(broken.path() / ".claude/settings.json"), "{not json");
}

TEST(ToolHooks, InstallRefusesAGatePathThatCannotRun) {
  vantiro_test::TempDir home;
  const fs::path plain = home.write("bin/vantiro-gate", "not a program");
  for (const std::string& path : {plain.string(), (home.path() / "bin").string(), std::string("missing-gate")}) {
    SCOPED_TRACE(path);
    const Result install = runTool({"hooks", "install", "--gate-path", path}, home.path());
    EXPECT_EQ(install.status, 1);
    EXPECT_EQ(install.out, "");
    EXPECT_TRUE(install.err.starts_with("vantiro: The gate helper /")) << install.err;
    EXPECT_NE(install.err.find(" is not an executable file."), std::string::npos);
    EXPECT_FALSE(fs::exists(home.path() / ".claude"));
    EXPECT_FALSE(fs::exists(home.path() / ".codex"));
  }
}

namespace {

/// Names that try to drive the terminal: colour, a window title set with OSC and BEL followed by a
/// cleared screen, C1 control codes in UTF-8, DEL and a raw C1 byte that is not UTF-8. Each is at
/// most 15 bytes, so the kernel keeps it whole as a process name.
const std::vector<std::string> hostileNames = {
    "e\x1b[31mRED", "t\x1b]0;T\x07\x1b[2J", "c\xc2\x9b" "31m\xc2\x9d", "d\x7f\x9b" "1m",
};

/// What reaches the reader: valid UTF-8 with no control character but the line feeds.
bool safeOnATerminal(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if ((c < 0x20 && c != '\n') || c == 0x7f) return false;
    if (c < 0x80) continue;
    const std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
    if (length == 0 || i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xc0) != 0x80) return false;
    if (c == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f) return false;  // a C1 code
    i += length - 1;
  }
  return true;
}

/// /bin/sh as "claude" in `project`, running /bin/sleep under the name `name`: an agent session
/// whose folder and child process are both named by the caller.
class NamedAgent {
 public:
  NamedAgent(const fs::path& project, const std::string& name) {
    fs::create_directories(project);
    fs::create_symlink("/bin/sh", project / "claude");
    fs::create_symlink("/bin/sleep", project / name);
    root = startGroup({(project / "claude").string(), "-c", "\"$0\" 120 & wait", (project / name).string()}, project);
  }
  ~NamedAgent() {
    ::kill(-root, SIGKILL);
    ::waitpid(root, nullptr, 0);
  }
  NamedAgent(const NamedAgent&) = delete;
  NamedAgent& operator=(const NamedAgent&) = delete;

  pid_t root = -1;
};

}  // namespace

TEST(ToolText, NoControlCharacterInANameReachesTheOutput) {
  vantiro_test::TempDir temp;
  const fs::path home = fs::canonical(temp.path());
  // Leftovers of any age count, and any file of a megabyte is large.
  temp.write(".config/vantiro/settings.json",
             R"({"policy": {"orphanMinimumAge": 0}, "cleaner": {"largeFileBytes": 1048576}})");
  std::vector<std::unique_ptr<NamedAgent>> agents;
  std::vector<std::unique_ptr<Leftover>> leftovers;
  for (const std::string& name : hostileNames) {
    const fs::path folder = home / name;
    agents.push_back(std::make_unique<NamedAgent>(folder / "project", name));
    leftovers.push_back(std::make_unique<Leftover>(folder / "leftover", false, name));
    std::ofstream(folder / "big.bin", std::ios::binary) << std::string(2 << 20, 'x');
  }
  bool adoptedByInit = true;
  for (const auto& leftover : leftovers) {
    const auto parent = leftover->parentOnceStarted();
    ASSERT_TRUE(parent) << "a leftover never started";
    adoptedByInit = adoptedByInit && *parent == 1;
  }

  const std::string gate = (home / hostileNames[0] / "vantiro-gate").string();
  struct Run {
    std::vector<std::string> arguments;
    const char* mustShow;  ///< the command really listed the hostile names
  };
  const std::vector<Run> runs = {
      {{"agents", "--tree"}, "Agent sessions"},
      {{"agents", "--json"}, "\"sessions\""},
      {{"orphans"}, adoptedByInit ? "Orphan processes" : ""},
      {{"scan", "--category", "largeFiles"}, "big.bin"},
      {{"hooks", "status", "--gate-path", gate}, "Gate: "},
  };
  for (const Run& run : runs) {
    SCOPED_TRACE(run.arguments.front());
    const Result result = runTool(run.arguments, home);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(safeOnATerminal(result.out)) << result.out;
    EXPECT_TRUE(safeOnATerminal(result.err)) << result.err;
    EXPECT_NE(result.out.find(run.mustShow), std::string::npos) << result.out;
    if (run.arguments.back() != "--json") {
      EXPECT_NE(result.out.find("\\x1b[31mRED"), std::string::npos) << "shown escaped, not dropped\n" << result.out;
    }
  }

  // One screen of watch on a pipe: the screens are printed one after another.
  vantiro_test::ChildOptions options;
  options.arguments = {"watch"};
  options.environment = vantiro_test::isolatedEnvironment(home);
  options.environment.insert(options.environment.end(), {"PATH=/usr/bin:/bin", "VANTIRO_SAMPLE_INTERVAL=0"});
  options.input = "";
  options.timeLimit = 1.5;
  const auto watch = vantiro_test::runChild(VANTIRO_TOOL_PATH, options);
  EXPECT_NE(watch.out.find("Active agents"), std::string::npos) << watch.out;
  EXPECT_NE(watch.out.find("\\x1b[31mRED"), std::string::npos) << watch.out;
  EXPECT_TRUE(safeOnATerminal(watch.out)) << watch.out;
}

// The command line as users of git and ripgrep type it, through the real binaries: values after
// "=", "--" ending the options, help for one command, "Did you mean", and the exit statuses.
TEST(ToolGrammar, TheBinariesReadTheCommandLineAsCommonToolsDo) {
  vantiro_test::TempDir home;
  const std::string statusHelp = runTool({"status", "--help"}, home.path()).out;
  ASSERT_TRUE(statusHelp.starts_with("Usage: vantiro status [--json]\n")) << statusHelp;
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string out;  ///< what standard output starts with
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"help", "status"}, 0, statusHelp, ""},
      {{"status", "-h"}, 0, statusHelp, ""},
      {{"-V"}, 0, "vantiro " + AppVersion::ofThisBuild().tag() + "\n", ""},
      {{"hooks", "status", "--codex", "--json", "--gate-path=/opt/v/vantiro-gate"}, 0, "{", ""},
      {{"stauts"}, 2, "", "vantiro: Unknown command: stauts\nDid you mean status?\nRun vantiro --help for usage.\n"},
      {{"status", "--jsn"}, 2, "",
       "vantiro: Unknown option: --jsn\nDid you mean --json?\nRun vantiro status --help for usage.\n"},
      {{"scan", "--category=project"}, 2, "",
       "vantiro: Unknown cleanup category: project\nDid you mean projects?\nRun vantiro scan --help for usage.\n"},
      {{"status", "--", "--json"}, 2, "", "vantiro: Unexpected argument: --json\nRun vantiro status --help for usage.\n"},
      {{"pause", "--for", "soon"}, 2, "",
       "vantiro: Invalid duration: soon. Give a number and a unit, such as 30s, 10m, 2h or 1d.\n"
       "Run vantiro pause --help for usage.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.arguments));
    const Result result = runTool(c.arguments, home.path());
    EXPECT_EQ(result.status, c.status);
    EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
    EXPECT_EQ(result.err, c.err);
  }
  EXPECT_EQ(parseJSON(runTool({"hooks", "status", "--codex", "--json", "--gate-path=/opt/v/vantiro-gate"}, home.path())
                          .out)["gatePath"],
            "/opt/v/vantiro-gate");

  // The gate answers a person on standard output and exits 0; a hook's command line is untouched.
  for (const char* word : {"--version", "-V", "--help", "-h"}) {
    vantiro_test::ChildOptions options;
    options.arguments = {word};
    options.environment = {"HOME=" + home.path().string()};
    const auto gate = vantiro_test::runChild(VANTIRO_GATE_PATH, options);
    EXPECT_EQ(gate.exitStatus, 0) << word;
    EXPECT_EQ(gate.err, "");
    EXPECT_TRUE(gate.out.starts_with(word[1] == 'V' || word[2] == 'v' ? "vantiro-gate " + AppVersion::ofThisBuild().tag() + "\n"
                                                                      : std::string("Usage: vantiro-gate --agent AGENT")))
        << word << ": " << gate.out;
  }
}
