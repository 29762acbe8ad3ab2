/*
 * Checks ClassifyMidiInput against a table of messages around its edges: no bytes, one to four
 * bytes, and 512 bytes, the longest length here that still counts as SysEx, against 513.
 */
#include "app/midi/MidiInputKind.h"

#include <gtest/gtest.h>

#include <vector>

namespace plugin::test {
namespace {

TEST(MidiInputKind, messagesAreSortedByTheirFirstByteAndLength) {
  struct Case {
    const char* what;
    std::vector<unsigned char> bytes;
    MidiInputKind kind;
  };
  // Neither long message ends in 0xF7, so their kind rests on the first byte and the length.
  std::vector<unsigned char> sysEx512(512, 0x10), long513(513, 0x10);
  sysEx512.front() = long513.front() = 0xF0;
  const std::vector<Case> cases = {
      {"empty", {}, MidiInputKind::Empty},
      {"clock", {0xF8}, MidiInputKind::Short},
      {"program change", {0xC0, 5}, MidiInputKind::Short},
      {"note", {0x90, 60, 100}, MidiInputKind::Short},
      {"three-byte SysEx", {0xF0, 0x7E, 0xF7}, MidiInputKind::SysEx},
      {"two-byte SysEx", {0xF0, 0xF7}, MidiInputKind::SysEx},
      {"four bytes", {0xF0, 1, 2, 0xF7}, MidiInputKind::SysEx},
      {"512 bytes", sysEx512, MidiInputKind::SysEx},
      {"513 bytes", long513, MidiInputKind::TooLong},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyMidiInput(c.bytes.data(), c.bytes.size()), c.kind) << c.what;
  // The length claims 3 bytes, so the pointer itself has to be tested before the first byte is
  // read.
  EXPECT_EQ(ClassifyMidiInput(nullptr, 3), MidiInputKind::Empty);
}

}  // namespace
}  // namespace plugin::test
