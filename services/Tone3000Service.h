#pragma once
// The program's client of the TONE3000 web service. Every operation returns at once and
// runs its request on a thread of its own, which hands one answer (a JSON object) to the
// operation's callback on that thread. Operations are called on the main thread.

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

struct SignInPanel;

// Receives an operation's one answer, on the worker thread. May be empty: never called.
using Tone3000Callback = std::function<void(nlohmann::json)>;
// A download's progress: fetches finished, captures to fetch, files written, file name.
using Tone3000Progress =
    std::function<void(int done, int total, int saved, const std::string& file)>;

class Tone3000Service {
 public:
  struct Impl;

  Tone3000Service();
  // Shuts down (again), joining every worker.
  ~Tone3000Service();
  Tone3000Service(const Tone3000Service&) = delete;
  Tone3000Service& operator=(const Tone3000Service&) = delete;

  // Raises the stop flag, joins every worker and closes the sign-in's listening socket.
  // Requests started afterwards give up at once. May be called more than once.
  void Shutdown();
  // Cancels every download started with this id; an empty id does nothing.
  void CancelDownload(const std::string& downloadId);
  // Forgets the sign-in; running requests go on.
  void Disconnect();
  bool IsConfigured() const { return true; }

  // Sign-in in the embedded browser panel; Select also lets the user pick one tone.
  void Login(Tone3000Callback callback);
  void Select(Tone3000Callback callback);
  // The sign-in itself, on the panel given (the program's, or a test's stand-in).
  void Authorize(bool select, Tone3000Callback callback, SignInPanel panel);
  // Ends a running sign-in with {"canceled": true} and closes the panel.
  void CancelAuthorization();

  // One page of 25 tones of the public catalogue.
  void Search(std::string query, int page, std::string sort, Tone3000Callback callback);
  // One page of the signed-in user's library "favorited", "created" or "downloaded".
  void List(std::string library, int page, Tone3000Callback callback);
  // A tone's record and the models that suit its own architecture.
  void Details(std::string toneId, Tone3000Callback callback);
  // Fetches a tone's captures into a new folder for the quick setup; canceled by downloadId.
  void Download(std::string toneId, std::string architecture, std::string modelId,
                Tone3000Callback callback, Tone3000Progress progress, std::string downloadId);

  // The shared state the operations run their work on.
  Impl& State() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};
