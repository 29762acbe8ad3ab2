#pragma once
// The linear fades of a stream's first callback and of its last one before it stops: over
// one device buffer of n frames, frame i gets i / n fading in and (n - 1 - i) / n fading
// out, so a fade-in starts at silence and a fade-out ends at silence.

namespace plugin {

enum class FadeKind { In, Out };

// audio thread. Multiplies nChannels channels of nFrames samples, stored one channel
// after the other.
inline void ApplyFade(FadeKind kind, double* samples, unsigned nChannels,
                      unsigned nFrames) noexcept {
  if (!samples || nFrames == 0) return;
  const double n = static_cast<double>(nFrames);
  for (unsigned c = 0; c < nChannels; ++c) {
    double* channel = samples + static_cast<unsigned long>(c) * nFrames;
    for (unsigned i = 0; i < nFrames; ++i) {
      const unsigned step = kind == FadeKind::In ? i : nFrames - 1 - i;
      channel[i] *= static_cast<double>(step) / n;
    }
  }
}

}  // namespace plugin
