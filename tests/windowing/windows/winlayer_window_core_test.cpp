// Window records, messages, timers and posted messages without a display: a fake platform
// stands in for the toolkit's timers, and the test thread is the main thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "windowing/controls/winlayer_control.h"
#include "windowing/windows/winlayer_msg.h"
#include "windowing/windows/winlayer_platform.h"
#include "windowing/windows/winlayer_timer.h"
#include "windowing/windows/winlayer_window.h"

namespace {

// Keeps timers as plain map entries, so no time passes in these tests: a timer fires when FireAll
// is called and at no other moment. RunningCount then shows exactly which starts and stops reached
// the platform.
class FakePlatform : public WinLayerPlatform {
 public:
  uintptr_t StartTimer(UINT ms, uint64_t serial) override {
    const uintptr_t token = nextToken_++;
    // The token is what StopTimer gets back, while the serial is what the layer wants when the
    // timer fires.
    running_[token] = {ms, serial};
    return token;
  }
  void StopTimer(uintptr_t token) override { running_.erase(token); }
  void TitleChanged(WinLayerWindow& w) override { lastTitle = w.title; }
  int FocusKind(WinLayerWindow&) override { return focusKind; }

  // Fires every running timer once, as the main loop would.
  void FireAll() {
    // Firing can run a procedure that destroys its window and so stops timers, which erases from
    // running_. The serials are copied first so that no map iterator is in use during that.
    std::vector<uint64_t> serials;
    for (const auto& [token, t] : running_) serials.push_back(t.second);
    for (uint64_t s : serials) WINLAYER_Internal_FireTimer(s);
  }
  size_t RunningCount() const { return running_.size(); }
  // Tokens only grow, so index 0 is the oldest timer still running. The index must be below
  // RunningCount().
  UINT IntervalOf(size_t index) const {
    auto it = running_.begin();
    std::advance(it, index);
    return it->second.first;
  }

  std::string lastTitle;
  int focusKind = 0;

 private:
  std::map<uintptr_t, std::pair<UINT, uint64_t>> running_;
  uintptr_t nextToken_ = 1;
};

struct Delivery {
  HWND hwnd;
  UINT msg;
  WPARAM wParam;
};
std::vector<Delivery> g_log;
UINT g_destroyOn = 0;  // a message on which the procedure destroys its own window

// Logs before acting, so the message that triggers the destruction is counted too. The nested
// WM_DESTROY enters this procedure again, which is why g_destroyOn must not be WM_DESTROY itself.
LRESULT LoggingProc(HWND h, UINT msg, WPARAM wp, LPARAM) {
  g_log.push_back({h, msg, wp});
  if (g_destroyOn && msg == g_destroyOn) {
    SendMessage(h, WM_DESTROY, 0, 0);
    // The record stays usable until this procedure returns.
    EXPECT_FALSE(IsWindow(h));
    EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 0);
  }
  return msg == WM_COMMAND ? 1 : 0;
}

int Count(HWND h, UINT msg) {
  int n = 0;
  for (const auto& d : g_log) n += d.hwnd == h && d.msg == msg;
  return n;
}

class WindowCore : public ::testing::Test {
 protected:
  void SetUp() override {
    WINLAYER_Internal_PostMessage_Init();
    WINLAYER_SetPlatform(&platform_);
    g_log.clear();
    g_destroyOn = 0;
  }
  // Windows go first, while the platform is still installed to stop their timers. The platform
  // pointer is cleared last because platform_ dies with the fixture. Handles in made_ that a test
  // already destroyed are harmless, since a second WM_DESTROY does nothing.
  void TearDown() override {
    for (HWND h : made_) SendMessage(h, WM_DESTROY, 0, 0);
    WINLAYER_MessageQueue_Clear(nullptr);
    WINLAYER_SetPlatform(nullptr);
  }
  // Links both ways by hand: the child names its parent, and the parent lists the child, which is
  // how destroying the parent finds it. Without a parent the window is top-level.
  HWND Make(HWND parent = nullptr) {
    auto w = std::make_shared<WinLayerWindow>();
    w->wndProc = WinLayerDialogDefaultWindowProc;
    w->dlgProc = LoggingProc;
    w->isTopLevel = parent == nullptr;
    w->parent = parent;
    HWND h = WINLAYER_Windows().Add(w);
    if (auto p = WINLAYER_Windows().Find(parent)) p->children.push_back(h);
    made_.push_back(h);
    return h;
  }

