// Pens, brushes and bitmaps, selecting objects into contexts, image lists and system colours.

#include <cstring>
#include <limits>
#include <vector>

#include "windowing/drawing/winlayer_gdi_internal.h"

// Manages the records behind pen, brush, font and bitmap handles. New records come from a
// mutex-guarded free list or the heap, are placed in the slots of a context by selection, and go
// back to the list when deleted. Bitmaps, icons and image list entries share pixels by holding
// Cairo references, so each can be deleted on its own. Small handle values are markers for empty
// slots rather than addresses, so they must be ruled out before a handle is dereferenced.
struct HIMAGELIST__ {
  std::vector<HGDIOBJ> images;  // each owned by the list; removed entries are null
};

namespace {

// Deleted records beyond this count go back to the heap instead of the list.
constexpr int kMaxPooledObjects = 200;
HGDIOBJ__* g_freeObjects = nullptr;
int g_freeObjectCount = 0;

// The last value is the width: -1 makes the drawing lookups return null, so nothing is stroked or
// filled.
HGDIOBJ__ g_nullPen{kGdiPen, 0, 0, 0, 0, 1, -1};
HGDIOBJ__ g_nullBrush{kGdiBrush, 0, 0, 0, 0, 1, -1};

// Also true for null. Values 1 to 3 name a pen, brush or font slot.
bool IsMarker(HGDIOBJ o) {
  return reinterpret_cast<uintptr_t>(o) <= 4;
}
bool IsStock(HGDIOBJ o) {
  return o == &g_nullPen || o == &g_nullBrush;
}

}  // namespace

HGDIOBJ GdiNewObject(uint32_t type) {
  HGDIOBJ o = nullptr;
  {
    std::lock_guard<std::mutex> lock(GdiPoolMutex());
    if ((o = g_freeObjects)) {
      g_freeObjects = o->poolNext;
      --g_freeObjectCount;
    }
  }
  // The record has left the list, so it can be reset outside the lock. The reset also clears
  // pooled and poolNext.
  if (o)
    *o = HGDIOBJ__{};
  else
    o = new HGDIOBJ__{};
  o->type = type;
  return o;
}

namespace {

HGDIOBJ NewColored(uint32_t type, int width, COLORREF c, float alpha) {
  HGDIOBJ o = GdiNewObject(type);
  o->width = width;
  o->color = c & 0xFFFFFFu;
  // Red sits in bits 16 to 23 and blue in the low byte: 0xFF8000 gives red 1.0, green 0.502 and
  // blue 0.
  o->red = ((c >> 16) & 0xFF) / 255.0;
  o->green = ((c >> 8) & 0xFF) / 255.0;
  o->blue = (c & 0xFF) / 255.0;
  o->alpha = alpha;
  return o;
}

// A bitmap object holding one more reference to image.
HGDIOBJ NewBitmapSharing(cairo_surface_t* image) {
  HGDIOBJ o = GdiNewObject(kGdiBitmap);
  o->image = cairo_surface_reference(image);
  o->width = 1;
  return o;
}

HGDIOBJ* SlotOf(HDC dc, uint32_t type) {
  switch (type) {
    case kGdiPen:
      return &dc->pen;
    case kGdiBrush:
      return &dc->brush;
    case kGdiFont:
      return &dc->font;
    default:
      return nullptr;
  }
}

}  // namespace

bool GdiLiveObject(HGDIOBJ o, uint32_t type) {
  // The order matters: a marker must be rejected before pooled and type are read through the
  // pointer.
  return o && !IsMarker(o) && !o->pooled && o->type == type;
}
HGDIOBJ GdiDrawingPen(HDC dc) {
  return GdiLiveObject(dc->pen, kGdiPen) && dc->pen->width >= 0 ? dc->pen : nullptr;
}
HGDIOBJ GdiDrawingBrush(HDC dc) {
  return GdiLiveObject(dc->brush, kGdiBrush) && dc->brush->width >= 0 ? dc->brush : nullptr;
}
void GdiSetSource(cairo_t* cr, HGDIOBJ o) {
  cairo_set_source_rgba(cr, o->red, o->green, o->blue, o->alpha);
}
void GdiSetSourceColor(cairo_t* cr, COLORREF c) {
  cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                       (c & 0xFF) / 255.0);
}

