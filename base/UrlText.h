#pragma once
// The percent-encoding of paths in custom-scheme URLs, shared by the file utilities and the
// framework's web view. Any thread.

#include <string>
#include <string_view>

namespace basetext {

// Copies ASCII letters, digits and "/-._~"; every other byte (each byte of a multi-byte
// UTF-8 character included) becomes "%" and two upper-case hexadecimal digits.
std::string PercentEncodePath(std::string_view path);

}  // namespace basetext
