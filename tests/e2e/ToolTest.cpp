// Runs the built `vantiro` against a fake agent started on this machine: a "claude" whose child
// "node" looks like a vite dev server. Checks the JSON reports, the streams and statuses of the
// real binary, and the watch screen on a pseudo-terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/common/JSONSupport.hpp"
#include "support/TempDir.hpp"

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
    std::vector<std::string> args{(project / "claude").string(), "-c", "\"$0\" 120 & wait",
                                  (vite / "node").string()};
    const std::string dir = project.string();
    root = ::fork();
    if (root == 0) {
      ::setpgid(0, 0);
      // Off the test's own output, so a crashed test run does not wait for the sleep to end.
      const int null = ::open("/dev/null", O_RDWR);
      if (null < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0 || ::chdir(dir.c_str()) != 0) ::_exit(127);
      ::execv(args[0].c_str(), pointers(args).data());
      ::_exit(127);
    }
    ::setpgid(root, root);  // also here, so the group exists before anything is killed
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
  std::vector<std::string> env{"HOME=" + home.string(), "PATH=/usr/bin:/bin"};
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

  const Result none = runTool({}, temp.path());
  EXPECT_EQ(none.status, 2);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "vantiro: Provide a command.\nRun vantiro --help for usage.\n");

  const Result later = runTool({"space"}, temp.path());
  EXPECT_EQ(later.status, 1);
  EXPECT_EQ(later.err, "vantiro: space is not available in this build.\n");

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
    std::vector<std::string> env{"HOME=" + temp.path().string(), "PATH=/usr/bin:/bin", "TERM=xterm"};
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
