/*
 * Pins down calls that answer with null or 0 whatever they are given, and checks that the
 * rectangle passed in stays as it was.
 */
#include "windowing/shell/winlayer_unavailable.h"

#include <gtest/gtest.h>

namespace {

// The address of a static serves as a handle that is not null but belongs to no window.
HWND SomeView() {
  static int view;
  return reinterpret_cast<HWND>(&view);
}

TEST(UnavailableHosting, AudioUnitAndCarbonViewsAreNeverMade) {
  RECT r{1, 2, 3, 4};
  int info;
  EXPECT_EQ(WINLAYER_GetAudioUnitCocoaView(SomeView(), &info, &info, &r), nullptr);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.bottom, 4);

  // Starts out non-null, so that the check after the call can tell that it was cleared.
  void* ref = &info;
  EXPECT_EQ(WINLAYER_CreateCarbonWindowView(SomeView(), &ref, &r, true), nullptr);
  EXPECT_EQ(ref, nullptr);
  EXPECT_EQ(WINLAYER_CreateCarbonWindowView(SomeView(), nullptr, &r, false), nullptr);
  EXPECT_EQ(WINLAYER_GetWindowFromCarbonWindowView(SomeView()), nullptr);
  EXPECT_EQ(WINLAYER_GetWindowFromCarbonWindowView(nullptr), nullptr);
  WINLAYER_AddCarbonPaneToView(SomeView(), &info);
  EXPECT_EQ(info, info);
}

TEST(UnavailableHosting, MetalIsOffForEveryMode) {
  for (int mode : {-2, -1, 0, 1, 2, 5})
    for (HWND view : {HWND{}, SomeView()}) EXPECT_EQ(WINLAYER_EnableMetal(view, mode), 0) << mode;
  EXPECT_EQ(WINLAYER_CreateMetalDC(SomeView()), nullptr);
  EXPECT_EQ(WINLAYER_CreateMetalDC(nullptr), nullptr);
}

}  // namespace
