/*
 * Tests the StompforgeFileUtils functions that turn image files into data and web URLs, read PNG
 * sizes, and read and write JSON and binary files. Each test that touches the disk works in its
 * own TempFolder, with modification times set by hand where a result depends on them. Readers are
 * expected to answer with a fixed fallback for a missing file, a folder or a pipe. Writers must
 * either replace the target whole or leave it as it was, which the tests check through hard links
 * to the old file and through the folder's entries afterwards.
 */
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/UrlText.h"
#include "framework/WebViewUrls.h"
#include "pedal/StompforgeFileUtils.h"
#include "tests/support/TestFolder.h"

namespace fs = std::filesystem;
using nlohmann::json;
using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WriteFile;
using Bytes = std::vector<uint8_t>;

namespace {

// Copies by length, so zero bytes inside a std::string survive. A bare literal would be cut at its
// first zero.
Bytes BytesOf(std::string_view text) {
  return Bytes(text.begin(), text.end());
}

// Call it after the last write to the file, as a write sets the time anew. The access time gets
// the same value. A failed assertion leaves this helper only; the calling test goes on.
void SetModifiedTime(const fs::path& file, int64_t seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

// Names only, in no defined order, so callers compare a single entry or the count. Hidden files
// are included, which lets a leftover temporary file show up.
std::vector<fs::path> EntryPaths(const fs::path& folder) {
  std::vector<fs::path> entries;
  for (const auto& entry : fs::directory_iterator(folder))
    entries.push_back(entry.path().filename());
  return entries;
}

// In the two-marker case "Zm9v base64,YmFy" is decoded as a whole. Zm9v gives foo; the space and
// the comma are skipped; "base" gives 6D AB 1E, "64Ym" gives EB 86 26, and the unpadded "Fy" still
// yields its one full byte, 17.
TEST(PedalDataUrl, DecodesWhatFollowsTheFirstMarker) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"data:image/png;base64,Zm9vYmFy", "foobar"},
      {"data:image/png;base64,", ""},
      {"no prefix needed base64,Zm9v", "foo"},
      {"base64,Zm9v base64,YmFy", "foom\xab\x1e\xeb\x86&\x17"},  // only the first marker counts
      {"data:image/png;BASE64,Zm9v", ""},                        // the marker's case matters
      {"data:image/png,Zm9v", ""},
  };
  for (const auto& [url, plain] : cases)
    EXPECT_EQ(StompforgeFileUtils::DecodeDataUrl(url), BytesOf(plain)) << url;
}

// The last dot decides, but ".jpg" has no extension in std::filesystem, where a leading dot
// belongs to the name. It gets image/png, as unknown extensions do.
TEST(PedalDataUrl, NamesTheMediaTypeByExtensionInAnyCase) {
  TempFolder tmp;
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"a.png", "image/png"},   {"b.JPG", "image/jpeg"},      {"c.jpeg", "image/jpeg"},
      {"d.JpEg", "image/jpeg"}, {"e.svg", "image/svg+xml"},   {"f.SVG", "image/svg+xml"},
      {"g.gif", "image/png"},   {"noextension", "image/png"}, {".jpg", "image/png"},
  };
  for (const auto& [name, type] : cases) {
    WriteFile(tmp / name, "abc");
    EXPECT_EQ(StompforgeFileUtils::FileDataUrl(tmp / name), "data:" + type + ";base64,YWJj")
        << name;
  }
}

TEST(PedalDataUrl, GivesNothingForWhatIsNotAReadableFile) {
  TempFolder tmp;
  WriteFile(tmp / "empty.png", "");
  fs::create_directories(tmp / "folder.png");
  EXPECT_EQ(StompforgeFileUtils::FileDataUrl(fs::path()), "");
  EXPECT_EQ(StompforgeFileUtils::FileDataUrl(tmp / "missing.png"), "");
  EXPECT_EQ(StompforgeFileUtils::FileDataUrl(tmp / "folder.png"), "");
  EXPECT_EQ(StompforgeFileUtils::FileDataUrl(tmp / "empty.png"), "");
  // An empty answer must not stick to the path: once the file has content, the next call has to
  // see it.
  WriteFile(tmp / "empty.png", "abc");
  EXPECT_EQ(StompforgeFileUtils::FileDataUrl(tmp / "empty.png"), "data:image/png;base64,YWJj");
}

