/*
 * Replaces characters that would split a path or upset a file system, so that outside text can
 * serve as one file or folder name.
 */
#include "services/Tone3000Folders.h"

#include <cstring>

std::string SafeName(std::string name) {
  if (name.empty()) return "model";
  for (char& c : name) {
    // Unsigned, or non-ASCII bytes could be negative and be taken for control characters.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || std::strchr(" /\\:*?\"<>|", c) != nullptr) c = '_';
  }
  return name;
}
