/*
 * Checks how the growable buffer chooses its allocation and keeps or copies its contents, and how
 * the typed array and the pointer list treat their elements. The size cases come from one table:
 * each row resizes a new buffer once or twice and compares the allocated and the used size. The
 * deletion tests watch destructors through a shared string, so each of them clears it first.
 */
#include "framework/UtilHeapBuf.h"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

namespace {

struct AllocationCase {
  const char* what;
  int granularity;
  int firstSize;
  // A negative value skips the second resize, and the expected size is then firstSize.
  int secondSize;
  bool resizeDown;
  int expectedAllocated;
};
// Printed by name: gtest would dump the bytes, heap addresses included, into the test's name.
void PrintTo(const AllocationCase& c, std::ostream* os) {
  *os << c.what;
}

class HeapBufAllocation : public testing::TestWithParam<AllocationCase> {};

TEST_P(HeapBufAllocation, AllocatesTheSizeTheGrowthRuleGives) {
  const AllocationCase& c = GetParam();
  UtilHeapBuf buf(c.granularity);
  buf.Resize(c.firstSize);
  if (c.secondSize >= 0) buf.Resize(c.secondSize, c.resizeDown);
  EXPECT_EQ(buf.GetAllocated(), c.expectedAllocated);
  EXPECT_EQ(buf.GetSize(), c.secondSize >= 0 ? c.secondSize : c.firstSize);
}

// The slack is the larger of the granularity and half the size: 10 + 128 = 138, but 300 + 150 =
// 450. With granularity 4096 the total plus 96 is rounded down to whole pages and the 96 taken off
// again: 100 + 4096 + 96 = 4292 gives one page, 4096 - 96 = 4000. For 64 MiB the slack is 4 MiB
// instead of 32.
INSTANTIATE_TEST_SUITE_P(
    GrowthRule, HeapBufAllocation,
    testing::Values(AllocationCase{"SmallGrowsByOneGranule", 128, 10, -1, true, 138},
                    AllocationCase{"SmallGrowsByHalfTheSize", 128, 10, 300, true, 450},
                    AllocationCase{"PageGranularityFillsWholePages", 4096, 100, -1, true, 4000},
                    AllocationCase{"LargeGrowthLeavesHalfAgain", 128, 4000, -1, true, 6000},
                    AllocationCase{"ShrinksWhenAskedAndMostlyEmpty", 128, 4000, 100, true, 228},
                    AllocationCase{"KeepsStorageWithoutResizeDown", 128, 4000, 100, false, 6000},
                    AllocationCase{"PageBufferKeepsStorageAboveThreshold", 4096, 100, 1000, true,
                                   4000},
                    AllocationCase{"SlackOfLargeBuffersIsCappedAtFourMiB", 4096, 64 << 20, -1, true,
                                   ((64 << 20) + (4 << 20) + 96) / 4096 * 4096 - 96}),
    [](const testing::TestParamInfo<AllocationCase>& info) {
      // This becomes part of the test's name, so gtest needs it to be unique and made only of
      // ASCII letters, digits and underscores.
      return std::string(info.param.what);
    });

TEST(UtilHeapBuf, ResizingToZeroWithResizeDownFreesTheStorage) {
  UtilHeapBuf buf(128);
  ASSERT_NE(buf.Resize(50), nullptr);
  // No second argument is given, so freeing the storage is also checked as the default.
  EXPECT_EQ(buf.Resize(0), nullptr);
  EXPECT_EQ(buf.GetAllocated(), 0);
  EXPECT_EQ(buf.Get(), nullptr);
}

TEST(UtilHeapBuf, GrowingKeepsTheContents) {
  UtilHeapBuf buf(128);
  auto* bytes = static_cast<unsigned char*>(buf.Resize(100));
  for (int i = 0; i < 100; ++i) bytes[i] = static_cast<unsigned char>(i);
  // Growing may move the block, so the pointer has to be taken again from the result.
  bytes = static_cast<unsigned char*>(buf.Resize(100000));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(bytes[i], i);
}

TEST(UtilHeapBuf, SizesNearTheIntLimitNeverWrapAround) {
  UtilHeapBuf buf(4096);
  buf.Resize(16);
  // The growth arithmetic of these sizes passes INT_MAX; the buffer either grows or stays as
  // it was, never shrinks to a wrapped size.
  buf.Resize(INT_MAX - 10, false);
  if (buf.GetSize() == INT_MAX - 10)
    EXPECT_GE(buf.GetAllocated(), INT_MAX - 10);
  else
    EXPECT_EQ(buf.GetSize(), 16);
  EXPECT_GE(buf.GetAllocated(), buf.GetSize());
}

TEST(UtilHeapBuf, CopiesAreIndependent) {
  UtilHeapBuf a(128);
  static_cast<char*>(a.Resize(4))[0] = 'x';
  UtilHeapBuf b(a);
  // With shared storage this write would show up in the first buffer too.
  static_cast<char*>(b.Get())[0] = 'y';
  EXPECT_EQ(static_cast<char*>(a.Get())[0], 'x');
  EXPECT_EQ(b.GetSize(), 4);
}

TEST(UtilTypedBuf, AddAppendsElementsAndKeepsEarlierOnes) {
  UtilTypedBuf<double> buf;
  // Multiples of 0.5 are exact in a double, so the values can be compared with ASSERT_EQ.
  for (int i = 0; i < 1000; ++i) ASSERT_NE(buf.Add(i * 0.5), nullptr);
  ASSERT_EQ(buf.GetSize(), 1000);
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(buf.Get()[i], i * 0.5);
}

TEST(UtilTypedBuf, AddingAnElementOfItsOwnStorageCopiesItFirst) {
  UtilTypedBuf<int> buf(16);
  buf.Add(42);
  for (int i = 0; i < 200; ++i)
    buf.Add(buf.Get()[0]);  // the storage moves while this reference is read
  for (int i = 0; i < buf.GetSize(); ++i) ASSERT_EQ(buf.Get()[i], 42);
}

TEST(UtilPtrList, GetOutsideTheListGivesNull) {
  UtilPtrList<int> list;
  EXPECT_EQ(list.Get(0), nullptr);
  int a = 1;
  list.Add(&a);
  EXPECT_EQ(list.Get(0), &a);
  EXPECT_EQ(list.Get(-1), nullptr);
  EXPECT_EQ(list.Get(1), nullptr);
  EXPECT_EQ(list.GetSize(), 1);
}

// Receives one letter for each destroyed Tracked, in the order of destruction.
std::string gDeleted;

struct Tracked {
  explicit Tracked(char n) : name(n) {}
  ~Tracked() { gDeleted += name; }
  char name;
};

TEST(UtilPtrList, EmptyWithDeleteDestroysItemsLastFirstAndSkipsNulls) {
  gDeleted.clear();
  UtilPtrList<Tracked> list;
  list.Add(new Tracked('a'));
  // A null between real items: the expected "cba" has no letter for it, and the items on both
  // sides are still deleted.
  list.Add(nullptr);
  list.Add(new Tracked('b'));
  list.Add(new Tracked('c'));
  list.Empty(true);
  EXPECT_EQ(gDeleted, "cba");
  EXPECT_EQ(list.GetSize(), 0);
}

TEST(UtilPtrList, EmptyWithoutDeleteLeavesItemsAlone) {
  gDeleted.clear();
  // Lives on the stack, so the list must not delete it. Its own destructor adds 'z' only after the
  // checks, when the test ends.
  Tracked item('z');
  UtilPtrList<Tracked> list;
  list.Add(&item);
  list.Empty();
  EXPECT_EQ(list.GetSize(), 0);
  EXPECT_EQ(gDeleted, "");
}

TEST(UtilPtrList, EmptyUsesTheGivenDeleteFunction) {
  // A static can be used by the lambda without a capture, which keeps the lambda convertible to a
  // plain function pointer. It is set to 0 separately because a repeated run in the same process
  // would find the old count.
  static int calls = 0;
  calls = 0;
  UtilPtrList<int> list;
  list.Add(new int(1));
  list.Add(new int(2));
  list.Empty(true, [](int* p) {
    ++calls;
    delete p;
  });
  EXPECT_EQ(calls, 2);
}

}  // namespace
