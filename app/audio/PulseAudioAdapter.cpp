#include "app/audio/PulseAudioAdapter.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>

#include "app/audio/AudioStreamChecks.h"
#include "app/audio/OutputTrim.h"
#include "app/audio/PipeWireStream.h"
#include "app/audio/PulseConnection.h"
#include "app/audio/PulseLister.h"

namespace plugin {
namespace {

using namespace std::chrono_literals;

constexpr const char* kClientName = "Stompforge";
constexpr const char* kDefaultStreamName = "Stompforge";
constexpr auto kConnectWait = 2s;
constexpr auto kStreamWait = 3s;
constexpr unsigned kDefaultFrames = 512;
// The playback stream's target: with the server adjusting its device's latency to it, the whole
// way from the stream to the speaker. Two periods are what a period written as it arrives needs
// to be in time; the third is room for the loop thread to be late once in a while.
constexpr unsigned kPlaybackPeriods = 3;
// Playback starts (and starts again after running dry) once this much is queued.
constexpr unsigned kStartPeriods = 2;
// Beside the period in flight, the output keeps at least this much queued: the server passes
// the input on and the output in without real-time priority, and an idle machine is slow to
// wake. Small buffers get the difference as room on top of their periods.
constexpr pa_usec_t kLeastSlackUsec = 8 * PA_USEC_PER_MSEC;
// Output is dropped only when the queue stood deep through most of a window of at least
// kTrimPeriods periods and kTrimUsec (app/audio/OutputTrim.h): input comes in bursts as large as the
// server's own blocks, which may be many periods, and a period dropped in a burst leaves a hole
// later. Deep is both the server asking for less than a period (its own count) and its clock
// putting the queue more than kSurplusPeriods past its target.
constexpr unsigned kSurplusPeriods = 2;
constexpr unsigned kTrimPeriods = 64;
constexpr pa_usec_t kTrimUsec = 100 * PA_USEC_PER_MSEC;
// An output that ran dry starts again a period deeper, at most this many times a stream.
constexpr unsigned kMostGrownPeriods = 4;
// PipeWire runs its devices on one clock, so nothing drifts there, but each time its server's
// stream runs dry it plays later by what it missed: the lag grew by the second where the graph
// itself was out of reach. So the queue is trimmed there too, as a click is better than a delay
// that grows. Its latency reports run tens of milliseconds past the queue that clicks show, and
// trimming to the bare limit dropped periods that were needed: there the queue is deep only this
// much further on. Its graph runs dry by itself now and then, with the queue tens of
// milliseconds deep, and from the start on: a deeper start does not help there, so the output
// does not grow.
constexpr pa_usec_t kOneClockReportSlackUsec = 40 * PA_USEC_PER_MSEC;
// A PulseAudio server's own threads ask for real-time priority 5.
constexpr int kLoopPriority = 4;
// The server resamples any rate; these are the ones offered beside the device's own.
constexpr unsigned kOfferedRates[] = {44100, 48000, 88200, 96000, 176400, 192000};

// A device as listed: the server's record and the name it is shown under.
struct Listed {
  PulseDevice device;
  std::string shown;
  bool isOutput = false;
  bool isDefault = false;
};

// Sinks, then sources; a description met again in one direction gets its count ("AmpOut (2)").
std::vector<Listed> ListDevices(const PulseDevices& devices) {
  std::vector<Listed> listed;
  const auto add = [&](const std::vector<PulseDevice>& list, bool isOutput,
                       const std::string& defaultName) {
    std::map<std::string, int> seen;
    for (const PulseDevice& device : list) {
      const int count = ++seen[device.description];
      Listed entry;
      entry.device = device;
      entry.shown =
          count == 1 ? device.description : device.description + " (" + std::to_string(count) + ")";
      entry.isOutput = isOutput;
      entry.isDefault = device.name == defaultName;
      listed.push_back(std::move(entry));
    }
  };
  add(devices.sinks, true, devices.defaultSink);
  add(devices.sources, false, devices.defaultSource);
  return listed;
}

std::vector<unsigned> OfferedRates(unsigned deviceRate) {
  std::vector<unsigned> rates(std::begin(kOfferedRates), std::end(kOfferedRates));
  if (deviceRate && std::find(rates.begin(), rates.end(), deviceRate) == rates.end())
    rates.insert(std::upper_bound(rates.begin(), rates.end(), deviceRate), deviceRate);
  return rates;
}

class PulseAudioAdapter final : public AudioAdapter, private PipeWireStream::Client {
 public:
  explicit PulseAudioAdapter(AudioErrorCallback onError) : onError_(std::move(onError)) {}

