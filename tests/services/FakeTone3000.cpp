/*
 * Runs a Python child process that plays the HTTPS service and talks to it over two pipes, one
 * JSON object per line in each direction. The constructor makes a certificate, spawns the child
 * and blocks until its first line names the listening ports. After that, scripting calls and log
 * reads go through Command, which writes one line and reads one line back, so replies stay paired
 * with commands only while one thread at a time makes them. The destructor closes the command pipe
 * first and then reaps the child.
 */
#include "tests/services/FakeTone3000.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace {

// Returns the program's exit code, or -1 when it could not be started or a signal ended it, so a
// caller only compares with 0.
int RunAndWait(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Keeps the newline. At end of file or on an error the text is empty, which the callers'
// non-throwing parse turns into a value that is not an object.
std::string ReadLine(FILE* file) {
  char* line = nullptr;
  size_t capacity = 0;
  const ssize_t length = getline(&line, &capacity, file);
  std::string text = length > 0 ? std::string(line, static_cast<size_t>(length)) : std::string();
  // getline may allocate the buffer even when it fails, so it is freed on both paths.
  std::free(line);
  return text;
}

}  // namespace

FakeTone3000::FakeTone3000() {
  const std::string cert = folder_.path().string() + "/cert.pem";
  const std::string key = folder_.path().string() + "/key.pem";
  const int made = RunAndWait({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                               "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out",
                               cert, "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                               "subjectAltName=IP:127.0.0.1", "-batch"});
  if (made != 0) throw std::runtime_error("openssl could not make the certificate");

  int toChild[2];
  int fromChild[2];
  // Close-on-exec keeps the parent's pipe ends out of the child. If the child held the write end
  // of its own input, it would not see that input close. The copies made by dup2 below lose the
  // flag and survive.
  if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
  posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
  const std::string script =
      std::string(STOMPFORGE_SOURCE_DIR) + "/tests/services/fake_tone3000.py";
  // An empty macro means that no interpreter path was configured; python3 is then looked up on
  // PATH.
  const std::string python = *STOMPFORGE_PYTHON3 != '\0' ? STOMPFORGE_PYTHON3 : "python3";
  std::vector<std::string> args = {python, script, "--cert", cert, "--key", key};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  const int spawned = posix_spawnp(&pid_, python.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends, so that a child that dies early gives ReadLine an end of
  // file instead of an endless wait.
  close(toChild[0]);
  close(fromChild[1]);
  if (spawned != 0) {
    close(toChild[1]);
    close(fromChild[0]);
    throw std::runtime_error("python3 could not start");
  }
  toFake_ = fdopen(toChild[1], "w");
  fromFake_ = fdopen(fromChild[0], "r");
  const nlohmann::json ports = nlohmann::json::parse(ReadLine(fromFake_), nullptr, false);
  if (!ports.is_object()) throw std::runtime_error("the fake service did not start");
  tlsPort_ = ports.at("tls").get<int>();
  otherTlsPort_ = ports.at("tls2").get<int>();
  plainPort_ = ports.at("plain").get<int>();
}

FakeTone3000::~FakeTone3000() {
  if (toFake_ != nullptr) std::fclose(toFake_);  // the fake exits when its input closes
  if (pid_ > 0) {
    int status = 0;
    // Polls for up to five seconds so that a normal exit is collected quickly; past that the child
    // is killed, and the blocking waitpid leaves no zombie.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  if (fromFake_ != nullptr) std::fclose(fromFake_);
}

std::string FakeTone3000::Base() const {
  return "https://127.0.0.1:" + std::to_string(tlsPort_);
}

std::string FakeTone3000::CaFile() const {
  return folder_.path().string() + "/cert.pem";
}

nlohmann::json FakeTone3000::Command(const nlohmann::json& command) {
  // dump() without an indent escapes line breaks inside strings, so a command stays on one line.
  const std::string line = command.dump() + "\n";
  std::fputs(line.c_str(), toFake_);
  // A pipe stream is fully buffered. Without the flush the command could stay here while both
  // sides wait for each other.
  std::fflush(toFake_);
  const nlohmann::json reply = nlohmann::json::parse(ReadLine(fromFake_), nullptr, false);
  if (!reply.is_object()) throw std::runtime_error("the fake service did not answer");
  return reply;
}

void FakeTone3000::Route(const std::string& path, const nlohmann::json& answers) {
  Command({{"cmd", "route"}, {"path", path}, {"answers", answers}});
}

void FakeTone3000::AuthorizeExtra(const std::string& query) {
  Command({{"cmd", "authorize"}, {"extra", query}});
}

void FakeTone3000::Clear() {
  Command({{"cmd", "clear"}});
}

nlohmann::json FakeTone3000::Log() {
  return Command({{"cmd", "log"}}).at("log");
}

NetworkSettings FakeTone3000::Settings() const {
  NetworkSettings settings;
  settings.apiBase = Base();
  settings.noticesUrl = Base() + "/notices.json";
  settings.extraCaFile = CaFile();
  return settings;
}
