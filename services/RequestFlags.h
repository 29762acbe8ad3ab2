#pragma once
// The stop and cancel flags of the service worker running on this thread. The request
// frame points them at its flags before the work starts; on other threads they stay null
// and never fire.

#include <atomic>

extern thread_local constinit const std::atomic<bool>* gRequestStopping;
extern thread_local constinit const std::atomic<bool>* gOperationCanceled;

// True once this thread's service is stopping or its operation was canceled.
bool IsRequestGivenUp();