  FakePlatform platform_;
  std::vector<HWND> made_;
};

TEST_F(WindowCore, DestructionRunsOnceDestroysChildrenAndLeavesNothingBehind) {
  HWND top = Make();
  HWND child = Make(top);
  ASSERT_TRUE(SetTimer(top, 1, 10, nullptr));
  ASSERT_TRUE(SetTimer(child, 2, 10, nullptr));
  ASSERT_TRUE(PostMessage(top, WM_USER, 0, 0));

  SendMessage(top, WM_DESTROY, 0, 0);
  SendMessage(top, WM_DESTROY, 0, 0);
  EXPECT_EQ(Count(top, WM_DESTROY), 1);
  EXPECT_EQ(Count(top, WM_NCDESTROY), 1);
  EXPECT_EQ(Count(child, WM_DESTROY), 1);
  EXPECT_EQ(Count(child, WM_NCDESTROY), 1);
  EXPECT_FALSE(IsWindow(top));
  EXPECT_FALSE(IsWindow(child));
  // Counts the child's timer as well as the parent's, though only the parent was sent WM_DESTROY.
  EXPECT_EQ(platform_.RunningCount(), 0u);

  // Nothing reaches the gone windows: no posted message, timer, sent message or long.
  g_log.clear();
  WINLAYER_MessageQueue_Flush();
  platform_.FireAll();
  EXPECT_EQ(SendMessage(top, WM_USER, 0, 0), 0);
  EXPECT_FALSE(PostMessage(top, WM_USER, 0, 0));
  EXPECT_EQ(SetTimer(top, 3, 10, nullptr), 0u);
  EXPECT_EQ(SetWindowLong(top, GWL_USERDATA, 5), 0);
  EXPECT_TRUE(g_log.empty());
}

TEST_F(WindowCore, AHandleIsNeverReusedAfterItsWindowIsGone) {
  HWND first = Make();
  SendMessage(first, WM_DESTROY, 0, 0);
  HWND second = Make();
  EXPECT_NE(first, second);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_TRUE(IsWindow(second));
  EXPECT_FALSE(IsWindow(reinterpret_cast<HWND>(0x1234)));
  EXPECT_EQ(SendMessage(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0), 0);
}

TEST_F(WindowCore, AMessagePostedBeforeItsWindowIsDestroyedIsNeverDelivered) {
  HWND a = Make();
  HWND b = Make();
  ASSERT_TRUE(PostMessage(a, WM_USER + 1, 0, 0));
  ASSERT_TRUE(PostMessage(b, WM_USER + 2, 0, 0));
  SendMessage(a, WM_DESTROY, 0, 0);
  // Destroying a logs messages of its own; they are cleared so that the log holds only what the
  // flush delivers.
  g_log.clear();
  WINLAYER_MessageQueue_Flush();
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_EQ(g_log[0].hwnd, b);
  EXPECT_EQ(g_log[0].msg, WM_USER + 2);
}

// Covers a sent, a fired and a posted message, since each reaches the procedure by another route
// and each route must survive the window vanishing under it. Timer 7 runs in every round, so the
// final count also shows that destruction stopped it, even while it was the one firing.
TEST_F(WindowCore, AProcedureMayDestroyItsOwnWindowWhileHandlingAMessage) {
  for (UINT msg :
       {static_cast<UINT>(WM_CLOSE), static_cast<UINT>(WM_TIMER), static_cast<UINT>(WM_COMMAND)}) {
    g_log.clear();
    HWND h = Make();
    ASSERT_TRUE(SetTimer(h, 7, 5, nullptr));
    g_destroyOn = msg;
    if (msg == WM_TIMER) {
      platform_.FireAll();
    } else if (msg == WM_COMMAND) {
      ASSERT_TRUE(PostMessage(h, WM_COMMAND, IDCANCEL, 0));
      // IDCANCEL destroys the window during the flush, when this second command is already queued.
      ASSERT_TRUE(PostMessage(h, WM_COMMAND, IDOK, 0));
      WINLAYER_MessageQueue_Flush();
    } else {
      SendMessage(h, msg, 0, 0);
    }
    g_destroyOn = 0;
    EXPECT_FALSE(IsWindow(h)) << msg;
    EXPECT_EQ(Count(h, WM_DESTROY), 1) << msg;
    EXPECT_EQ(Count(h, msg), 1) << msg;  // the second posted command is dropped
    EXPECT_EQ(platform_.RunningCount(), 0u) << msg;
  }
}