  ~PulseAudioAdapter() override {
    closeStream();
    connection_.reset();
  }

  // What plays: PipeWire's graph itself, else a PulseAudio server's own streams (PipeWire's when
  // its graph is out of reach).
  std::string getApiDisplayName() override {
    if (isStreamOpen() && graph_) return "PipeWire";
    return oneClock_ ? "PipeWire's PulseAudio server" : "PulseAudio";
  }

  // The lister's last look when the server is slow to answer: the devices it listed a moment ago
  // are still the best guess, and the window does not wait. While the stream plays, a server that
  // stopped answering still has the devices it plays on: the last listing stands.
  std::vector<unsigned> getDeviceIds() override {
    const auto look = PulseLister::Shared().Ask();
    const bool playing = isStreamOpen();
    if (look && look->answered) {
      listed_ = ListDevices(look->devices);
      // The stream's loop thread reads it: it changes between streams only.
      if (!playing) oneClock_ = look->devices.oneClock;
    } else if (!playing) {
      listed_.clear();
    }
    std::vector<unsigned> ids;
    for (std::size_t i = 0; i < listed_.size(); ++i) ids.push_back(static_cast<unsigned>(i + 1));
    return ids;
  }

  AudioDeviceInfo getDeviceInfo(unsigned deviceId) override {
    AudioDeviceInfo info;
    const Listed* listed = Find(deviceId);
    if (!listed) return info;
    info.id = deviceId;
    info.name = listed->shown;
    info.systemName = listed->device.name;
    const unsigned channels = listed->device.channels.channels;
    (listed->isOutput ? info.outputChannels : info.inputChannels) = channels;
    info.isDefaultOutput = listed->isOutput && listed->isDefault;
    info.isDefaultInput = !listed->isOutput && listed->isDefault;
    info.sampleRates = OfferedRates(listed->device.sampleRate);
    info.preferredSampleRate = listed->device.sampleRate;
    return info;
  }

  unsigned getDefaultInputDevice() override { return DefaultDevice(false); }
  unsigned getDefaultOutputDevice() override { return DefaultDevice(true); }

