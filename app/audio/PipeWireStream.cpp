#include "app/audio/PipeWireStream.h"

#include <pipewire/pipewire.h>
#include <pulse/channelmap.h>
#include <spa/param/audio/format-utils.h>
#include <spa/pod/builder.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <numeric>
#include <utility>

#include "app/audio/AudioAdapter.h"

namespace plugin {
namespace {

using namespace std::chrono_literals;

constexpr auto kAnswerWait = 3s;
// The graph's longest period: the output queue has room for two of them beside its periods.
constexpr unsigned kLongestQuantum = 8192;

// PulseAudio's channel positions and the graph's names for them.
constexpr std::pair<int, uint32_t> kPositions[] = {
    {PA_CHANNEL_POSITION_MONO, SPA_AUDIO_CHANNEL_MONO},
    {PA_CHANNEL_POSITION_FRONT_LEFT, SPA_AUDIO_CHANNEL_FL},
    {PA_CHANNEL_POSITION_FRONT_RIGHT, SPA_AUDIO_CHANNEL_FR},
    {PA_CHANNEL_POSITION_FRONT_CENTER, SPA_AUDIO_CHANNEL_FC},
    {PA_CHANNEL_POSITION_REAR_CENTER, SPA_AUDIO_CHANNEL_RC},
    {PA_CHANNEL_POSITION_REAR_LEFT, SPA_AUDIO_CHANNEL_RL},
    {PA_CHANNEL_POSITION_REAR_RIGHT, SPA_AUDIO_CHANNEL_RR},
    {PA_CHANNEL_POSITION_LFE, SPA_AUDIO_CHANNEL_LFE},
    {PA_CHANNEL_POSITION_FRONT_LEFT_OF_CENTER, SPA_AUDIO_CHANNEL_FLC},
    {PA_CHANNEL_POSITION_FRONT_RIGHT_OF_CENTER, SPA_AUDIO_CHANNEL_FRC},
    {PA_CHANNEL_POSITION_SIDE_LEFT, SPA_AUDIO_CHANNEL_SL},
    {PA_CHANNEL_POSITION_SIDE_RIGHT, SPA_AUDIO_CHANNEL_SR},
    {PA_CHANNEL_POSITION_TOP_CENTER, SPA_AUDIO_CHANNEL_TC},
    {PA_CHANNEL_POSITION_TOP_FRONT_LEFT, SPA_AUDIO_CHANNEL_TFL},
    {PA_CHANNEL_POSITION_TOP_FRONT_RIGHT, SPA_AUDIO_CHANNEL_TFR},
    {PA_CHANNEL_POSITION_TOP_FRONT_CENTER, SPA_AUDIO_CHANNEL_TFC},
    {PA_CHANNEL_POSITION_TOP_REAR_LEFT, SPA_AUDIO_CHANNEL_TRL},
    {PA_CHANNEL_POSITION_TOP_REAR_RIGHT, SPA_AUDIO_CHANNEL_TRR},
    {PA_CHANNEL_POSITION_TOP_REAR_CENTER, SPA_AUDIO_CHANNEL_TRC},
};

uint32_t GraphPosition(int position) {
  if (position >= PA_CHANNEL_POSITION_AUX0 && position <= PA_CHANNEL_POSITION_AUX31)
    return SPA_AUDIO_CHANNEL_AUX0 + static_cast<uint32_t>(position - PA_CHANNEL_POSITION_AUX0);
  for (const auto& [pulse, graph] : kPositions)
    if (pulse == position) return graph;
  return SPA_AUDIO_CHANNEL_UNKNOWN;
}

class GraphStream final : public PipeWireStream {
 public:
  GraphStream(Client& client, unsigned sampleRate, unsigned frames)
      : client_(client), rate_(sampleRate), frames_(frames) {}