// The second identical call may be answered from memory, so each later step takes away one more
// clue. The rewrite keeps the time and changes the size from 3 to 4 bytes. The rename keeps path,
// size and time, so comparing those three would still return the old image.
TEST(PedalDataUrl, NoticesAChangedFile) {
  TempFolder tmp;
  const fs::path image = tmp / "a.png";
  WriteFile(image, "abc");
  SetModifiedTime(image, 1000, 0);
  EXPECT_EQ(StompforgeFileUtils::FileDataUrl(image), "data:image/png;base64,YWJj");
  EXPECT_EQ(StompforgeFileUtils::FileDataUrl(image), "data:image/png;base64,YWJj");

  // Rewritten in place with a new size.
  WriteFile(image, "abcd");
  SetModifiedTime(image, 1000, 0);
  EXPECT_EQ(StompforgeFileUtils::FileDataUrl(image), "data:image/png;base64,YWJjZA==");

  // Replaced by a rename with the same size and modification time.
  WriteFile(tmp / "b.png", "wxyz");
  SetModifiedTime(tmp / "b.png", 1000, 0);
  fs::rename(tmp / "b.png", image);
  EXPECT_EQ(StompforgeFileUtils::FileDataUrl(image), "data:image/png;base64,d3h5eg==");
}

// The second round asks again for images that a hundred others may have pushed out. File i holds i
// + 1 bytes, so each URL is different and a mix-up shows; the + 1 also avoids an empty file, which
// would give no URL.
TEST(PedalDataUrl, StaysCorrectAcrossMoreImagesThanTheCacheKeeps) {
  TempFolder tmp;
  for (int round = 0; round < 2; ++round)
    for (int i = 0; i < 100; ++i) {
      const fs::path image = tmp / (std::to_string(i) + ".png");
      if (round == 0) WriteFile(image, std::string(static_cast<size_t>(i + 1), 'x'));
      const std::string url = StompforgeFileUtils::FileDataUrl(image);
      EXPECT_EQ(url, "data:image/png;base64," + StompforgeFileUtils::Base64Encode(BytesOf(
                                                    std::string(static_cast<size_t>(i + 1), 'x'))));
    }
}

// 255000000 ns are 255 ms, FF in hexadecimal. A name is encoded byte by byte, so the two UTF-8
// bytes of the accented letter become %C3%A9, and a space becomes %20 rather than a plus sign.
TEST(PedalFileUrl, EncodesTheAbsoluteNormalPathAndStampsItInHexMilliseconds) {
  TempFolder tmp;
  const std::string base = tmp.path().string();
  struct Case {
    std::string name;
    std::string encoded;
  };
  const std::vector<Case> cases = {
      {"plain-name_1.png", "plain-name_1.png"},
      {"a b.png", "a%20b.png"},
      {"a+b.png", "a%2Bb.png"},
      {"100%.png", "100%25.png"},
      {"what?.png", "what%3F.png"},
      {"#1.png", "%231.png"},
      {"~tilde~.png", "~tilde~.png"},
      {"caf\xC3\xA9.png", "caf%C3%A9.png"},
  };
  for (const Case& c : cases) {
    const fs::path file = tmp / c.name;
    WriteFile(file, "x");
    SetModifiedTime(file, 0, 255000000);
    EXPECT_EQ(StompforgeFileUtils::FileWebUrl(file),
              "stompforge://" + basetext::PercentEncodePath(base) + "/" + c.encoded + "?v=FF")
        << c.name;
  }
}

// 4 s and 96000000 ns make 4096 ms, which is 1000 in hexadecimal. There is no padding with zeros,
// and a time of 0 still gets a stamp.
TEST(PedalFileUrl, WritesTheStampInUpperCaseHexadecimal) {
  TempFolder tmp;
  const fs::path file = tmp / "a.png";
  WriteFile(file, "x");
  const std::string prefix = "stompforge://" + basetext::PercentEncodePath(file.string()) + "?v=";
  const std::vector<std::pair<std::pair<int64_t, long>, std::string>> cases = {
      {{4, 96000000}, "1000"},
      {{0, 0}, "0"},
      {{0, 999999}, "0"},  // truncated to whole milliseconds
      {{1700000000, 123456789}, "18BCFE5687B"},
  };
  for (const auto& [time, hex] : cases) {
    SetModifiedTime(file, time.first, time.second);
    EXPECT_EQ(StompforgeFileUtils::FileWebUrl(file), prefix + hex) << hex;
  }
}

