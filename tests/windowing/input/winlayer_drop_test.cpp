// Drop hooks, WM_DROPFILES delivery and the file a drag source writes, without a display.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestFolder.h"
#include "windowing/input/winlayer_clipboard.h"
#include "windowing/input/winlayer_drop.h"
#include "windowing/system/winlayer_misc.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_window.h"

namespace {

// Plain globals carry what the hooks and the window procedure saw, because both are bare function
// pointers without a context argument. Enter empties this list first, so it holds the last drag's
// files.
std::vector<std::string> g_entered;
POINT g_enterView{}, g_enterScreen{}, g_over{};
int g_leaves = 0;
// Proc appends and nothing clears it, so finding exactly one path after the accepted drop also
// shows that the refused ones before it sent no message.
std::vector<std::string> g_dropped;
POINT g_dropPoint{};

void Enter(HDROP drop, POINT screen) {
  g_entered.clear();
  char buf[256];
  // Index 0xFFFFFFFF asks DragQueryFile for the number of files instead of a name.
  for (UINT i = 0; i < DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0); ++i) {
    DragQueryFile(drop, i, buf, sizeof buf);
    g_entered.emplace_back(buf);
  }
  DragQueryPoint(drop, &g_enterView);
  g_enterScreen = screen;
}
void Over(POINT screen) {
  g_over = screen;
}
void Leave() {
  ++g_leaves;
}

LRESULT Proc(HWND, UINT msg, WPARAM wp, LPARAM) {
  if (msg != WM_DROPFILES) return 0;
  auto drop = reinterpret_cast<HDROP>(wp);
  char buf[256];
  for (UINT i = 0; i < DragQueryFile(drop, 0xFFFFFFFFu, nullptr, 0); ++i) {
    DragQueryFile(drop, i, buf, sizeof buf);
    g_dropped.emplace_back(buf);
  }
  DragQueryPoint(drop, &g_dropPoint);
  return 0;
}

TEST(Drop, HooksSeeTheFilesAndRoundedPoints) {
  WINLAYER_Internal_DragEnter({"/a.wav"}, 1, 1, 2, 2);  // no hooks set: nothing happens
  WINLAYER_ExtendedAPI("WINLAYER_DDrop_onDragEnter", reinterpret_cast<void*>(Enter));
  WINLAYER_ExtendedAPI("WINLAYER_DDrop_onDragOver", reinterpret_cast<void*>(Over));
  WINLAYER_ExtendedAPI("WINLAYER_DDrop_onDragLeave", reinterpret_cast<void*>(Leave));
  WINLAYER_Internal_DragEnter({"/a.wav", "/b c.nam"}, 10.4, 20.5, 300.6, -1.5);
  EXPECT_EQ(g_entered, (std::vector<std::string>{"/a.wav", "/b c.nam"}));
  EXPECT_EQ(g_enterView.x, 10);
  EXPECT_EQ(g_enterView.y, 21);
  EXPECT_EQ(g_enterScreen.x, 301);
  // A half goes up towards positive infinity, not away from zero: 20.5 became 21, while -1.5
  // becomes -1.
  EXPECT_EQ(g_enterScreen.y, -1);
  WINLAYER_Internal_DragOver(5.5, 6.4);
  EXPECT_EQ(g_over.x, 6);
  EXPECT_EQ(g_over.y, 6);
  WINLAYER_Internal_DragLeave();
  EXPECT_EQ(g_leaves, 1);
  // The hooks stay set from one call to the next, so they are taken out again; a later drag in the
  // same process would otherwise still reach these functions.
  for (const char* key :
       {"WINLAYER_DDrop_onDragEnter", "WINLAYER_DDrop_onDragOver", "WINLAYER_DDrop_onDragLeave"})
    WINLAYER_ExtendedAPI(key, nullptr);

  auto w = std::make_shared<WinLayerWindow>();
  w->wndProc = Proc;
  const HWND view = WINLAYER_Windows().Add(w);
  EXPECT_FALSE(WINLAYER_Internal_DropFiles(view, {"/x/y.wav"}, 0, 0));  // takes no files
  EXPECT_TRUE(g_dropped.empty());
  SetWindowLong(view, GWL_EXSTYLE, 0x20 | WS_EX_ACCEPTFILES);
  EXPECT_EQ(GetWindowLong(view, GWL_EXSTYLE), WS_EX_ACCEPTFILES);  // the one bit kept
  // The window takes files by now, so it is the empty list that makes this fail.
  EXPECT_FALSE(WINLAYER_Internal_DropFiles(view, {}, 0, 0));
  EXPECT_TRUE(WINLAYER_Internal_DropFiles(view, {"/x/y.wav"}, 7.5, 8.2));
  EXPECT_EQ(g_dropped, (std::vector<std::string>{"/x/y.wav"}));
  EXPECT_EQ(g_dropPoint.x, 8);
  EXPECT_EQ(g_dropPoint.y, 8);
  WINLAYER_Windows().Remove(view);
  // Once removed, the handle names no window, and the drop is refused although the window object
  // is still alive in w.
  EXPECT_FALSE(WINLAYER_Internal_DropFiles(view, {"/x/y.wav"}, 0, 0));
}