  ~GraphStream() override {
    if (!loop_) return;
    pw_thread_loop_lock(loop_);
    open_ = false;
    running_.store(false, std::memory_order_release);
    for (Direction* direction : {&play_, &record_}) {
      if (!direction->stream) continue;
      spa_hook_remove(&direction->listener);
      pw_stream_destroy(direction->stream);
      direction->stream = nullptr;
    }
    if (registry_) {
      spa_hook_remove(&registryListener_);
      pw_proxy_destroy(reinterpret_cast<pw_proxy*>(registry_));
    }
    if (core_) {
      spa_hook_remove(&coreListener_);
      pw_core_disconnect(core_);
    }
    pw_thread_loop_unlock(loop_);
    pw_thread_loop_stop(loop_);
    if (context_) pw_context_destroy(context_);
    pw_thread_loop_destroy(loop_);
    // What the graph's thread wrote last is seen before the buffers go.
    (void)beats_.load(std::memory_order_acquire);
  }

  bool Open(const Side* output, const Side* input, const std::string& name, std::string* why) {
    static std::once_flag initialized;
    std::call_once(initialized, [] { pw_init(nullptr, nullptr); });
    nIn_ = input ? static_cast<unsigned>(input->positions.size()) : 0;
    nOut_ = output ? static_cast<unsigned>(output->positions.size()) : 0;
    inStage_.assign(std::size_t{frames_} * nIn_, 0.0f);
    outPeriod_.assign(std::size_t{frames_} * nOut_, 0.0f);
    queue_.assign((2 * std::size_t{kLongestQuantum} + 4 * std::size_t{frames_}) * nOut_, 0.0f);

    loop_ = pw_thread_loop_new("Stompforge graph", nullptr);
    if (!loop_) return Refuse(why, "PipeWire's loop could not be made.");
    // The configuration that gives the graph's thread real-time priority where it may have it.
    context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                              pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
    if (!context_) return Refuse(why, "PipeWire's context could not be made.");
    if (pw_thread_loop_start(loop_) < 0) return Refuse(why, "PipeWire's loop did not start.");
    pw_thread_loop_lock(loop_);
    const bool opened = OpenLocked(output, input, name, why);
    pw_thread_loop_unlock(loop_);
    return opened;
  }

  void Start() override {
    pw_thread_loop_lock(loop_);
    fresh_.store(true, std::memory_order_relaxed);
    running_.store(true, std::memory_order_release);
    for (Direction* direction : {&play_, &record_})
      if (direction->stream) pw_stream_set_active(direction->stream, true);
    pw_thread_loop_unlock(loop_);
  }

  void Stop() override {
    pw_thread_loop_lock(loop_);
    running_.store(false, std::memory_order_release);
    for (Direction* direction : {&play_, &record_})
      if (direction->stream) pw_stream_set_active(direction->stream, false);
    pw_thread_loop_unlock(loop_);
  }

  // The round trip, as on the other systems: input that arrived in one cycle is played from the
  // next, so a graph period comes before the queue. Before the first cycle set them: what they
  // hold at least, a buffer each.
  unsigned LatencyFrames() override {
    const bool duplex = nIn_ && nOut_;
    std::uint64_t frames =
        std::max<std::uint64_t>(lead_.load(std::memory_order_relaxed), duplex ? frames_ : 0);
    if (duplex) frames += std::max<std::uint64_t>(quantum_.load(std::memory_order_relaxed), frames_);
    pw_thread_loop_lock(loop_);
    for (Direction* direction : {&play_, &record_}) {
      pw_time time{};
      if (!direction->stream || pw_stream_get_time_n(direction->stream, &time, sizeof time) < 0 ||
          time.rate.denom == 0 || time.delay <= 0)
        continue;
      frames += static_cast<std::uint64_t>(time.delay) * time.rate.num * rate_ / time.rate.denom;
    }
    pw_thread_loop_unlock(loop_);
    return static_cast<unsigned>(frames);
  }