TEST_F(WindowCore, TimersFireAsWmTimerAndReplacingKeepsOneAtTheNewInterval) {
  HWND h = Make();
  EXPECT_EQ(SetTimer(h, 1001, 500, nullptr), 1001u);
  // The same window and id replace the old timer: one entry remains, at 250 instead of 500.
  EXPECT_EQ(SetTimer(h, 1001, 250, nullptr), 1001u);
  ASSERT_EQ(platform_.RunningCount(), 1u);
  EXPECT_EQ(platform_.IntervalOf(0), 250u);
  platform_.FireAll();
  ASSERT_EQ(Count(h, WM_TIMER), 1);
  EXPECT_EQ(g_log.back().wParam, 1001u);

  // A window's timer needs a nonzero id, and a timer without a window needs a callback. Both calls
  // return 0 and start nothing.
  EXPECT_EQ(SetTimer(h, 0, 10, nullptr), 0u);
  EXPECT_EQ(SetTimer(nullptr, 5, 10, nullptr), 0u);
  EXPECT_TRUE(KillTimer(h, 1001));
  EXPECT_FALSE(KillTimer(h, 1001));
  // The id -1 means all timers of the window; none is left, so there is nothing to kill.
  EXPECT_FALSE(KillTimer(h, static_cast<UINT_PTR>(-1)));
}

std::vector<UINT_PTR> g_callbackIds;
void TimerCallback(HWND, UINT msg, UINT_PTR id, DWORD) {
  EXPECT_EQ(msg, static_cast<UINT>(WM_TIMER));
  g_callbackIds.push_back(id);
}

TEST_F(WindowCore, WindowlessCallbackTimersGetDistinctIdsAndCannotStartOffTheMainThread) {
  g_callbackIds.clear();
  const UINT_PTR a = SetTimer(nullptr, 0, 10, TimerCallback);
  const UINT_PTR b = SetTimer(nullptr, 0, 10, TimerCallback);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  platform_.FireAll();
  EXPECT_EQ(g_callbackIds.size(), 2u);

  // Both start with the opposite of the expected result, so the checks fail if the worker never
  // assigns them.
  UINT_PTR fromWorker = 1;
  BOOL killedFromWorker = FALSE;
  std::thread([&] {
    fromWorker = SetTimer(nullptr, 0, 10, TimerCallback);
    killedFromWorker = KillTimer(nullptr, a);
  }).join();
  EXPECT_EQ(fromWorker, 0u);
  EXPECT_TRUE(killedFromWorker);
  EXPECT_EQ(platform_.RunningCount(), 2u);  // the removal waits for the tick
  WINLAYER_MessageQueue_Flush();
  EXPECT_EQ(platform_.RunningCount(), 1u);
  // TearDown destroys windows only, so a timer without a window has to be killed here.
  EXPECT_TRUE(KillTimer(nullptr, b));
}

// A worker gets its result at once, but the call is only queued. The queue keeps one record per
// window and id, the latest: start 3, then kill 4 in place of start 4, then the removal of all.
// The count stays 2 until the flush and is 0 after it.
TEST_F(WindowCore, TimerCallsFromWorkersTakeEffectOnTheMainThreadAtTheNextTick) {
  HWND h = Make();
  ASSERT_TRUE(SetTimer(h, 1, 10, nullptr));
  ASSERT_TRUE(SetTimer(h, 2, 10, nullptr));
  std::thread([&] {
    EXPECT_EQ(SetTimer(h, 3, 40, nullptr), 3u);
    EXPECT_EQ(SetTimer(h, 4, 40, nullptr), 4u);
    EXPECT_TRUE(KillTimer(h, 4));  // overwrites the queued start: no timer 4 at all
    EXPECT_TRUE(KillTimer(h, static_cast<UINT_PTR>(-1)));
  }).join();
  EXPECT_EQ(platform_.RunningCount(), 2u);
  WINLAYER_MessageQueue_Flush();
  // Timer 3 started, then the queued removal of all the window's timers ran after it.
  EXPECT_EQ(platform_.RunningCount(), 0u);

  // The earlier removal of all timers does not linger: a timer queued after it starts normally.
  std::thread([&] { EXPECT_EQ(SetTimer(h, 5, 40, nullptr), 5u); }).join();
  WINLAYER_MessageQueue_Flush();
  EXPECT_EQ(platform_.RunningCount(), 1u);
}