// A window with a drop target holding a plain view holding a drop target holding a plain view.
TEST(Drop, TheDeepestViewThatTakesFilesBelowTheReceiverTakesTheDrop) {
  std::vector<std::shared_ptr<WinLayerWindow>> chain;
  HWND parent = nullptr;
  // Builds top, outer, plain, inner and leaf from the outside in. Each becomes the parent of the
  // next, and just the first is top level because chain is still empty then.
  for (bool accepts : {false, true, false, true, false}) {
    auto w = std::make_shared<WinLayerWindow>();
    w->isTopLevel = chain.empty();
    w->acceptsFiles = accepts;
    w->parent = parent;
    parent = WINLAYER_Windows().Add(w);
    chain.push_back(w);
  }
  const HWND top = chain[0]->handle, outer = chain[1]->handle, plain = chain[2]->handle,
             inner = chain[3]->handle, leaf = chain[4]->handle;
  const struct {
    HWND receiver, deepest, want;
  } cases[] = {
      {outer, leaf, inner},     // the deepest taker below the receiver
      {outer, plain, outer},    // none below: the receiver itself
      {outer, outer, outer},    // the pointer over the receiver itself
      {inner, leaf, inner},     // the receiver is never passed over
      {inner, plain, inner},    // the deepest view lies outside the receiver
      {outer, nullptr, outer},  // nothing under the pointer
  };
  for (const auto& c : cases)
    EXPECT_EQ(WINLAYER_Internal_DropTaker(c.receiver, c.deepest), c.want)
        << c.receiver << " " << c.deepest;
  // A window with destroyState set is passed over even though it accepts files: the way up from
  // leaf skips inner and ends at outer.
  chain[3]->destroyState = 1;
  EXPECT_EQ(WINLAYER_Internal_DropTaker(outer, leaf), outer);

  EXPECT_EQ(WINLAYER_Internal_ContentViewOf(leaf), top);
  EXPECT_EQ(WINLAYER_Internal_ContentViewOf(top), top);
  EXPECT_EQ(WINLAYER_Internal_ContentViewOf(nullptr), nullptr);
  for (const auto& w : chain) WINLAYER_Windows().Remove(w->handle);
}

