#include "cli/commands.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cli/farm.h"
#include "cli/frame_sink.h"
#include "cli/messages.h"
#include "cli/output_name.h"
#include "cli/registry_messages.h"
#include "cli/render_plan.h"
#include "cli/render_workers.h"
#include "cli/scene.h"
#include "host/effect_client.h"
#include "host/error_service.h"
#include "host/memory_budget.h"
#include "host/png_codec.h"
#include "host/session.h"
#include "host/title_renderer.h"
#include "platform/com.h"
#include "platform/registry.h"

namespace lmx::cli {

Runtime::Runtime() {
  CoInitialize(nullptr);
  errors_ = std::make_unique<host::ErrorServiceRegistration>();
}

Runtime::~Runtime() {
  errors_.reset();
  CoUninitialize();
}

namespace {

// The module file the registry names for the effect; empty when it names none.
std::string RegisteredModule() {
  std::vector<host::PluginEntry> plugins;
  if (FAILED(host::ListImagePlugins(&plugins))) return "";
  for (const host::PluginEntry& p : plugins) {
    if (IsEqualGUID(p.clsid, CLSID_LmxFire)) return p.server;
  }
  return "";
}

bool SameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return a == b || std::filesystem::equivalent(a, b, ec);
}

}  // namespace

std::string ModuleInUse() {
  const std::string registered = RegisteredModule();
  if (!registered.empty()) return registered;
  return host::DefaultModulePath() + " (not registered yet: the first render registers it)";
}

bool EnsureRegistered(const std::string& module, int* status) {
  if (host::IsImagePluginRegistered(CLSID_LmxFire)) {
    // A registration made earlier (an installed copy, say) may name another module than the
    // one beside this command: rendering with it would use what that file holds.
    const std::string registered = RegisteredModule(), beside = host::DefaultModulePath();
    std::error_code ec;
    if (module.empty() && !registered.empty() && std::filesystem::exists(beside, ec) &&
        !SameFile(registered, beside)) {
      Say("warning: the registry names the module " + registered + ", not " + beside +
          " beside this command; lmxfire register makes it use that one");
    }
    return true;
  }
  std::string error;
  const std::string path = module.empty() ? host::DefaultModulePath() : module;
  HRESULT hr = host::RunModuleRegistration(path, false, &error);
  if (FAILED(hr)) {
    std::string registry;
    if (DescribeRegistryFileProblem(hr, &registry)) {
      Say("the effect is not registered and registering it failed: " + registry);
      *status = kExitEffectFailed;
      return false;
    }
    Say("the effect is not registered and registering it failed: " + error + " (" +
        host::DescribeHresult(hr) + ")");
    *status = IsModuleFileProblem(hr) ? kExitUsage : kExitEffectFailed;
    return false;
  }
  if (!host::IsImagePluginRegistered(CLSID_LmxFire)) {
    Say("the effect module registered no image plug-in class " + FormatGuid(CLSID_LmxFire));
    *status = kExitEffectFailed;
    return false;
  }
  return true;
}