  AudioErrorCode openStream(const AudioStreamParameters* outputParameters,
                            const AudioStreamParameters* inputParameters, unsigned sampleRate,
                            unsigned* bufferFrames, AudioCallback callback, void* userData,
                            const AudioStreamOptions* options) override {
    if (const auto refused = CheckStreamRequest(isStreamOpen(), outputParameters, inputParameters,
                                                bufferFrames, callback))
      return Fail(refused->code, refused->text);
    const auto isListed = [this](const AudioStreamParameters& parameters, bool isInput) {
      const Listed* listed = Find(parameters.deviceId);
      return listed && listed->isOutput == !isInput;
    };
    if (const auto refused = CheckStreamDevices(outputParameters, inputParameters, isListed))
      return Fail(refused->code, refused->text);
    const auto fits = [this](const AudioStreamParameters* p) {
      return !p || (p->nChannels > 0 && std::size_t{p->firstChannel} + p->nChannels <=
                                            Find(p->deviceId)->device.channels.channels);
    };
    if (!fits(outputParameters))
      return Fail(AudioErrorCode::InvalidParameter, "The output device has no such channels.");
    if (!fits(inputParameters))
      return Fail(AudioErrorCode::InvalidParameter, "The input device has no such channels.");
    if (sampleRate == 0 || sampleRate > PA_RATE_MAX)
      return Fail(AudioErrorCode::InvalidParameter,
                  "The sample rate " + std::to_string(sampleRate) + " is not possible.");
    // A stream opened on a server that hangs would hold the main thread until the open's time is
    // up.
    if (const auto look = PulseLister::Shared().Ask(PulseLister::kHangWait);
        !look || !look->answering || !Connect())
      return Fail(AudioErrorCode::DriverError, "No PulseAudio server answers.");

    frames_ = *bufferFrames ? *bufferFrames : kDefaultFrames;
    sampleRate_ = sampleRate;
    nOut_ = outputParameters ? outputParameters->nChannels : 0;
    nIn_ = inputParameters ? inputParameters->nChannels : 0;
    interleaved_ = !options || (options->flags & kAudioNonInterleaved) == 0;
    callback_ = callback;
    userData_ = userData;
    streamTime_ = 0.0;
    inFill_ = 0;
    grown_ = 0;
    started_ = false;
    lost_.store(false);
    lostReported_.store(false);
    finished_.store(false);
    status_.store(0);
    inStage_.assign(std::size_t{frames_} * nIn_, 0.0f);
    inBuffer_.assign(std::size_t{frames_} * nIn_, 0.0);
    outBuffer_.assign(std::size_t{frames_} * nOut_, 0.0);
    outStage_.assign(std::size_t{frames_} * nOut_, 0.0f);
    const std::string name =
        options && !options->streamName.empty() ? options->streamName : kDefaultStreamName;

    if (oneClock_ && OpenOnGraph(outputParameters, inputParameters, name)) {
      *bufferFrames = frames_;
      return AudioErrorCode::NoError;
    }

    std::string failed;
    AudioErrorCode code = AudioErrorCode::NoError;
    {
      PulseLoopLock lock(connection_->Loop());
      connection_->SetOnLost(&PulseAudioAdapter::OnConnectionLost, this);
      if (outputParameters)
        play_ = NewStream(name, Find(outputParameters->deviceId)->device, *outputParameters, true);
      if (inputParameters)
        record_ = NewStream(name, Find(inputParameters->deviceId)->device, *inputParameters, false);
      const auto settled = [this] { return Settled(play_) && Settled(record_); };
      const bool answered = connection_->WaitLocked(settled, kStreamWait);
      const pa_stream* bad = !answered                            ? nullptr
                             : !IsReady(play_, outputParameters)  ? play_
                             : !IsReady(record_, inputParameters) ? record_
                                                                  : nullptr;
      if (!answered || bad || (outputParameters && !play_) || (inputParameters && !record_)) {
        const int error = pa_context_errno(connection_->Context());
        const bool isOutput = bad ? bad == play_ : !play_ || !record_ ? !play_ : true;
        if (error == PA_ERR_NOENTITY) {
          code = AudioErrorCode::InvalidDevice;
          failed = isOutput ? "The output device is no longer present."
                            : "The input device is no longer present.";
        } else {
          code = AudioErrorCode::DriverError;
          failed = !answered ? "The PulseAudio server did not open the stream in time."
                             : std::string("The PulseAudio server refused the stream: ") +
                                   pa_strerror(error) + ".";
        }
        DropStreams();
      } else {
        if (record_) pa_stream_set_read_callback(record_, &PulseAudioAdapter::OnRead, this);
        grantedUsec_ = GrantedUsec(play_, &pa_buffer_attr::tlength);
        if (play_) ResetTrim();
        plannedUsec_ = PlannedUsec();
        // The input's arrival drives a duplex stream; the output's requests drive one without.
        if (play_ && !record_)
          pa_stream_set_write_callback(play_, &PulseAudioAdapter::OnWrite, this);
        open_ = true;
      }
    }
    if (code != AudioErrorCode::NoError) return Fail(code, failed);
    *bufferFrames = frames_;
    return AudioErrorCode::NoError;
  }

  void closeStream() override {
    if (!open_) return;
    graph_.reset();
    {
      PulseLoopLock lock(connection_->Loop());
      DropStreams();
      open_ = false;
    }
    running_ = false;
    // A connection the server ended is made anew at the next listing or open.
    if (lost_.load(std::memory_order_acquire)) connection_.reset();
    lost_.store(false);
    lostReported_.store(false);
  }

