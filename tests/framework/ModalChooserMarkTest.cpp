/*
 * Checks that one modal chooser mark can be held at a time and that work submitted meanwhile
 * waits. Held work runs in order, and only when RunHeldWork is called with no mark held.
 */
#include "framework/ModalChooserMark.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace plugin {
namespace {

TEST(ModalChooserMark, OneMarkAtATimeAndHeldWorkRunsInOrderOnceItIsGone) {
  std::vector<int> order;
  // Lives outside the callback that fills it, so the second chooser stays open after that callback
  // returns and work item 3 keeps waiting until reset().
  std::optional<ModalChooserMark> nextChooser;
  RunUnlessModalChooserOpen([&] { order.push_back(0); });
  EXPECT_EQ(order, std::vector<int>{0});
  {
    ModalChooserMark outer;
    EXPECT_TRUE(outer.IsHeld());
    EXPECT_TRUE(IsModalChooserOpen());
    {
      ModalChooserMark inner;
      EXPECT_FALSE(inner.IsHeld());
    }
    EXPECT_TRUE(IsModalChooserOpen());  // the inner one never held it
    RunUnlessModalChooserOpen([&] { order.push_back(1); });
    RunUnlessModalChooserOpen([&] {
      order.push_back(2);
      nextChooser.emplace();  // held work that opens a chooser holds back the rest again
    });
    RunUnlessModalChooserOpen([&] { order.push_back(3); });
    RunHeldWork();
    EXPECT_EQ(order, std::vector<int>{0});
  }
  EXPECT_FALSE(IsModalChooserOpen());
  RunHeldWork();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  nextChooser.reset();
  RunHeldWork();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
}

}  // namespace
}  // namespace plugin
