#pragma once
// The page's mark of its first drawn state, polled through the web view as the benchmarks'
// programs see it: once it is set, an empty file is written and the caller is told.

#include <functional>
#include <string>

namespace plugin {
class IWebView;
}

namespace plugin::bench {

// Polls view every few milliseconds until the page's root says its first state is drawn,
// then writes an empty file at path and calls then. The view must outlive the poll.
void PollFirstStateDrawn(IWebView& view, std::string path, std::function<void()> then);

}  // namespace plugin::bench
