/*
 * Moves whole sample files between disk and memory as raw bytes, without header or conversion, so
 * what one function writes the other reads back.
 */
#include "tools/common/RawSamples.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace tools {

bool ReadSamples(const std::string& path, std::vector<double>& samples) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return false;
  std::vector<char> bytes((std::istreambuf_iterator<char>(stream)),
                          std::istreambuf_iterator<char>());
  // A 20-byte file leaves a remainder of 4 and is refused; an empty one passes and gives zero
  // samples.
  if (bytes.size() % sizeof(double) != 0) return false;
  samples.resize(bytes.size() / sizeof(double));
  std::memcpy(samples.data(), bytes.data(), bytes.size());  // x86-64 is little-endian
  return true;
}

bool WriteSamples(const std::string& path, const std::vector<double>& samples) {
  // Written beside the target and renamed, so a failure leaves no partial file.
  const std::string temporary = path + ".partial";
  {
    std::ofstream stream(temporary, std::ios::binary | std::ios::trunc);
    if (!stream) return false;
    stream.write(reinterpret_cast<const char*>(samples.data()),
                 static_cast<std::streamsize>(samples.size() * sizeof(double)));
    // Buffered bytes may fail only on reaching the file, so the flush also settles whether the
    // write above worked.
    if (!stream.flush()) {
      stream.close();
      std::remove(temporary.c_str());
      return false;
    }
  }
  std::error_code error;
  // An existing target is replaced, and only after the stream has been closed by leaving its
  // block.
  std::filesystem::rename(temporary, path, error);
  if (error) std::remove(temporary.c_str());
  return !error;
}

}  // namespace tools
