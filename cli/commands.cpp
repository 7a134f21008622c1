#include "cli/commands.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "cli/output_name.h"
#include "cli/scene.h"
#include "host/effect_client.h"
#include "host/gif_writer.h"
#include "host/output_file.h"
#include "host/png_codec.h"
#include "host/session.h"
#include "platform/com.h"

namespace lmx::cli {

namespace {

void Say(const std::string& message) { std::fprintf(stderr, "lmxfire: %s\n", message.c_str()); }

int EffectFailure(const char* what, HRESULT hr) {
  if (hr == E_ABORT && host::Interrupted()) {
    Say("interrupted; no output written");
    return kExitInterrupted;
  }
  Say(std::string(what) + " failed: " + host::DescribeHresult(hr));
  return kExitEffectFailed;
}

// COM for the command's thread and the host's error service, for the whole command.
class Runtime {
 public:
  Runtime() {
    CoInitialize(nullptr);
    errors_ = std::make_unique<host::ErrorServiceRegistration>();
  }
  ~Runtime() {
    errors_.reset();
    CoUninitialize();
  }

 private:
  std::unique_ptr<host::ErrorServiceRegistration> errors_;
};

// Registers the module when the registry does not know the effect yet.
bool EnsureRegistered(const std::string& module, int* status) {
  if (host::IsImagePluginRegistered(CLSID_LmxFire)) return true;
  std::string error;
  const std::string path = module.empty() ? host::DefaultModulePath() : module;
  HRESULT hr = host::RunModuleRegistration(path, false, &error);
  if (FAILED(hr)) {
    Say("the effect is not registered and registering it failed: " + error + " (" +
        host::DescribeHresult(hr) + ")");
    *status = kExitEffectFailed;
    return false;
  }
  if (!host::IsImagePluginRegistered(CLSID_LmxFire)) {
    Say("the effect module registered no image plug-in class " + FormatGuid(CLSID_LmxFire));
    *status = kExitEffectFailed;
    return false;
  }
  return true;
}

// ---- render ----

// Frames the encoder receives: the target's pixels, made fit for the file type.
host::Picture ForFile(const host::Picture& frame, OutputKind kind, const RenderOptions& o) {
  if (kind != OutputKind::kGif) return frame;
  if (frame.bitsPerPixel == 32)
    return host::FlattenOver(frame, o.background[0], o.background[1], o.background[2]);
  return host::ConvertPicture(frame, 24);
}

class FrameSink {
 public:
  FrameSink(const RenderOptions& o, OutputKind kind) : o_(o), kind_(kind) {}
  ~FrameSink() {
    if (!committed_) {
      for (const std::string& f : written_) std::remove(f.c_str());
    }
  }

  bool Open(std::string* error) {
    if (kind_ == OutputKind::kSequence) return true;
    return file_.Open(o_.output, error);
  }

  bool Add(int32_t frameIndex, const host::Picture& frame, std::string* error) {
    const host::Picture picture = ForFile(frame, kind_, o_);
    if (kind_ == OutputKind::kSequence) {
      const std::string name = SequenceFileName(o_.output, frameIndex);
      if (!host::WritePngFile(name, picture, error)) return false;
      written_.push_back(name);
      return true;
    }
    const uint32_t count = static_cast<uint32_t>(o_.last - o_.first + 1);
    bool ok = true;
    if (!begun_) {
      begun_ = true;
      ok = kind_ == OutputKind::kGif
               ? gif_.Begin(file_.stream(), picture.width, picture.height,
                            static_cast<uint16_t>((100 + o_.fps / 2) / o_.fps))
               : png_.Begin(file_.stream(), picture.width, picture.height, picture.bitsPerPixel,
                            count, 1, static_cast<uint16_t>(o_.fps));
    }
    ok = ok && (kind_ == OutputKind::kGif ? gif_.AddFrame(picture) : png_.AddFrame(picture));
    if (!ok) *error = "cannot write " + o_.output;
    return ok;
  }