 private:
  struct Direction {
    pw_stream* stream = nullptr;
    spa_hook listener{};
  };
  struct Node {
    std::string name;
    std::string mediaClass;
  };

  static bool Refuse(std::string* why, const char* text) {
    if (why) *why = text;
    return false;
  }

  // With the loop's lock held.
  bool OpenLocked(const Side* output, const Side* input, const std::string& name,
                  std::string* why) {
    core_ = pw_context_connect(context_, nullptr, 0);
    if (!core_) return Refuse(why, "No PipeWire graph answers here.");
    static const pw_core_events coreEvents = [] {
      pw_core_events events{};
      events.version = PW_VERSION_CORE_EVENTS;
      events.done = &GraphStream::OnDone;
      events.error = &GraphStream::OnCoreError;
      return events;
    }();
    pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
    registry_ = pw_core_get_registry(core_, PW_VERSION_REGISTRY, 0);
    if (!registry_) return Refuse(why, "PipeWire's registry could not be read.");
    static const pw_registry_events registryEvents = [] {
      pw_registry_events events{};
      events.version = PW_VERSION_REGISTRY_EVENTS;
      events.global = &GraphStream::OnGlobal;
      return events;
    }();
    pw_registry_add_listener(registry_, &registryListener_, &registryEvents, this);
    syncSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
    if (!Wait([this] { return synced_ || gone_; }))
      return Refuse(why, "The PipeWire graph did not answer in time.");
    // The devices the PulseAudio server listed are this graph's, or it is another one.
    const auto has = [this](const std::string& node, const char* mediaClass) {
      return std::any_of(nodes_.begin(), nodes_.end(), [&](const Node& listed) {
        return listed.name == node &&
               (listed.mediaClass.rfind(mediaClass, 0) == 0 || listed.mediaClass == "Audio/Duplex");
      });
    };
    if ((output && !has(output->node, "Audio/Sink")) ||
        (input && !has(input->node, "Audio/Source")))
      return Refuse(why, "The PipeWire graph here does not have the devices.");

    static const pw_stream_events playEvents = Events(&GraphStream::OnPlay);
    static const pw_stream_events recordEvents = Events(&GraphStream::OnRecord);
    if ((output && !Connect(play_, *output, name, true, playEvents)) ||
        (input && !Connect(record_, *input, name, false, recordEvents)))
      return Refuse(why, "PipeWire refused the stream.");
    const auto linked = [this] { return gone_ || (Streaming(play_) && Streaming(record_)); };
    if (!Wait(linked) || gone_ || Failed(play_) || Failed(record_))
      return Refuse(why, "PipeWire did not connect the stream to the devices in time.");
    for (Direction* direction : {&play_, &record_})
      if (direction->stream) pw_stream_set_active(direction->stream, false);
    open_ = true;
    return true;
  }

  static pw_stream_events Events(void (*process)(void*)) {
    pw_stream_events events{};
    events.version = PW_VERSION_STREAM_EVENTS;
    events.state_changed = &GraphStream::OnState;
    events.process = process;
    return events;
  }

  // With the lock held: a direction the stream does not have counts as settled.
  static bool Streaming(const Direction& direction) {
    if (!direction.stream) return true;
    const pw_stream_state state = pw_stream_get_state(direction.stream, nullptr);
    return state == PW_STREAM_STATE_STREAMING || state == PW_STREAM_STATE_ERROR;
  }
  static bool Failed(const Direction& direction) {
    return direction.stream &&
           pw_stream_get_state(direction.stream, nullptr) == PW_STREAM_STATE_ERROR;
  }

  // With the lock held: lets the loop run until done holds or the time is up.
  bool Wait(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      pw_thread_loop_timed_wait(loop_, 1);
    }
    return true;
  }