namespace {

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

// An output that is also an input would be replaced by what is made of it; refused before any
// work. Links and other names of one file count as the same file.
bool OutputIsNoInput(const std::vector<std::string>& outputs,
                     std::initializer_list<std::pair<const char*, const std::string*>> inputs,
                     std::string* error) {
  for (const auto& [option, input] : inputs) {
    if (input->empty()) continue;
    for (const std::string& output : outputs) {
      std::error_code ec;
      if (std::filesystem::equivalent(output, *input, ec) && !ec) {
        *error = "the output " + output + " is the " + option + " file; write it elsewhere";
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int RunRender(const CommandLine& line) {
  RenderOptions o = line.render;
  OutputKind kind;
  std::string error;
  if (!ClassifyOutput(o.output, &kind, &error) || !PlanRender(kind, &o, &error)) {
    Say(error);
    return kExitUsage;
  }
  if (!host::CheckMemoryNeed("a frame", o.width, o.height, host::kRenderBytesPerPixel, &error)) {
    Say(error);
    return kExitUsage;
  }
  if (o.cluster.slurm && IsStandardOutput(o.output)) {
    Say("a render on the cluster writes a file: name one with -o, not -");
    return kExitUsage;
  }
  const bool filePerFrame = FormatOf(kind).sink == SinkRoute::kFilePerFrame;
  std::vector<std::string> outputs;
  if (filePerFrame) {
    for (int32_t f = o.first; f <= o.last; ++f) outputs.push_back(SequenceFileName(o.output, f));
  } else {
    outputs.push_back(o.output);
  }
  if (!OutputIsNoInput(outputs,
                       {{"--title-image", &o.titleImage},
                        {"--background-image", &o.backgroundImage},
                        {"--font-file", &o.title.fontFile}},
                       &error)) {
    Say(error);
    return kExitUsage;
  }
  if (o.cluster.slurm) return RunOnCluster(line, o, kind);
  if (!PlanRenderMemory(kind, &o, &error)) {
    Say(error);
    return kExitUsage;
  }
  bool resumed = false;
  const int resumeStatus = ResumeHere(line, o, kind, &resumed);
  if (resumed) return resumeStatus;
  if (o.neverOverwrite) {
    // -n: refused before any work, frame files of a sequence included.
    for (int32_t f = o.first; f <= (filePerFrame ? o.last : o.first); ++f) {
      const std::string name = filePerFrame ? SequenceFileName(o.output, f) : o.output;
      std::error_code ec;
      if (std::filesystem::exists(name, ec)) {
        Say(name + " exists and -n never replaces an output");
        return kExitUsage;
      }
    }
  }
  host::RenderSource scene;
  std::string warning;
  if (!BuildScene(o, &scene, &error, &warning)) {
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
  // Said once the render is sure to start, so a refusal stands alone.
  if (!warning.empty() && o.progress != host::ProgressMode::kQuiet) Say("warning: " + warning);
  if (o.verbose) {
    Say("module " + ModuleInUse());
    if (o.titleImage.empty()) {
      std::string file = o.title.fontFile, problem;
      int index = 0;
      if (file.empty()) host::FindFontFile(o.title.font, &file, &index, &problem);
      Say("font " + file);
    }
    std::string plan = "rendering frames ";  // built up: gcc 12 warns wrongly on chained +
    plan += std::to_string(o.first) + " to " + std::to_string(o.last);
    plan += " of " + std::to_string(o.frames) + ", ";
    plan += std::to_string(o.width) + " x " + std::to_string(o.height);
    plan += " at " + std::to_string(o.fps.numerator);
    if (o.fps.denominator != 1) {
      plan += '/';
      plan += std::to_string(o.fps.denominator);
    }
    plan += " fps, into " + o.output + " with " + std::to_string(o.jobs);
    plan += o.jobs == 1 ? " process" : " processes";
    Say(plan);
  }
  host::ProgressDisplay display(o.progress);
  // The effect leaves the cores of an encoder that works beside it.
  if (o.jobs == 1 && !o.renderApart && o.renderCores > 0) ShareCores(o);
  status = o.jobs > 1 || o.renderApart ? RenderInProcesses(o, scene, &sink, &display)
                                       : RenderHere(o, scene, &sink, &display);
  if (status != kExitOk) return status;
  if (host::Interrupted()) return Stopped();
  if (!sink.Commit(&error)) {
    Say(error);
    return kExitEffectFailed;
  }
  return kExitOk;
}

int RunBurn(const CommandLine& line) {
  const BurnOptions& o = line.burn;
  int status = kExitOk;
  std::string refused;
  if (!CheckPictureOutput(o.output, &refused) ||
      !host::CheckOutput(o.output, host::OutputRules{o.overwrite}, &refused)) {
    Say(refused);
    return kExitUsage;
  }
  if (!OutputIsNoInput({o.output},
                       {{"--image", &o.image}, {"--shape", &o.shape}, {"--backdrop", &o.backdrop}},
                       &refused)) {
    Say(refused);
    return kExitUsage;
  }
  std::error_code ec;
  if (o.neverOverwrite && std::filesystem::exists(o.output, ec)) {
    Say(o.output + " exists and -n never replaces an output");
    return kExitUsage;
  }
  // The frame is the image's size: refused before the picture is even decoded.
  int32_t frameWidth = 0, frameHeight = 0;
  if (host::ReadPngDimensions(o.image, &frameWidth, &frameHeight) &&
      !host::CheckMemoryNeed("a frame", frameWidth, frameHeight, host::kBurnBytesPerPixel,
                             &refused)) {
    Say("--image: " + refused);
    return kExitUsage;
  }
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
  HRESULT hr = OpenScene(setup, scene, &session);
  if (FAILED(hr)) return EffectFailure("opening the effect", hr);
  hr = SetClipParams(o.params, {}, &session);
  if (FAILED(hr)) return EffectFailure("setting the parameters", hr);
  host::Picture result;
  hr = session.Burn(o.target, o.frame, &result);
  if (FAILED(hr)) return EffectFailure("burn", hr);
  std::string error;
  if (!host::WritePngFile(o.output, result, &error, host::OutputRules{o.overwrite})) {
    Say(error);
    return kExitEffectFailed;
  }
  return kExitOk;
}

int RunRegistration(const CommandLine& line, bool unregister) {
  const std::string path = line.module.empty() ? host::DefaultModulePath() : line.module;
  Runtime runtime;
  std::string error;
  // Whether the effect is registered before, so that unregistering nothing says so.
  const bool wasRegistered = !unregister || host::IsImagePluginRegistered(CLSID_LmxFire);
  HRESULT hr = host::RunModuleRegistration(path, unregister, &error);
  if (FAILED(hr)) {
    std::string registry;
    if (DescribeRegistryFileProblem(hr, &registry)) {
      Say(std::string(unregister ? "unregistering" : "registering") +
          " the effect failed: " + registry);
      return kExitEffectFailed;
    }
    Say(error + " (" + host::DescribeHresult(hr) + ")");
    return IsModuleFileProblem(hr) ? kExitUsage : kExitEffectFailed;
  }
  if (!wasRegistered) {
    std::printf("%s was not registered; nothing to unregister\n", path.c_str());
    return kExitOk;
  }
  std::printf("%s %s\n", unregister ? "unregistered" : "registered", path.c_str());
  return kExitOk;
}

int RunList() {
  std::vector<host::PluginEntry> plugins;
  HRESULT hr = host::ListImagePlugins(&plugins);
  if (FAILED(hr)) {
    std::string registry;
    if (DescribeRegistryFileProblem(hr, &registry)) {
      Say(registry);
      return kExitEffectFailed;
    }
    const std::string problem = LastRegistryProblem();
    Say("cannot read the registry: " + (problem.empty() ? "" : problem + " ") + "(" +
        host::DescribeHresult(hr) + ")");
    return kExitEffectFailed;
  }
  if (plugins.empty()) {
    Say("no image plug-ins are registered (lmxfire register registers the effect; render "
        "registers it on first use)");
  }
  for (const host::PluginEntry& p : plugins) {
    std::printf("%s  %s  %s\n", FormatGuid(p.clsid).c_str(), p.name.c_str(), p.server.c_str());
  }
  return kExitOk;
}

}  // namespace lmx::cli
