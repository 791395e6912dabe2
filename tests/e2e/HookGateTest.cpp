// The installed hooks, run the way the agents run them, start the real gate, which lets the agent
// go on when no app is listening.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/hooks/HookInstaller.hpp"
#include "support/TempDir.hpp"
#include "TestPaths.hpp"

using namespace lumereth;
using vantiro_test::readFile;
using vantiro_test::TempDir;
namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

struct Outcome {
  int exitStatus = -1;  ///< -1 when it did not exit normally
  std::string standardOutput;
};

/// Runs `argv` with `environment`, feeding `input`; kills it after 20 s so a hang fails the test.
Outcome run(const std::vector<std::string>& argv, const std::vector<std::string>& environment, const std::string& input) {
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> args, env;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  for (const auto& e : environment) env.push_back(const_cast<char*>(e.c_str()));
  args.push_back(nullptr);
  env.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  if (spawned != 0) throw std::runtime_error("spawn " + argv[0]);

  // The gate may exit before reading; a closed pipe must not end the test.
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  if (::write(in[1], input.data(), input.size()) < 0 && errno != EPIPE) ADD_FAILURE() << "write to stdin failed";
  ::close(in[1]);
  std::signal(SIGPIPE, previous);

  Outcome outcome;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  char buffer[4096];
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{out[0], POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) == 0) {
      ::kill(pid, SIGKILL);
      ADD_FAILURE() << argv[0] << " did not finish";
      break;
    }
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    outcome.standardOutput.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  return outcome;
}

std::vector<std::string> gateEnvironment(const TempDir& home) {
  return {"HOME=" + home.path().string(), "PATH=/usr/bin:/bin",
          "VANTIRO_GATE_SOCKET=" + (home / "nobody-listens.sock").string()};
}

std::string payload(const char* name) {
  return readFile(fs::path(VANTIRO_FIXTURES_DIR) / "hook-payloads" / name);
}

json installedHandler(const HookInstaller& installer, HookProvider provider) {
  installer.install(provider, systemNow());
  return json::parse(readFile(installer.configurationURL(provider)))["hooks"]["PreToolUse"].back()["hooks"][0];
}

TEST(HookGate, ClaudeCodeHandlerRunsTheGateAndLetsTheAgentGoOn) {
  TempDir home;
  const json handler = installedHandler(HookInstaller{home.path(), VANTIRO_GATE_PATH}, HookProvider::claudeCode);
  std::vector<std::string> argv{handler["command"].get<std::string>()};
  for (const auto& arg : handler["args"]) argv.push_back(arg.get<std::string>());

  const Outcome outcome = run(argv, gateEnvironment(home), payload("claude-pre-tool-use-bash.json"));
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.standardOutput, "");
}

TEST(HookGate, CodexCommandLineSurvivesTheShellWithAQuoteInThePath) {
  TempDir home;
  const fs::path folder = home / "o'brien's tools";
  fs::create_directories(folder);
  fs::create_symlink(VANTIRO_GATE_PATH, folder / "vantiro-gate");
  const json handler = installedHandler(HookInstaller{home.path(), folder / "vantiro-gate"}, HookProvider::codex);

  const Outcome outcome =
      run({"/bin/sh", "-c", handler["command"].get<std::string>()}, gateEnvironment(home), payload("codex-pre-tool-use.json"));
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.standardOutput, "");
}

}  // namespace
