#pragma once
// A Python reference script kept running for many calls (tests/support/serve_script.py): each
// call runs the script's main with one argument list and answers its exit status, without
// starting the interpreter and importing numpy again.

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace testsupport {

class ScriptServer {
 public:
  // The interpreter starts with the first call.
  ScriptServer(std::string python, std::string script)
      : python_(std::move(python)), script_(std::move(script)) {}
  ~ScriptServer() {
    if (answers_) std::fclose(answers_);
    if (socket_ >= 0) ::close(socket_);  // end of input: the server returns
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  ScriptServer(const ScriptServer&) = delete;
  ScriptServer& operator=(const ScriptServer&) = delete;

  // The script's exit status for these arguments; -1 when the server is gone.
  int Run(const std::vector<std::string>& args) {
    if (!started_) Start();
    if (!answers_) return -1;
    const std::string line = nlohmann::json(args).dump() + "\n";
    for (size_t sent = 0; sent < line.size();) {
      const ssize_t n = ::send(socket_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return -1;
      sent += static_cast<size_t>(n);
    }
    char answer[32];
    if (!std::fgets(answer, sizeof answer, answers_)) return -1;
    return static_cast<int>(std::strtol(answer, nullptr, 10));
  }

 private:
  void Start() {
    started_ = true;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // dup2 clears close-on-exec on the copies.
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDIN_FILENO);
    ::posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    const std::string server =
        std::string(STOMPFORGE_SOURCE_DIR) + "/tests/support/serve_script.py";
    std::vector<char*> argv = {const_cast<char*>(python_.c_str()),
                               const_cast<char*>(server.c_str()),
                               const_cast<char*>(script_.c_str()), nullptr};
    if (::posix_spawn(&pid_, python_.c_str(), &actions, nullptr, argv.data(), environ) != 0)
      pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(ends[1]);
    if (pid_ > 0) {
      socket_ = ends[0];
      answers_ = ::fdopen(::fcntl(socket_, F_DUPFD_CLOEXEC, 0), "r");
    } else {
      ::close(ends[0]);
    }
  }

  std::string python_;
  std::string script_;
  bool started_ = false;
  pid_t pid_ = -1;
  int socket_ = -1;
  FILE* answers_ = nullptr;
};

}  // namespace testsupport
