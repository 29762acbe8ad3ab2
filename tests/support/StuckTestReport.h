#pragma once
// A test stuck in a wait with no bound of its own (a tool waiting for a window's focus, a client
// library call to a server that never answers, a lock another process keeps) would sit silent
// until CTest's timeout: after `limit` this prints every thread's stack and, when given, a log
// file, and ends the process with status 3.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport {

class StuckTestReport {
 public:
  StuckTestReport(std::chrono::seconds limit, std::string logTitle = {}, std::string logPath = {}) {
    thread_ = std::thread([this, limit, logTitle = std::move(logTitle),
                           logPath = std::move(logPath)] {
      std::unique_lock<std::mutex> lock(mutex_);
      if (done_.wait_for(lock, limit, [this] { return over_; })) return;
      std::fprintf(stderr, "\nThe test is still running after %lld s; its threads:\n",
                   static_cast<long long>(limit.count()));
      std::fflush(stderr);
      [[maybe_unused]] int shown = std::system(Stacks(std::to_string(::getpid())).c_str());
      // The processes it started (a test server, the program under test) may be where it waits.
      const std::string children = "for child in $(cat /proc/" + std::to_string(::getpid()) +
                                   "/task/*/children); do [ \"$child\" = $$ ] && continue; echo; "
                                   "echo \"Process $child ($(cat /proc/$child/comm)), started by "
                                   "the test:\"; " +
                                   Stacks("$child") + "; done >&2";
      shown = std::system(children.c_str());
      if (!logPath.empty()) {
        std::fprintf(stderr, "\n%s:\n", logTitle.c_str());
        std::fflush(stderr);
        shown = std::system(("cat '" + logPath + "' >&2").c_str());
      }
      ::_exit(3);
    });
  }
  ~StuckTestReport() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      over_ = true;
    }
    done_.notify_one();
    thread_.join();
  }
  StuckTestReport(const StuckTestReport&) = delete;
  StuckTestReport& operator=(const StuckTestReport&) = delete;

  // Prints every thread's stack of that process (one the test started) to standard error.
  static void PrintStacks(pid_t pid, const std::string& title) {
    std::fprintf(stderr, "\n%s (process %d):\n", title.c_str(), static_cast<int>(pid));
    std::fflush(stderr);
    [[maybe_unused]] int shown = std::system(Stacks(std::to_string(pid)).c_str());
  }

 private:
  // A shell command printing every thread's stack of the process to standard error.
  static std::string Stacks(const std::string& pid) {
    return "timeout 60 gdb -p " + pid +
           " -batch -ex 'thread apply all bt 30' </dev/null 1>&2 2>/dev/null";
  }

  std::mutex mutex_;
  std::condition_variable done_;
  bool over_ = false;
  std::thread thread_;
};

}  // namespace testsupport
