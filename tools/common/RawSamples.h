#pragma once
// Raw little-endian float64 mono sample files, as the developer tools read and write them.

#include <string>
#include <vector>

namespace tools {

// False when the file cannot be read or its size is not a whole number of samples.
bool ReadSamples(const std::string& path, std::vector<double>& samples);
// False when the file could not be written whole; nothing partial is left.
bool WriteSamples(const std::string& path, const std::vector<double>& samples);

}  // namespace tools
