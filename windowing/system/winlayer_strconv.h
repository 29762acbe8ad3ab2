#pragma once
// Conversion between the C strings of Win32-style code (bytes, usually UTF-8) and the
// toolkit's strings (always valid UTF-8). Any thread.

#include <string>

// The text as valid UTF-8 (null counts as ""). Text that is UTF-8 but for a few stray bytes
// loses those bytes; text that is mostly not UTF-8 is read as Latin-1, one character per byte,
// so nothing is lost and the result is still valid.
std::string WINLAYER_CStringToCFString(const char* text);

// Copies the toolkit string into buffer (size bytes with the NUL), cut on a whole character.
// A null string or a size of 1 gives ""; size 0 leaves buffer alone.
void WINLAYER_CFStringToCString(const char* string, char* buffer, int size);