TEST(PedalFileUrl, MakesRelativePathsAbsoluteAndNormal) {
  TempFolder tmp;
  WriteFile(tmp / "dir/a.png", "x");
  // Relative paths are resolved against the process's current folder, so the URLs are made while
  // it is tmp and compared after it is restored.
  const fs::path previous = fs::current_path();
  fs::current_path(tmp.path());
  const std::string relative = StompforgeFileUtils::FileWebUrl("./dir/./a.png");
  const std::string absolute = StompforgeFileUtils::FileWebUrl(tmp / "dir//a.png");
  // The folder has to exist for the path through sub/.. to be resolved by the system.
  fs::create_directories(tmp / "dir/sub");
  const std::string dotted = StompforgeFileUtils::FileWebUrl("dir/sub/../a.png");
  fs::current_path(previous);

  const std::string expected =
      "stompforge://" + basetext::PercentEncodePath((tmp / "dir/a.png").string());
  // The stamp is cut off because the file's time was not set here. The first '?' must start it:
  // one inside the path would be written as %3F.
  EXPECT_EQ(relative.substr(0, relative.find('?')), expected);
  EXPECT_EQ(absolute.substr(0, absolute.find('?')), expected);
  EXPECT_EQ(dotted.substr(0, dotted.find('?')), expected);
  // Three slashes: the host is empty and the third slash begins the absolute path.
  EXPECT_EQ(expected.rfind("stompforge:///", 0), 0u);
  // The web view's scheme handler finds the file again.
  EXPECT_EQ(plugin::SchemeUrlToPath(absolute, "stompforge"), (tmp / "dir/a.png").string());
}

TEST(PedalFileUrl, GivesNothingForWhatIsNotAFile) {
  TempFolder tmp;
  fs::create_directories(tmp / "folder");
  EXPECT_EQ(StompforgeFileUtils::FileWebUrl(fs::path()), "");
  EXPECT_EQ(StompforgeFileUtils::FileWebUrl(tmp / "missing.png"), "");
  EXPECT_EQ(StompforgeFileUtils::FileWebUrl(tmp / "folder"), "");
  // A link to itself cannot be resolved, and unlike the cases above this error reaches the caller
  // as an exception.
  fs::create_symlink("loop.png", tmp / "loop.png");
  EXPECT_THROW(StompforgeFileUtils::FileWebUrl(tmp / "loop.png"), fs::filesystem_error);
}

// Gives the first 24 bytes of a PNG: 8 of signature, the length 13, the IHDR tag, then width and
// height with the highest byte first, so 640 becomes 00 00 02 80. The bytes are listed singly
// because a string literal would end at the zeros.
std::string PngHeader(uint32_t width, uint32_t height, unsigned char first = 0x89,
                      unsigned char second = 'P') {
  std::string h = {static_cast<char>(first),
                   static_cast<char>(second),
                   'N',
                   'G',
                   '\r',
                   '\n',
                   '\x1a',
                   '\n',
                   0,
                   0,
                   0,
                   13,
                   'I',
                   'H',
                   'D',
                   'R'};
  for (const uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) h += static_cast<char>((v >> shift) & 0xFF);
  return h;
}

// Width and height are judged separately: 0 x 5 gives 1 x 5. A value from 2^31 up would be
// negative as int32_t and becomes 1 as well. A short file or a wrong first or second byte gives 1
// x 1.
TEST(PedalPngSize, ReadsTheHeaderSizesAtLeastOne) {
  TempFolder tmp;
  struct Case {
    const char* what;
    std::string bytes;
    std::pair<int32_t, int32_t> expected;
  };
  const std::string full = PngHeader(640, 480) + std::string(100, '\0');
  std::string notPng = PngHeader(7, 9);
  notPng[2] = 'X';
  const std::vector<Case> cases = {
      {"a PNG", full, {640, 480}},
      {"exactly the 24 header bytes", PngHeader(1, 70000), {1, 70000}},
      {"width 0", PngHeader(0, 5), {1, 5}},
      {"2^31 and more are no size", PngHeader(0x80000000u, 0xFFFFFFFFu), {1, 1}},
      {"the largest signed size", PngHeader(0x7FFFFFFFu, 2), {0x7FFFFFFF, 2}},
      {"23 bytes", PngHeader(5, 5).substr(0, 23), {1, 1}},
      {"only two signature bytes are checked", notPng, {7, 9}},
      {"a wrong first byte", PngHeader(5, 5, 0x88), {1, 1}},
      {"a wrong second byte", PngHeader(5, 5, 0x89, 'p'), {1, 1}},
  };
  for (const Case& c : cases) {
    WriteFile(tmp / "image.png", c.bytes);
    EXPECT_EQ(StompforgeFileUtils::PngSize(tmp / "image.png"), c.expected) << c.what;
  }
  EXPECT_EQ(StompforgeFileUtils::PngSize(tmp / "missing.png"), (std::pair<int32_t, int32_t>{1, 1}));
  EXPECT_EQ(StompforgeFileUtils::PngSize(tmp.path()), (std::pair<int32_t, int32_t>{1, 1}));
}

