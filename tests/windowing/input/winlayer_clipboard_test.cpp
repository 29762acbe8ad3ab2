// The clipboard's formats and data over a fake platform clipboard, and dropped-file blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "windowing/input/winlayer_clipboard.h"
#include "windowing/system/winlayer_misc.h"

namespace {

// Keeps text, files and typed data in plain members, so that a test can both inspect what the
// clipboard functions wrote and plant what they will read. The fixture installs one board per test
// and takes it away afterwards. Data set by a test stays pending until CloseClipboard, which
// passes it on in a single Write; that call replaces the whole content and rebuilds the type list
// that later enumeration follows. The dropped-file tests at the end use no board and query memory
// blocks directly.
class FakeBoard : public WinLayerPasteboard {
 public:
  std::vector<std::string> Types() override { return types; }
  bool HasFileList() override { return !files.empty(); }
  bool Text(std::string* out) override {
    // No text and empty text are different answers, hence the separate flag.
    if (!hasText) return false;
    *out = text;
    return true;
  }
  std::vector<std::string> FilePaths() override { return files; }
  bool Data(const std::string& type, std::string* out) override {
    for (const auto& item : data)
      if (item.type == type) {
        *out = item.bytes;
        return true;
      }
    return false;
  }
  void Write(bool t, const std::string& s, const std::vector<std::string>& f,
             const std::vector<Item>& d) override {
    ++writes;
    hasText = t;
    text = s;
    files = f;
    data = d;
    // Text is listed first, then the data in the order given. Files get no entry here, since
    // HasFileList reports them.
    types.clear();
    if (t) types.push_back(WINLAYER_TEXT_TYPE);
    for (const auto& item : d) types.push_back(item.type);
  }
  std::vector<std::string> types;
  bool hasText = false;
  std::string text;
  std::vector<std::string> files;
  std::vector<Item> data;
  int writes = 0;
};

// Copies exactly the given bytes and adds no terminator, so a test decides how a block ends. The
// caller must pass the block on to SetClipboardData or free it.
void* Block(const std::string& bytes) {
  void* h = GlobalAlloc(0, static_cast<INT_PTR>(bytes.size()));
  std::memcpy(h, bytes.data(), bytes.size());
  return h;
}

class Clipboard : public ::testing::Test {
 protected:
  void SetUp() override { WINLAYER_SetPasteboard(&board); }
  void TearDown() override {
    // A failed ASSERT can leave a test with the clipboard open, so it is closed while the board is
    // still installed.
    CloseClipboard();
    WINLAYER_SetPasteboard(nullptr);
  }
  FakeBoard board;
};

TEST_F(Clipboard, RegisteredFormatsAreNumberedOnce) {
  EXPECT_EQ(RegisterClipboardFormat(nullptr), 0u);
  EXPECT_EQ(RegisterClipboardFormat(""), 0u);
  EXPECT_EQ(RegisterClipboardFormat("WINLAYER__CF_TEXT"), CF_TEXT);
  EXPECT_EQ(RegisterClipboardFormat(WINLAYER_TEXT_TYPE), CF_TEXT);
  const UINT a = RegisterClipboardFormat("application/x-stompforge-preset");
  // Other tests register names too, so only a lower bound is checked; a repeated name keeps its
  // number and a new one takes the next.
  EXPECT_GE(a, 3u);
  EXPECT_EQ(RegisterClipboardFormat("application/x-stompforge-preset"), a);
  EXPECT_EQ(RegisterClipboardFormat("application/x-stompforge-other"), a + 1);
}

TEST_F(Clipboard, WritesAtCloseAndReadsInTheBoardsOrder) {
  const UINT preset = RegisterClipboardFormat("application/x-preset-a");
  OpenClipboard(nullptr);
  // Six bytes of text, a zero and "tail" make 11; the board receives only what precedes the zero.
  // The preset below keeps its zero byte, because typed data goes by block size.
  SetClipboardData(CF_TEXT, Block(std::string("h\xc3\xa9llo\0tail", 11)));
  SetClipboardData(preset, Block(std::string("\x01\x00\x02", 3)));
  EXPECT_EQ(board.writes, 0);
  CloseClipboard();
  EXPECT_EQ(board.writes, 1);
  EXPECT_EQ(board.text, "h\xc3\xa9llo");
  ASSERT_EQ(board.data.size(), 1u);
  EXPECT_EQ(board.data[0].bytes, std::string("\x01\x00\x02", 3));

  board.types.insert(board.types.begin(), "unregistered/type");
  board.files = {"/tmp/a b.wav"};
  OpenClipboard(nullptr);
  // Each answer is the argument for the next call. Files come first, the unregistered type is
  // skipped, and 0 marks the end, as it does for an unknown format.
  EXPECT_EQ(EnumClipboardFormats(0), CF_HDROP);
  EXPECT_EQ(EnumClipboardFormats(CF_HDROP), CF_TEXT);
  EXPECT_EQ(EnumClipboardFormats(CF_TEXT), preset);
  EXPECT_EQ(EnumClipboardFormats(preset), 0u);
  EXPECT_EQ(EnumClipboardFormats(999), 0u);
  const auto* text = static_cast<const char*>(GetClipboardData(CF_TEXT));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "h\xc3\xa9llo");
  void* data = GetClipboardData(preset);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(GlobalSize(data), 3);
  auto drop = static_cast<HDROP>(GetClipboardData(CF_HDROP));
  ASSERT_NE(drop, nullptr);
  char path[64];
  EXPECT_EQ(DragQueryFile(drop, 0, path, sizeof path), 12u);
  EXPECT_STREQ(path, "/tmp/a b.wav");
  EXPECT_EQ(GetClipboardData(RegisterClipboardFormat("absent/type")), nullptr);
  CloseClipboard();  // frees what was answered
}

