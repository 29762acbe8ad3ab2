#include "app/audio/JackAudioAdapter.h"

#include <jack/jack.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/audio/AudioStreamChecks.h"
#include "app/audio/JackClient.h"
#include "app/midi/JackMidiPorts.h"

namespace plugin {
namespace {

constexpr unsigned kServerDeviceId = 1;
constexpr const char* kProbeName = "Stompforge probe";
constexpr const char* kDefaultStreamName = "Stompforge";
// The largest period a running server can be set to (jack_set_buffer_size refuses more): the
// stream's buffers are sized for it up front, so a period change takes no allocation.
constexpr jack_nframes_t kMaxPeriodFrames = 8192;
// How long a started stream waits for the clients it was connected to that are not there yet,
// as after a server's restart the other programs of a studio come back one by one.
constexpr auto kLatePeerWait = std::chrono::seconds(10);
constexpr auto kLatePeerLook = std::chrono::milliseconds(100);

std::vector<std::string> PortNames(jack_client_t* client, unsigned long flags) {
  return JackPortNames(client, JACK_DEFAULT_AUDIO_TYPE, flags);
}

// The server as one device: its physical ports, its rate and period.
struct ServerDevice {
  std::string name;
  std::vector<std::string> capture;   // our inputs
  std::vector<std::string> playback;  // our outputs
  unsigned sampleRate = 0;
  unsigned frames = 0;
};

ServerDevice ReadServer(jack_client_t* client) {
  ServerDevice device;
  device.capture = PortNames(client, JackPortIsPhysical | JackPortIsOutput);
  device.playback = PortNames(client, JackPortIsPhysical | JackPortIsInput);
  device.sampleRate = jack_get_sample_rate(client);
  device.frames = jack_get_buffer_size(client);
  // Named as the client of its ports ("system"), the name settings saved before.
  const std::string& any = !device.capture.empty()    ? device.capture.front()
                           : !device.playback.empty() ? device.playback.front()
                                                      : std::string();
  const auto colon = any.find(':');
  device.name = colon == std::string::npos || colon == 0 ? "system" : any.substr(0, colon);
  return device;
}

// JACK ends its threads with an asynchronous cancellation when a client closes, and a callback
// may still be running then (a cycle that overran, the report of the server's end). Cancelled
// inside C++ code, the unwind would end the program at the first noexcept frame it meets (the
// stream callback's, a destructor's). So the work is held from it, and a cancellation asked for
// meanwhile acts at the restore, in this frame, where nothing is left to unwind.
template <typename Work>
int Uncancelled(Work&& work) {
  int old = PTHREAD_CANCEL_ENABLE;
  pthread_setcancelstate(PTHREAD_CANCEL_DISABLE, &old);
  const int result = work();
  pthread_setcancelstate(old, nullptr);
  return result;
}

class JackAudioAdapter final : public AudioAdapter {
 public:
  explicit JackAudioAdapter(AudioErrorCallback onError) : onError_(std::move(onError)) {}

  ~JackAudioAdapter() override { closeStream(); }

  std::string getApiDisplayName() override { return "JACK"; }

  std::vector<unsigned> getDeviceIds() override {
    listed_.reset();
    if (isStreamOpen()) {
      listed_ = ReadServer(client_);
    } else if (jack_client_t* probe = OpenJackClient(kProbeName)) {
      listed_ = ReadServer(probe);
      jack_client_close(probe);
    }
    if (!listed_) return {};
    return {kServerDeviceId};
  }

  AudioDeviceInfo getDeviceInfo(unsigned deviceId) override {
    AudioDeviceInfo info;
    if (deviceId != kServerDeviceId || !listed_) return info;
    info.id = deviceId;
    info.name = listed_->name;
    info.inputChannels = static_cast<unsigned>(listed_->capture.size());
    info.outputChannels = static_cast<unsigned>(listed_->playback.size());
    info.duplexChannels = std::min(info.inputChannels, info.outputChannels);
    info.isDefaultInput = info.inputChannels > 0;
    info.isDefaultOutput = info.outputChannels > 0;
    info.sampleRates = {listed_->sampleRate};
    info.preferredSampleRate = listed_->sampleRate;
    info.fixedBufferFrames = listed_->frames;
    return info;
  }