HPEN CreatePen(int, int width, COLORREF c) {
  return CreatePenAlpha(0, width, c, 1.0f);
}
HPEN CreatePenAlpha(int, int width, COLORREF c, float alpha) {
  // A negative width is raised to 0, because a width below 0 would mean the null pen.
  return NewColored(kGdiPen, width > 0 ? width : 0, c, alpha);
}
HBRUSH CreateSolidBrush(COLORREF c) {
  return CreateSolidBrushAlpha(c, 1.0f);
}
HBRUSH CreateSolidBrushAlpha(COLORREF c, float alpha) {
  return NewColored(kGdiBrush, 0, c, alpha);
}

HBITMAP CreateBitmap(int width, int height, int, int bitsPerPixel, const void* bits) {
  // Every pixel is read as 4 bytes: any other depth would read past the caller's buffer.
  if (bitsPerPixel != 32 || width <= 0 || height <= 0) return nullptr;
  // Keeps width * 4 within an int, the row size that GetObject reports.
  if (width > std::numeric_limits<int>::max() / 4) return nullptr;
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return nullptr;
  }
  // Without bits the image stays as Cairo creates it, fully transparent.
  if (bits) {
    cairo_surface_flush(image);
    unsigned char* dst = cairo_image_surface_get_data(image);
    const int dstStride = cairo_image_surface_get_stride(image);
    const auto* src = static_cast<const unsigned char*>(bits);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
      for (int x = 0; x < width; ++x) {
        // Source rows are packed with no padding: with width 10, the pixel at x 2, y 1 starts at
        // byte (10 + 2) * 4 = 48.
        const unsigned char* p = src + (static_cast<size_t>(y) * width + x) * 4;
        // Little-endian 0xAARRGGBB, straight alpha; the image keeps premultiplied words.
        const uint32_t a = p[3];
        // Opaque red at alpha 128 gives 255 * 128 / 255 = 128, so the stored word is 0x80800000.
        const uint32_t r = p[2] * a / 255, g = p[1] * a / 255, b = p[0] * a / 255;
        row[x] = a << 24 | r << 16 | g << 8 | b;
      }
    }
    cairo_surface_mark_dirty(image);
  }
  HGDIOBJ o = NewBitmapSharing(image);
  // The object holds its own reference, so the one from creation is dropped.
  cairo_surface_destroy(image);
  return o;
}

HICON CreateIconIndirect(const ICONINFO* info) {
  if (!info || !info->fIcon || !GdiLiveObject(info->hbmColor, kGdiBitmap) || !info->hbmColor->image)
    return nullptr;
  // The icon shares the surface of the colour bitmap, which may be deleted afterwards without
  // affecting the icon. The mask is not used.
  return NewBitmapSharing(info->hbmColor->image);
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ o) {
  if (!GdiLiveDc(dc)) return nullptr;
  const uintptr_t v = reinterpret_cast<uintptr_t>(o);
  // 4 is the bitmap value, and bitmaps have no slot.
  if (v == 0 || v == 4) return nullptr;
  // A marker empties the slot of its type. Selecting a pen into an empty slot returns 1, and
  // selecting that 1 later clears the pen slot, so the usual save and restore pattern works even
  // when nothing was selected before.
  if (v <= 3) {
    HGDIOBJ* slot = SlotOf(dc, static_cast<uint32_t>(v));
    HGDIOBJ old = *slot;
    *slot = nullptr;
    return GdiLiveObject(old, static_cast<uint32_t>(v)) ? old : o;
  }
  if (o->pooled) return nullptr;
  HGDIOBJ* slot = SlotOf(dc, o->type);
  if (!slot) return nullptr;  // bitmaps are not selected
  HGDIOBJ old = *slot;
  *slot = o;
  if (GdiLiveObject(old, o->type)) return old;
  // Selecting this answer back clears the slot again.
  return reinterpret_cast<HGDIOBJ>(static_cast<uintptr_t>(o->type));
}

void DeleteObject(HGDIOBJ o) {
  if (IsMarker(o) || IsStock(o) || o->pooled) return;
  // Each clone delays the release by one call: after one clone, the first delete only lowers the
  // count and the second frees the record.
  if (o->extraRefs > 0) {
    --o->extraRefs;
    return;
  }
  if (o->type < kGdiPen || o->type > kGdiBitmap) return;
  if ((o->type == kGdiPen || o->type == kGdiBrush) && o->width < 0) return;
  if (o->font) pango_font_description_free(o->font);
  // Drops this record's reference; the pixels live on while another bitmap or list entry shares
  // them.
  if (o->image && o->width == 1) cairo_surface_destroy(o->image);
  *o = HGDIOBJ__{};
  std::lock_guard<std::mutex> lock(GdiPoolMutex());
  if (g_freeObjectCount >= kMaxPooledObjects) {
    delete o;
    return;
  }
  // Set after the record was cleared, so that the liveness checks reject a handle that sits in the
  // list.
  o->pooled = true;
  o->poolNext = g_freeObjects;
  g_freeObjects = o;
  ++g_freeObjectCount;
}

