// The requests both system adapters refuse before they ask their audio system, with the same
// codes and texts (the host shows them and keeps the last one). No device and no server is
// needed: nothing here gets as far as the audio system.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/audio/JackAudioAdapter.h"
#include "app/audio/RtAudioAdapter.h"

namespace plugin::test {
namespace {

// Only its address matters here: requests with hasCallback pass it so that the callback is not the
// missing part. A refused open never runs it.
int Silence(void*, void*, unsigned, double, unsigned, void*) {
  return 0;
}

// One row of the table. The two flags and the two optionals decide whether openStream gets a
// pointer or null for that argument; code and text are what must come back.
struct RefusedRequest {
  const char* what;
  bool hasCallback;
  bool hasFrames;
  std::optional<AudioStreamParameters> output;
  std::optional<AudioStreamParameters> input;
  AudioErrorCode code;
  const char* text;
};

TEST(AudioRequestRefusal, BothSystemAdaptersRefuseABadRequestWithTheSameCodeAndText) {
  // Nothing was listed, so no id is known.
  const AudioStreamParameters gone{.deviceId = 9, .nChannels = 2, .firstChannel = 0};
  constexpr auto kIncomplete = AudioErrorCode::InvalidParameter;
  constexpr auto kNoDevice = AudioErrorCode::InvalidDevice;
  const char* const incomplete = "Incomplete stream parameters.";
  // The rows also fix the order of the checks. The first two name unknown devices as well, yet
  // expect the incomplete code, so completeness is judged before any id is looked up. The last row
  // expects the output's text, so the output is looked up before the input.
  const RefusedRequest requests[] = {
      {"no callback", false, true, gone, std::nullopt, kIncomplete, incomplete},
      {"no frame count", true, false, gone, gone, kIncomplete, incomplete},
      {"no direction", true, true, std::nullopt, std::nullopt, kIncomplete, incomplete},
      {"output gone", true, true, gone, std::nullopt, kNoDevice,
       "The output device is no longer present."},
      {"input gone", true, true, std::nullopt, gone, kNoDevice,
       "The input device is no longer present."},
      {"both gone: the output's", true, true, gone, gone, kNoDevice,
       "The output device is no longer present."},
  };
  // Declared before the adapters, which are then destroyed first: onError holds a reference to
  // this vector.
  std::vector<std::pair<AudioErrorCode, std::string>> reported;
  const AudioErrorCallback onError = [&reported](AudioErrorCode code, const std::string& text) {
    reported.emplace_back(code, text);
  };
  std::pair<const char*, std::unique_ptr<AudioAdapter>> adapters[] = {
      {"ALSA", MakeRtAudioAdapter(AudioApi::Alsa, onError)},
      {"JACK", MakeJackAudioAdapter(onError)},
  };
  for (auto& [api, adapter] : adapters) {
    SCOPED_TRACE(api);
    ASSERT_EQ(adapter->getApiDisplayName(), api);
    for (const RefusedRequest& request : requests) {
      SCOPED_TRACE(request.what);
      reported.clear();
      // Set afresh for each request, so the check below shows that a refusal leaves the caller's
      // frame count untouched.
      unsigned frames = 256;
      const AudioErrorCode code = adapter->openStream(
          request.output ? &*request.output : nullptr, request.input ? &*request.input : nullptr,
          48000, request.hasFrames ? &frames : nullptr, request.hasCallback ? &Silence : nullptr,
          nullptr, nullptr);
      EXPECT_EQ(code, request.code);
      EXPECT_EQ(adapter->getErrorText(), request.text);
      // Comparing the whole list also catches a second report of the same refusal, not just a
      // wrong one.
      EXPECT_EQ(
          reported,
          (std::vector<std::pair<AudioErrorCode, std::string>>{{request.code, request.text}}));
      EXPECT_FALSE(adapter->isStreamOpen());
      EXPECT_EQ(frames, 256u);
    }
  }
}

}  // namespace
}  // namespace plugin::test