  AudioErrorCode startStream() override {
    if (!isStreamOpen()) return Fail(AudioErrorCode::InvalidUse, "No stream is open.");
    if (running_) return AudioErrorCode::NoError;
    if (graph_) {
      finished_.store(false);
      graph_->Start();
      running_ = true;
      return AudioErrorCode::NoError;
    }
    {
      PulseLoopLock lock(connection_->Loop());
      finished_.store(false);
      started_ = true;
      for (pa_stream* stream : {record_, play_})
        if (stream) Forget(pa_stream_cork(stream, 0, nullptr, nullptr));
      pa_mainloop_api_once(pa_threaded_mainloop_get_api(connection_->Loop()),
                           &PulseAudioAdapter::OnStarted, this);
    }
    running_ = true;
    return AudioErrorCode::NoError;
  }

  // The output needs no draining: the host faded it out before it stops.
  AudioErrorCode stopStream() override {
    if (!isStreamOpen() || !running_) return AudioErrorCode::NoError;
    if (graph_) {
      graph_->Stop();
      running_ = false;
      return AudioErrorCode::NoError;
    }
    {
      PulseLoopLock lock(connection_->Loop());
      started_ = false;
      inFill_ = 0;
      for (pa_stream* stream : {record_, play_})
        if (stream) Forget(pa_stream_cork(stream, 1, nullptr, nullptr));
      if (play_) Forget(pa_stream_flush(play_, nullptr, nullptr));
    }
    running_ = false;
    return AudioErrorCode::NoError;
  }

  AudioErrorCode abortStream() override { return stopStream(); }

  bool isStreamOpen() override {
    if (open_ && lost_.load(std::memory_order_acquire)) closeStream();
    return open_;
  }

  bool isStreamRunning() override {
    return isStreamOpen() && running_ && !finished_.load(std::memory_order_acquire);
  }

  unsigned getStreamSampleRate() override { return isStreamOpen() ? sampleRate_ : 0; }

  // The server has no way to be told of a client's own latency.
  void setStreamLatency(unsigned) override {}

  unsigned getStreamLatency() override {
    if (!isStreamOpen()) return 0;
    if (graph_) return graph_->LatencyFrames();
    pa_usec_t total = 0;
    PulseLoopLock lock(connection_->Loop());
    for (pa_stream* stream : {record_, play_}) {
      pa_usec_t usec = 0;
      int negative = 0;
      if (stream && pa_stream_get_latency(stream, &usec, &negative) == 0 && !negative)
        total += usec;
    }
    // Right after a start the output's queue is still filling: the server's report counts only
    // what has arrived.
    total = std::max(total, plannedUsec_);
    return static_cast<unsigned>((total * sampleRate_ + PA_USEC_PER_SEC / 2) / PA_USEC_PER_SEC);
  }

  std::string getErrorText() override {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return errorText_;
  }

 private:
  const Listed* Find(unsigned deviceId) const {
    return deviceId >= 1 && deviceId <= listed_.size() ? &listed_[deviceId - 1] : nullptr;
  }

  unsigned DefaultDevice(bool isOutput) {
    if (listed_.empty()) getDeviceIds();
    unsigned first = 0;
    for (std::size_t i = 0; i < listed_.size(); ++i) {
      if (listed_[i].isOutput != isOutput) continue;
      if (listed_[i].isDefault) return static_cast<unsigned>(i + 1);
      if (!first) first = static_cast<unsigned>(i + 1);
    }
    return first;
  }

  // A connection that stands, made anew when the server ended the last one.
  bool Connect() {
    if (connection_) {
      PulseLoopLock lock(connection_->Loop());
      if (connection_->IsReady()) return true;
    }
    if (open_) return false;
    connection_.reset();
    connection_ = PulseConnection::Open(kClientName, kConnectWait);
    return connection_ != nullptr;
  }