// With neither image present the background's path is still returned, so a caller can receive the
// path of a file that does not exist.
TEST(PedalGeometryImage, PrefersTheBackgroundThenTheEnclosure) {
  TempFolder tmp;
  const fs::path pedal = tmp / "pedal";
  fs::create_directories(pedal);
  EXPECT_EQ(StompforgeFileUtils::PedalGeometryImage(pedal), pedal / "background.png");
  WriteFile(pedal / "pedal-rohling.png", "x");
  EXPECT_EQ(StompforgeFileUtils::PedalGeometryImage(pedal), pedal / "pedal-rohling.png");
  // A folder of that name does not count as the background. It is empty, so the fs::remove below
  // can delete it and free the name for a real file.
  fs::create_directories(pedal / "background.png");
  EXPECT_EQ(StompforgeFileUtils::PedalGeometryImage(pedal), pedal / "pedal-rohling.png");
  fs::remove(pedal / "background.png");
  WriteFile(pedal / "background.png", "x");
  EXPECT_EQ(StompforgeFileUtils::PedalGeometryImage(pedal), pedal / "background.png");
}

// The fallback is an empty object, not null, so a file holding null stays distinguishable from a
// broken one. Parsing is strict: comments, a second value and invalid UTF-8 make the whole file
// count as unreadable.
TEST(PedalJsonFile, ReadsAnyValueAndAnEmptyObjectForTheRest) {
  TempFolder tmp;
  const std::vector<std::pair<std::string, json>> cases = {
      {"[1,2]", json::array({1, 2})},
      {" {\"a\": \"\xC3\xA9\"} \n", json{{"a", "\xC3\xA9"}}},
      {"null", nullptr},
      {"\"text\"", "text"},
      {"", json::object()},
      {"{\"a\":", json::object()},
      {"[1] [2]", json::object()},
      {"// note\n{}", json::object()},
      {"\"\xFF\"", json::object()},
  };
  for (const auto& [text, value] : cases) {
    WriteFile(tmp / "file.json", text);
    EXPECT_EQ(StompforgeFileUtils::ReadJsonFile(tmp / "file.json"), value) << text;
  }
  EXPECT_EQ(StompforgeFileUtils::ReadJsonFile(tmp / "missing.json"), json::object());
  EXPECT_EQ(StompforgeFileUtils::ReadJsonFile(tmp.path()), json::object());
}

// Keys come out sorted because json objects are ordered by key, whatever order they were given in.
// The indent is two spaces, there is no final newline, and non-ASCII text is written as it is.
TEST(PedalJsonFile, WritesExactBytesThroughATemporaryFileAndLeavesNoneBehind) {
  TempFolder tmp;
  const fs::path file = tmp / "new/folders/config.json";
  const json value = {
      {"name", "Caf\xC3\xA9"}, {"knobs", json::array({1, 2})}, {"empty", json::object()}};
  ASSERT_TRUE(StompforgeFileUtils::WriteJsonFile(file, value));
  EXPECT_EQ(
      ReadFile(file),
      "{\n  \"empty\": {},\n  \"knobs\": [\n    1,\n    2\n  ],\n  \"name\": \"Caf\xC3\xA9\"\n}");
  EXPECT_EQ(EntryPaths(file.parent_path()), std::vector<fs::path>{"config.json"});

  // The old file is replaced, not rewritten: a second name for it keeps the old text.
  fs::create_hard_link(file, tmp / "old.json");
  ASSERT_TRUE(StompforgeFileUtils::WriteJsonFile(file, json::array()));
  EXPECT_EQ(ReadFile(file), "[]");
  // The 12 characters are the opening brace, the newline, two spaces and "empty": with its quotes
  // and colon. Writing into the old file would have changed both names.
  EXPECT_EQ(ReadFile(tmp / "old.json").substr(0, 12), "{\n  \"empty\":");
  EXPECT_EQ(EntryPaths(file.parent_path()), std::vector<fs::path>{"config.json"});
}

