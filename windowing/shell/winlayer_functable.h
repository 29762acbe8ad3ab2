#pragma once
// The layer's public functions by name, for code that is not linked against it (a loaded
// library reaches them through this one entry point). Any thread.

#include <cstddef>
#include <mutex>
#include <span>

struct WinLayerNamedFunc {
  const char* name;
  void* function;
};

// Records sorted in place by name (byte-wise) on the first look-up, exactly once and under a
// guard: first look-ups from several threads at once cannot race over the sort. Found by
// bisection; names are compared exactly, so case matters. The records must outlive the table.
class WinLayerFuncTable {
 public:
  WinLayerFuncTable(WinLayerNamedFunc* records, size_t count) : records_(records, count) {}
  WinLayerFuncTable(const WinLayerFuncTable&) = delete;
  WinLayerFuncTable& operator=(const WinLayerFuncTable&) = delete;

  // The function of that name; null for a name not in the table or a null name.
  void* Find(const char* name);
  // Every record, in name order.
  std::span<const WinLayerNamedFunc> Records();

 private:
  void SortOnce();

  std::span<WinLayerNamedFunc> records_;
  std::once_flag sorted_;
};

// The table of every public function of the layer. Its records name functions of the drawing
// and toolkit parts too, so it is defined with the GTK library.
WinLayerFuncTable& WINLAYER_PublicFuncTable();

// The function of that name, null when there is none. A null name answers 256 (0x100), the
// version of this interface, without touching the table. "LineTo" and "SetPixel" name
// WINLAYER_LineTo and WINLAYER_SetPixel.
void* WINLAYERAPI_GetFunc(const char* name);
