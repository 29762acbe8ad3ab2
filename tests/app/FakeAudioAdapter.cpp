/*
 * Plays the part of an audio device whose time moves only when a test calls Pump. openStream
 * validates the request, records it and resets the stream state; startStream then lets Pump run
 * the callback on numbered input frames and collect its output. The public switches make opening
 * or starting fail, or grant other values than those asked for. Refusals and a lost stream go
 * through Fail, which keeps the text and informs the error callback.
 */
#include "tests/app/FakeAudioAdapter.h"

#include <utility>

namespace plugin::test {

FakeAudioAdapter::FakeAudioAdapter(std::vector<FakeDevice> devices, AudioErrorCallback onError)
    : devices_(std::move(devices)), onError_(std::move(onError)) {}

// The state changes before the report, so an error callback that queries the adapter already finds
// the stream closed. `away` stays set until the test clears it.
void FakeAudioAdapter::LoseStream(const std::string& why) {
  away = true;
  open_ = false;
  running_ = false;
  Fail(AudioErrorCode::DeviceDisconnect, why);
}

// Ids are the list index plus 1, which leaves 0 free to mean no device.
std::vector<unsigned> FakeAudioAdapter::getDeviceIds() {
  if (away) return {};
  std::vector<unsigned> ids;
  for (unsigned i = 0; i < devices_.size(); ++i) ids.push_back(i + 1);
  return ids;
}

// An unknown id gives a default record. `away` is not consulted here, so a known id still answers
// after a loss.
AudioDeviceInfo FakeAudioAdapter::getDeviceInfo(unsigned deviceId) {
  AudioDeviceInfo info;
  if (deviceId == 0 || deviceId > devices_.size()) return info;
  const FakeDevice& d = devices_[deviceId - 1];
  info.id = deviceId;
  info.name = d.name;
  info.inputChannels = d.inputs;
  info.outputChannels = d.outputs;
  info.duplexChannels = d.inputs < d.outputs ? d.inputs : d.outputs;
  info.sampleRates = d.sampleRates;
  info.preferredSampleRate = d.preferredRate;
  info.isDefaultInput = markDefaults && deviceId == getDefaultInputDevice();
  info.isDefaultOutput = markDefaults && deviceId == getDefaultOutputDevice();
  return info;
}

unsigned FakeAudioAdapter::getDefaultInputDevice() {
  for (unsigned i = 0; i < devices_.size(); ++i)
    if (devices_[i].inputs) return i + 1;
  return 0;
}

unsigned FakeAudioAdapter::getDefaultOutputDevice() {
  for (unsigned i = 0; i < devices_.size(); ++i)
    if (devices_[i].outputs) return i + 1;
  return 0;
}

AudioErrorCode FakeAudioAdapter::openStream(const AudioStreamParameters* out,
                                            const AudioStreamParameters* in, unsigned sampleRate,
                                            unsigned* bufferFrames, AudioCallback callback,
                                            void* userData, const AudioStreamOptions*) {
  if (open_) return Fail(AudioErrorCode::InvalidUse, "A stream is already open.");
  if (away) return Fail(AudioErrorCode::DriverError, "No server answers.");
  if (!callback || !bufferFrames || (!out && !in))
    return Fail(AudioErrorCode::InvalidParameter, "Bad parameters.");
  // A direction that was not asked for fits. Otherwise the whole channel range must exist: two
  // channels from firstChannel 1 need three, so a device with two refuses them.
  auto fits = [&](const AudioStreamParameters* p, bool input) {
    if (!p) return true;
    if (p->deviceId == 0 || p->deviceId > devices_.size()) return false;
    const FakeDevice& d = devices_[p->deviceId - 1];
    return p->firstChannel + p->nChannels <= (input ? d.inputs : d.outputs);
  };
  if (!fits(out, false) || !fits(in, true))
    return Fail(AudioErrorCode::InvalidDevice, "No such device.");
  // Compares the requested size, before grantFrames can replace it, so a test can refuse one size
  // and let a retry with another succeed.
  if (failOpen || (failOpenAtFrames && *bufferFrames == failOpenAtFrames))
    return Fail(AudioErrorCode::DriverError, "The fake device refused to open.");
  // Taken before the grant overwrites *bufferFrames, so lastOpen holds the request and not what
  // was granted.
  lastOpen = OpenedStream{out ? *out : AudioStreamParameters{}, in ? *in : AudioStreamParameters{},
                          in != nullptr, sampleRate, *bufferFrames};
  ++opens;
  if (grantFrames) *bufferFrames = grantFrames;
  open_ = true;
  running_ = false;
  sampleRate_ = grantRate ? grantRate : sampleRate;
  nIns_ = in ? in->nChannels : 0;
  nOuts_ = out ? out->nChannels : 0;
  callback_ = callback;
  userData_ = userData;
  // Each open restarts the input counter and clears the output, so frame numbers and collected
  // samples belong to the current stream alone.
  nextFrame_ = 1;
  output_.assign(nOuts_, {});
  return AudioErrorCode::NoError;
}

// Leaves output_ and the counter as they are, so a test can still read them after the close.
void FakeAudioAdapter::closeStream() {
  open_ = false;
  running_ = false;
}

AudioErrorCode FakeAudioAdapter::startStream() {
  if (!open_) return Fail(AudioErrorCode::InvalidUse, "No stream is open.");
  if (failStart) return Fail(AudioErrorCode::DriverError, "The fake device refused to start.");
  running_ = true;
  return AudioErrorCode::NoError;
}

// Succeeds even when nothing is open or running.
AudioErrorCode FakeAudioAdapter::stopStream() {
  running_ = false;
  return AudioErrorCode::NoError;
}

AudioErrorCode FakeAudioAdapter::abortStream() {
  // Only an abort that stops a running stream is counted.
  if (running_) ++aborts;
  running_ = false;
  return AudioErrorCode::NoError;
}

// Buffers are planar, one channel after the other. nFrames need not match the granted size. After
// a first pump of 64 frames, the next starts at counter 65, and its channel 1 begins with 1065.
bool FakeAudioAdapter::Pump(unsigned nFrames) {
  if (!running_) return false;
  // Fresh buffers of exactly this size, so a callback that reaches past them trips the
  // address sanitizer. Output starts at -1 to show frames the callback left unwritten.
  std::vector<double> in(static_cast<std::size_t>(nIns_) * nFrames);
  std::vector<double> out(static_cast<std::size_t>(nOuts_) * nFrames, -1.0);
  for (unsigned c = 0; c < nIns_; ++c)
    for (unsigned i = 0; i < nFrames; ++i) in[c * nFrames + i] = InputSample(c, nextFrame_ + i);
  // Advanced before the callback, so FramesPumped read inside it already includes this block. A
  // direction without channels is passed as null, and the callback's return value is ignored.
  nextFrame_ += nFrames;
  callback_(nOuts_ ? out.data() : nullptr, nIns_ ? in.data() : nullptr, nFrames, 0.0, 0, userData_);
  for (unsigned c = 0; c < nOuts_; ++c)
    output_[c].insert(output_[c].end(), out.begin() + c * nFrames, out.begin() + (c + 1) * nFrames);
  return true;
}

// The text is stored first, so getErrorText is already up to date inside the error callback.
// Returning the code lets callers report and return in one statement.
AudioErrorCode FakeAudioAdapter::Fail(AudioErrorCode code, const std::string& text) {
  errorText_ = text;
  if (onError_) onError_(code, text);
  return code;
}

}  // namespace plugin::test