TEST_F(WindowCore, MessagesPostedFromAWorkerArriveInOrderOnTheMainThread) {
  HWND h = Make();
  std::thread([&] {
    // wParam carries the sequence number, so the log index must equal it. A failed ASSERT_TRUE
    // leaves only this lambda, and the size check after the flush then ends the test.
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(PostMessage(h, WM_USER, i, 0));
  }).join();
  WINLAYER_MessageQueue_Flush();
  ASSERT_EQ(g_log.size(), 100u);
  for (size_t i = 0; i < g_log.size(); ++i) EXPECT_EQ(g_log[i].wParam, i);
}

// Atomic because the wake runs for records queued by a worker, before that thread is joined.
std::atomic<int> g_wakes{0};

// The toolkit half runs no regular tick: it flushes when the queue wakes it.
TEST_F(WindowCore, EveryQueuedRecordWakesTheToolkitAndAQuietQueueNever) {
  HWND h = Make();
  g_wakes = 0;
  WINLAYER_Internal_SetQueueWake([] { ++g_wakes; });
  ASSERT_TRUE(SetTimer(h, 1, 10, nullptr));  // on the main thread: no queue
  EXPECT_EQ(g_wakes, 0);
  std::thread([&] {
    ASSERT_TRUE(PostMessage(h, WM_USER, 1, 0));
    EXPECT_EQ(SetTimer(h, 2, 40, nullptr), 2u);
    EXPECT_TRUE(KillTimer(h, 2));
  }).join();
  // One wake each for the post, the timer start and the kill, even though the kill overwrites the
  // queued start. The refused post below queues nothing and adds none.
  EXPECT_EQ(g_wakes, 3);
  EXPECT_FALSE(PostMessage(nullptr, WM_USER, 0, 0));
  EXPECT_EQ(g_wakes, 3);
  WINLAYER_MessageQueue_Flush();
  EXPECT_EQ(Count(h, WM_USER), 1);
  // Records queued before the wake was set are flushed at once.
  WINLAYER_Internal_SetQueueWake(nullptr);
  ASSERT_TRUE(PostMessage(h, WM_USER, 2, 0));
  WINLAYER_Internal_SetQueueWake([] { ++g_wakes; });
  EXPECT_EQ(g_wakes, 4);
  // The wake outlives the test unless it is removed, and later tests would go on running it.
  WINLAYER_Internal_SetQueueWake(nullptr);
}

TEST_F(WindowCore, TextIsCutOnAWholeUtf8Character) {
  HWND h = Make();
  // Item id 0 addresses the window itself, so the text becomes its title and reaches the platform.
  ASSERT_TRUE(SetDlgItemText(h, 0, "G\xC3\xA4nsef\xC3\xBC\xC3\x9F"));  // Gänsefüß
  EXPECT_EQ(platform_.lastTitle, "G\xC3\xA4nsef\xC3\xBC\xC3\x9F");
  char buf[16];
  // The length includes the terminator. The text is G (1 byte), ä (2), nsef (4), ü (2), ß (2).
  // Length 9 leaves 8 bytes, which would end in half of ü, so 7 are kept; length 10 leaves 9, and
  // ü fits.
  const struct {
    int len;
    const char* expected;
  } cases[] = {
      {3, "G"}, {4, "G\xC3\xA4"}, {9, "G\xC3\xA4nsef"}, {10, "G\xC3\xA4nsef\xC3\xBC"}, {1, ""}};
  for (const auto& c : cases) {
    // Filled with x so that a missing terminator shows up in the comparison.
    std::memset(buf, 'x', sizeof buf);
    EXPECT_TRUE(GetDlgItemText(h, 0, buf, c.len));
    EXPECT_STREQ(buf, c.expected) << c.len;
  }
  // A title longer than the window's text buffer is cut the same way.
  std::string longTitle(1021, 'a');
  longTitle += "\xE2\x82\xAC";  // euro sign across bytes 1021..1023
  SetDlgItemText(h, 0, longTitle.c_str());
  EXPECT_EQ(GetWindowTextLength(h), 1021);

  WINLAYER_SetClassName(h, "Kl\xC3\xA4sse");
  // Size 4 leaves 3 bytes, the third being the first half of ä, so 2 are copied and returned.
  EXPECT_EQ(GetClassName(h, buf, 4), 2);
  EXPECT_STREQ(buf, "Kl");
  EXPECT_EQ(GetClassName(h, buf, 0), 0);
}

