#pragma once
// The online services' two outside seams for the fuzz targets: SystemHttpTransport() answers
// every request from a script of replies made of the fuzzer's bytes, and SystemRequestClock()
// is a clock whose sleeps only move its own time (rate window, retry delays: no waiting).
// The fuzz tree's services library leaves out the real ones (fuzz/CMakeLists.txt).

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzsupport {

// The replies, in order, one per part of the input (FuzzSupport.h's Parts): a part's first
// byte picks the status (and for a redirect its target, for a 429 its Retry-After), the rest
// is the body. Requests beyond the script get "404" with an empty body.
void ScriptReplies(const uint8_t* data, size_t size);
// Requests answered since the last ScriptReplies.
int RequestsAnswered();

}  // namespace fuzzsupport
