#pragma once
// Growable heap buffer and its typed and pointer-list forms. None of them throws: a failed
// allocation leaves the object as it was. Not thread-safe; one owner thread at a time.

#include <climits>
#include <cstddef>
#include <cstring>
#include <type_traits>

class UtilHeapBuf {
 public:
  // granularity: the least amount of slack added when the buffer grows (4096 for lists and
  // queues, 128 for texts).
  explicit UtilHeapBuf(int granularity = 4096);
  ~UtilHeapBuf();
  UtilHeapBuf(const UtilHeapBuf& other);
  UtilHeapBuf& operator=(const UtilHeapBuf& other);
  UtilHeapBuf(UtilHeapBuf&& other) noexcept;
  UtilHeapBuf& operator=(UtilHeapBuf&& other) noexcept;

  // Sets the used size. Storage grows with room for half the new size again and shrinks only
  // when resizeDown is set and the buffer would be less than about half used. Returns the
  // buffer, or null when newSize is 0 or less (or nothing is allocated after a failure).
  void* Resize(int newSize, bool resizeDown = true);

  void* Get() const { return mBuf; }
  int GetSize() const { return mSize; }
  int GetAllocated() const { return mAlloc; }
  int GetGranularity() const { return mGranularity; }

 private:
  void Free();

  void* mBuf = nullptr;
  int mAlloc = 0;
  int mSize = 0;
  int mGranularity;
};

// A growable array of plain values in one heap buffer.
template <class T>
class UtilTypedBuf {
  static_assert(std::is_trivially_copyable_v<T>, "UtilTypedBuf holds plain values only");

 public:
  explicit UtilTypedBuf(int granularity = 4096) : mHeap(granularity) {}

  T* Get() const { return static_cast<T*>(mHeap.Get()); }
  int GetSize() const { return mHeap.GetSize() / static_cast<int>(sizeof(T)); }

  // Resizes to count elements; a count too large to address leaves the buffer unchanged.
  T* Resize(int count, bool resizeDown = true) {
    if (count > INT_MAX / static_cast<int>(sizeof(T))) return Get();
    return static_cast<T*>(mHeap.Resize(count * static_cast<int>(sizeof(T)), resizeDown));
  }

  // Appends a copy of value; returns the stored element, or null when the buffer could not grow.
  T* Add(const T& value) {
    const T copy = value;  // value may live inside this buffer, which may move
    const int count = GetSize();
    Resize(count + 1, false);
    if (GetSize() != count + 1) return nullptr;
    T* slot = Get() + count;
    std::memcpy(static_cast<void*>(slot), &copy, sizeof(T));
    return slot;
  }

 private:
  UtilHeapBuf mHeap;
};

// A growable list of pointers. It owns its items only when Empty is asked to delete them.
template <class T>
class UtilPtrList {
 public:
  explicit UtilPtrList(int granularity = 4096) : mHeap(granularity) {}
  UtilPtrList(const UtilPtrList&) = delete;
  UtilPtrList& operator=(const UtilPtrList&) = delete;
  UtilPtrList(UtilPtrList&&) noexcept = default;
  UtilPtrList& operator=(UtilPtrList&&) noexcept = default;

  int GetSize() const { return mHeap.GetSize() / static_cast<int>(sizeof(T*)); }

  T* Get(int index) const {
    T** items = static_cast<T**>(mHeap.Get());
    if (!items || index < 0 || index >= GetSize()) return nullptr;
    return items[index];
  }

  // Appends item; returns it, or null when the list could not grow.
  T* Add(T* item) {
    const int count = GetSize();
    if (count >= INT_MAX / static_cast<int>(sizeof(T*))) return nullptr;
    mHeap.Resize((count + 1) * static_cast<int>(sizeof(T*)), false);
    if (GetSize() != count + 1) return nullptr;
    static_cast<T**>(mHeap.Get())[count] = item;
    return item;
  }

  // Empties the list, keeping its storage. With wantDelete the items are destroyed from the
  // last to the first, through deleteFunc when given.
  void Empty(bool wantDelete = false, void (*deleteFunc)(T*) = nullptr) {
    if (wantDelete) {
      for (int i = GetSize() - 1; i >= 0; --i) {
        T* item = static_cast<T**>(mHeap.Get())[i];
        // Shrink first so a destructor that looks at the list no longer finds the item.
        mHeap.Resize(i * static_cast<int>(sizeof(T*)), false);
        if (item) {
          if (deleteFunc)
            deleteFunc(item);
          else
            delete item;
        }
      }
    }
    mHeap.Resize(0, false);
  }

 private:
  UtilHeapBuf mHeap;
};
