/*
 * Runs a private PulseAudio daemon as a child process, and provides the clients that play into it
 * and record from it. The constructor settles the folder, socket and arguments, then Start()
 * launches the daemon and polls it with pactl until it answers; a Start() after Kill() reuses the
 * same arguments. Player and recorder each drive a blocking stream from their own thread, and
 * ClickLags() works on the samples afterwards. The channel order is a plain global shared by the
 * helpers, so it has to be set before a four-channel stream is opened.
 */
#include "tests/app/PulseServer.h"

#include <fcntl.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/support/ChildProcess.h"

namespace plugin::test {
namespace {

using namespace std::chrono_literals;

constexpr unsigned kRecordRate = 48000;

// The process id separates concurrent test programs, the counter separates servers within one
// program, and the clock digits make a clash with a leftover folder of a reused process id
// unlikely.
std::string UniqueFolder() {
  static std::atomic<int> counter{0};
  const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
  return (std::filesystem::temp_directory_path() /
          ("sf-pulse-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
           std::to_string(now % 1000000)))
      .string();
}

// The rig's sink: the fronts for the stream's output, and two auxiliary channels, which the server
// never fills from a stereo stream (as it may fill rear channels), for the input.
constexpr const char* kPulseRigChannels = "front-left,front-right,aux0,aux1";

// The channel order of the rig that the helpers below play and record on.
std::string gRigChannels = kPulseRigChannels;

// Four channels are the rig's; others in ALSA's order.
pa_simple* OpenSimple(const char* name, pa_stream_direction_t direction, const std::string& device,
                      unsigned channels) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRecordRate, static_cast<uint8_t>(channels)};
  pa_channel_map map{};
  // A rig order that does not parse falls through to the ALSA default as well.
  if (channels != 4 || !pa_channel_map_parse(&map, gRigChannels.c_str()))
    pa_channel_map_init_auto(&map, channels, PA_CHANNEL_MAP_ALSA);
  int error = 0;
  // The null server name makes the client library take its default, which is PULSE_SERVER as Use()
  // sets it. A failed connection gives a null stream, which the callers report through IsOpen().
  return pa_simple_new(nullptr, name, direction, device.c_str(), name, &spec, &map, nullptr,
                       &error);
}

}  // namespace

// The order matters: the remap source names the sink's monitor as its master, so the sink has to
// be loaded first.
std::vector<std::string> RigModules(const std::string& channels, const std::string& input) {
  return {
      "module-null-sink sink_name=amp_out format=float32le rate=48000 channels=4 "
      "channel_map=" +
          channels + " sink_properties=device.description=AmpOut",
      "module-remap-source master=amp_out.monitor source_name=guitar_in "
      "master_channel_map=" +
          input + " channel_map=mono source_properties=device.description=GuitarIn"};
}

void UseRigChannels(const std::string& channels) {
  gRigChannels = channels;
}

PulseServer::PulseServer(const std::vector<std::string>& extra) {
  folder_ = UniqueFolder();
  // Errors are dropped instead of thrown.
  std::error_code ignored;
  std::filesystem::create_directories(folder_ + "/home", ignored);
  const std::string socket = folder_ + "/native";
  address_ = "unix:" + socket;
  std::vector<std::string> args = {
      "pulseaudio",
      "-n",
      "--daemonize=no",
      "--exit-idle-time=-1",
      "--use-pid-file=no",
      "--log-level=warning",
      "-L",
      "module-native-protocol-unix socket=" + socket + " auth-anonymous=1"};
  for (const std::string& module : RigModules(kPulseRigChannels, "aux0")) {
    args.push_back("-L");
    args.push_back(module);
  }
  // Extra modules load after the rig, so their arguments can refer to amp_out.
  for (const std::string& module : extra) {
    args.push_back("-L");
    args.push_back(module);
  }
  args_ = std::move(args);
  Start();
}

