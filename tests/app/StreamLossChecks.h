#pragma once
// What a test expects once the audio system ended a playing stream (its server went away, its
// device was unplugged): the loss said once, the stream reading as closed, and nothing of the
// adapter keeping a core busy. Closes the stream.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/audio/AudioAdapter.h"
#include "app/audio/HostAudioStream.h"
#include "tests/app/AudioErrorLog.h"
#include "tests/app/PulseServer.h"
#include "tests/support/WaitFor.h"

namespace plugin::test {

inline void ExpectStreamLostOnce(AudioAdapter& adapter, HostAudioStream& stream, ErrorLog& errors) {
  ASSERT_TRUE(testsupport::WaitFor([&] { return errors.Has(AudioErrorCode::DeviceDisconnect); }));
  // The report comes from the system's thread a moment before the stream reads as closed.
  EXPECT_TRUE(testsupport::WaitFor([&] { return !adapter.isStreamOpen(); }));
  EXPECT_FALSE(adapter.isStreamRunning());
  const double cpuBefore = ProcessCpuSeconds();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  EXPECT_LT(ProcessCpuSeconds() - cpuBefore, 0.5) << "a thread spins after the loss";
  stream.Close();
  EXPECT_EQ(errors.Count(AudioErrorCode::DeviceDisconnect), 1) << "reported once";
}

}  // namespace plugin::test