  // With the lock held: a stream of float samples on the node's channels, linked to it by the
  // session manager and left there when the node goes, asking the graph for the period's length.
  bool Connect(Direction& direction, const Side& side, const std::string& name, bool isOutput,
               const pw_stream_events& events) {
    pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY,
                                             isOutput ? "Playback" : "Capture", PW_KEY_APP_NAME,
                                             "Stompforge", PW_KEY_TARGET_OBJECT, side.node.c_str(),
                                             PW_KEY_NODE_DONT_RECONNECT, "true", nullptr);
    pw_properties_setf(props, PW_KEY_NODE_LATENCY, "%u/%u", frames_, rate_);
    // One group: both streams follow one driver, so each of its cycles runs both, and the input
    // a cycle took is the output the next one plays. Apart, the graph did not always run them
    // in the same cycles, and the output ran dry hundreds of times a minute.
    pw_properties_setf(props, PW_KEY_NODE_GROUP, "stompforge-%d-%p", static_cast<int>(::getpid()),
                       static_cast<void*>(this));
    // The stream plays on the channels chosen: the graph spreads nothing into the device's others.
    pw_properties_set(props, "channelmix.upmix", "false");
    direction.stream = pw_stream_new(core_, name.c_str(), props);
    if (!direction.stream) return false;
    pw_stream_add_listener(direction.stream, &direction.listener, &events, this);
    spa_audio_info_raw info{};
    info.format = SPA_AUDIO_FORMAT_F32;
    info.rate = rate_;
    info.channels = static_cast<uint32_t>(side.positions.size());
    for (std::size_t c = 0; c < side.positions.size() && c < SPA_AUDIO_MAX_CHANNELS; ++c)
      info.position[c] = GraphPosition(side.positions[c]);
    std::uint8_t buffer[1024];
    spa_pod_builder builder{};
    spa_pod_builder_init(&builder, buffer, sizeof buffer);
    const spa_pod* params[] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
    const auto flags = static_cast<pw_stream_flags>(
        PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
    return pw_stream_connect(direction.stream, isOutput ? PW_DIRECTION_OUTPUT : PW_DIRECTION_INPUT,
                             PW_ID_ANY, flags, params, 1) == 0;
  }

  // The loop's thread: the graph ended the stream, or went away; said once.
  void Lose(const char* text) {
    if (open_ && !lostSaid_.exchange(true)) client_.Lost(text);
  }

  // audio thread (the graph's), at the first period after a start: the output queue begins with
  // enough silence that it never runs short whichever of the two streams the graph runs first
  // in a cycle and however its periods fall against the stream's.
  void Prime(unsigned quantum) noexcept {
    inFill_ = 0;
    queueRead_ = 0;
    queued_ = 0;
    fed_ = false;
    lead_.store(0, std::memory_order_relaxed);
    quantum_.store(quantum, std::memory_order_relaxed);
    if (!nIn_ || !nOut_ || quantum == 0) return;
    const unsigned lead = std::min(quantum + frames_ - std::gcd(quantum, frames_), kLongestQuantum);
    PushSilence(lead);
    lead_.store(lead, std::memory_order_relaxed);
  }

  // audio thread: one period through the client, its output queued.
  void Period() noexcept {
    client_.RunPeriod(nIn_ ? inStage_.data() : nullptr, nOut_ ? outPeriod_.data() : nullptr);
    if (nOut_) Push(outPeriod_.data(), frames_);
  }

  std::size_t Capacity() const noexcept { return nOut_ ? queue_.size() / nOut_ : 0; }

