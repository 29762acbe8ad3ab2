/*
 * Runs each piece of work on its own thread and calls its callback at most once. Run first joins
 * workers that have finished, then starts a thread in which WorkerMain sets the flag pointers,
 * does the work and marks itself finished. CancelDownload raises the cancel flag of workers with a
 * matching id, while Shutdown raises the common flag and joins them all. The mutex guards the
 * worker list, and the flags are atomics because other threads set them.
 */
#include "services/Tone3000Service.h"

#include "services/RequestFlags.h"
#include "services/Tone3000ServiceImpl.h"
#include "services/Tone3000TokenStore.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <exception>
#include <utility>

// Common to all copies of one answer, so answering through one copy silences the others.
struct Tone3000Answer::Shared {
  Tone3000Callback callback;
  std::atomic<bool> isAnswered{false};
};

Tone3000Answer::Tone3000Answer(Tone3000Callback callback) : shared_(std::make_shared<Shared>()) {
  shared_->callback = std::move(callback);
}

void Tone3000Answer::operator()(nlohmann::json answer) const {
  if (!shared_->callback || shared_->isAnswered.exchange(true)) return;
  // Marked answered before the call: a callback that throws is not called again.
  try {
    shared_->callback(std::move(answer));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Stompforge Tone3000 error: the answer's callback failed: %s\n",
                 error.what());
  } catch (...) {
    std::fputs("Stompforge Tone3000 error: the answer's callback failed\n", stderr);
  }
}

namespace {

void WorkerMain(const std::atomic<bool>* shutdown, std::shared_ptr<std::atomic<bool>> finished,
                std::shared_ptr<std::atomic<bool>> canceled, const Tone3000Work& work,
                const Tone3000Answer& answer) {
  gRequestStopping = shutdown;
  gOperationCanceled = canceled.get();
  try {
    work(answer);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Stompforge Tone3000 error: %s\n", error.what());
    // Has no effect if the work had already answered before it threw.
    if (!shutdown->load())
      answer({{"error", std::string("Tone3000 response error: ") + error.what()}});
  } catch (...) {
    std::fputs("Stompforge Tone3000 error: unknown exception\n", stderr);
    if (!shutdown->load()) answer({{"error", "Unexpected Tone3000 response."}});
  }
  // The cancel flag may be freed once this worker is gone, so the pointers must not outlast the
  // work.
  gRequestStopping = nullptr;
  gOperationCanceled = nullptr;
  // Comes last because Run joins a finished thread while it holds the mutex; slow work after this
  // line would hold up other callers.
  finished->store(true, std::memory_order_release);
}

}  // namespace

void Tone3000Service::Impl::Run(Tone3000Work work, Tone3000Callback callback,
                                std::string downloadId) {
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto canceled = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard<std::mutex> lock(mutex);
  for (auto it = workers.begin(); it != workers.end();) {
    if (it->finished->load(std::memory_order_acquire) && it->thread.joinable()) {
      it->thread.join();
      it = workers.erase(it);
    } else {
      ++it;
    }
  }
  // Room first: a record that cannot be added must not leave a running thread unowned.
  workers.reserve(workers.size() + 1);
  // The thread shares ownership of both flags but only borrows this, which stays valid because the
  // service's destructor joins every worker before Impl goes.
  std::thread thread([this, finished, canceled, work = std::move(work),
                      answer = Tone3000Answer(std::move(callback))] {
    WorkerMain(&shutdown, finished, canceled, work, answer);
  });
  workers.push_back(
      {std::move(thread), std::move(finished), std::move(canceled), std::move(downloadId)});
}

void Tone3000Service::Impl::Shutdown() {
  // Raised before the joins, which would otherwise wait for work that was never told to stop. Not
  // to be called from a worker, which would then join itself.
  shutdown.exchange(true);
  std::lock_guard<std::mutex> lock(mutex);
  // Joined workers stay in the list, and joinable lets the destructor run this again after an
  // explicit Shutdown.
  for (Worker& worker : workers)
    if (worker.thread.joinable()) worker.thread.join();
  // The exchange hands the socket to one caller, so it is closed once.
  const int socket = listenSocket.exchange(-1);
  if (socket >= 0) {
    ::shutdown(socket, SHUT_RDWR);
    ::close(socket);
  }
}

Tone3000Service::Tone3000Service() : impl_(std::make_unique<Impl>()) {}

Tone3000Service::~Tone3000Service() {
  impl_->Shutdown();
}

void Tone3000Service::Shutdown() {
  impl_->Shutdown();
}

void Tone3000Service::CancelDownload(const std::string& downloadId) {
  // An empty id would match every worker that was started without one.
  if (downloadId.empty()) return;
  std::lock_guard<std::mutex> lock(impl_->mutex);
  for (Impl::Worker& worker : impl_->workers)
    if (worker.downloadId == downloadId) worker.canceled->exchange(true);
}

void Tone3000Service::Disconnect() {
  Tone3000TokenStore::Clear();
}
