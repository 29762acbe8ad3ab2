/*
 * Keeps one malloc block with a used size and a usually larger allocated size, so that repeated
 * small growth seldom reaches the allocator. Resize decides between reusing, freeing and
 * reallocating the block. Copying allocates just the used size, and moving hands the block over
 * and leaves the source empty. Resize changes the size fields only once storage is at hand, so a
 * failed allocation keeps the old contents.
 */
#include "framework/UtilHeapBuf.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {
// Large buffers are sized so that the block plus an allocator header of this many bytes
// fills whole 4096-byte pages.
constexpr int64_t kAllocatorHeader = 96;
constexpr int64_t kPage = 4096;
constexpr int64_t kMaxLargeSlack = 4194304;
}  // namespace

UtilHeapBuf::UtilHeapBuf(int granularity) : mGranularity(std::max(granularity, 1)) {}

UtilHeapBuf::~UtilHeapBuf() {
  Free();
}

UtilHeapBuf::UtilHeapBuf(const UtilHeapBuf& other) : mGranularity(other.mGranularity) {
  if (other.mSize > 0 && (mBuf = std::malloc(static_cast<size_t>(other.mSize)))) {
    std::memcpy(mBuf, other.mBuf, static_cast<size_t>(other.mSize));
    mAlloc = mSize = other.mSize;
  }
}

UtilHeapBuf& UtilHeapBuf::operator=(const UtilHeapBuf& other) {
  if (this != &other) {
    UtilHeapBuf copy(other);
    if (copy.mSize == other.mSize)  // on a failed copy keep what we had
      *this = std::move(copy);
  }
  return *this;
}

UtilHeapBuf::UtilHeapBuf(UtilHeapBuf&& other) noexcept
    : mBuf(std::exchange(other.mBuf, nullptr)),
      mAlloc(std::exchange(other.mAlloc, 0)),
      mSize(std::exchange(other.mSize, 0)),
      mGranularity(other.mGranularity) {}

UtilHeapBuf& UtilHeapBuf::operator=(UtilHeapBuf&& other) noexcept {
  if (this != &other) {
    Free();
    mBuf = std::exchange(other.mBuf, nullptr);
    mAlloc = std::exchange(other.mAlloc, 0);
    mSize = std::exchange(other.mSize, 0);
    mGranularity = other.mGranularity;
  }
  return *this;
}

void UtilHeapBuf::Free() {
  std::free(mBuf);
  mBuf = nullptr;
  mAlloc = 0;
  mSize = 0;
}

void* UtilHeapBuf::Resize(int newSize, bool resizeDown) {
  if (newSize < 0) newSize = 0;
  if (newSize == mSize) return newSize ? mBuf : nullptr;

  // All growth arithmetic in 64 bits: sizes near INT_MAX must not wrap.
  const int64_t size = newSize;
  const int64_t alloc = mAlloc;
  const int64_t granularity = mGranularity;

  int64_t shrinkThreshold = 0;
  if (resizeDown && newSize < mSize) {
    // With 100000 bytes allocated and a granularity of 4096 this is min(83616, 50000) = 50000, so
    // any smaller size reallocates. For small blocks the first term drops below 2 and the
    // threshold becomes 1, which lets only size 0 past the reuse path, to be freed.
    shrinkThreshold = std::min(alloc - 4 * granularity, alloc / 2);
    if (shrinkThreshold < 2) shrinkThreshold = 1;
  }
  if (size <= alloc && size >= shrinkThreshold) {
    mSize = newSize;
    return newSize ? mBuf : nullptr;
  }

  if (newSize == 0) {
    Free();
    return nullptr;
  }

  int64_t slack = std::max(size / 2, granularity);
  int64_t newAlloc;
  if (granularity < kPage) {
    newAlloc = size + slack;
  } else {
    slack = std::min(slack / kPage * kPage, kMaxLargeSlack);
    // Size 10000 with granularity 4096 has its slack cut from 5000 to 4096, and 14192 rounds down
    // to 12288, giving 12192. Rounding loses less than a page and slack is at least one page, so
    // the result cannot fall below size.
    newAlloc = (size + slack + kAllocatorHeader) / kPage * kPage - kAllocatorHeader;
  }
  newAlloc = std::min<int64_t>(newAlloc, INT_MAX);

  if (newAlloc == alloc) {
    mSize = newSize;
    return mBuf;
  }

  void* grown = std::realloc(mBuf, static_cast<size_t>(newAlloc));
  if (!grown) {
    grown = std::malloc(static_cast<size_t>(newAlloc));
    if (!grown) return mSize ? mBuf : nullptr;
    if (mBuf) std::memcpy(grown, mBuf, static_cast<size_t>(std::min(newSize, mSize)));
    std::free(mBuf);
  }
  mBuf = grown;
  mAlloc = static_cast<int>(newAlloc);
  mSize = newSize;
  return mBuf;
}