TEST_F(Clipboard, NothingUsablePendingLeavesTheBoardAlone) {
  OpenClipboard(nullptr);
  // Emptying discards the pending text, and 77 has no registered name to write under, so neither
  // close reaches the board.
  SetClipboardData(CF_TEXT, Block("x"));
  EmptyClipboard();
  CloseClipboard();
  SetClipboardData(77, Block("unregistered"));
  CloseClipboard();
  EXPECT_EQ(board.writes, 0);

  // A file list alone replaces the board; a wide or broken block carries no files.
  SetClipboardData(CF_HDROP, WINLAYER_MakeDropFiles({"/one", "/two"}, POINT{0, 0}, false));
  CloseClipboard();
  EXPECT_EQ(board.writes, 1);
  EXPECT_EQ(board.files, (std::vector<std::string>{"/one", "/two"}));
  HDROP wide = WINLAYER_MakeDropFiles({"/three"}, POINT{0, 0}, false);
  // Byte 13 of the block's header is the wide flag; setting it leaves the list itself unchanged.
  reinterpret_cast<char*>(wide)[13] = 1;
  SetClipboardData(CF_HDROP, wide);
  CloseClipboard();
  EXPECT_EQ(board.writes, 1);
}

TEST(DropFiles, QueriesStayInsideTheBlock) {
  HDROP drop = WINLAYER_MakeDropFiles({"/a", "/bb", "/ccc"}, POINT{12, -3}, false);
  // This index asks for the number of files, and a null buffer asks for a path's length without
  // its terminator.
  EXPECT_EQ(DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0), 3u);
  EXPECT_EQ(DragQueryFile(drop, 1, nullptr, 0), 3u);
  EXPECT_EQ(DragQueryFile(drop, 3, nullptr, 0), 0u);
  char buf[3];
  EXPECT_EQ(DragQueryFile(drop, 2, buf, sizeof buf), 2u);
  EXPECT_STREQ(buf, "/c");
  POINT pt;
  EXPECT_TRUE(DragQueryPoint(drop, &pt));
  EXPECT_EQ(pt.x, 12);
  EXPECT_EQ(pt.y, -3);
  DragFinish(drop);
  // DragFinish leaves the block allocated, so it is still freed here.
  GlobalFree(drop);

  HDROP nc = WINLAYER_MakeDropFiles({}, POINT{1, 1}, true);
  EXPECT_FALSE(DragQueryPoint(nc, &pt));
  EXPECT_EQ(DragQueryFile(nc, 0xFFFFFFFFu, nullptr, 0), 0u);
  GlobalFree(nc);
  EXPECT_EQ(DragQueryFile(nullptr, 0xFFFFFFFFu, nullptr, 0), 0u);
  EXPECT_FALSE(DragQueryPoint(nullptr, &pt));

  // Without its terminating empty string and with the last path unterminated, the walk ends
  // at the block's end instead of reading past it.
  std::string bytes(16, '\0');
  // The first header field is the offset of the list, here right after the 16 header bytes. Only
  // "/x" has its terminator inside the block, so the count is 1.
  bytes[0] = 16;
  bytes += "/x";
  bytes.push_back('\0');
  bytes += "/unterminated";
  void* cut = Block(bytes);
  EXPECT_EQ(DragQueryFile(static_cast<HDROP>(cut), 0xFFFFFFFFu, nullptr, 0), 1u);
  GlobalFree(cut);
  std::string outside(17, '\0');
  outside[0] = 40;  // the list would start past the end
  void* far = Block(outside);
  EXPECT_EQ(DragQueryFile(static_cast<HDROP>(far), 0xFFFFFFFFu, nullptr, 0), 0u);
  GlobalFree(far);
}

}  // namespace