HGDIOBJ WINLAYER_CloneGDIObject(HGDIOBJ o) {
  if (IsMarker(o) || o->pooled) return nullptr;
  // The same pointer is returned, so a clone sees every later change to the record.
  ++o->extraRefs;
  return o;
}

HGDIOBJ GetStockObject(int index) {
  if (index == 1) return &g_nullPen;
  if (index == 2) return &g_nullBrush;
  return nullptr;
}

int GetObject(HGDIOBJ o, int size, void* out) {
  // Zeroed first, so a failing call leaves zeros in the buffer.
  if (out && size > 0) std::memset(out, 0, static_cast<size_t>(size));
  if (!out || size < 8 || !GdiLiveObject(o, kGdiBitmap) || !o->image) return 0;
  BITMAP bm{};
  bm.bmWidth = cairo_image_surface_get_width(o->image);
  bm.bmHeight = cairo_image_surface_get_height(o->image);
  if (size >= static_cast<int>(sizeof(BITMAP))) {
    bm.bmWidthBytes = bm.bmWidth * 4;
    bm.bmPlanes = 1;
    bm.bmBitsPixel = 32;
    std::memcpy(out, &bm, sizeof bm);
  } else {
    // A buffer too small for the whole structure gets only its first 8 bytes.
    std::memcpy(out, &bm, 8);
  }
  return 1;
}

void* WINLAYER_GetNSFont(HGDIOBJ o) {
  // The description remains owned by the record and must not be freed by the caller.
  return GdiLiveObject(o, kGdiFont) ? o->font : nullptr;
}
void* GetNSImageFromHICON(HGDIOBJ o) {
  return GdiLiveObject(o, kGdiBitmap) ? o->image : nullptr;
}

HIMAGELIST ImageList_CreateEx() {
  return new HIMAGELIST__;
}

int ImageList_Add(HIMAGELIST list, HGDIOBJ image, HGDIOBJ) {
  if (!list || !GdiLiveObject(image, kGdiBitmap) || !image->image) return -1;
  list->images.push_back(NewBitmapSharing(image->image));
  return static_cast<int>(list->images.size());
}

int ImageList_ReplaceIcon(HIMAGELIST list, int index, HGDIOBJ icon) {
  if (!list || !GdiLiveObject(icon, kGdiBitmap) || !icon->image) return -1;
  // Made before the old entry is deleted, so the image survives even when the icon passed in is
  // that very entry.
  HGDIOBJ entry = NewBitmapSharing(icon->image);
  if (index >= 0 && index < static_cast<int>(list->images.size())) {
    if (list->images[index]) DeleteObject(list->images[index]);
    list->images[index] = entry;
    return index;
  }
  // An index outside the list appends: -1 on a list of three entries returns 3.
  list->images.push_back(entry);
  return static_cast<int>(list->images.size()) - 1;
}

bool ImageList_Remove(HIMAGELIST list, int index) {
  if (!list || index >= static_cast<int>(list->images.size())) return false;
  // A negative index empties the whole list.
  if (index < 0) {
    for (HGDIOBJ o : list->images)
      if (o) DeleteObject(o);
    list->images.clear();
    return true;
  }
  if (list->images[index]) DeleteObject(list->images[index]);
  list->images[index] = nullptr;  // later entries keep their indices
  return true;
}

void ImageList_Destroy(HIMAGELIST list) {
  if (!list) return;
  // The vector holds plain pointers, so the entries must be deleted before the list itself.
  ImageList_Remove(list, -1);
  delete list;
}

HGDIOBJ WINLAYER_Internal_ImageListEntry(HIMAGELIST list, int index) {
  if (!list || index < 0 || index >= static_cast<int>(list->images.size())) return nullptr;
  // Borrowed from the list, and null for an entry that was removed.
  return list->images[static_cast<size_t>(index)];
}

bool WINLAYER_osx_is_dark_mode(int) {
  return false;
}

COLORREF GetSysColor(int index) {
  switch (index) {
    case 0:
      return 0x606060;
    case 1:
      return 0xE0E0E0;
    case 2:
    case 4:
    case 7:
      return 0xE8E8E8;
    case 3:
      return 0x000000;
    case 5:
      return 0x202020;
    case 6:
      return 0x303030;
    case 8:
      return 0xFFF0C8;
    default:
      return 0;
  }
}