  unsigned getDefaultInputDevice() override { return DefaultDevice(true); }
  unsigned getDefaultOutputDevice() override { return DefaultDevice(false); }

  AudioErrorCode openStream(const AudioStreamParameters* outputParameters,
                            const AudioStreamParameters* inputParameters, unsigned sampleRate,
                            unsigned* bufferFrames, AudioCallback callback, void* userData,
                            const AudioStreamOptions* options) override {
    if (const auto refused = CheckStreamRequest(isStreamOpen(), outputParameters, inputParameters,
                                                bufferFrames, callback))
      return Fail(refused->code, refused->text);
    const auto isListed = [this](const AudioStreamParameters& parameters, bool) {
      return parameters.deviceId == kServerDeviceId && listed_.has_value();
    };
    if (const auto refused = CheckStreamDevices(outputParameters, inputParameters, isListed))
      return Fail(refused->code, refused->text);

    const std::string name =
        options && !options->streamName.empty() ? options->streamName : kDefaultStreamName;
    jack_client_t* client = OpenJackClient(name.c_str());
    if (!client) return Fail(AudioErrorCode::DriverError, "No JACK server answers.");
    const ServerDevice device = ReadServer(client);
    const AudioErrorCode checked =
        Check(device, outputParameters, inputParameters, sampleRate);
    if (checked != AudioErrorCode::NoError) {
      jack_client_close(client);
      return checked;
    }

    client_ = client;
    sampleRate_ = device.sampleRate;
    interleaved_ = !options || (options->flags & kAudioNonInterleaved) == 0;
    callback_ = callback;
    userData_ = userData;
    firstInput_ = inputParameters ? inputParameters->firstChannel : 0;
    firstOutput_ = outputParameters ? outputParameters->firstChannel : 0;
    streamTime_ = 0.0;
    addedFrames_.store(0);
    lost_.store(false);
    lostReported_.store(false);
    serverGone_.store(false);
    finished_.store(false);
    xrun_.store(false);
    connected_ = false;
    {
      const std::lock_guard<std::mutex> lock(recordMutex_);
      record_.clear();
    }
    if (!RegisterPorts(outputParameters ? outputParameters->nChannels : 0,
                       inputParameters ? inputParameters->nChannels : 0)) {
      closeStream();
      return Fail(AudioErrorCode::SystemError, "The stream's JACK ports could not be registered.");
    }
    midi_->Attach(client_);
    capacity_ = std::max(device.frames, kMaxPeriodFrames);
    period_.store(device.frames);
    inBuffer_.assign(std::size_t{capacity_} * inPorts_.size(), 0.0);
    outBuffer_.assign(std::size_t{capacity_} * outPorts_.size(), 0.0);
    // JACK's notification thread runs from the client's open on; it reads none of the above
    // before this.
    ready_.store(true, std::memory_order_release);

    jack_set_process_callback(client_, &JackAudioAdapter::OnProcess, this);
    jack_set_buffer_size_callback(client_, &JackAudioAdapter::OnBufferSize, this);
    jack_set_sample_rate_callback(client_, &JackAudioAdapter::OnSampleRate, this);
    jack_set_xrun_callback(client_, &JackAudioAdapter::OnXrun, this);
    jack_set_latency_callback(client_, &JackAudioAdapter::OnLatency, this);
    jack_set_port_connect_callback(client_, &JackAudioAdapter::OnConnect, this);
    jack_on_info_shutdown(client_, &JackAudioAdapter::OnShutdown, this);
    *bufferFrames = device.frames;
    return AudioErrorCode::NoError;
  }

  void closeStream() override {
    if (!client_) return;
    StopWaitingForPeers();
    if (running_) Remember();
    // Closing stops the client's threads: no callback runs after it.
    jack_client_close(client_);
    client_ = nullptr;
    midi_->Detach();
    ready_.store(false);
    running_ = false;
    inPorts_.clear();
    outPorts_.clear();
    inNames_.clear();
    outNames_.clear();
    inBuffer_.clear();
    outBuffer_.clear();
    lost_.store(false);
    lostReported_.store(false);
  }

