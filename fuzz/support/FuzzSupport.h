#pragma once
// What the fuzz targets share: a scratch folder of the process's own (removed at exit), the
// bytes written as a file there, and the input cut into parts.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzsupport {

// A fresh folder under $TMPDIR (else /tmp), made on first use and removed when the process
// exits normally. Every call returns the same folder.
const std::filesystem::path& Scratch();

// Replaces the file with exactly these bytes; aborts when it cannot (a broken set-up must not
// pass for a clean run).
void WriteBytes(const std::filesystem::path& file, const uint8_t* data, size_t size);
void WriteBytes(const std::filesystem::path& file, std::string_view bytes);

// The input cut at every separator line "\n--\n"; always at least one (maybe empty) part.
std::vector<std::string_view> Parts(const uint8_t* data, size_t size);

}  // namespace fuzzsupport
