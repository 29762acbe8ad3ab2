/*
 * Loads small test libraries through LoadLibrary and checks how instances are shared, counted,
 * named and released. The libraries call back into WinLayerTestRecord, which appends to g_events,
 * and a test then compares the list from TakeEvents with the order of entry-point calls it
 * expects. That list is shared by the whole process, so a test that compares events empties it
 * first to drop what earlier tests left. Each successful load adds a reference, and the tests pair
 * it with a FreeLibrary.
 */
#include "windowing/system/winlayer_library.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TestFolder.h"

namespace {

std::vector<std::string> g_events;

// Swapping with an empty vector returns the events and clears the log in one step, so each check
// sees just what happened since the previous one.
std::vector<std::string> TakeEvents() {
  std::vector<std::string> events;
  events.swap(g_events);
  return events;
}

using Strings = std::vector<std::string>;

template <class F>
F Symbol(HINSTANCE instance, const char* name) {
  return reinterpret_cast<F>(GetProcAddress(instance, name));
}

}  // namespace

// The test libraries report their entry-point calls here (the program exports its symbols).
extern "C" void WinLayerTestRecord(const char* event) {
  // The text is copied into a std::string, so an event stays readable after the library that
  // passed it has been unloaded.
  g_events.push_back(event);
}

namespace {

TEST(LibraryLoading, ALibraryWhoseEntryPointLoadsAnotherLoadsWithoutDeadlock) {
  TakeEvents();
  HINSTANCE outer = LoadLibrary(WINLAYER_TEST_OUTER_PATH);
  ASSERT_NE(outer, nullptr);
  EXPECT_EQ(TakeEvents(), (Strings{"outer attach", "inner attach"}));
  HINSTANCE inner = Symbol<HINSTANCE (*)()>(outer, "WinLayerTestOuterInner")();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(LoadLibrary(WINLAYER_TEST_INNER_PATH), inner) << "one instance per loaded object";
  EXPECT_TRUE(FreeLibrary(inner));
  EXPECT_TRUE(FreeLibrary(outer));
  EXPECT_EQ(TakeEvents(), (Strings{"inner detach", "outer detach"}));
}

TEST(LibraryLoading, LoadingTwiceGivesOneInstanceThatDetachesOnTheLastFree) {
  TakeEvents();
  HINSTANCE a = LoadLibraryGlobals(WINLAYER_TEST_INNER_PATH, true);
  // Both calls must count although they use different load functions: the first free below leaves
  // the library attached, and only the second brings "inner detach".
  HINSTANCE b = LoadLibrary(WINLAYER_TEST_INNER_PATH);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_TRUE(FreeLibrary(a));
  EXPECT_EQ(TakeEvents(), Strings{"inner attach"});
  EXPECT_TRUE(FreeLibrary(b));
  EXPECT_EQ(TakeEvents(), Strings{"inner detach"});
  EXPECT_FALSE(FreeLibrary(nullptr));
}

TEST(LibraryLoading, SymbolsResolveAndNameTheFileThatHoldsThem) {
  HINSTANCE inner = LoadLibrary(WINLAYER_TEST_INNER_PATH);
  ASSERT_NE(inner, nullptr);
  char path[4096] = "junk";
  EXPECT_EQ(GetModuleFileName(inner, path, sizeof path), 0u);
  EXPECT_STREQ(path, "") << "nothing resolved yet";
  auto value = Symbol<int (*)()>(inner, "WinLayerTestInnerValue");
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value(), 42);
  EXPECT_EQ(GetModuleFileName(inner, path, sizeof path), std::strlen(WINLAYER_TEST_INNER_PATH));
  EXPECT_STREQ(path, WINLAYER_TEST_INNER_PATH);
  // Eight bytes cannot hold the full path, so the answer is 0 and the old "junk" must be replaced
  // by an empty string.
  char small[8] = "junk";
  EXPECT_EQ(GetModuleFileName(inner, small, sizeof small), 0u);
  EXPECT_STREQ(small, "") << "never a cut path";
  EXPECT_EQ(GetProcAddress(inner, "NoSuchSymbol"), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "WinLayerTestInnerValue"), nullptr);
  EXPECT_EQ(WINLAYER_GetBundle(inner), nullptr);
  FreeLibrary(inner);
}

TEST(LibraryLoading, TheExecutablesFolderStandsInForTheApplicationBundle) {
  const std::string executable = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string folder = executable.substr(0, executable.rfind('/'));
  char path[4096];
  EXPECT_EQ(GetModuleFileName(nullptr, path, sizeof path), folder.size());
  EXPECT_EQ(path, folder);

  const std::filesystem::path cwd = std::filesystem::current_path();
  testsupport::TempFolder elsewhere;
  std::filesystem::current_path(elsewhere.path());
  // The working folder is still empty here, so the bare name can only be found by the library
  // search.
  HINSTANCE byName = LoadLibrary(WINLAYER_TEST_INNER_NAME);
  // A bare name present in the working folder is that file, not a search of the system's.
  std::filesystem::copy_file(WINLAYER_TEST_INNER_PATH, elsewhere / "copy.so");
  HINSTANCE copy = LoadLibrary("copy.so");
  // The working folder is process-wide, so it is put back before any ASSERT can leave the test and
  // before the temporary folder goes away.
  std::filesystem::current_path(cwd);
  ASSERT_NE(byName, nullptr);
  // This load adds a second reference to byName, which is why it is freed twice below.
  EXPECT_EQ(LoadLibrary(WINLAYER_TEST_INNER_PATH), byName);
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, byName);
  FreeLibrary(copy);
  FreeLibrary(byName);
  FreeLibrary(byName);
}

TEST(LibraryLoading, RefusedAndMissingLibrariesGiveNull) {
  TakeEvents();
  EXPECT_EQ(LoadLibrary(WINLAYER_TEST_REFUSE_PATH), nullptr);
  EXPECT_EQ(TakeEvents(),
            (Strings{"refuse winlayer attach", "refuse dllmain", "refuse winlayer detach"}));

  testsupport::TempFolder folder;
  const std::string notALibrary = (folder / "plain.so").string();
  testsupport::WriteFile(notALibrary, "not a library");
  testing::internal::CaptureStderr();
  EXPECT_EQ(LoadLibrary(notALibrary.c_str()), nullptr);
  EXPECT_EQ(LoadLibrary((folder / "missing.so").c_str()), nullptr);
  EXPECT_EQ(LoadLibrary(folder.path().c_str()), nullptr);
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(errors.rfind("winlayer: dlopen() failed: ", 0), 0u) << errors;
  // The first newline being the last character proves a single line of output: plain.so is
  // reported, while the missing file and the folder fail silently.
  EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "only the existing file is reported";
  EXPECT_EQ(LoadLibrary(nullptr), nullptr);
  EXPECT_EQ(LoadLibrary(""), nullptr);
}

}  // namespace
