// What ShellExecute asks of the desktop, decided without a display.
#include <gtest/gtest.h>

#include <cstring>

#include "windowing/shell/winlayer_shell.h"

namespace {

// Each row pairs the two strings of a call with the kind, target and application they must yield.
// A path after /select, gives its folder as target: "/amp.nam" gives "/", while "amp.nam", which
// has no folder, and "" both give None.
TEST(Shell, RequestsByFileAndParameters) {
  using K = WinLayerShellRequest::Kind;
  const struct {
    const char* file;
    const char* params;
    K kind;
    const char* target;
    const char* application;
  } cases[] = {
      {"HTTPS://example.com/x", nullptr, K::Url, "HTTPS://example.com/x", ""},
      {"notepad", "/tmp/log.txt", K::OpenWith, "/tmp/log.txt", ""},
      {"NOTEPAD.EXE", "/tmp/log.txt", K::OpenWith, "/tmp/log.txt", ""},
      {"notepad", "", K::LaunchApplication, "", ""},
      {"explorer.exe", "/select,\"/home/u/Captures/amp.nam\"", K::SelectInFolder,
       "/home/u/Captures", ""},
      {"", "/select,\"/amp.nam\"", K::SelectInFolder, "/", ""},
      {"", "/select,\"\"", K::None, "", ""},
      {"", "/select,\"amp.nam\"", K::None, "", ""},
      {"Editor.app", nullptr, K::LaunchApplication, "", "Editor.app"},
      {".app", nullptr, K::Open, ".app", ""},
      {"/home/u/Captures", "explorer.exe", K::Open, "/home/u/Captures", ""},
      {nullptr, "/tmp/readme.txt", K::Open, "/tmp/readme.txt", ""},
      {"", "", K::None, "", ""},
      {"explorer.exe", nullptr, K::None, "", ""},
  };
  for (const auto& c : cases) {
    const WinLayerShellRequest r = WINLAYER_ParseShellRequest(c.file, c.params);
    // std::string can't be built from a null pointer, so the trace prints a word in its place.
    SCOPED_TRACE(std::string(c.file ? c.file : "(null)") + " | " +
                 (c.params ? c.params : "(null)"));
    EXPECT_EQ(r.kind, c.kind);
    EXPECT_EQ(r.target, c.target);
    EXPECT_EQ(r.application, c.application);
  }
}

TEST(Shell, RemoveFilePart) {
  // Writable arrays, as the cut is made in place: the text ends where its last separator stood,
  // and that separator is returned. "/" and "plain" both end up empty; the result, '/' or 0, tells
  // them apart.
  char a[] = "/home/u/take.wav", b[] = "C:\\x\\y.wav", c[] = "plain", d[] = "/";
  EXPECT_EQ(util_remove_filepart(a), '/');
  EXPECT_STREQ(a, "/home/u");
  EXPECT_EQ(util_remove_filepart(b), '\\');
  EXPECT_STREQ(b, "C:\\x");
  EXPECT_EQ(util_remove_filepart(c), 0);
  EXPECT_STREQ(c, "");
  EXPECT_EQ(util_remove_filepart(d), '/');
  EXPECT_STREQ(d, "");
}

}  // namespace
