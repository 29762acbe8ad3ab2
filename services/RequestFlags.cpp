/*
 * Keeps two flag pointers per thread and reports whether either flag is raised; a null pointer
 * counts as lowered.
 */
#include "services/RequestFlags.h"

constinit thread_local const std::atomic<bool>* gRequestStopping = nullptr;
constinit thread_local const std::atomic<bool>* gOperationCanceled = nullptr;

bool IsRequestGivenUp() {
  return (gRequestStopping != nullptr && gRequestStopping->load()) ||
         (gOperationCanceled != nullptr && gOperationCanceled->load());
}
