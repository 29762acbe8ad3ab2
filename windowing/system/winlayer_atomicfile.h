#pragma once
// Whole-file writes that never leave a half-written target: a temporary file beside it, then
// one rename. Any thread.

#include <cstddef>

bool WINLAYER_WriteFileAtomically(const char* path, const void* data, size_t size);
