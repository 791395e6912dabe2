#include "support/ScriptedSocketServer.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

namespace vantiro_test {

namespace {
int boundSocket(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) < 0)
    throw std::runtime_error("cannot bind test socket " + path.native());
  return fd;
}
}  // namespace

ScriptedSocketServer::ScriptedSocketServer(std::filesystem::path path, Script script) : path_(std::move(path)) {
  std::filesystem::create_directories(path_.parent_path());
  listening_ = boundSocket(path_);
  ::listen(listening_, 128);
  thread_ = std::thread([this, script = std::move(script)] {
    for (;;) {
      const int connection = ::accept4(listening_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;  // shut down
      }
      ++connections_;
      if (script(connection)) {
        std::lock_guard lock(mutex_);
        kept_.push_back(connection);
      } else {
        ::close(connection);
      }
    }
  });
}

ScriptedSocketServer::~ScriptedSocketServer() {
  ::shutdown(listening_, SHUT_RDWR);
  thread_.join();
  ::close(listening_);
  for (int fd : kept_) ::close(fd);
  std::error_code ignored;
  std::filesystem::remove(path_, ignored);
}

std::string ScriptedSocketServer::readRequestLine(int connection) {
  std::string line;
  char c = 0;
  while (::recv(connection, &c, 1, 0) == 1) {
    line.push_back(c);
    if (c == '\n') break;
  }
  return line;
}

void ScriptedSocketServer::writeText(int connection, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t sent = ::send(connection, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (sent <= 0) return;
    done += static_cast<std::size_t>(sent);
  }
}

void makeStaleSocket(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  ::close(boundSocket(path));
}

}  // namespace vantiro_test