  // With the lock held. A stream on the device's channels from the first one on, corked until
  // the start, asking for buffers of the period's size.
  pa_stream* NewStream(const std::string& name, const PulseDevice& device,
                       const AudioStreamParameters& parameters, bool isOutput) {
    pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, sampleRate_,
                        static_cast<uint8_t>(parameters.nChannels)};
    pa_channel_map map{};
    map.channels = spec.channels;
    for (unsigned c = 0; c < parameters.nChannels; ++c)
      map.map[c] = device.channels.map[parameters.firstChannel + c];
    pa_stream* stream = pa_stream_new(connection_->Context(), name.c_str(), &spec, &map);
    if (!stream) return nullptr;
    pa_stream_set_state_callback(stream, &PulseAudioAdapter::OnStreamState, this);
    pa_stream_set_underflow_callback(stream, &PulseAudioAdapter::OnXrun, this);
    pa_stream_set_overflow_callback(stream, &PulseAudioAdapter::OnXrun, this);
    const pa_buffer_attr attr = BufferAttr(spec, isOutput);
    // The device plays what the dialog names: the stream is not moved to another.
    const auto flags = static_cast<pa_stream_flags_t>(
        PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
        PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_NO_REMIX_CHANNELS | PA_STREAM_DONT_MOVE);
    const int connected = isOutput
                              ? pa_stream_connect_playback(stream, device.name.c_str(), &attr,
                                                           flags, nullptr, nullptr)
                              : pa_stream_connect_record(stream, device.name.c_str(), &attr, flags);
    if (connected < 0) {
      pa_stream_set_state_callback(stream, nullptr, nullptr);
      pa_stream_unref(stream);
      return nullptr;
    }
    return stream;
  }

  // The buffers asked for: the output's grow by the periods it gained after running dry.
  pa_buffer_attr BufferAttr(const pa_sample_spec& spec, bool isOutput) const {
    const auto period = static_cast<uint32_t>(pa_frame_size(&spec) * frames_);
    const auto room = static_cast<uint32_t>(pa_usec_to_bytes(RoomUsec(), &spec));
    const uint32_t none = static_cast<uint32_t>(-1);
    pa_buffer_attr attr{};
    attr.maxlength = none;
    attr.tlength = isOutput ? period * (kPlaybackPeriods + grown_) + room : none;
    attr.prebuf = isOutput ? period * (kStartPeriods + grown_) + room : none;
    attr.minreq = isOutput ? period : none;
    attr.fragsize = isOutput ? none : period;
    return attr;
  }

  // The loop's thread, when the output ran dry: it starts again a period deeper, up to a point,
  // so that what made it run dry once (a machine slower to wake than its buffers allow) does not
  // again. The server waits for the deeper start, so the queue stays that much deeper: it is
  // judged, and said, by that. (The server grants a longer target only in part, as it lets its
  // device's latency grow with it.)
  void Grow() {
    if (grown_ >= kMostGrownPeriods) return;
    ++grown_;
    const pa_buffer_attr attr = BufferAttr(*pa_stream_get_sample_spec(play_), true);
    Forget(pa_stream_set_buffer_attr(play_, &attr, nullptr, nullptr));
    ResetTrim();
    plannedUsec_ += PeriodUsec();
  }

  pa_usec_t PeriodUsec() const { return pa_usec_t{frames_} * PA_USEC_PER_SEC / sampleRate_; }
  // What the output keeps queued beyond its periods.
  pa_usec_t RoomUsec() const {
    return PeriodUsec() < kLeastSlackUsec ? kLeastSlackUsec - PeriodUsec() : 0;
  }

  static bool Settled(pa_stream* stream) {
    return !stream || pa_stream_get_state(stream) != PA_STREAM_CREATING;
  }
  static bool IsReady(pa_stream* stream, const AudioStreamParameters* wanted) {
    return !wanted || (stream && pa_stream_get_state(stream) == PA_STREAM_READY);
  }
  static void Forget(pa_operation* operation) {
    if (operation) pa_operation_unref(operation);
  }

  // With the lock held: no callback of the streams runs after it.
  void DropStreams() {
    for (pa_stream** stream : {&record_, &play_}) {
      if (!*stream) continue;
      pa_stream_set_state_callback(*stream, nullptr, nullptr);
      pa_stream_set_read_callback(*stream, nullptr, nullptr);
      pa_stream_set_write_callback(*stream, nullptr, nullptr);
      pa_stream_set_underflow_callback(*stream, nullptr, nullptr);
      pa_stream_set_overflow_callback(*stream, nullptr, nullptr);
      if (PA_STREAM_IS_GOOD(pa_stream_get_state(*stream))) pa_stream_disconnect(*stream);
      pa_stream_unref(*stream);
      *stream = nullptr;
    }
    if (connection_) connection_->SetOnLost(nullptr, nullptr);
    started_ = false;
  }