TEST(Drop, TheDragIconIsHeldWhereItsRectangleLies) {
  const RECT r{10, 20, 42, 52};
  const struct {
    const RECT* from;
    bool flipped;
    double px, py;
    POINT want;
  } cases[] = {
      {&r, true, 15, 30, {5, 10}},     // flipped: the top edge is the smaller y
      {&r, false, 15, 50, {5, 2}},     // y up in a 100 high view: the upper edge lies at 100 - 52
      {&r, true, 9.6, 19.4, {0, -1}},  // rounded, and may lie outside the icon
      {nullptr, true, 70, 80, {16, 16}},
  };
  for (const auto& c : cases) {
    // In the first case the pointer lies 15 - 10 = 5 from the left edge and 30 - 20 = 10 below the
    // top. In the third, 9.6 is 0.4 left of the edge and gives 0, while 19.4 is 0.6 above it and
    // gives -1. Without a rectangle the 32 wide icon is held at its middle, 16.
    const POINT hot = WINLAYER_Internal_DragIconHotspot(c.from, c.flipped, 100, c.px, c.py, 32);
    EXPECT_EQ(hot.x, c.want.x) << c.px << "," << c.py;
    EXPECT_EQ(hot.y, c.want.y) << c.px << "," << c.py;
  }
  // The same rectangle with both pairs of edges swapped must give the same point, so the smaller
  // coordinate counts as the edge whichever field holds it.
  const RECT upsideDown{42, 52, 10, 20};
  const POINT hot = WINLAYER_Internal_DragIconHotspot(&upsideDown, true, 100, 15, 30, 32);
  EXPECT_EQ(hot.x, 5);
  EXPECT_EQ(hot.y, 10);
}

std::string g_writeTo;
void WriteTake(const char* path) {
  g_writeTo = path;
  // The temporary stream closes at the end of the statement, so the file is complete when the
  // callback returns.
  std::ofstream(path) << "audio";
}
// Acts as a source that fails: it is given a path but leaves no file there.
void WriteNothing(const char* path) {
  g_writeTo = path;
}

TEST(Drop, ADraggedFileIsWrittenIntoAFreshPrivateFolder) {
  testsupport::TempFolder tmp;
  setenv("TMPDIR", tmp.path().c_str(), 1);
  EXPECT_EQ(WINLAYER_Internal_WriteDragFile(), "");  // nothing remembered

  WINLAYER_Internal_RememberDragFile("/somewhere/take 7.wav", WriteTake);
  ASSERT_TRUE(WINLAYER_Internal_HasDragFile());
  const std::string first = WINLAYER_Internal_WriteDragFile();
  EXPECT_FALSE(WINLAYER_Internal_HasDragFile());  // forgotten once asked
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, g_writeTo);
  EXPECT_EQ(first.rfind(tmp.path().string() + "/", 0), 0u);
  // Of the remembered path, the last part alone is kept. With its slash it is 11 characters, and
  // cutting them off leaves the folder.
  EXPECT_EQ(first.substr(first.size() - 11), "/take 7.wav");
  struct stat st;
  ASSERT_EQ(stat(first.substr(0, first.size() - 11).c_str(), &st), 0);
  // Owner access alone, as a temporary folder is commonly shared with other users.
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  WINLAYER_Internal_RememberDragFile("take 7.wav", WriteTake);
  const std::string second = WINLAYER_Internal_WriteDragFile();
  EXPECT_NE(second.substr(0, second.size() - 11),
            first.substr(0, first.size() - 11));  // a new folder each time

  WINLAYER_Internal_RememberDragFile("empty.wav", WriteNothing);
  EXPECT_EQ(WINLAYER_Internal_WriteDragFile(), "");
  struct stat gone;
  EXPECT_NE(stat(g_writeTo.substr(0, g_writeTo.size() - 10).c_str(), &gone),
            0);  // its folder removed

  // As a file name, ".." would lead out of the fresh folder, so the request is refused.
  WINLAYER_Internal_RememberDragFile("..", WriteTake);
  EXPECT_EQ(WINLAYER_Internal_WriteDragFile(), "");
  WINLAYER_Internal_RememberDragFile("x.wav", WriteTake);
  WINLAYER_FinishDragDrop();
  EXPECT_FALSE(WINLAYER_Internal_HasDragFile());
  unsetenv("TMPDIR");
}

}  // namespace