// Each failure comes at a different step. A lone FF byte is not UTF-8, so the value cannot be
// turned into text; the folder blocks the final replacement; the last target has a file where its
// parent folder should be.
TEST(PedalJsonFile, AFailedWriteKeepsTheTargetAndLeavesNoTemporaryFile) {
  TempFolder tmp;
  const fs::path file = tmp / "config.json";
  WriteFile(file, "{\"kept\": true}");
  EXPECT_FALSE(StompforgeFileUtils::WriteJsonFile(file, json{{"bad", "\xFF"}}));
  EXPECT_EQ(ReadFile(file), "{\"kept\": true}");

  // A folder in the target's place cannot be replaced by a file.
  WriteFile(tmp / "taken/inside.txt", "x");
  EXPECT_FALSE(StompforgeFileUtils::WriteJsonFile(tmp / "taken", json::object()));
  EXPECT_EQ(ReadFile(tmp / "taken/inside.txt"), "x");

  // A parent that is a file cannot be created.
  EXPECT_FALSE(StompforgeFileUtils::WriteJsonFile(tmp / "config.json/sub.json", json::object()));

  EXPECT_EQ(EntryPaths(tmp.path()).size(), 2u) << "config.json and taken only";
}

TEST(PedalBinaryFile, ReplacesTheFileOrLeavesItAlone) {
  TempFolder tmp;
  const fs::path file = tmp / "thumb.png";
  // The length is given because the data holds a zero byte.
  ASSERT_TRUE(StompforgeFileUtils::WriteBinaryFile(file, BytesOf(std::string("\x89PNG\0\xFF", 6))));
  EXPECT_EQ(ReadFile(file), std::string("\x89PNG\0\xFF", 6));

  fs::create_hard_link(file, tmp / "old.png");
  ASSERT_TRUE(StompforgeFileUtils::WriteBinaryFile(file, BytesOf("new")));
  EXPECT_EQ(ReadFile(file), "new");
  EXPECT_EQ(ReadFile(tmp / "old.png"), std::string("\x89PNG\0\xFF", 6));

  // Empty data is refused: it neither empties an existing file nor creates a new one.
  EXPECT_FALSE(StompforgeFileUtils::WriteBinaryFile(file, Bytes{}));
  EXPECT_EQ(ReadFile(file), "new");
  EXPECT_FALSE(StompforgeFileUtils::WriteBinaryFile(tmp / "absent.png", Bytes{}));
  EXPECT_FALSE(fs::exists(tmp / "absent.png"));
  // Missing parent folders are not created here, in contrast to WriteJsonFile.
  EXPECT_FALSE(StompforgeFileUtils::WriteBinaryFile(tmp / "no/folder.png", BytesOf("x")));
  EXPECT_FALSE(fs::exists(tmp / "no"));
  fs::create_directories(tmp / "dir.png/x");
  EXPECT_FALSE(StompforgeFileUtils::WriteBinaryFile(tmp / "dir.png", BytesOf("x")));
  EXPECT_EQ(EntryPaths(tmp.path()).size(), 3u) << "thumb.png, old.png and dir.png only";
}

// The characters @, [, ` and { are the direct neighbours of A, Z, a and z, so a range that is off
// by one shows. Bytes of UTF-8 letters stay as they are, and a zero byte does not end the work.
TEST(PedalLowercase, LowersOnlyAsciiLetters) {
  EXPECT_EQ(StompforgeFileUtils::Lowercase("AZaz@[`{09"), "azaz@[`{09");
  EXPECT_EQ(StompforgeFileUtils::Lowercase("\xC3\x89T\xC3\xA9"), "\xC3\x89t\xC3\xA9");
  EXPECT_EQ(StompforgeFileUtils::Lowercase(std::string("A\0B", 3)), std::string("a\0b", 3));
}

}  // namespace

namespace {

// Opening a pipe for reading blocks until something opens it for writing, so a function that tried
// would hang this test instead of failing it. Each one has to look at the file type first.
TEST(PedalFifo, IsNeverOpenedForReading) {
  TempFolder tmp;
  // Must stop the test on failure, as a missing file gives the same four answers as a pipe.
  ASSERT_EQ(::mkfifo((tmp / "pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(StompforgeFileUtils::PngSize(tmp / "pipe.png"), (std::pair<int32_t, int32_t>{1, 1}));
  EXPECT_EQ(StompforgeFileUtils::FileDataUrl(tmp / "pipe.png"), "");
  EXPECT_EQ(StompforgeFileUtils::FileWebUrl(tmp / "pipe.png"), "");
  EXPECT_EQ(StompforgeFileUtils::ReadJsonFile(tmp / "pipe.png"), json::object());
}

}  // namespace