  bool Commit(std::string* error) {
    if (kind_ != OutputKind::kSequence) {
      bool ok = kind_ == OutputKind::kGif ? gif_.Finish() : png_.Finish();
      if (!ok) {
        *error = "cannot write " + o_.output;
        return false;
      }
      if (!file_.Commit(error)) return false;
    }
    committed_ = true;
    return true;
  }

 private:
  const RenderOptions& o_;
  OutputKind kind_;
  host::OutputFile file_;
  host::GifStreamWriter gif_;
  host::PngStreamWriter png_;
  bool begun_ = false;
  bool committed_ = false;
  std::vector<std::string> written_;
};

// Opens the effect for the clip with its parameters and key frames.
HRESULT OpenClip(const RenderOptions& o, const host::RenderSource& scene,
                 host::ProgressDisplay* display, host::HostSession* session) {
  host::ClipSetup setup;
  setup.width = o.width;
  setup.height = o.height;
  setup.frameCount = o.frames;
  setup.quality = o.quality;
  setup.display = display;
  HRESULT hr = session->Open(CLSID_LmxFire, setup);
  if (FAILED(hr)) return hr;
  host::RenderSource& source = session->source();
  source.shape = scene.shape;
  source.colour = scene.colour;
  source.rgba = scene.rgba;
  source.backdrop = scene.backdrop;
  source.surfacePicture = scene.surfacePicture;
  source.titleRect = scene.titleRect;
  for (const KeyFrame& key : o.keys) {
    hr = session->AddKeyFrame(key.frame);
    if (FAILED(hr)) return hr;
  }
  hr = session->SetParams(o.params, -1);
  for (const KeyFrame& key : o.keys) {
    if (SUCCEEDED(hr)) hr = session->SetParams(key.values, key.frame);
  }
  return hr;
}

// Frames a worker sends its parent: a header, then the pixels.
struct FrameHeader {
  int32_t frame;
  int32_t width;
  int32_t height;
  int32_t bitsPerPixel;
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

// A worker process: renders every jobs-th frame from `first + index` and sends it.
[[noreturn]] void RunWorker(const RenderOptions& o, const host::RenderSource& scene, int index,
                            int fd) {
  // The workers share the cores with the effect's threads instead of multiplying them: each
  // gets its part, unless LMXFIRE_THREADS names a count.
  const char* threads = std::getenv("LMXFIRE_THREADS");
  if (threads == nullptr || std::strtol(threads, nullptr, 10) <= 0) {
    const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    setenv("LMXFIRE_THREADS", std::to_string(std::max(1L, cores / std::max(1, o.jobs))).c_str(), 1);
  }
  int status = kExitOk;
  {
    host::HostSession session;
    HRESULT hr = OpenClip(o, scene, nullptr, &session);
    if (FAILED(hr)) status = EffectFailure("opening the effect", hr);
    for (int32_t f = o.first + index; status == kExitOk && f <= o.last; f += o.jobs) {
      host::Picture frame;
      hr = session.Burn(o.target, f, &frame);
      if (SUCCEEDED(hr) && host::Interrupted()) hr = E_ABORT;
      if (FAILED(hr)) {
        status = hr == E_ABORT && host::Interrupted() ? kExitInterrupted
                                                      : EffectFailure("rendering", hr);
        break;
      }
      FrameHeader header{f, frame.width, frame.height, frame.bitsPerPixel};
      if (!WriteAll(fd, &header, sizeof header) ||
          !WriteAll(fd, frame.pixels.data(), frame.pixels.size())) {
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

int RenderInProcesses(const RenderOptions& o, const host::RenderSource& scene, FrameSink* sink,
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
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      for (int k = 0; k < i; ++k) close(workers[static_cast<size_t>(k)].fd);
      RunWorker(o, scene, i, fds[1]);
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
  for (int32_t f = o.first; f <= o.last; ++f) {
    if (display) display->BeginFrame(f - o.first, total);
    Worker& w = workers[static_cast<size_t>((f - o.first) % jobs)];
    FrameHeader header{};
    bool ok =
        ReadAll(w.fd, &header, sizeof header) && header.frame == f && header.width > 0 &&
        header.height > 0 &&
        (header.bitsPerPixel == 8 || header.bitsPerPixel == 24 || header.bitsPerPixel == 32) &&
        header.width <= 8192 && header.height <= 8192;
    host::Picture frame;
    if (ok) {
      frame = host::Picture(header.width, header.height, header.bitsPerPixel);
      ok = ReadAll(w.fd, frame.pixels.data(), frame.pixels.size());
    }
    if (!ok) {
      if (display) display->Finish();
      int status = WaitWorkers(&workers, host::Interrupted());
      if (host::Interrupted()) {
        Say("interrupted; no output written");
        return kExitInterrupted;
      }
      return status == kExitOk ? kExitEffectFailed : status;
    }
    std::string error;
    if (!sink->Add(f, frame, &error)) {
      if (display) display->Finish();
      WaitWorkers(&workers, true);
      Say(error);
      return kExitUsage;
    }
  }
  if (display) display->Finish();
  int status = WaitWorkers(&workers, false);
  return status;
}

int RenderHere(const RenderOptions& o, const host::RenderSource& scene, FrameSink* sink,
               host::ProgressDisplay* display) {
  host::HostSession session;
  HRESULT hr = OpenClip(o, scene, display, &session);
  if (FAILED(hr)) return EffectFailure("opening the effect", hr);
  const int32_t total = o.last - o.first + 1;
  for (int32_t f = o.first; f <= o.last; ++f) {
    display->BeginFrame(f - o.first, total);
    host::Picture frame;
    hr = session.Burn(o.target, f, &frame);
    // The surface target cannot be cancelled inside a frame; stop between frames.
    if (SUCCEEDED(hr) && host::Interrupted()) hr = E_ABORT;
    if (FAILED(hr)) {
      display->Finish();
      return EffectFailure("rendering", hr);
    }
    std::string error;
    if (!sink->Add(f, frame, &error)) {
      display->Finish();
      Say(error);
      return kExitUsage;
    }
  }
  display->Finish();
  return kExitOk;
}

// ---- burn ----

bool ReadPicture(const std::string& role, const std::string& path, host::Picture* picture,
                 int* status) {
  std::string error;
  if (host::ReadPngFile(path, picture, &error)) return true;
  Say(role + ": " + error);
  *status = kExitUsage;
  return false;
}

bool BurnInsideSet(const std::vector<host::ParamValue>& params) {
  bool set = false;
  for (const host::ParamValue& v : params) {
    if (std::string(v.field->name) == "burnInside") set = v.integer != 0;
  }
  return set;
}

}  // namespace

int RunRender(const CommandLine& line) {
  const RenderOptions& o = line.render;
  OutputKind kind;
  std::string error;
  if (!ClassifyOutput(o.output, &kind, &error)) {
    Say(error);
    return kExitUsage;
  }
  host::RenderSource scene;
  if (!BuildScene(o, &scene, &error)) {
    Say(error);
    return kExitUsage;
  }
  host::InstallInterruptHandler();
  Runtime runtime;
  int status = kExitOk;
  if (!EnsureRegistered(line.module, &status)) return status;
  FrameSink sink(o, kind);
  if (!sink.Open(&error)) {
    Say(error);
    return kExitUsage;
  }
  host::ProgressDisplay display;
  status = o.jobs > 1 ? RenderInProcesses(o, scene, &sink, &display)
                      : RenderHere(o, scene, &sink, &display);
  if (status != kExitOk) return status;
  if (host::Interrupted()) {
    Say("interrupted; no output written");
    return kExitInterrupted;
  }
  if (!sink.Commit(&error)) {
    Say(error);
    return kExitUsage;
  }
  return kExitOk;
}

int RunBurn(const CommandLine& line) {
  const BurnOptions& o = line.burn;
  int status = kExitOk;
  host::Picture image, shape, backdrop;
  if (!ReadPicture("--image", o.image, &image, &status)) return status;
  if (!o.shape.empty() && !ReadPicture("--shape", o.shape, &shape, &status)) return status;
  if (!o.backdrop.empty() && !ReadPicture("--backdrop", o.backdrop, &backdrop, &status)) {
    return status;
  }
  const bool burnInside = BurnInsideSet(o.params);
  host::RenderSource scene;
  const host::Picture* shapeSource = &shape;
  switch (o.target) {
    case Target::kColor:
      if (image.bitsPerPixel == 8) {
        Say("--image of the color target must be an RGB or RGBA picture, not grey");
        return kExitUsage;
      }
      scene.shape = shape;
      scene.colour = image;
      break;
    case Target::kShape:
      if (image.bitsPerPixel != 8) {
        Say("--image of the shape target must be a grey picture");
        return kExitUsage;
      }
      if (burnInside && backdrop.Empty()) {
        Say("burnInside=1 reads the colour picture: give --backdrop");
        return kExitUsage;
      }
      scene.shape = image;
      scene.colour = backdrop.Empty()             ? host::Picture(image.width, image.height, 24)
                     : backdrop.bitsPerPixel == 8 ? host::ConvertPicture(backdrop, 24)
                                                  : backdrop;
      shapeSource = &image;
      break;
    case Target::kRgba:
      if (image.bitsPerPixel != 32) {
        Say("--image of the rgba target must be an RGBA picture");
        return kExitUsage;
      }
      if (burnInside && backdrop.Empty()) {
        Say("burnInside=1 reads the backdrop: give --backdrop");
        return kExitUsage;
      }
      if (backdrop.bitsPerPixel == 32) {
        Say("--backdrop of the rgba target must be an RGB picture without alpha");
        return kExitUsage;
      }
      scene.rgba = image;
      if (!backdrop.Empty()) scene.backdrop = host::ConvertPicture(backdrop, 24);
      shapeSource = &image;
      break;
    default:
      scene.shape = shape;
      scene.surfacePicture = image.bitsPerPixel == 8 ? host::ConvertPicture(image, 24) : image;
      break;
  }
  scene.titleRect = o.hasRect ? o.rect : host::PlaneBounds(*shapeSource);

  host::InstallInterruptHandler();
  Runtime runtime;
  if (!EnsureRegistered(line.module, &status)) return status;
  host::HostSession session;
  host::ClipSetup setup;
  setup.width = image.width;
  setup.height = image.height;
  setup.frameCount = o.frames;
  setup.quality = o.quality;
  HRESULT hr = session.Open(CLSID_LmxFire, setup);
  if (FAILED(hr)) return EffectFailure("opening the effect", hr);
  host::RenderSource& source = session.source();
  source.shape = scene.shape;
  source.colour = scene.colour;
  source.rgba = scene.rgba;
  source.backdrop = scene.backdrop;
  source.surfacePicture = scene.surfacePicture;
  source.titleRect = scene.titleRect;
  hr = session.SetParams(o.params, -1);
  if (FAILED(hr)) return EffectFailure("setting the parameters", hr);
  host::Picture result;
  hr = session.Burn(o.target, o.frame, &result);
  if (FAILED(hr)) return EffectFailure("burn", hr);
  std::string error;
  if (!host::WritePngFile(o.output, result, &error)) {
    Say(error);
    return kExitUsage;
  }
  return kExitOk;
}

int RunRegistration(const CommandLine& line, bool unregister) {
  const std::string path = line.module.empty() ? host::DefaultModulePath() : line.module;
  Runtime runtime;
  std::string error;
  HRESULT hr = host::RunModuleRegistration(path, unregister, &error);
  if (FAILED(hr)) {
    Say(error + " (" + host::DescribeHresult(hr) + ")");
    return kExitEffectFailed;
  }
  std::printf("%s %s\n", unregister ? "unregistered" : "registered", path.c_str());
  return kExitOk;
}

int RunList() {
  std::vector<host::PluginEntry> plugins;
  HRESULT hr = host::ListImagePlugins(&plugins);
  if (FAILED(hr)) {
    Say("cannot read the registry: " + host::DescribeHresult(hr));
    return kExitEffectFailed;
  }
  for (const host::PluginEntry& p : plugins) {
    std::printf("%s  %s  %s\n", FormatGuid(p.clsid).c_str(), p.name.c_str(), p.server.c_str());
  }
  return kExitOk;
}

}  // namespace lmx::cli
