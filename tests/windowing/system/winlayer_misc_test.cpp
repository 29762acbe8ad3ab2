/*
 * Checks the small system helpers one by one: scaled division, rectangles, string copies, global
 * memory, the temporary path, clocks, file times, GUIDs and settings. Most tests call a helper
 * with ordinary and edge values and compare exact results; the timing tests use bounds instead,
 * because the scheduler decides how long a sleep really takes. Some helpers read or change
 * process-wide state, such as TMPDIR and the right-click setting, so the order of calls inside
 * those tests matters.
 */
#include "windowing/system/winlayer_misc.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "tests/support/TestFolder.h"

namespace {

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

TEST(SystemUtilities, MulDivTruncatesTowardZeroAndRefusesWhatDoesNotFit) {
  EXPECT_EQ(MulDiv(7, 3, 2), 10);
  // -7 * 3 / 2 is -10.5, which truncates to -10; rounding down would give -11.
  EXPECT_EQ(MulDiv(-7, 3, 2), -10);
  EXPECT_EQ(MulDiv(5, 5, 0), 0);
  EXPECT_EQ(MulDiv(INT_MAX, INT_MAX, INT_MAX), INT_MAX);
  // The product is formed in a wider type, so INT_MAX * INT_MAX / INT_MAX above still fits, while
  // a quotient of 2 * INT_MAX does not and answers -1. Division by zero answers 0 instead.
  EXPECT_EQ(MulDiv(INT_MAX, 2, 1), -1);
  EXPECT_EQ(_controlfp(1, 2), 0u);
}

TEST(SystemUtilities, RectanglesWorkInEitherVerticalOrder) {
  // With top 10 and bottom 0 the smaller y is still inside and the larger one outside, so y runs
  // from 0 to 9, just as x does.
  const RECT flipped{0, 10, 10, 0};
  EXPECT_TRUE(WINLAYER_PtInRect(&flipped, POINT{0, 0}));
  EXPECT_TRUE(WINLAYER_PtInRect(&flipped, POINT{9, 9}));
  EXPECT_FALSE(WINLAYER_PtInRect(&flipped, POINT{10, 5}));
  EXPECT_FALSE(WINLAYER_PtInRect(&flipped, POINT{5, 10}));
  EXPECT_FALSE(WINLAYER_PtInRect(nullptr, POINT{0, 0}));

  RECT r;
  ASSERT_TRUE(WinSetRect(&r, 1, 2, 3, 4));
  ASSERT_TRUE(WinOffsetRect(&r, 10, -2));
  EXPECT_TRUE(SameRect(r, RECT{11, 0, 13, 2}));
  EXPECT_FALSE(WinOffsetRect(nullptr, 1, 1));

  const RECT a{0, 0, 10, 10};
  const RECT touching{10, 0, 20, 10};
  RECT dst{9, 9, 9, 9};
  // The left edge is max(0, 10) = 10 and the right edge min(10, 20) = 10, so the result is false
  // but dst still receives the computed edges.
  EXPECT_FALSE(WinIntersectRect(&dst, &a, &touching));
  EXPECT_TRUE(SameRect(dst, RECT{10, 0, 10, 10})) << "the shared edge, an empty rectangle";
  const RECT overlapping{5, 5, 15, 15};
  EXPECT_TRUE(WinIntersectRect(&dst, &a, &overlapping));
  EXPECT_TRUE(SameRect(dst, RECT{5, 5, 10, 10}));
  const RECT empty{3, 3, 3, 8};
  // An input without width takes another path: dst becomes all zeros, not the {3, 3, 3, 8} that
  // comparing the edges would give.
  EXPECT_FALSE(WinIntersectRect(&dst, &empty, &a));
  EXPECT_TRUE(SameRect(dst, RECT{0, 0, 0, 0}));

  WinUnionRect(&dst, &empty, &touching);
  EXPECT_TRUE(SameRect(dst, RECT{3, 0, 20, 10})) << "zero width but some height still counts";
  // A rectangle with neither width nor height is ignored on either side; counting it would stretch
  // the union to 50, 50.
  const RECT point{50, 50, 50, 50};
  WinUnionRect(&dst, &point, &a);
  EXPECT_TRUE(SameRect(dst, a));
  WinUnionRect(&dst, &a, &point);
  EXPECT_TRUE(SameRect(dst, a));
}

TEST(SystemUtilities, LstrcpynCopiesAtMostNMinusOneBytes) {
  char buf[8] = "zzzzzzz";
  EXPECT_EQ(lstrcpyn(buf, "abcdef", 4), buf);
  EXPECT_STREQ(buf, "abc");
  lstrcpyn(buf, "xyz", 0);
  EXPECT_STREQ(buf, "abc") << "n below 1 leaves the buffer alone";
  lstrcpyn(buf, nullptr, 8);
  EXPECT_STREQ(buf, "");
}

TEST(SystemUtilities, GlobalMemoryKeepsItsSizeAndLockCount) {
  void* p = GlobalAlloc(0, 100);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(GlobalSize(p), 100);
  std::memset(p, 0xAB, 100);
  EXPECT_EQ(GlobalLock(p), p);
  EXPECT_EQ(GlobalLock(p), p);
  // Two locks need two unlocks: the first leaves a count of 1 and answers true, the second reaches
  // 0 and answers false.
  EXPECT_TRUE(GlobalUnlock(p));
  EXPECT_FALSE(GlobalUnlock(p));
  GlobalFree(p);
  void* none = GlobalAlloc(0, -5);
  ASSERT_NE(none, nullptr);
  EXPECT_EQ(GlobalSize(none), 0);
  GlobalFree(none);
  EXPECT_EQ(GlobalSize(nullptr), 0);
}

TEST(SystemUtilities, TemporaryPathEndsInExactlyOneSlash) {
  const struct {
    const char* tmpdir;  // null: unset
    const char* expected;
  } cases[] = {
      {nullptr, "/tmp/"},     {"", "/tmp/"},           {"/var/x", "/var/x/"},
      {"/var/x/", "/var/x/"}, {"/var/x//", "/var/x/"}, {"/", "/"},
  };
  const char* old = std::getenv("TMPDIR");
  // The value is copied because setenv and unsetenv may invalidate the pointer from getenv;
  // afterwards old only tells whether the variable was set.
  const std::string saved = old ? old : "";
  for (const auto& c : cases) {
    if (c.tmpdir) {
      setenv("TMPDIR", c.tmpdir, 1);
    } else {
      unsetenv("TMPDIR");
    }
    char buf[64] = "junk";
    EXPECT_EQ(GetTempPath(sizeof buf, buf), std::strlen(c.expected)) << c.expected;
    EXPECT_STREQ(buf, c.expected);
  }
  // Too small: nothing cut to name another folder, and the size needed comes back.
  setenv("TMPDIR", "/var/tmpdir", 1);
  char small[8] = "junk";
  // "/var/tmpdir" has 11 characters, the added slash makes 12 and the terminator 13. A call that
  // succeeds returns the length without the terminator, as the loop above checks.
  EXPECT_EQ(GetTempPath(sizeof small, small), 13u);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(GetTempPath(1, small), 13u);
  EXPECT_STREQ(small, "");
  if (old) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
}

TEST(SystemUtilities, TicksFollowTheMonotonicClock) {
  timespec mono{};
  clock_gettime(CLOCK_MONOTONIC, &mono);
  const DWORD expected = static_cast<DWORD>(mono.tv_sec * 1000LL + mono.tv_nsec / 1000000);
  // Unsigned subtraction gives the right distance even when the 32-bit tick count wraps between
  // the two readings.
  EXPECT_LE(static_cast<DWORD>(GetTickCount() - expected), 1000u);
  const DWORD before = GetTickCount();
  Sleep(20);
  EXPECT_GE(static_cast<DWORD>(GetTickCount() - before), 20u);
  Sleep(0);
}

TEST(SystemUtilities, LongSleepsDoNotWrapAround) {
  // 4294968 ms times 1000 wraps a 32-bit product to 704 microseconds.
  static std::atomic<bool> woke{false};
  // The sleep lasts about 71 minutes, so the thread is detached and the flag it writes is static,
  // which keeps it valid after the test returns.
  std::thread([] {
    Sleep(4294968);
    woke = true;
  }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(woke);
}

TEST(SystemUtilities, FileTimesCountWholeSecondsSince1601) {
  testsupport::TempFolder folder;
  const std::string path = (folder / "f").string();
  const int fd = open(path.c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // The second time is one nanosecond short of the next second, so rounding instead of dropping
  // the fraction would show up in the result.
  const timespec times[2] = {{1000, 500}, {2000, 999999999}};
  ASSERT_EQ(futimens(fd, times), 0);
  FILETIME access{}, write{};
  EXPECT_TRUE(GetFileTime(fd, nullptr, &access, &write));
  const uint64_t a = (uint64_t(access.dwHighDateTime) << 32) | access.dwLowDateTime;
  const uint64_t w = (uint64_t(write.dwHighDateTime) << 32) | write.dwLowDateTime;
  // FILETIME counts units of 100 nanoseconds, 10000000 to the second, and the added constant is
  // the distance from 1601 to 1970 in those units.
  EXPECT_EQ(a, 1000 * 10000000ULL + 116444736000000000ULL);
  EXPECT_EQ(w, 2000 * 10000000ULL + 116444736000000000ULL);
  close(fd);
  EXPECT_FALSE(GetFileTime(-1, nullptr, &access, nullptr));
}

TEST(SystemUtilities, GuidsAreRandomVersion4) {
  GUID a{}, b{};
  ASSERT_TRUE(WINLAYER_GenerateGUID(&a));
  ASSERT_TRUE(WINLAYER_GenerateGUID(&b));
  EXPECT_NE(std::memcmp(&a, &b, sizeof a), 0);
  const auto* bytes = reinterpret_cast<const unsigned char*>(&a);
  // The upper half of byte 6 holds the version, and the top two bits of byte 8 must be 10, the
  // standard variant.
  EXPECT_EQ(bytes[6] >> 4, 4);
  EXPECT_EQ(bytes[8] & 0xC0, 0x80);
  EXPECT_FALSE(WINLAYER_GenerateGUID(nullptr));
}

TEST(SystemUtilities, ExtendedSettingsAndLinuxAnswers) {
  int callback = 0;
  EXPECT_EQ(WINLAYER_ExtendedAPI("WINLAYER_DDrop_onDragOver", &callback), &callback);
  EXPECT_EQ(g_winlayer_ddrop.onDragOver, &callback);
  EXPECT_EQ(WINLAYER_ExtendedAPI("APPNAME", const_cast<char*>("Stompforge")), nullptr);
  EXPECT_EQ(g_winlayer_appname, "Stompforge");
  EXPECT_EQ(WINLAYER_ExtendedAPI("appname", const_cast<char*>("x")), nullptr);
  EXPECT_EQ(g_winlayer_appname, "Stompforge") << "keys compare exactly";
  EXPECT_EQ(WINLAYER_ExtendedAPI("unknown", &callback), nullptr);

  EXPECT_TRUE(IsRightClickEmulateEnabled());
  WINLAYER_EnableRightClickEmulate(0);
  EXPECT_FALSE(IsRightClickEmulateEnabled());
  // Any nonzero value switches the setting on, and this also leaves it enabled, as the test found
  // it.
  WINLAYER_EnableRightClickEmulate(5);
  EXPECT_TRUE(IsRightClickEmulateEnabled());

  EXPECT_EQ(WINLAYER_GetOSXVersion(), 0);
  WINLAYER_DisableAppNap(1);
  WINLAYER_DisableAppNapEx(-1, 3);
}

}  // namespace