  AudioErrorCode startStream() override {
    if (!isStreamOpen()) return Fail(AudioErrorCode::InvalidUse, "No stream is open.");
    if (running_) return AudioErrorCode::NoError;
    finished_.store(false);
    if (jack_activate(client_) != 0)
      return Fail(AudioErrorCode::SystemError, "The JACK client could not be activated.");
    running_ = true;
    std::vector<std::pair<std::string, std::string>> missing;
    const std::string failed = Connect(missing);
    if (!failed.empty()) {
      stopStream();
      return Fail(AudioErrorCode::SystemError, "The JACK ports could not be connected: " + failed);
    }
    connected_ = true;
    midi_->Activated(missing);
    WaitForPeers(std::move(missing));
    return AudioErrorCode::NoError;
  }

  AudioErrorCode stopStream() override {
    if (!isStreamOpen() || !running_) return AudioErrorCode::NoError;
    StopWaitingForPeers();
    // Deactivating drops every connection of the ports.
    Remember();
    // The output needs no draining: what the last cycle wrote was played.
    jack_deactivate(client_);
    midi_->Deactivated();
    running_ = false;
    return AudioErrorCode::NoError;
  }

  AudioErrorCode abortStream() override { return stopStream(); }

  // A client the server took away is closed at the first look: libjack crashes closing it
  // once another client has tried to connect in the meantime.
  bool isStreamOpen() override {
    if (client_ && lost_.load(std::memory_order_acquire)) closeStream();
    return client_ != nullptr;
  }

  bool isStreamRunning() override {
    return isStreamOpen() && running_ && !finished_.load(std::memory_order_acquire);
  }

  unsigned getStreamSampleRate() override { return isStreamOpen() ? sampleRate_ : 0; }

  // Clients downstream line their inputs up by the latency the ports tell, so a change reaches
  // the server at once. The server runs the latency callbacks on their own threads. Asked again
  // after a period change, it recomputes even when the stream adds what it did: the server may
  // have run our callback before the physical ports took the new period's latency.
  void setStreamLatency(unsigned frames) override {
    if (!isStreamOpen()) return;
    addedFrames_.store(frames, std::memory_order_release);
    if (running_) {
      const std::lock_guard<std::mutex> lock(midi_->Requests());
      jack_recompute_total_latencies(client_);
    }
  }

  std::string getErrorText() override {
    std::lock_guard<std::mutex> lock(errorMutex_);
    return errorText_;
  }

  void setPeriodCallback(AudioPeriodCallback onPeriod) override {
    if (!client_) onPeriod_ = std::move(onPeriod);
  }

  std::unique_ptr<MidiInputAdapter> makeMidiInput() override { return MakeJackMidiInput(midi_); }
  std::unique_ptr<MidiOutputAdapter> makeMidiOutput() override { return MakeJackMidiOutput(midi_); }

 private:
  unsigned DefaultDevice(bool input) {
    if (!listed_) getDeviceIds();
    if (!listed_) return 0;
    return (input ? listed_->capture : listed_->playback).empty() ? 0 : kServerDeviceId;
  }

  AudioErrorCode Check(const ServerDevice& device, const AudioStreamParameters* out,
                       const AudioStreamParameters* in, unsigned sampleRate) {
    if (sampleRate != device.sampleRate)
      return Fail(AudioErrorCode::InvalidParameter,
                  "The sample rate " + std::to_string(sampleRate) + " is not the JACK server's (" +
                      std::to_string(device.sampleRate) + ").");
    const auto fits = [](const AudioStreamParameters* p, const std::vector<std::string>& ports) {
      return !p || std::size_t{p->firstChannel} + p->nChannels <= ports.size();
    };
    if (!fits(out, device.playback))
      return Fail(AudioErrorCode::InvalidParameter,
                  "The JACK server has no such output channels.");
    if (!fits(in, device.capture))
      return Fail(AudioErrorCode::InvalidParameter, "The JACK server has no such input channels.");
    return AudioErrorCode::NoError;
  }