  // audio thread (libpulse's loop): takes what arrived, a period at a time through the callback.
  void Read() noexcept {
    for (;;) {
      const void* data = nullptr;
      std::size_t bytes = 0;
      if (pa_stream_peek(record_, &data, &bytes) < 0 || bytes == 0) return;
      if (started_) Take(static_cast<const float*>(data), bytes / (sizeof(float) * nIn_));
      pa_stream_drop(record_);
    }
  }

  // audio thread. Null data is a hole in the input: silence.
  void Take(const float* data, std::size_t frames) noexcept {
    while (frames > 0) {
      const std::size_t take = std::min<std::size_t>(frames, frames_ - inFill_);
      float* to = inStage_.data() + std::size_t{inFill_} * nIn_;
      if (data) {
        std::copy(data, data + take * nIn_, to);
        data += take * nIn_;
      } else {
        std::fill(to, to + take * nIn_, 0.0f);
      }
      inFill_ += static_cast<unsigned>(take);
      frames -= take;
      if (inFill_ == frames_) {
        inFill_ = 0;
        RunPeriod();
      }
    }
  }

  // audio thread: a stream without input fills what the server asks for.
  void Fill() noexcept {
    if (!started_ || !play_) return;
    const std::size_t bytes = outStage_.size() * sizeof(float);
    while (Writable() >= bytes) RunPeriod();
  }

  // audio thread. A stream in error has no room at all.
  std::size_t Writable() const noexcept {
    const std::size_t writable = pa_stream_writable_size(play_);
    return writable == static_cast<std::size_t>(-1) ? 0 : writable;
  }

  // audio thread: one period through the callback, written out at once. Output past the
  // surplus is dropped (an input running faster than the output): latency stays bounded.
  void RunPeriod() noexcept {
    RunPeriod(inStage_.data(), outStage_.data());
    if (!play_) return;
    if (trim_.Judges() && trim_.Drop(QueuedUsec())) {
      status_.fetch_or(kAudioInputOverflow, std::memory_order_acq_rel);
      return;
    }
    pa_stream_write(play_, outStage_.data(), outStage_.size() * sizeof(float), nullptr, 0,
                    PA_SEEK_RELATIVE);
  }

  // audio thread: one period of interleaved input (null without one) through the callback, into
  // interleaved output (null without one).
  void RunPeriod(const float* input, float* output) noexcept override {
    unsigned status = status_.exchange(0, std::memory_order_acq_rel);
    if (!finished_.load(std::memory_order_relaxed)) {
      for (std::size_t c = 0; c < nIn_ && input; ++c)
        for (std::size_t i = 0; i < frames_; ++i)
          inBuffer_[interleaved_ ? i * nIn_ + c : c * frames_ + i] = input[i * nIn_ + c];
      const int result =
          callback_(nOut_ ? outBuffer_.data() : nullptr, nIn_ ? inBuffer_.data() : nullptr, frames_,
                    streamTime_, status, userData_);
      if (result != 0) finished_.store(true, std::memory_order_release);
      for (std::size_t c = 0; c < nOut_ && output; ++c)
        for (std::size_t i = 0; i < frames_; ++i)
          output[i * nOut_ + c] =
              static_cast<float>(outBuffer_[interleaved_ ? i * nOut_ + c : c * frames_ + i]);
    } else if (output) {
      std::fill(output, output + std::size_t{frames_} * nOut_, 0.0f);
    }
    streamTime_ += static_cast<double>(frames_) / sampleRate_;
  }

  void Xrun(unsigned bits) noexcept override { status_.fetch_or(bits, std::memory_order_acq_rel); }
  void Lost(const std::string& text) noexcept override { Lose(text); }