  void Push(const float* data, unsigned frames) noexcept {
    const std::size_t capacity = Capacity();
    for (unsigned i = 0; i < frames && queued_ < capacity; ++i, ++queued_) {
      const std::size_t at = (queueRead_ + queued_) % capacity;
      std::copy(data + std::size_t{i} * nOut_, data + std::size_t{i + 1} * nOut_,
                queue_.begin() + static_cast<std::ptrdiff_t>(at * nOut_));
    }
  }
  void PushSilence(unsigned frames) noexcept {
    const std::size_t capacity = Capacity();
    for (unsigned i = 0; i < frames && queued_ < capacity; ++i, ++queued_) {
      const std::size_t at = (queueRead_ + queued_) % capacity;
      std::fill_n(queue_.begin() + static_cast<std::ptrdiff_t>(at * nOut_), nOut_, 0.0f);
    }
  }
  void Pop(float* to, std::size_t frames) noexcept {
    const std::size_t capacity = Capacity();
    for (std::size_t i = 0; i < frames; ++i) {
      const auto from = queue_.begin() + static_cast<std::ptrdiff_t>(queueRead_ * nOut_);
      std::copy(from, from + nOut_, to + i * nOut_);
      queueRead_ = (queueRead_ + 1) % capacity;
    }
    queued_ -= frames;
  }

  // audio thread: whether the stream runs; a start's first period primes it.
  bool Running(unsigned quantum) noexcept {
    if (!running_.load(std::memory_order_acquire)) return false;
    if (fresh_.exchange(false, std::memory_order_relaxed)) Prime(quantum);
    return true;
  }

  // audio thread: what arrived of the input, staged into the stream's periods.
  void Record() noexcept {
    while (pw_buffer* buffer = pw_stream_dequeue_buffer(record_.stream)) {
      const spa_data& data = buffer->buffer->datas[0];
      const std::size_t stride = sizeof(float) * nIn_;
      if (data.data && data.chunk) {
        const std::uint32_t offset = std::min(data.chunk->offset, data.maxsize);
        const std::uint32_t size = std::min(data.chunk->size, data.maxsize - offset);
        const auto frames = static_cast<unsigned>(size / stride);
        if (Running(frames)) {
          Take(static_cast<const float*>(SPA_PTROFF(data.data, offset, void)), frames);
          fed_ = true;
        }
      }
      pw_stream_queue_buffer(record_.stream, buffer);
    }
    beats_.fetch_add(1, std::memory_order_release);
  }

  // audio thread: input frames into the stage, each full period through the client.
  void Take(const float* from, unsigned frames) noexcept {
    while (frames > 0) {
      const unsigned take = std::min(frames, frames_ - inFill_);
      std::copy(from, from + std::size_t{take} * nIn_,
                inStage_.begin() + static_cast<std::ptrdiff_t>(std::size_t{inFill_} * nIn_));
      from += std::size_t{take} * nIn_;
      inFill_ += take;
      frames -= take;
      if (inFill_ == frames_) {
        inFill_ = 0;
        Period();
      }
    }
  }

  // audio thread: what the graph asks for, from the queue; without an input the stream's
  // periods run here.
  void Play() noexcept {
    pw_buffer* buffer = pw_stream_dequeue_buffer(play_.stream);
    if (!buffer) return;
    spa_data& data = buffer->buffer->datas[0];
    const std::size_t stride = sizeof(float) * nOut_;
    if (data.data && data.chunk) {
      std::size_t frames = data.maxsize / stride;
      if (buffer->requested) frames = std::min<std::size_t>(frames, buffer->requested);
      auto* to = static_cast<float*>(data.data);
      std::size_t played = 0;
      if (Running(static_cast<unsigned>(frames))) {
        if (!nIn_)
          while (queued_ < frames && queued_ + frames_ <= Capacity()) Period();
        played = std::min(frames, queued_);
        Pop(to, played);
        // The output's first cycles may come before any input: that is the start, not a gap.
        if (played < frames && (fed_ || !nIn_)) client_.Xrun(kAudioOutputUnderflow);
        // A period that shrank leaves the queue deeper than it needs: the surplus goes.
        const std::size_t most = lead_.load(std::memory_order_relaxed) + frames_ + frames;
        if (nIn_ && queued_ > most) {
          const std::size_t keep = lead_.load(std::memory_order_relaxed);
          queueRead_ = (queueRead_ + queued_ - keep) % Capacity();
          queued_ = keep;
          client_.Xrun(kAudioInputOverflow);
        }
      }
      std::fill(to + played * nOut_, to + frames * nOut_, 0.0f);
      data.chunk->offset = 0;
      data.chunk->stride = static_cast<std::int32_t>(stride);
      data.chunk->size = static_cast<std::uint32_t>(frames * stride);
    }
    pw_stream_queue_buffer(play_.stream, buffer);
    beats_.fetch_add(1, std::memory_order_release);
  }

