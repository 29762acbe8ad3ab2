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
      const std::string pid = std::to_string(::getpid());
      [[maybe_unused]] int shown =
          std::system(("timeout 60 gdb -p " + pid +
                       " -batch -ex 'thread apply all bt 30' </dev/null 1>&2 2>/dev/null")
                          .c_str());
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

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool over_ = false;
  std::thread thread_;
};

}  // namespace testsupport
