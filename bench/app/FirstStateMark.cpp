/*
 * A GLib timer asks the page by script and a callback takes the answers; a flag in their shared
 * Poll ends both after the first "true".
 */
#include "bench/app/FirstStateMark.h"

#include <glib.h>

#include <cstdio>
#include <memory>
#include <utility>

#include "framework/IWebView.h"

namespace plugin::bench {
namespace {

constexpr const char* kDrawn = "String(document.documentElement.dataset.firstState === 'drawn')";

struct Poll {
  IWebView* view = nullptr;
  std::string path;
  std::function<void()> then;
  bool seen = false;
};

gboolean Tick(gpointer data) {
  // The callback's copy of this pointer keeps the Poll alive for answers that come after the timer
  // is removed.
  auto poll = *static_cast<std::shared_ptr<Poll>*>(data);
  if (poll->seen) return G_SOURCE_REMOVE;
  // A script sent while the page loads is dropped without an answer: the next tick asks again.
  poll->view->EvaluateJavaScript(kDrawn, [poll](const char* text) {
    if (poll->seen || !text || std::string(text) != "true") return;
    poll->seen = true;
    // A file that cannot be opened does not hold back then.
    if (FILE* f = std::fopen(poll->path.c_str(), "w")) std::fclose(f);
    if (poll->then) poll->then();
  });
  return G_SOURCE_CONTINUE;
}

}  // namespace

void PollFirstStateDrawn(IWebView& view, std::string path, std::function<void()> then) {
  auto poll = std::make_shared<Poll>();
  poll->view = &view;
  poll->path = std::move(path);
  poll->then = std::move(then);
  // The timer owns this heap pointer; the last lambda frees it once Tick returns G_SOURCE_REMOVE.
  g_timeout_add_full(G_PRIORITY_DEFAULT, 2, Tick, new std::shared_ptr<Poll>(poll),
                     [](gpointer data) { delete static_cast<std::shared_ptr<Poll>*>(data); });
}

}  // namespace plugin::bench
