// Whether a thumbnail is a byte copy of a picture: decided by the bytes, a block at a time, and
// never by a file that is no regular file.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>

#include "tests/support/TestFolder.h"
#include "web/PictureCopies.h"

namespace {

TEST(PictureCopies, AThumbnailIsACopyOnlyWhenEveryByteIsTheSame) {
  testsupport::TempFolder folder;
  // Past one block of the comparison, so a difference late in the file counts.
  const std::string big(200 * 1024, 'p');
  std::string lateDifference = big;
  lateDifference.back() = 'q';
  struct Case {
    const char* what;
    std::string thumb;
    std::string picture;
    bool isCopy;
  };
  const Case cases[] = {
      {"the same bytes", big, big, true},
      {"the last byte differs", big, lateDifference, false},
      {"the first byte differs", "abc", "xbc", false},
      {"one is longer", "abc", "abcd", false},
      {"both empty", "", "", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string thumb = folder.Write("p" + std::to_string(n) + "/thumb.png", c.thumb);
    const std::string picture = folder.Write("p" + std::to_string(n) + "/pedal.png", c.picture);
    EXPECT_EQ(webbridge::IsByteCopy(thumb, picture), c.isCopy) << c.what;
    ++n;
  }

  // A pipe of the picture's name is never opened, so nothing waits on a writer.
  const std::string thumb = folder.Write("fifo/thumb.png", "");
  ASSERT_EQ(::mkfifo((folder / "fifo/pedal.png").c_str(), 0600), 0);
  EXPECT_FALSE(webbridge::IsByteCopy(thumb, folder / "fifo/pedal.png"));
}

}  // namespace
