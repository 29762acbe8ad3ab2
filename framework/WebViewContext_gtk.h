#pragma once
// The one WebKitWebContext of the framework's web views and its custom schemes. A scheme is
// registered once per context (WebKit refuses a second registration), so reopened web views
// reuse the context and find their scheme already there. Main thread only.

#include <webkit2/webkit2.h>

namespace plugin::gtk {

// Answers the scheme requests of one web view.
class SchemeRequestHandler {
 public:
  virtual void HandleSchemeRequest(WebKitURISchemeRequest* request) = 0;

 protected:
  ~SchemeRequestHandler() = default;
};

// Made on first use and kept for the life of the process.
WebKitWebContext* FrameworkWebContext();

// Registers the scheme on the context once, as secure and CORS-enabled so that fetch() from
// the page reaches it.
void EnsureSchemeRegistered(const char* scheme);

// Routes the scheme requests of a web view to a handler until it is detached; a request from
// a web view without a handler gets 404.
void AttachSchemeHandler(WebKitWebView* view, SchemeRequestHandler* handler);
void DetachSchemeHandler(WebKitWebView* view);

// Answers a request with the status, type and body given (no type for an empty 404).
void FinishSchemeRequest(WebKitURISchemeRequest* request, int status, const char* contentType,
                         const void* body, size_t size);

}  // namespace plugin::gtk