  // PipeWire's server: the stream on its graph, when the graph here has the devices; else
  // (another graph, or none) the server's own streams play.
  bool OpenOnGraph(const AudioStreamParameters* outputParameters,
                   const AudioStreamParameters* inputParameters, const std::string& name) {
    const auto side = [this](const AudioStreamParameters* parameters) {
      std::optional<PipeWireStream::Side> made;
      if (!parameters) return made;
      const PulseDevice& device = Find(parameters->deviceId)->device;
      made.emplace();
      made->node = device.name;
      for (unsigned c = 0; c < parameters->nChannels; ++c)
        made->positions.push_back(device.channels.map[parameters->firstChannel + c]);
      return made;
    };
    const auto output = side(outputParameters);
    const auto input = side(inputParameters);
    {
      PulseLoopLock lock(connection_->Loop());
      connection_->SetOnLost(&PulseAudioAdapter::OnConnectionLost, this);
      open_ = true;
    }
    std::string why;
    graph_ = PipeWireStream::Open(output ? &*output : nullptr, input ? &*input : nullptr,
                                  sampleRate_, frames_, name, *this, &why);
    if (graph_) return true;
    PulseLoopLock lock(connection_->Loop());
    connection_->SetOnLost(nullptr, nullptr);
    open_ = false;
    return false;
  }

  // audio thread: the output queued ahead of the server's device, by its interpolated clock (no
  // round trip to the server); -1 when the server asks for a period or more (its own count says
  // the queue is short of its target) or the clock does not know.
  std::int64_t QueuedUsec() const noexcept {
    if (Writable() >= outStage_.size() * sizeof(float)) return -1;
    pa_usec_t latency = 0;
    int negative = 0;
    if (pa_stream_get_latency(play_, &latency, &negative) != 0 || negative) return -1;
    const pa_timing_info* timing = pa_stream_get_timing_info(play_);
    const pa_usec_t device = timing ? timing->sink_usec : 0;
    return static_cast<std::int64_t>(latency > device ? latency - device : 0);
  }

  // With the lock held, once the stream is ready: one of the buffer lengths the server granted
  // it; 0 for no stream.
  static pa_usec_t GrantedUsec(pa_stream* stream, uint32_t pa_buffer_attr::*length) {
    const pa_buffer_attr* granted = stream ? pa_stream_get_buffer_attr(stream) : nullptr;
    return granted ? pa_bytes_to_usec(granted->*length, pa_stream_get_sample_spec(stream)) : 0;
  }

  // With the lock held, once the streams are ready: the output queue and the input fragment the
  // server granted.
  pa_usec_t PlannedUsec() const {
    return GrantedUsec(play_, &pa_buffer_attr::tlength) +
           GrantedUsec(record_, &pa_buffer_attr::fragsize);
  }

  // With the lock held, once the output is ready: its target is what the server granted at the
  // open, and the periods it grew by since.
  void ResetTrim() {
    pa_usec_t target = grantedUsec_ ? grantedUsec_ : PeriodUsec() * kPlaybackPeriods + RoomUsec();
    target += PeriodUsec() * grown_;
    const unsigned window = std::max(
        kTrimPeriods, static_cast<unsigned>((kTrimUsec + PeriodUsec() - 1) / PeriodUsec()));
    const pa_usec_t slack = oneClock_ ? kOneClockReportSlackUsec : 0;
    trim_.Reset(window, PeriodUsec(), target + PeriodUsec() * kSurplusPeriods + slack, window / 2);
  }

  // The loop's thread: a stream the server ended is reported once and reads as closed from then
  // on; the loop then waits on nothing of it.
  void Lose(const std::string& text) {
    if (lostReported_.exchange(true)) return;
    Fail(AudioErrorCode::DeviceDisconnect, text);
    lost_.store(true, std::memory_order_release);
  }

