/*
 * Routes custom-scheme requests from the framework's web views to one handler per view. Each
 * scheme is registered with the same callback, which looks up the requesting view in a shared map
 * and hands the request to its handler. The map holds raw pointers and owns nothing, so a handler
 * must be detached before it or its view is destroyed.
 */
#include "framework/WebViewContext_gtk.h"

#include <libsoup/soup.h>

#include <cstdio>
#include <exception>
#include <set>
#include <string>
#include <unordered_map>

namespace plugin::gtk {
namespace {

std::unordered_map<WebKitWebView*, SchemeRequestHandler*>& Handlers() {
  static std::unordered_map<WebKitWebView*, SchemeRequestHandler*> handlers;
  return handlers;
}

void OnSchemeRequest(WebKitURISchemeRequest* request, gpointer /*unused*/) {
  const auto found = Handlers().find(webkit_uri_scheme_request_get_web_view(request));
  if (found == Handlers().end()) {
    FinishSchemeRequest(request, 404, nullptr, nullptr, 0);
    return;
  }
  // WebKit calls this from C code, which an exception must not unwind through. The catch finishes
  // the request itself, so a handler may throw only before it has answered.
  try {
    found->second->HandleSchemeRequest(request);
  } catch (const std::exception& e) {
    fprintf(stderr, "Stompforge web view: scheme request failed: %s\n", e.what());
    FinishSchemeRequest(request, 404, nullptr, nullptr, 0);
  }
}

}  // namespace

WebKitWebContext* FrameworkWebContext() {
  static WebKitWebContext* context = webkit_web_context_new();
  return context;
}

void EnsureSchemeRegistered(const char* scheme) {
  static std::set<std::string> registered;
  // insert() reports false for a scheme already in the set, so a null, empty or repeated scheme
  // returns before the context is touched.
  if (!scheme || !*scheme || !registered.insert(scheme).second) return;
  WebKitWebContext* context = FrameworkWebContext();
  webkit_web_context_register_uri_scheme(context, scheme, OnSchemeRequest, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
}

void AttachSchemeHandler(WebKitWebView* view, SchemeRequestHandler* handler) {
  // Attaching again replaces the view's earlier handler.
  Handlers()[view] = handler;
}

void DetachSchemeHandler(WebKitWebView* view) {
  Handlers().erase(view);
}

void FinishSchemeRequest(WebKitURISchemeRequest* request, int status, const char* contentType,
                         const void* body, size_t size) {
  // g_bytes_new copies the body, so the caller may free its buffer as soon as this returns.
  GBytes* bytes = g_bytes_new(body, size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status),
                                        status == 200 ? "OK" : "Not Found");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Length", std::to_string(size).c_str());
  if (contentType && *contentType) {
    webkit_uri_scheme_response_set_content_type(response, contentType);
    soup_message_headers_append(headers, "Content-Type", contentType);
  }
  // The response takes ownership of the headers, which is why only the other three objects are
  // released below.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace plugin::gtk