bool PulseServer::Start() {
  // A child that is still held is not started twice. One that ran into the deadline below keeps
  // its pid with up_ false, so it takes a Kill() before another attempt.
  if (pid_ > 0) return up_;
  up_ = false;
  // The server's own files stay in its folder; the system's configuration is not read (-n).
  std::vector<std::string> env = {
      "HOME=" + folder_ + "/home",   "XDG_CONFIG_HOME=" + folder_ + "/home",
      "XDG_RUNTIME_DIR=" + folder_,  "PULSE_RUNTIME_PATH=" + folder_,
      "PULSE_STATE_PATH=" + folder_, "PATH=/usr/bin:/bin"};
  const std::string log = folder_ + "/log.txt";
  // Appending keeps the output of the run before a restart, and close-on-exec keeps this
  // descriptor from leaking into other children.
  const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // A test that crashes takes its server with it.
  pid_ = testsupport::StartChild("/usr/bin/pulseaudio", args_, &env, logFd, logFd);
  if (logFd >= 0) ::close(logFd);
  if (pid_ < 0) return false;
  Use();
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (!Pactl({"info"}).empty()) {
      up_ = true;
      return true;
    }
    int status = 0;
    // A daemon that exits early ends the wait at once. This call has reaped it, so the pid is
    // forgotten and no later signal can hit a process that reuses the number.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

void PulseServer::Use() const {
  ::setenv("PULSE_SERVER", address_.c_str(), 1);
  ::setenv("PULSE_RUNTIME_PATH", folder_.c_str(), 1);
  // Undoes an earlier UseRigChannels(), as this server's sink has the default order.
  UseRigChannels(kPulseRigChannels);
}

PulseServer::~PulseServer() {
  // A stopped process does not act on SIGTERM until it is continued, so this comes first.
  Resume();
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    // Reaping comes before the folder is removed, so the daemon is not still writing there.
    testsupport::ReapChild(pid_, std::chrono::steady_clock::now() + 5s);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::string PulseServer::Log() const {
  std::ifstream in(folder_ + "/log.txt");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void PulseServer::Pause() {
  if (pid_ <= 0 || paused_) return;
  ::kill(pid_, SIGSTOP);
  paused_ = true;
}

void PulseServer::Resume() {
  if (pid_ <= 0 || !paused_) return;
  ::kill(pid_, SIGCONT);
  paused_ = false;
}

void PulseServer::Kill() {
  if (pid_ <= 0) return;
  // SIGKILL also ends a stopped process. The flag is cleared because the next child starts
  // unpaused, and a stale true would make Pause() return without doing anything.
  paused_ = false;
  ::kill(pid_, SIGKILL);
  testsupport::ReapChild(pid_, std::chrono::steady_clock::now() + 5s);
  pid_ = -1;
  up_ = false;
}

bool PulseServer::RestartIfAborted() {
  // Both signs are needed: no answer, and an assertion in the log. A server that answers, or is
  // silent for another reason, is left alone.
  if (!Pactl({"info"}).empty() || Log().find("Assertion") == std::string::npos) return false;
  Kill();
  return Start();
}

int PulseServer::PlaybackStreams() const {
  const std::string said = Pactl({"list", "short", "sink-inputs"});
  // An empty listing can mean no streams or no answer, so a second question tells 0 from -1.
  if (said.empty() && Pactl({"info"}).empty()) return -1;
  return static_cast<int>(std::count(said.begin(), said.end(), '\n'));
}

std::string PulseServer::Pactl(const std::vector<std::string>& args) const {
  return PactlAt(address_, args);
}

long SinkIndexIn(const std::string& shortSinks, const std::string& sink) {
  std::istringstream lines(shortSinks);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    long index = -1;
    std::string name;
    // Extraction splits on whitespace, so a line starting "3 amp_out" gives 3 for amp_out. The
    // name has to match in full, and lines that do not parse are skipped.
    if (fields >> index >> name && name == sink) return index;
  }
  return -1;
}

std::vector<long> PlayingSinksIn(const std::string& shortSinkInputs) {
  std::istringstream lines(shortSinkInputs);
  std::string line;
  std::vector<long> sinks;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    long index = -1, sink = -1;
    // The stream's own index comes first and its sink second: "7 3" adds 3. Two streams on one
    // sink add it twice.
    if (fields >> index >> sink) sinks.push_back(sink);
  }
  return sinks;
}

double ProcessCpuSeconds() {
  // The clock covers all threads of the process, including those of a running player or recorder.
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string PactlAt(const std::string& address, const std::vector<std::string>& args) {
  std::vector<std::string> all = {"pactl", "--server=" + address};
  all.insert(all.end(), args.begin(), args.end());
  return testsupport::CommandOutput("/usr/bin/pactl", std::move(all), 10s);
}

struct PulsePlayer::Thread {
  std::thread thread;
  std::atomic<bool> stop{false};
};

PulsePlayer::PulsePlayer(const std::string& sink, unsigned channels, unsigned channel,
                         const std::vector<float>& cycle) {
  // As many channels as the sink, so the server remixes nothing.
  auto* stream = OpenSimple("sf-test-player", PA_STREAM_PLAYBACK, sink, channels);
  if (!stream) return;
  stream_ = stream;
  // A tenth of a second or more per write.
  const std::size_t repeats = std::max<std::size_t>(1, kRecordRate / 10 / cycle.size());
  block_.assign(cycle.size() * repeats * channels, 0.0f);
  // Only the chosen channel is filled and the others stay silent. For channel 2 of 4, frame 10
  // lands at index 42.
  for (std::size_t i = 0; i < cycle.size() * repeats; ++i)
    block_[i * channels + channel] = cycle[i % cycle.size()];
  // The thread reads thread_ and block_, so both are set before it starts.
  thread_ = new Thread;
  thread_->thread = std::thread([this, stream] {
    while (!thread_->stop.load()) {
      int error = 0;
      if (pa_simple_write(stream, block_.data(), block_.size() * sizeof(float), &error) < 0) return;
    }
  });
}

PulsePlayer::~PulsePlayer() {
  if (thread_) {
    // The flag is seen between writes, so the join waits for the write in progress. The stream is
    // freed only after that, because the thread uses it until it ends.
    thread_->stop.store(true);
    thread_->thread.join();
    delete thread_;
  }
  if (stream_) pa_simple_free(static_cast<pa_simple*>(stream_));
}

std::vector<float> ClickCycle(std::chrono::milliseconds interval) {
  // 250 ms gives 48000 * 250 / 1000 = 12000 frames, of which the first four are loud.
  std::vector<float> cycle(static_cast<std::size_t>(kRecordRate * interval.count() / 1000), 0.0f);
  for (std::size_t i = 0; i < 4 && i < cycle.size(); ++i) cycle[i] = 1.0f;
  return cycle;
}

std::vector<float> ToneCycle(unsigned hz, float amplitude) {
  // 1000 Hz gives 48 frames. The sine below takes its period from this length, so the end of one
  // cycle runs smoothly into the start of the next.
  std::vector<float> cycle(kRecordRate / hz);
  for (std::size_t i = 0; i < cycle.size(); ++i)
    cycle[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * static_cast<double>(i) /
                                                       static_cast<double>(cycle.size())));
  return cycle;
}

struct PulseRecording::Thread {
  std::thread thread;
  std::atomic<bool> done{false};
  std::chrono::seconds length{0};
};

PulseRecording::PulseRecording(const std::string& source, unsigned channels,
                               std::chrono::seconds length) {
  auto* stream = OpenSimple("sf-test-record", PA_STREAM_RECORD, source, channels);
  if (!stream) return;
  stream_ = stream;
  // Sized once before the thread starts, because the thread reads straight into this memory. Four
  // seconds of four channels are 768000 floats.
  samples_.assign(std::size_t{kRecordRate} * channels * static_cast<std::size_t>(length.count()),
                  0.0f);
  thread_ = new Thread;
  thread_->length = length;
  thread_->thread = std::thread([this, stream] {
    constexpr std::size_t kChunk = 1024;
    for (std::size_t at = 0; at < samples_.size(); at += kChunk) {
      // Counts floats, not frames: a full chunk is 256 frames of four channels, and the last one
      // may be shorter.
      const std::size_t n = std::min(kChunk, samples_.size() - at);
      int error = 0;
      if (pa_simple_read(stream, samples_.data() + at, n * sizeof(float), &error) < 0) break;
    }
    // Also set after a failed read, so that Wait() returns promptly; the part not reached keeps
    // its zeros.
    thread_->done.store(true);
  });
}

PulseRecording::~PulseRecording() {
  if (thread_) {
    // A server that went away ends the read with an error.
    thread_->thread.join();
    delete thread_;
  }
  if (stream_) pa_simple_free(static_cast<pa_simple*>(stream_));
}

bool PulseRecording::Done() const {
  return thread_ && thread_->done.load();
}

const std::vector<float>& PulseRecording::Wait() {
  if (thread_) {
    // A four-second recording is given 4 * 3 + 10 = 22 seconds.
    const auto deadline = std::chrono::steady_clock::now() + thread_->length * 3 + 10s;
    while (!Done() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
  }
  return samples_;
}

std::vector<std::size_t> ClickLags(const std::vector<float>& samples, unsigned channels,
                                   unsigned from, unsigned to, std::size_t within) {
  constexpr std::size_t kQuiet = 200;
  std::vector<std::size_t> lags;
  const std::size_t frames = samples.size() / channels;
  const auto at = [&](std::size_t frame, unsigned channel) {
    return std::fabs(samples[frame * channels + channel]);
  };
  // Starting at kQuiet keeps the look back inside the recording, so a click in the first 200
  // frames is not used.
  for (std::size_t i = kQuiet; i < frames; ++i) {
    if (at(i, from) < 0.5f) continue;
    bool quietBefore = true;
    // Only the first loud frame after 200 quiet ones counts as a click. With a click on frames
    // 1000 to 1003, frame 1000 passes, while 1001 finds 1000 loud behind it and is skipped.
    for (std::size_t j = i - kQuiet; j < i && quietBefore; ++j) quietBefore = at(j, from) < 0.1f;
    if (!quietBefore) continue;
    // Sound in the click's own frame gives a lag of 0. A click with no sound in the window adds
    // nothing, so there can be fewer lags than clicks.
    for (std::size_t j = i; j < frames && j < i + within; ++j) {
      if (at(j, to) > 0.1f) {
        lags.push_back(j - i);
        break;
      }
    }
  }
  return lags;
}

}  // namespace plugin::test