  // The port names users' saved connections refer to.
  bool RegisterPorts(unsigned nOutputs, unsigned nInputs) {
    for (unsigned i = 0; i < nInputs; ++i) {
      const std::string name = "inport " + std::to_string(i);
      jack_port_t* port =
          jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
      if (!port) return false;
      inPorts_.push_back(port);
      inNames_.push_back(name);
    }
    for (unsigned i = 0; i < nOutputs; ++i) {
      const std::string name = "outport " + std::to_string(i);
      jack_port_t* port =
          jack_port_register(client_, name.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
      if (!port) return false;
      outPorts_.push_back(port);
      outNames_.push_back(name);
    }
    return true;
  }

  // Notes what the ports of a connected stream are connected to, before a deactivation drops
  // it: as the server has them, or as they were when a server that went away (whose client may
  // no longer be asked) last told. Connections still waited for count as made.
  void Remember() {
    if (!connected_) return;
    JackPortPeers peers;
    if (serverGone_.load(std::memory_order_acquire)) {
      const std::lock_guard<std::mutex> lock(recordMutex_);
      peers = record_;
    } else {
      peers = JackOwnConnections(client_);
    }
    {
      const std::lock_guard<std::mutex> lock(lateMutex_);
      const std::string own = ownPrefix_;
      for (const auto& [from, to] : late_) {
        const bool outgoing = from.compare(0, own.size(), own) == 0;
        const std::string& port = outgoing ? from : to;
        const std::string& peer = outgoing ? to : from;
        std::vector<std::string>& each = peers[port.substr(own.size())];
        if (std::find(each.begin(), each.end(), peer) == each.end()) each.push_back(peer);
      }
      late_.clear();
    }
    midi_->Remember(peers);
    kept_.clear();
    for (const auto* names : {&inNames_, &outNames_}) {
      for (const std::string& name : *names) {
        KeptPort& kept = kept_[name];
        kept.ownPeer = ownPeers_[name];
        if (const auto found = peers.find(name); found != peers.end()) kept.peers = found->second;
      }
    }
  }

  int Join(jack_port_t* port, bool isInput, const std::string& peer) {
    const int result = isInput ? jack_connect(client_, peer.c_str(), jack_port_name(port))
                               : jack_connect(client_, jack_port_name(port), peer.c_str());
    return result == EEXIST ? 0 : result;
  }

  // Connects each port to its physical port from the first channel on, as they are now, and
  // again to whatever else it was connected to when the stream before it stopped (another
  // patchbay's connections); the first port that failed, or empty. The stream's own connection
  // follows the channel chosen; while the channel stays, one the user took away stays away.
  // Connections to ports that are not there (yet) are added to `missing` as output, input.
  std::string Connect(std::vector<std::pair<std::string, std::string>>& missing) {
    const ServerDevice device = ReadServer(client_);
    const auto join = [&](jack_port_t* port, const std::string& name, bool isInput,
                          std::size_t at) -> bool {
      const std::vector<std::string>& physical = isInput ? device.capture : device.playback;
      if (at >= physical.size()) return false;
      const std::string& own = physical[at];
      bool joinOwn = true;
      if (const auto kept = kept_.find(name); kept != kept_.end()) {
        const KeptPort& before = kept->second;
        // Peers that are gone are no failure: the rest of the stream does not depend on them.
        for (const std::string& peer : before.peers) {
          if (peer == before.ownPeer || Join(port, isInput, peer) == 0) continue;
          if (!jack_port_by_name(client_, peer.c_str()))
            missing.emplace_back(isInput ? peer : jack_port_name(port),
                                 isInput ? jack_port_name(port) : peer);
        }
        const bool hadOwn = std::find(before.peers.begin(), before.peers.end(), before.ownPeer) !=
                            before.peers.end();
        joinOwn = own != before.ownPeer || hadOwn;
      }
      ownPeers_[name] = own;
      return !joinOwn || Join(port, isInput, own) == 0;
    };
    ownPeers_.clear();
    for (std::size_t i = 0; i < inPorts_.size(); ++i)
      if (!join(inPorts_[i], inNames_[i], true, firstInput_ + i))
        return jack_port_name(inPorts_[i]);
    for (std::size_t i = 0; i < outPorts_.size(); ++i)
      if (!join(outPorts_[i], outNames_[i], false, firstOutput_ + i))
        return jack_port_name(outPorts_[i]);
    return {};
  }

  // Main thread, after a start: connects the ports whose peers were not there yet as each
  // peer's port comes, for a while, on a thread of the adapter's own.
  void WaitForPeers(std::vector<std::pair<std::string, std::string>> missing) {
    StopWaitingForPeers();
    if (missing.empty()) return;
    {
      const std::lock_guard<std::mutex> lock(lateMutex_);
      ownPrefix_ = std::string(jack_get_client_name(client_)) + ":";
      late_ = std::move(missing);
      lateStop_ = false;
    }
    lateThread_ = std::thread([this] { ConnectLatePeers(); });
  }

  // Main thread: before the client is deactivated or closed.
  void StopWaitingForPeers() {
    if (!lateThread_.joinable()) return;
    {
      const std::lock_guard<std::mutex> lock(lateMutex_);
      lateStop_ = true;
    }
    lateWake_.notify_all();
    lateThread_.join();
  }

  // The adapter's own thread: tries the missing connections every kLatePeerLook until all are
  // made, the wait is over, the stream stops or the server goes.
  void ConnectLatePeers() {
    const auto end = std::chrono::steady_clock::now() + kLatePeerWait;
    std::unique_lock<std::mutex> lock(lateMutex_);
    while (!late_.empty() && !lateStop_ && !serverGone_.load(std::memory_order_acquire)) {
      if (lateWake_.wait_until(lock,
                               std::min(end, std::chrono::steady_clock::now() + kLatePeerLook),
                               [this] { return lateStop_; }))
        break;
      {
        const std::lock_guard<std::mutex> requests(midi_->Requests());
        for (auto at = late_.begin(); at != late_.end();) {
          const int result = jack_port_by_name(client_, at->first.c_str()) &&
                                     jack_port_by_name(client_, at->second.c_str())
                                 ? jack_connect(client_, at->first.c_str(), at->second.c_str())
                                 : -1;
          at = result == 0 || result == EEXIST ? late_.erase(at) : at + 1;
        }
      }
      // Peers that did not come in time are let go: the stream's connections are what they
      // are now.
      if (std::chrono::steady_clock::now() >= end) late_.clear();
    }
  }

  // audio thread: the ports' buffers are JACK's own, everything else was sized at the open for
  // any period the server may change to.
  int Process(jack_nframes_t nFrames) noexcept {
    if (lost_.load(std::memory_order_acquire) || finished_.load(std::memory_order_relaxed) ||
        nFrames > capacity_) {
      for (jack_port_t* port : outPorts_)
        std::memset(jack_port_get_buffer(port, nFrames), 0, sizeof(float) * nFrames);
      midi_->Cycle(nFrames, false);
      return 0;
    }
    // Before the callback: a message reaches the plug-in in the cycle it arrived in.
    midi_->Cycle(nFrames, true);
    const std::size_t nIns = inPorts_.size();
    const std::size_t nOuts = outPorts_.size();
    for (std::size_t c = 0; c < nIns; ++c) {
      const auto* in = static_cast<const float*>(jack_port_get_buffer(inPorts_[c], nFrames));
      for (std::size_t i = 0; i < nFrames; ++i)
        inBuffer_[interleaved_ ? i * nIns + c : c * nFrames + i] = in[i];
    }
    unsigned status = 0;
    if (xrun_.exchange(false, std::memory_order_acq_rel))
      status = (nIns ? kAudioInputOverflow : 0u) | (nOuts ? kAudioOutputUnderflow : 0u);
    const int result = callback_(nOuts ? outBuffer_.data() : nullptr,
                                 nIns ? inBuffer_.data() : nullptr, nFrames, streamTime_, status,
                                 userData_);
    streamTime_ += static_cast<double>(nFrames) / sampleRate_;
    for (std::size_t c = 0; c < nOuts; ++c) {
      auto* out = static_cast<float*>(jack_port_get_buffer(outPorts_[c], nFrames));
      for (std::size_t i = 0; i < nFrames; ++i)
        out[i] = static_cast<float>(outBuffer_[interleaved_ ? i * nOuts + c : c * nFrames + i]);
    }
    // Asked to stop: silence from the next cycle on.
    if (result != 0) finished_.store(true, std::memory_order_release);
    return 0;
  }

  // The ports pass latency through with the stream's own added: a sample leaves in the cycle it
  // came in, or that many frames later.
  void Latency(jack_latency_callback_mode_t mode) {
    if (!ready_.load(std::memory_order_acquire)) return;
    const bool capture = mode == JackCaptureLatency;
    const std::vector<jack_port_t*>& from = capture ? inPorts_ : outPorts_;
    const std::vector<jack_port_t*>& to = capture ? outPorts_ : inPorts_;
    jack_latency_range_t range{0, 0};
    bool first = true;
    for (jack_port_t* port : from) {
      jack_latency_range_t each{};
      jack_port_get_latency_range(port, mode, &each);
      range.min = first ? each.min : std::min(range.min, each.min);
      range.max = first ? each.max : std::max(range.max, each.max);
      first = false;
    }
    // A side with nothing to pass on has no latency to add to; a lost stream plays silence, and
    // its figure was for a period the server no longer runs.
    if (!first && !lost_.load(std::memory_order_acquire)) {
      const jack_nframes_t added = addedFrames_.load(std::memory_order_acquire);
      range.min += added;
      range.max += added;
    }
    for (jack_port_t* port : to) jack_port_set_latency_range(port, mode, &range);
  }

  // JACK's threads: a stream the server took away or changed under it is reported once, and
  // reads as closed from then on. `what` may hold one %u for `value`.
  void Lose(const char* what, unsigned value) {
    if (lostReported_.exchange(true)) return;
    char text[160];
    std::snprintf(text, sizeof text, what, value);
    Fail(AudioErrorCode::DeviceDisconnect, text);
    lost_.store(true, std::memory_order_release);
  }

  // Every callback is held from cancellation from its first line: even an atomic operation
  // may be a call that must not be unwound (a sanitizer's). A cancellation waits for the end
  // of the cycle (a few atomic operations: real-time safe).
  static int OnProcess(jack_nframes_t nFrames, void* self) {
    return Uncancelled([&] { return static_cast<JackAudioAdapter*>(self)->Process(nFrames); });
  }
  // The server stops its cycle while it tells a new period, and the stream's buffers hold any:
  // the stream plays on at the new period from the next cycle. The host's block slicer takes any
  // period.
  static int OnBufferSize(jack_nframes_t nFrames, void* self) {
    return Uncancelled([&] {
      auto* me = static_cast<JackAudioAdapter*>(self);
      if (!me->ready_.load(std::memory_order_acquire)) return 0;
      // The server also tells the period it runs at as the client starts: that is no change.
      if (nFrames > me->capacity_)
        me->Lose("The JACK server's buffer size changed to %u frames: the stream stopped.",
                 nFrames);
      else if (me->period_.exchange(nFrames) != nFrames && me->onPeriod_)
        me->onPeriod_(nFrames);
      return 0;
    });
  }
  static int OnSampleRate(jack_nframes_t rate, void* self) {
    return Uncancelled([&] {
      auto* me = static_cast<JackAudioAdapter*>(self);
      if (me->ready_.load(std::memory_order_acquire) && rate != me->sampleRate_)
        me->Lose("The JACK server's sample rate changed to %u Hz: the stream stopped.", rate);
      return 0;
    });
  }
  static int OnXrun(void* self) {
    return Uncancelled([&] {
      static_cast<JackAudioAdapter*>(self)->xrun_.store(true, std::memory_order_release);
      return 0;
    });
  }
  static void OnLatency(jack_latency_callback_mode_t mode, void* self) {
    Uncancelled([&] {
      static_cast<JackAudioAdapter*>(self)->Latency(mode);
      return 0;
    });
  }
  // JACK's notification thread: keeps what the ports are connected to, so that the connections
  // are known as they were when a server goes away. Frozen from the server's end on.
  static void OnConnect(jack_port_id_t a, jack_port_id_t b, int connect, void* self) {
    Uncancelled([&] {
      static_cast<JackAudioAdapter*>(self)->Record(a, b, connect != 0);
      return 0;
    });
  }
  void Record(jack_port_id_t a, jack_port_id_t b, bool connect) {
    if (!ready_.load(std::memory_order_acquire) || serverGone_.load(std::memory_order_acquire))
      return;
    jack_port_t* first = jack_port_by_id(client_, a);
    jack_port_t* second = jack_port_by_id(client_, b);
    if (!first || !second) return;
    const std::lock_guard<std::mutex> lock(recordMutex_);
    for (auto [port, peer] : {std::pair{first, second}, std::pair{second, first}}) {
      if (!jack_port_is_mine(client_, port)) continue;
      std::vector<std::string>& peers = record_[jack_port_short_name(port)];
      const std::string name = jack_port_name(peer);
      const auto found = std::find(peers.begin(), peers.end(), name);
      if (connect && found == peers.end()) peers.push_back(name);
      if (!connect && found != peers.end()) peers.erase(found);
    }
  }

  static void OnShutdown(jack_status_t, const char*, void* self) {
    Uncancelled([&] {
      auto* me = static_cast<JackAudioAdapter*>(self);
      me->serverGone_.store(true, std::memory_order_release);
      me->Lose("The JACK server closed the stream.", 0);
      return 0;
    });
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

  // What a port was connected to when its stream stopped, by the port's short name.
  struct KeptPort {
    std::vector<std::string> peers;
    std::string ownPeer;  // the physical port the stream connected it to itself
  };

  AudioErrorCallback onError_;
  // Set while no stream is open: JACK's threads read it after ready_.
  AudioPeriodCallback onPeriod_;
  // Shared with the MIDI objects, which may outlive this adapter.
  const std::shared_ptr<JackMidiPorts> midi_ = std::make_shared<JackMidiPorts>();
  std::optional<ServerDevice> listed_;  // as the last listing read it
  jack_client_t* client_ = nullptr;     // the open stream's
  bool running_ = false;                // activated
  bool connected_ = false;              // activated and connected
  // Main thread: carried from one stream to the next on the same adapter.
  std::map<std::string, KeptPort> kept_;
  std::map<std::string, std::string> ownPeers_;  // port short name -> its own physical peer
  // The connections of the client's ports as the server told them, by the notification thread.
  std::mutex recordMutex_;
  JackPortPeers record_;
  // Connections to make once their peers come, as output, input, and the thread that makes them.
  std::mutex lateMutex_;
  std::condition_variable lateWake_;
  std::vector<std::pair<std::string, std::string>> late_;
  std::string ownPrefix_;  // "client:"
  bool lateStop_ = false;
  std::thread lateThread_;
  // Set at the open, read by the audio thread while the client is active.
  std::vector<jack_port_t*> inPorts_;
  std::vector<jack_port_t*> outPorts_;
  std::vector<std::string> inNames_;  // the ports' short names
  std::vector<std::string> outNames_;
  std::vector<double> inBuffer_;
  std::vector<double> outBuffer_;
  jack_nframes_t capacity_ = 0;  // frames per channel the buffers hold
  std::atomic<jack_nframes_t> period_{0};  // as the server last told it
  AudioCallback callback_ = nullptr;
  void* userData_ = nullptr;
  unsigned sampleRate_ = 0;
  unsigned firstInput_ = 0;
  unsigned firstOutput_ = 0;
  bool interleaved_ = false;
  double streamTime_ = 0.0;               // audio thread
  std::atomic<unsigned> addedFrames_{0};  // the stream's own latency, read by the latency callback
  std::atomic<bool> ready_{false};        // the stream's members are set
  std::atomic<bool> lost_{false};
  std::atomic<bool> lostReported_{false};
  std::atomic<bool> serverGone_{false};  // the server shut the client down
  std::atomic<bool> finished_{false};
  std::atomic<bool> xrun_{false};
  std::mutex errorMutex_;
  std::string errorText_;
};

}  // namespace

bool JackServerAnswers() {
  jack_client_t* probe = OpenJackClient(kProbeName);
  if (!probe) return false;
  jack_client_close(probe);
  return true;
}

std::unique_ptr<AudioAdapter> MakeJackAudioAdapter(AudioErrorCallback onError) {
  return std::make_unique<JackAudioAdapter>(std::move(onError));
}

}  // namespace plugin