  static void OnPlay(void* self) { static_cast<GraphStream*>(self)->Play(); }
  static void OnRecord(void* self) { static_cast<GraphStream*>(self)->Record(); }

  static void OnState(void* self, pw_stream_state, pw_stream_state state, const char*) {
    auto* me = static_cast<GraphStream*>(self);
    if (state == PW_STREAM_STATE_ERROR || state == PW_STREAM_STATE_UNCONNECTED)
      me->Lose("The PipeWire graph ended the stream.");
    pw_thread_loop_signal(me->loop_, false);
  }
  static void OnDone(void* self, uint32_t id, int seq) {
    auto* me = static_cast<GraphStream*>(self);
    if (id == PW_ID_CORE && seq == me->syncSeq_) me->synced_ = true;
    pw_thread_loop_signal(me->loop_, false);
  }
  static void OnCoreError(void* self, uint32_t id, int, int res, const char*) {
    auto* me = static_cast<GraphStream*>(self);
    if (id == PW_ID_CORE && res == -EPIPE) {
      me->gone_ = true;
      me->Lose("The PipeWire graph went away.");
    }
    pw_thread_loop_signal(me->loop_, false);
  }
  static void OnGlobal(void* self, uint32_t, uint32_t, const char* type, uint32_t,
                       const spa_dict* props) {
    if (!props || std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
    const char* name = spa_dict_lookup(props, PW_KEY_NODE_NAME);
    const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
    if (name && mediaClass) static_cast<GraphStream*>(self)->nodes_.push_back({name, mediaClass});
  }

  Client& client_;
  const unsigned rate_;
  const unsigned frames_;
  unsigned nIn_ = 0;
  unsigned nOut_ = 0;
  pw_thread_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  // The loop's thread, or the main thread with the loop's lock held.
  pw_core* core_ = nullptr;
  spa_hook coreListener_{};
  pw_registry* registry_ = nullptr;
  spa_hook registryListener_{};
  std::vector<Node> nodes_;
  int syncSeq_ = 0;
  bool synced_ = false;
  bool gone_ = false;
  bool open_ = false;
  Direction play_;
  Direction record_;
  std::atomic<bool> lostSaid_{false};
  // Main thread to the graph's.
  std::atomic<bool> running_{false};
  std::atomic<bool> fresh_{false};
  std::atomic<unsigned> lead_{0};  // the silence the output queue began with
  std::atomic<unsigned> quantum_{0};  // the graph's period at the start
  std::atomic<unsigned> beats_{0};
  // The graph's thread.
  std::vector<float> inStage_;
  unsigned inFill_ = 0;
  std::vector<float> outPeriod_;
  std::vector<float> queue_;  // the output queue, a ring of frames
  std::size_t queueRead_ = 0;
  std::size_t queued_ = 0;
  bool fed_ = false;  // input arrived since the start
};

}  // namespace

std::unique_ptr<PipeWireStream> PipeWireStream::Open(const Side* output, const Side* input,
                                                     unsigned sampleRate, unsigned frames,
                                                     const std::string& name, Client& client,
                                                     std::string* why) {
  auto stream = std::make_unique<GraphStream>(client, sampleRate, frames);
  if (!stream->Open(output, input, name, why)) return nullptr;
  return stream;
}

}  // namespace plugin
