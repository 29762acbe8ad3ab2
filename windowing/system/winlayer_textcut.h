#pragma once
// Bounded text copies for the layer's fixed buffers. Any thread.

#include <cstddef>

// Copies src into dst (size bytes), cut so that it ends on a whole UTF-8 character, and always
// NUL-terminates when size >= 1. A null src copies "". Returns the bytes written before the NUL.
size_t WINLAYER_CopyTextBounded(char* dst, size_t size, const char* src);
