/*
 * Drives the owner links through one chain of made-up handles, each step starting from the links
 * the earlier ones left, so their order matters.
 */
#include "windowing/winlayer_owner.h"

#include <gtest/gtest.h>

namespace {

HWND H(uintptr_t n) {
  return reinterpret_cast<HWND>(n);
}

TEST(Owners, ChangesThatWouldCloseACycleAreRefused) {
  ASSERT_TRUE(WINLAYER_Internal_SetOwner(H(2), H(1)));
  ASSERT_TRUE(WINLAYER_Internal_SetOwner(H(3), H(2)));
  // 3 already leads through 2 to 1, so 1 under 3 would close a loop.
  EXPECT_FALSE(WINLAYER_Internal_SetOwner(H(1), H(3)));
  EXPECT_FALSE(WINLAYER_Internal_SetOwner(H(1), H(1)));
  EXPECT_FALSE(WINLAYER_Internal_SetOwner(H(2), H(3)));
  EXPECT_EQ(WINLAYER_Internal_GetOwner(H(1)), nullptr);
  EXPECT_EQ(WINLAYER_Internal_GetOwner(H(2)), H(1));
  // A move within the chain that closes no cycle is taken.
  EXPECT_TRUE(WINLAYER_Internal_SetOwner(H(3), H(1)));
  // The order counts: 3, linked to 1 later, is expected before 2.
  EXPECT_EQ(WINLAYER_Internal_OwnedWindows(H(1)), (std::vector<HWND>{H(3), H(2)}));
  EXPECT_TRUE(WINLAYER_Internal_OwnedWindows(H(2)).empty());
  EXPECT_TRUE(WINLAYER_Internal_SetOwner(H(2), H(3)));
  // Forgetting 3 cuts both its own link to 1 and the link of 2 to it.
  WINLAYER_Internal_ForgetOwner(H(3));
  EXPECT_EQ(WINLAYER_Internal_GetOwner(H(2)), nullptr);
  EXPECT_EQ(WINLAYER_Internal_OwnedWindows(H(1)), std::vector<HWND>{});
  EXPECT_TRUE(WINLAYER_Internal_SetOwner(H(1), H(2)));  // the old chain is gone
  WINLAYER_Internal_ForgetOwner(H(1));
  WINLAYER_Internal_ForgetOwner(H(2));
}

}  // namespace
