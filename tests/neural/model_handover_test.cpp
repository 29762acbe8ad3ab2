// Ownership through the hand-over: the audio side only moves pointers; the control side frees
// what was retired or superseded.

#include <gtest/gtest.h>

#include <memory>

#include "neural/model_handover.h"

namespace neural {
namespace {

struct Counted {
  Counted(int id_, int& freed_) : id(id_), freed(freed_) {}
  ~Counted() { freed++; }
  int id;
  int& freed;
};

TEST(ModelHandover, TheAudioSideRetiresAndTheControlSideFrees) {
  int freed = 0;
  {
    ModelHandover<Counted> handover(std::make_unique<Counted>(1, freed));
    EXPECT_EQ(handover.Adopt()->id, 1);  // nothing waiting

    EXPECT_EQ(handover.Settle(), nullptr);
    auto second = std::make_unique<Counted>(2, freed);
    ASSERT_TRUE(handover.Replace(nullptr, second));
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(handover.Current()->id, 1);
    EXPECT_EQ(handover.Adopt()->id, 2);
    EXPECT_EQ(freed, 0);  // the old one waits in the retired slot
    EXPECT_EQ(handover.Settle(), nullptr);
    EXPECT_EQ(freed, 1);

    auto third = std::make_unique<Counted>(3, freed);
    ASSERT_TRUE(handover.Replace(nullptr, third));
    Counted* waiting = handover.Settle();
    ASSERT_NE(waiting, nullptr);
    auto fourth = std::make_unique<Counted>(4, freed);
    ASSERT_TRUE(handover.Replace(waiting, fourth));
    EXPECT_EQ(freed, 2);  // the third never played

    // A stale expectation fails and leaves the offer with the caller.
    auto fifth = std::make_unique<Counted>(5, freed);
    EXPECT_FALSE(handover.Replace(nullptr, fifth));
    ASSERT_NE(fifth, nullptr);
    fifth.reset();
    EXPECT_EQ(freed, 3);

    EXPECT_EQ(handover.Adopt()->id, 4);
    std::unique_ptr<Counted> nothing;
    EXPECT_TRUE(handover.Replace(handover.Settle(), nothing));  // nothing waiting: a no-op
    EXPECT_EQ(freed, 4);  // the settle freed the retired second
    auto sixth = std::make_unique<Counted>(6, freed);
    ASSERT_TRUE(handover.Replace(nullptr, sixth));
    EXPECT_TRUE(handover.Replace(handover.Settle(), nothing));  // withdrawn
    EXPECT_EQ(freed, 5);
    EXPECT_EQ(handover.Adopt()->id, 4);
    auto seventh = std::make_unique<Counted>(7, freed);
    ASSERT_TRUE(handover.Replace(handover.Settle(), seventh));
  }
  EXPECT_EQ(freed, 7);  // the current and the waiting one go with the handover
}

}  // namespace
}  // namespace neural
