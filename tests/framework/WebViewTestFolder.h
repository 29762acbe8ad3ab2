#pragma once
// A temporary folder for one test, removed with everything in it when the test ends.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace plugin::test {

class TestFolder {
 public:
  TestFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/sf-webview-XXXXXX";
    if (mkdtemp(pattern.data())) mPath = pattern;
  }
  ~TestFolder() {
    std::error_code error;
    std::filesystem::remove_all(mPath, error);
  }
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::string& Path() const { return mPath; }

  // Writes bytes to a file below the folder, creating its parent folders.
  std::string Write(const std::string& relative, std::string_view bytes) const {
    const std::filesystem::path path = std::filesystem::path(mPath) / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path.string();
  }

  std::string MakeFolder(const std::string& relative) const {
    const std::filesystem::path path = std::filesystem::path(mPath) / relative;
    std::filesystem::create_directories(path);
    return path.string();
  }

 private:
  std::string mPath;
};

// First bytes of real images, enough for the signature checks.
inline constexpr std::string_view kPngBytes{"\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16};
inline constexpr std::string_view kJpegBytes{"\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11};
inline constexpr std::string_view kGifBytes{"GIF89a\x01\0\x01\0", 10};
inline constexpr std::string_view kWebpBytes{"RIFF\x24\0\0\0WEBPVP8 ", 16};

}  // namespace plugin::test
