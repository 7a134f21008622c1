// Worker processes: fork, a pipe from each worker, frames read back in order.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "cli/cores.h"
#include "cli/exit_codes.h"
#include "cli/messages.h"
#include "cli/render_plan.h"
#include "cli/render_workers.h"

namespace lmx::cli {

namespace {

// Frames a worker sends its parent: a header, then the encoded frame's bytes.
struct FrameHeader {
  int32_t frame;
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
  int32_t payload;  // a VideoPayload
  uint64_t size;
};

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR && !host::Interrupted()) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// False on end of file, an error or an interrupt. Waits in short polls, so an interrupt that
// arrives outside the read itself is still seen.
bool ReadAll(int fd, void* data, size_t size) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    if (host::Interrupted()) return false;
    pollfd ready{fd, POLLIN, 0};
    int n = poll(&ready, 1, 100);
    if (n < 0 && errno != EINTR) return false;
    if (n <= 0) continue;
    ssize_t got = read(fd, p, size);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

// A worker process: renders and encodes every jobs-th frame from `first + index` and sends
// it.
[[noreturn]] void RunWorker(const RenderOptions& o, const FrameReceiver& sink,
                            host::RenderSource* scene, int index, int fd) {
  const OutputKind kind = sink.kind();
  // The workers share the cores with the effect's threads instead of multiplying them: each
  // gets its part, unless LMXFIRE_THREADS names a count.
  const char* threads = std::getenv("LMXFIRE_THREADS");
  if (threads != nullptr && std::strtol(threads, nullptr, 10) <= 0) unsetenv("LMXFIRE_THREADS");
  ShareCores(o);
  int status = kExitOk;
  {
    host::HostSession session;
    HRESULT hr = OpenClip(o, std::move(*scene), nullptr, &session);
    if (FAILED(hr)) status = EffectFailure("opening the effect", hr);
    // Video whose frames are each encoded on their own is encoded here too, on this worker's
    // share of the cores (the encoder's slices, not its threads, decide its bytes); other
    // video is converted here for the parent's encoder, so the parent touches no pixel.
    std::unique_ptr<VideoWriter> video;
    if (kind == OutputKind::kVideo && sink.TakesEncoderInput()) {
      const VideoContainer& container = *FindVideoContainer(o.output);
      const VideoSettings settings =
          VideoSettingsOf(o, std::max(1, UsableCores() / std::max(1, o.jobs)));
      video = std::make_unique<VideoWriter>();
      std::string error;
      const bool ok = video->OpenConverter(container, settings, &error) &&
                      (video->HoldsFrames() || video->Open(nullptr, container, settings, &error));
      if (!ok) video.reset();  // the parent, which opened the same settings, converts
    }
    // Kept across frames, so each frame reuses the memory of the one before.
    EncodedFrame encoded;
    for (int32_t f = o.first + index; status == kExitOk && f <= o.last; f += o.jobs) {
      host::Picture frame;
      hr = session.Burn(o.target, f, &frame);
      if (SUCCEEDED(hr) && host::Interrupted()) hr = E_ABORT;
      if (FAILED(hr)) {
        status = hr == E_ABORT && host::Interrupted() ? kExitInterrupted
                                                      : EffectFailure("rendering", hr);
        break;
      }
      std::string error;
      if (!EncodeFrame(o, kind, f, frame, &encoded, &error, video.get())) {
        Say(error);
        status = kExitEffectFailed;
        break;
      }
      FrameHeader header{f,
                         encoded.width,
                         encoded.height,
                         encoded.bitsPerPixel,
                         static_cast<int32_t>(encoded.payload),
                         encoded.bytes.size()};
      if (!WriteAll(fd, &header, sizeof header) ||
          !WriteAll(fd, encoded.bytes.data(), encoded.bytes.size())) {
        status = kExitEffectFailed;
      }
    }
  }
  close(fd);
  std::fflush(stderr);
  _exit(status);
}

struct Worker {
  pid_t pid = -1;
  int fd = -1;
};

int WaitWorkers(std::vector<Worker>* workers, bool stop) {
  int worst = kExitOk;
  for (Worker& w : *workers) {
    if (w.fd >= 0) close(w.fd);
    w.fd = -1;
    if (w.pid <= 0) continue;
    if (stop) kill(w.pid, SIGINT);
    int status = 0;
    while (waitpid(w.pid, &status, 0) < 0 && errno == EINTR) {
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : kExitEffectFailed;
    if (code != kExitOk && (worst == kExitOk || worst == kExitInterrupted)) worst = code;
    w.pid = -1;
  }
  return worst;
}

// Waits for the worker whose frames stopped coming and, when a signal ended it, says which
// worker it was, the frames it had, and the signal: it cannot say so itself. Its exit status.
int ReportDeath(Worker* w, int index, int jobs, const RenderOptions& o, int32_t frame) {
  if (w->fd >= 0) close(w->fd);
  w->fd = -1;
  int status = 0;
  while (waitpid(w->pid, &status, 0) < 0 && errno == EINTR) {
  }
  w->pid = -1;
  if (!WIFSIGNALED(status)) return WIFEXITED(status) ? WEXITSTATUS(status) : kExitEffectFailed;
  const int first = o.first + index;
  const int last = first + (o.last - first) / jobs * jobs;
  const int second = first + jobs;
  const std::string frames = jobs == 1 ? std::to_string(o.first) + "-" + std::to_string(o.last)
                             : first == last ? std::to_string(first)
                             : second == last
                                 ? std::to_string(first) + ", " + std::to_string(last)
                                 : std::to_string(first) + ", " + std::to_string(second) +
                                       ", ..., " + std::to_string(last);
  const int signal = WTERMSIG(status);
  const char* name = strsignal(signal);
  Say("worker " + std::to_string(index) + " (frames " + frames + ") was killed by signal " +
      std::to_string(signal) + (name ? std::string(" (") + name + ")" : std::string()) +
      " before frame " + std::to_string(frame) +
      (signal == SIGKILL ? "; out of memory?" : std::string()));
  return kExitEffectFailed;
}

}  // namespace

int RenderInProcesses(const RenderOptions& o, host::RenderSource& scene, FrameReceiver* sink,
                      host::ProgressDisplay* display) {
  const int32_t total = o.last - o.first + 1;
  const int jobs = std::min<int32_t>(o.jobs, total);
  std::vector<Worker> workers(static_cast<size_t>(jobs));
  std::fflush(stdout);
  std::fflush(stderr);
  for (int i = 0; i < jobs; ++i) {
    int fds[2];
    if (pipe(fds) != 0) {
      Say(std::string("cannot start workers: ") + std::strerror(errno));
      WaitWorkers(&workers, true);
      return kExitEffectFailed;
    }
    // Room for a large part of a frame, so a worker seldom waits for the parent mid-frame
    // (best effort: the system may cap it).
    fcntl(fds[1], F_SETPIPE_SZ, 1 << 20);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      // Each worker's effect is held to its share of the render's budget.
      if (o.workerMemory > 0) {
        setenv("LMXFIRE_MEMORY_LIMIT", std::to_string(o.workerMemory).c_str(), 1);
      }
      for (int k = 0; k < i; ++k) close(workers[static_cast<size_t>(k)].fd);
      RunWorker(o, *sink, &scene, i, fds[1]);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      Say(std::string("cannot start workers: ") + std::strerror(errno));
      WaitWorkers(&workers, true);
      return kExitEffectFailed;
    }
    workers[static_cast<size_t>(i)] = Worker{pid, fds[0]};
  }
  EncodedFrame frame;  // its memory reused by every frame
  for (int32_t f = o.first; f <= o.last; ++f) {
    if (display) display->BeginFrame(f - o.first, total);
    Worker& w = workers[static_cast<size_t>((f - o.first) % jobs)];
    FrameHeader header{};
    // No encoding of a frame is more than twice its pixels and a little.
    bool ok =
        ReadAll(w.fd, &header, sizeof header) && header.frame == f && header.width > 0 &&
        header.height > 0 &&
        (header.bitsPerPixel == 8 || header.bitsPerPixel == 24 || header.bitsPerPixel == 32) &&
        header.width <= 8192 && header.height <= 8192 && header.payload >= 0 &&
        header.payload <= static_cast<int32_t>(VideoPayload::kConverted) &&
        header.size <=
            2 * uint64_t{4} * static_cast<uint64_t>(header.width) * header.height + (1u << 20);
    if (ok) {
      frame.frame = header.frame;
      frame.width = header.width;
      frame.height = header.height;
      frame.bitsPerPixel = header.bitsPerPixel;
      frame.payload = static_cast<VideoPayload>(header.payload);
      frame.bytes.resize(header.size);
      ok = ReadAll(w.fd, frame.bytes.data(), frame.bytes.size());
    }
    if (!ok) {
      if (display) display->Finish();
      const int died = host::Interrupted()
                           ? kExitOk
                           : ReportDeath(&w, static_cast<int>((f - o.first) % jobs), jobs, o, f);
      int status = WaitWorkers(&workers, host::Interrupted());
      if (died != kExitOk && !host::Interrupted()) status = died;
      if (host::Interrupted()) return Stopped();
      return status == kExitOk ? kExitEffectFailed : status;
    }
    std::string error;
    if (!sink->Add(frame, &error)) {
      if (display) display->Finish();
      WaitWorkers(&workers, true);
      Say(error);
      return kExitEffectFailed;
    }
  }
  if (display) display->Complete();
  int status = WaitWorkers(&workers, false);
  return status;
}

}  // namespace lmx::cli