  static void OnRead(pa_stream*, std::size_t, void* self) {
    static_cast<PulseAudioAdapter*>(self)->Read();
  }
  static void OnWrite(pa_stream*, std::size_t, void* self) {
    static_cast<PulseAudioAdapter*>(self)->Fill();
  }
  // On the loop's thread once the streams run. The loop thread is the audio thread: where the
  // system allows it, it runs in real time, just below the server's own threads, so that a busy
  // desktop does not make it late. The server asked for the output's first periods while it was
  // corked, and asks again only once it has played some: a stream without input answers that
  // first request now.
  static void OnStarted(pa_mainloop_api*, void* self) {
    sched_param param{};
    param.sched_priority = kLoopPriority;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    auto* me = static_cast<PulseAudioAdapter*>(self);
    if (me->play_ && !me->record_) me->Fill();
  }
  static void OnXrun(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseAudioAdapter*>(self);
    const bool dry = stream == me->play_;
    me->status_.fetch_or(dry ? kAudioOutputUnderflow : kAudioInputOverflow,
                         std::memory_order_acq_rel);
    if (dry && me->started_ && !me->oneClock_) me->Grow();
  }
  static void OnStreamState(pa_stream* stream, void* self) {
    auto* me = static_cast<PulseAudioAdapter*>(self);
    const pa_stream_state_t state = pa_stream_get_state(stream);
    if (!me->open_ || PA_STREAM_IS_GOOD(state)) return;
    me->Lose(stream == me->play_ ? "The PulseAudio server ended the output stream."
                                 : "The PulseAudio server ended the input stream.");
  }
  static void OnConnectionLost(void* self) {
    auto* me = static_cast<PulseAudioAdapter*>(self);
    if (me->open_) me->Lose("The PulseAudio server went away.");
  }

  AudioErrorCode Fail(AudioErrorCode code, const std::string& text) {
    {
      std::lock_guard<std::mutex> lock(errorMutex_);
      errorText_ = text;
    }
    if (onError_) {
      try {
        onError_(code, text);
      } catch (...) {
        std::fputs("audio adapter: error callback threw\n", stderr);
      }
    }
    return code;
  }

  AudioErrorCallback onError_;
  std::unique_ptr<PulseConnection> connection_;
  std::unique_ptr<PipeWireStream> graph_;  // the stream, when it plays on PipeWire's graph
  std::vector<Listed> listed_;  // as the last listing read them, by id - 1
  bool oneClock_ = false;       // the server of the last listing between streams runs one clock
  // Changed on the main thread with the loop's lock held (or before the streams exist), read by
  // the loop's callbacks.
  pa_stream* play_ = nullptr;
  pa_stream* record_ = nullptr;
  bool open_ = false;
  bool started_ = false;
  bool running_ = false;  // main thread
  AudioCallback callback_ = nullptr;
  void* userData_ = nullptr;
  unsigned frames_ = 0;
  unsigned sampleRate_ = 0;
  unsigned nIn_ = 0;
  unsigned nOut_ = 0;
  bool interleaved_ = false;
  // The loop's thread, sized at the open.
  std::vector<float> inStage_;  // one period of input, interleaved as it arrives
  unsigned inFill_ = 0;         // frames of it filled
  OutputTrim trim_;
  unsigned grown_ = 0;         // periods the output gained after running dry
  pa_usec_t grantedUsec_ = 0;  // the output's target as the server granted it at the open
  pa_usec_t plannedUsec_ = 0;  // the latency the streams are set up for
  std::vector<double> inBuffer_;
  std::vector<double> outBuffer_;
  std::vector<float> outStage_;  // one period of output, interleaved as the server takes it
  double streamTime_ = 0.0;
  std::atomic<unsigned> status_{0};  // xruns for the next callback
  std::atomic<bool> finished_{false};
  std::atomic<bool> lost_{false};
  std::atomic<bool> lostReported_{false};
  std::mutex errorMutex_;
  std::string errorText_;
};

}  // namespace

bool PulseServerAnswers(std::string* silent) {
  if (silent) silent->clear();
  if (const auto look = PulseLister::Shared().Ask(); look && look->answering) return true;
  if (!silent) return false;
  // Said only when a server was expected: named, or its socket left behind.
  const std::string server = PulseServerShownName();
  struct stat st {};
  const char* named = std::getenv("PULSE_SERVER");
  if ((named && *named) || ::stat(server.c_str(), &st) == 0)
    *silent = "The PulseAudio server " + server + " does not answer, so ALSA was tried instead.";
  return false;
}

std::unique_ptr<AudioAdapter> MakePulseAudioAdapter(AudioErrorCallback onError) {
  return std::make_unique<PulseAudioAdapter>(std::move(onError));
}

}  // namespace plugin