TEST_F(WindowCore, WindowLongsAndExtraWordsStayInBounds) {
  HWND h = Make();
  EXPECT_EQ(SetWindowLong(h, GWL_USERDATA, 42), 0);
  EXPECT_EQ(GetWindowLong(h, GWL_USERDATA), 42);
  // The low 32 bits are all ones, which read back as -1.
  SetWindowLong(h, GWL_ID, 0x1FFFFFFFF);
  EXPECT_EQ(GetWindowLong(h, GWL_ID), -1);  // sign-extended from 32 bits
  SetWindowLong(h, 8, 99);
  EXPECT_EQ(GetWindowLong(h, 8), 99);
  // Offsets are in bytes and words are 8 bytes wide: 8 / 8 and 15 / 8 both give word 1.
  EXPECT_EQ(GetWindowLong(h, 15), 99);  // same word
  SetWindowLong(h, 256, 5);
  // Offset 256 is out of bounds: the write was dropped, and the read gives 0 just as an unknown
  // negative index does.
  EXPECT_EQ(GetWindowLong(h, 256), 0);
  EXPECT_EQ(GetWindowLong(h, -9), 0);
  EXPECT_EQ(GetWindowLong(h, DWL_DLGPROC), reinterpret_cast<LONG_PTR>(&LoggingProc));
}

TEST_F(WindowCore, DefaultKeyHandlingPassesKeysOnExceptArrowsOnButtons) {
  HWND h = Make();
  // Rows differ in one input where it matters: key 37 gives 1 with focus kind 2 but 69 with kind
  // 0, and adding FCONTROL to the first of these turns it into 69 as well. With kind 1, key 65
  // gives 1 and key 9 gives 69.
  const struct {
    int focus;
    WPARAM vk;
    LPARAM flags;
    LRESULT expected;
  } cases[] = {
      {0, 13, FVIRTKEY, 69}, {2, 37, FVIRTKEY, 1},
      {2, 38, FVIRTKEY, 1},  {3, 38, FVIRTKEY, 69},
      {0, 37, FVIRTKEY, 69}, {1, 65, FVIRTKEY, 1},
      {1, 9, FVIRTKEY, 69},  {2, 37, FVIRTKEY | FCONTROL, 69},
  };
  for (const auto& c : cases) {
    platform_.focusKind = c.focus;
    EXPECT_EQ(DefWindowProc(h, WM_KEYDOWN, c.vk, c.flags), c.expected) << c.focus << " " << c.vk;
  }
}

TEST_F(WindowCore, OnlyWindowViewsChangeWhichWayTheirYGrows) {
  HWND view = Make();
  HWND control = Make(view);
  struct Button : WinLayerControl {
    const char* ClassName(const WinLayerWindow&) const override { return "Button"; }
  };
  // Attaching a control object is what sets this record apart from the plain view above it.
  WINLAYER_Windows().Find(control)->control = std::make_unique<Button>();
  auto foreign = std::make_shared<WinLayerWindow>();
  foreign->isNative = true;
  HWND native = WINLAYER_Windows().Add(foreign);
  for (bool flipped : {false, true}) {
    for (HWND h : {view, control, native, HWND{}}) WINLAYER_SetWindowFlip(h, flipped);
    EXPECT_EQ(WINLAYER_Windows().Find(view)->isFlipped, flipped);
  }
  // The loop ended with true, so a control that wrongly followed the calls would also be true now.
  // Asking for false last makes a refused change visible.
  WINLAYER_SetWindowFlip(control, false);
  WINLAYER_SetWindowFlip(native, false);
  EXPECT_TRUE(WINLAYER_Windows().Find(control)->isFlipped);
  EXPECT_TRUE(WINLAYER_Windows().Find(native)->isFlipped);
  // This record was added without Make, so TearDown does not know it.
  WINLAYER_Windows().Remove(native);
}

TEST_F(WindowCore, PostingIsRefusedForNullAndUnknownHandles) {
  EXPECT_FALSE(PostMessage(nullptr, WM_USER, 0, 0));
  EXPECT_FALSE(PostMessage(reinterpret_cast<HWND>(0x77), WM_USER, 0, 0));
}

}  // namespace
