#include "adapters/frei0r/fire_filter.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "adapters/frei0r/frei0r_api.h"
#include "host/effect_client.h"
#include "host/error_service.h"
#include "platform/com.h"
#include "platform/worker_pool.h"

namespace lmx::frei0r {

namespace {

void Say(const std::string& message) {
  std::fprintf(stderr, "lmxfire_frei0r: %s\n", message.c_str());
}

// A string parameter's value that means nothing, said once however often a host sets it
// (ffmpeg sets every parameter before each frame).
void RefusedString(const char* param, const char* text, const char* choices, const char* kept,
                   std::string* said) {
  const std::string value = text ? text : "";
  if (value == *said) return;
  *said = value;
  Say(std::string(param) + " \"" + value + "\" is not " + choices + "; " + param + " stays " +
      kept);
}

// ---- The process's side of the effect ----
// The effect keeps module-wide state (the frame position, the current parameters) and expects
// one thread at a time, while frei0r hosts may call from several threads and instances at
// once: every call that reaches the effect holds this lock.
std::mutex g_effectLock;
int g_instances = 0;                                 // under g_effectLock
host::ErrorServiceRegistration* g_errors = nullptr;  // while instances live
DWORD g_factoryCookie = 0;                           // the module's class object, in-process

// COM for the calling thread during one call of the host.
class ComScope {
 public:
  ComScope() { CoInitialize(nullptr); }
  ~ComScope() { CoUninitialize(); }
};

// The directory this adapter was loaded from, absolute and with a trailing slash: hosts load
// it by the path they were given (a relative FREI0R_PATH too), and the module found beside
// it is loaded by a path that must hold whatever the working directory becomes.
std::string AdapterDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&AdapterDirectory), &info) == 0 || !info.dli_fname) {
    return "./";
  }
  std::string path = info.dli_fname;
  if (char* resolved = realpath(info.dli_fname, nullptr)) {
    path = resolved;
    std::free(resolved);
  }
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "./" : path.substr(0, slash + 1);
}

#ifndef LMX_MODULE_DIR_FROM_FREI0R
#define LMX_MODULE_DIR_FROM_FREI0R "../lmxfire"
#endif

// The effect module that belongs with this adapter: beside it in the build tree, or where
// the install puts it (lib/lmxfire/ beside lib/frei0r-1/, or the libdir's module folder).
std::string CompanionModule() {
  const std::string directory = AdapterDirectory();
  const std::string candidates[] = {directory + "lmxfire.so",
                                    directory + LMX_MODULE_DIR_FROM_FREI0R "/lmxfire.so"};
  for (const std::string& candidate : candidates) {
    if (access(candidate.c_str(), R_OK) != 0) continue;
    char* resolved = realpath(candidate.c_str(), nullptr);
    if (!resolved) return candidate;
    std::string path = resolved;
    std::free(resolved);
    return path;
  }
  return candidates[0];
}

// Loads `path` and registers its class object with this process only, so that it wins over
// the registry and the registry stays as the user left it. `label` names the module in
// messages.
bool UseModuleInProcess(const std::string& path, const std::string& label) {
  if (g_factoryCookie != 0) return true;
  // Modules stay loaded, as the component runtime keeps them (dlopen counts repeats).
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* why = dlerror();
    Say("cannot load " + label + ": " + (why ? why : "unknown reason"));
    return false;
  }
  using GetClassObject = HRESULT (*)(REFCLSID, REFIID, LPVOID*);
  auto get = reinterpret_cast<GetClassObject>(dlsym(module, "DllGetClassObject"));
  IUnknown* factory = nullptr;
  HRESULT hr =
      get ? get(CLSID_LmxFire, IID_IClassFactory, reinterpret_cast<void**>(&factory)) : E_FAIL;
  if (SUCCEEDED(hr) && factory) {
    hr = CoRegisterClassObject(CLSID_LmxFire, factory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE,
                               &g_factoryCookie);
    factory->Release();
  }
  if (FAILED(hr) || !factory) {
    Say(label + " gives no effect class object (" + host::DescribeHresult(hr) + ")");
    g_factoryCookie = 0;
    dlclose(module);
    return false;
  }
  return true;
}

// Whether the registry names a server for the effect that is still there.
bool RegisteredServerExists() {
  std::vector<host::PluginEntry> plugins;
  if (FAILED(host::ListImagePlugins(&plugins))) return false;
  for (const host::PluginEntry& p : plugins) {
    if (IsEqualGUID(p.clsid, CLSID_LmxFire)) return access(p.server.c_str(), R_OK) == 0;
  }
  return false;
}

// Makes CLSID_LmxFire creatable: $LMX_MODULE, else the module that came with the adapter,
// else an existing registration. Loading a plug-in must not change the user's files, so
// nothing is registered: the module found is known to this process only (registering stays
// the lmxfire command's explicit job).
bool FindEffect() {
  const char* explicitPath = std::getenv("LMX_MODULE");
  if (explicitPath && *explicitPath) {
    return UseModuleInProcess(explicitPath, std::string("LMX_MODULE ") + explicitPath);
  }
  const std::string beside = CompanionModule();
  if (access(beside.c_str(), R_OK) == 0) return UseModuleInProcess(beside, beside);
  if (RegisteredServerExists()) return true;
  Say("no effect module beside the filter (" + beside +
      ") and none registered; set LMX_MODULE or run lmxfire register");
  return false;
}

void InstanceAdded() {
  if (g_instances++ == 0) g_errors = new host::ErrorServiceRegistration();
}

void InstanceRemoved() {
  if (--g_instances > 0) return;
  if (g_factoryCookie != 0) CoRevokeClassObject(g_factoryCookie);
  g_factoryCookie = 0;
  delete g_errors;
  g_errors = nullptr;
}

// ---- Frames ----

// frei0r's R, G, B, A bytes and the effect's B, G, R, A differ by a swap of bytes 0 and 2.
// Whole pixels are moved, which the compiler turns into vector shuffles. Returns the OR and
// the AND of the pixels, whose alpha bytes say whether any alpha is non-zero and whether all
// are 255.
struct PixelSummary {
  uint32_t any;
  uint32_t all;
};

PixelSummary SwapRedBlue(const uint8_t* in, uint8_t* out, size_t pixels) {
  uint32_t any = 0, all = ~0u;
  for (size_t i = 0; i < pixels; ++i, in += 4, out += 4) {
    uint32_t p;
    std::memcpy(&p, in, 4);
    any |= p;
    all &= p;
    if constexpr (std::endian::native == std::endian::little) {
      p = (p & 0xFF00FF00u) | ((p & 0xFFu) << 16) | ((p >> 16) & 0xFFu);
    } else {
      p = (p & 0x00FF00FFu) | ((p & 0xFF00u) << 16) | ((p >> 16) & 0xFF00u);
    }
    std::memcpy(out, &p, 4);
  }
  return {any, all};
}

// The alpha byte of a pixel read as one word.
constexpr uint32_t AlphaOf(uint32_t word) {
  return std::endian::native == std::endian::little ? word >> 24 : word & 0xFFu;
}

// What the frame's alpha says: the bounds of its non-zero values (empty at 0,0 when there
// are none) and whether every value is 255.
struct AlphaScan {
  PixelRect bounds;
  bool opaque;
};

// The passes over a frame share the effect's worker pool, so the filter never runs more
// threads than the pool's count; they only move memory, so a few threads are enough.
constexpr int32_t kPassThreads = 8;
// Pieces of at least this many rows: below it a hand-off costs more than it saves.
constexpr int32_t kPieceRows = 32;
// Most pieces a frame is cut into; a pass keeps its findings per piece.
constexpr int32_t kMaxPieces = 32;

// pass(begin, end, piece) over rows [0, rows) in at most kMaxPieces pieces. A piece's
// findings go to its own entry, and entries of pieces that did not run keep what they had:
// the pool may run everything as one piece.
template <typename Pass>
void RunPieces(int32_t rows, Pass&& pass) {
  const int32_t pieceRows = std::max(kPieceRows, (rows + kMaxPieces - 1) / kMaxPieces);
  ParallelChunks(rows, pieceRows, kPassThreads, [&](int64_t begin, int64_t end, int32_t) {
    pass(static_cast<int32_t>(begin), static_cast<int32_t>(end),
         static_cast<int32_t>(begin / pieceRows));
  });
}

constexpr PixelRect kNoBounds{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};

// The rows [begin, end) into the effect's byte order, their alpha scanned row by row on the
// way while the row is still in the cache.
AlphaScan SwapRowsIntoFrame(const uint8_t* in, size_t rowBytes, host::Picture* frame,
                            int32_t begin, int32_t end) {
  AlphaScan scan{kNoBounds, true};
  const int32_t width = frame->width;
  in += static_cast<size_t>(begin) * rowBytes;
  for (int32_t y = begin; y < end; ++y, in += rowBytes) {
    uint8_t* row = frame->Row(y);
    const PixelSummary summary = SwapRedBlue(in, row, static_cast<size_t>(width));
    if (AlphaOf(summary.all) != 255) scan.opaque = false;
    if (AlphaOf(summary.any) == 0) continue;
    // A row with some alpha: its ends, searched from either side.
    const uint8_t* alpha = row + 3;
    int32_t first = 0;
    while (alpha[static_cast<size_t>(first) * 4] == 0) ++first;
    int32_t last = width - 1;
    while (alpha[static_cast<size_t>(last) * 4] == 0) --last;
    scan.bounds.left = std::min(scan.bounds.left, first);
    scan.bounds.right = std::max(scan.bounds.right, last + 1);
    scan.bounds.top = std::min(scan.bounds.top, y);
    scan.bounds.bottom = y + 1;
  }
  return scan;
}

// Bounds found piece by piece, merged into the frame's: empty at 0,0 when no piece found any.
PixelRect MergedBounds(const PixelRect (&bands)[kMaxPieces]) {
  PixelRect r = bands[0];
  for (int32_t part = 1; part < kMaxPieces; ++part) {
    r.left = std::min(r.left, bands[part].left);
    r.top = std::min(r.top, bands[part].top);
    r.right = std::max(r.right, bands[part].right);
    r.bottom = std::max(r.bottom, bands[part].bottom);
  }
  return r.right < r.left ? PixelRect{0, 0, 0, 0} : r;
}

// A picture of the frame's size at `bitsPerPixel`, its storage kept when it already fits.
void SizeLike(const host::Picture& frame, int32_t bitsPerPixel, host::Picture* picture) {
  picture->width = frame.width;
  picture->height = frame.height;
  picture->bitsPerPixel = bitsPerPixel;
  picture->pixels.resize(static_cast<size_t>(frame.width) * frame.height * (bitsPerPixel / 8));
}

// An opaque frame's coverage: its brightness as the host converts colour to grey,
// (2 R + 5 G + B) / 8, with the bounds of its non-zero values, in bands.
PixelRect BrightnessIntoShape(const host::Picture& frame, host::Picture* shape) {
  SizeLike(frame, 8, shape);
  const int32_t width = frame.width;
  PixelRect bands[kMaxPieces];
  std::fill(std::begin(bands), std::end(bands), kNoBounds);
  RunPieces(frame.height, [&](int32_t begin, int32_t end, int32_t part) {
    PixelRect r = kNoBounds;
    for (int32_t y = begin; y < end; ++y) {
      const uint8_t* in = frame.Row(y);
      uint8_t* out = shape->Row(y);
      uint8_t any = 0;
      for (int32_t x = 0; x < width; ++x, in += 4) {
        out[x] = static_cast<uint8_t>((2 * in[2] + 5 * in[1] + in[0]) / 8);
        any |= out[x];
      }
      if (any == 0) continue;
      int32_t first = 0;
      while (out[first] == 0) ++first;
      int32_t last = width - 1;
      while (out[last] == 0) --last;
      r.left = std::min(r.left, first);
      r.right = std::max(r.right, last + 1);
      r.top = std::min(r.top, y);
      r.bottom = y + 1;
    }
    bands[part] = r;
  });
  return MergedBounds(bands);
}

// The frame without its alpha, as the backdrop of a title that burns inside, in bands.
void ColourIntoBackdrop(const host::Picture& frame, host::Picture* backdrop) {
  SizeLike(frame, 24, backdrop);
  const int32_t width = frame.width;
  RunPieces(frame.height, [&](int32_t begin, int32_t end, int32_t) {
    for (int32_t y = begin; y < end; ++y) {
      const uint8_t* in = frame.Row(y);
      uint8_t* out = backdrop->Row(y);
      for (int32_t x = 0; x < width; ++x, in += 4, out += 3) {
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
      }
    }
  });
}

// The whole frame so, in pieces; the pieces' findings are merged, which gives the same as one
// pass over all rows.
AlphaScan SwapIntoFrame(const uint8_t* in, size_t rowBytes, host::Picture* frame) {
  AlphaScan bands[kMaxPieces];
  std::fill(std::begin(bands), std::end(bands), AlphaScan{kNoBounds, true});
  RunPieces(frame->height, [&](int32_t begin, int32_t end, int32_t part) {
    bands[part] = SwapRowsIntoFrame(in, rowBytes, frame, begin, end);
  });
  PixelRect bounds[kMaxPieces];
  bool opaque = true;
  for (int32_t part = 0; part < kMaxPieces; ++part) {
    bounds[part] = bands[part].bounds;
    opaque = opaque && bands[part].opaque;
  }
  return {MergedBounds(bounds), opaque};
}

// The burned frame back into frei0r's byte order, in bands.
void SwapOutOfFrame(const host::Picture& frame, uint8_t* out, size_t rowBytes) {
  const size_t width = static_cast<size_t>(frame.width);
  RunPieces(frame.height, [&](int32_t begin, int32_t end, int32_t) {
    // Packed rows go in one run.
    if (rowBytes == width * 4) {
      SwapRedBlue(frame.Row(begin), out + static_cast<size_t>(begin) * rowBytes,
                  static_cast<size_t>(end - begin) * width);
      return;
    }
    for (int32_t y = begin; y < end; ++y) {
      SwapRedBlue(frame.Row(y), out + static_cast<size_t>(y) * rowBytes, width);
    }
  });
}

}  // namespace

std::unique_ptr<FireFilter> FireFilter::Create(int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(g_effectLock);
  ComScope com;
  std::unique_ptr<FireFilter> filter(new FireFilter(width, height));
  InstanceAdded();
  if (!FindEffect() || !filter->Open()) {
    filter.reset();  // its destructor counts the instance out again
  }
  return filter;
}

// Runs with g_effectLock held: from Create, or from Destroy.
FireFilter::~FireFilter() {
  session_.reset();
  InstanceRemoved();
}

void FireFilter::Destroy(FireFilter* filter) {
  if (!filter) return;
  std::lock_guard<std::mutex> lock(g_effectLock);
  ComScope com;
  delete filter;
}

bool FireFilter::Open() {
  session_ = std::make_unique<host::HostSession>();
  host::ClipSetup setup;
  setup.width = width_;
  setup.height = height_;
  setup.frameCount = framesPerCycle_;
  HRESULT hr = session_->Open(CLSID_LmxFire, setup);
  // The parameters start as the effect's own defaults.
  host::ParamBlockHolder* key = nullptr;
  if (SUCCEEDED(hr)) hr = session_->store().KeyAt(host::HostSession::kInstanceId, 0, &key);
  host::ParamBlockHolder* global = session_->store().Global(host::HostSession::kInstanceId);
  if (SUCCEEDED(hr) && !global) hr = E_FAIL;
  if (FAILED(hr)) {
    Say("cannot open the effect: " + host::DescribeHresult(hr) +
        " (set LMX_MODULE to the effect module, or register it with lmxfire register)");
    return false;
  }
  uint32_t globalSize = 0, keySize = 0;
  const uint8_t* globalPayload = global->Payload(&globalSize);
  const uint8_t* keyPayload = key->Payload(&keySize);
  size_t i = 0;
  if (host::ParamFields().size() != kEffectFields) return false;
  for (const host::ParamField& field : host::ParamFields()) {
    host::ParamValue& v = values_[i++];
    v.field = &field;
    const uint8_t* payload =
        field.record == host::ParamRecord::kGlobal ? globalPayload : keyPayload;
    const uint32_t size = field.record == host::ParamRecord::kGlobal ? globalSize : keySize;
    const uint32_t bytes = field.kind == host::ParamKind::kColor ? 3 : 4;
    if (!payload || field.offset + bytes > size) continue;
    if (field.kind == host::ParamKind::kColor) {
      std::memcpy(v.colour, payload + field.offset, 3);
    } else {
      std::memcpy(&v.integer, payload + field.offset, 4);
    }
  }
  return true;
}

const host::ParamValue* FireFilter::Field(const char* name) const {
  for (const host::ParamValue& v : values_) {
    if (v.field && std::strcmp(v.field->name, name) == 0) return &v;
  }
  return nullptr;
}

void FireFilter::SetParam(int index, const void* value) {
  const auto params = FilterParams();
  if (!value || index < 0 || static_cast<size_t>(index) >= params.size()) return;
  const FilterParam& p = params[static_cast<size_t>(index)];
  // A host may set parameters while another thread burns with them.
  std::lock_guard<std::mutex> lock(g_effectLock);
  host::ParamValue* field = p.field ? Field(p.field) : nullptr;
  switch (p.use) {
    case ParamUse::kEffectNumber: {
      const double x = *static_cast<const f0r_param_double*>(value);
      if (field && !std::isnan(x)) field->integer = MapToRange(x, p.minimum, p.maximum);
      break;
    }
    case ParamUse::kEffectFlag:
      if (field) field->integer = *static_cast<const f0r_param_bool*>(value) >= 0.5 ? 1 : 0;
      break;
    case ParamUse::kEffectColour: {
      const auto* c = static_cast<const f0r_param_color_t*>(value);
      // NaN keeps the colour, as it keeps a double: ffmpeg passes every position up to the
      // last one given, and "nan/nan/nan" lets a user pass one by.
      if (field && !std::isnan(c->r) && !std::isnan(c->g) && !std::isnan(c->b)) {
        field->colour[0] = ColourByte(c->b);
        field->colour[1] = ColourByte(c->g);
        field->colour[2] = ColourByte(c->r);
      }
      break;
    }
    case ParamUse::kCycleSeconds: {
      const double x = *static_cast<const f0r_param_double*>(value);
      // Kept to the millisecond, so that a fraction typed with a few digits (2 s is
      // 0.0333333) gives the whole seconds meant.
      if (!std::isnan(x)) {
        const double seconds = (x < 0 ? 0 : x > 1 ? 1 : x) * kMaxCycleSeconds;
        cycleSeconds_ = std::floor(seconds * 1000 + 0.5) / 1000;
      }
      break;
    }
    case ParamUse::kFramesPerCycle: {
      const double x = *static_cast<const f0r_param_double*>(value);
      if (!std::isnan(x)) framesPerCycle_ = MapToRange(x, p.minimum, p.maximum);
      break;
    }
    case ParamUse::kShapeSource: {
      const char* text = *static_cast<const f0r_param_string*>(value);
      if (!ParseShapeSource(text, &shapeSource_)) {
        RefusedString(p.name, text, "one of auto, alpha or brightness",
                      ShapeSourceName(shapeSource_), &refusedShapeSource_);
      }
      break;
    }
    case ParamUse::kTimeUnit: {
      const char* text = *static_cast<const f0r_param_string*>(value);
      if (!ParseTimeUnit(text, &timeUnit_)) {
        RefusedString(p.name, text, "one of auto, seconds or milliseconds",
                      TimeUnitName(timeUnit_), &refusedTimeUnit_);
      }
      break;
    }
    case ParamUse::kFrameRate: {
      const char* text = *static_cast<const f0r_param_string*>(value);
      double num = 0, den = 1;
      if (ParseFrameRate(text, &num, &den)) {
        clock_.SetRate(num, den);
        frameRate_ = text;
      } else {
        RefusedString(p.name, text, "a rate (auto, 25, 29.97 or 30000/1001)", frameRate_.c_str(),
                      &refusedFrameRate_);
      }
      break;
    }
  }
}

void FireFilter::GetParam(int index, void* value) const {
  const auto params = FilterParams();
  if (!value || index < 0 || static_cast<size_t>(index) >= params.size()) return;
  const FilterParam& p = params[static_cast<size_t>(index)];
  std::lock_guard<std::mutex> lock(g_effectLock);
  const host::ParamValue* field = p.field ? Field(p.field) : nullptr;
  switch (p.use) {
    case ParamUse::kEffectNumber:
      *static_cast<f0r_param_double*>(value) =
          field ? MapFromRange(field->integer, p.minimum, p.maximum) : 0.0;
      break;
    case ParamUse::kEffectFlag:
      *static_cast<f0r_param_bool*>(value) = field && field->integer != 0 ? 1.0 : 0.0;
      break;
    case ParamUse::kEffectColour: {
      auto* c = static_cast<f0r_param_color_t*>(value);
      c->b = field ? field->colour[0] / 255.0f : 0.0f;
      c->g = field ? field->colour[1] / 255.0f : 0.0f;
      c->r = field ? field->colour[2] / 255.0f : 0.0f;
      break;
    }
    case ParamUse::kCycleSeconds:
      *static_cast<f0r_param_double*>(value) = cycleSeconds_ / kMaxCycleSeconds;
      break;
    case ParamUse::kFramesPerCycle:
      *static_cast<f0r_param_double*>(value) = MapFromRange(framesPerCycle_, p.minimum, p.maximum);
      break;
    case ParamUse::kShapeSource:
      // frei0r hands out the plug-in's own string; these live for the process.
      *static_cast<f0r_param_string*>(value) = const_cast<char*>(ShapeSourceName(shapeSource_));
      break;
    case ParamUse::kTimeUnit:
      *static_cast<f0r_param_string*>(value) = const_cast<char*>(TimeUnitName(timeUnit_));
      break;
    case ParamUse::kFrameRate:
      // The instance's own string, valid until the host sets the parameter again.
      *static_cast<f0r_param_string*>(value) = const_cast<char*>(frameRate_.c_str());
      break;
  }
}

void FireFilter::Update(double time, const uint32_t* in, uint32_t* out) {
  if (!in || !out) return;
  const auto* inBytes = reinterpret_cast<const uint8_t*>(in);
  auto* outBytes = reinterpret_cast<uint8_t*>(out);
  HRESULT hr;
  {
    std::lock_guard<std::mutex> lock(g_effectLock);
    ComScope com;
    try {
      hr = Burn(time, inBytes, outBytes);
    } catch (const std::bad_alloc&) {
      hr = E_OUTOFMEMORY;
    }
  }
  if (SUCCEEDED(hr)) return;
  if (!failureSaid_)
    Say("burning a frame failed, frames pass unchanged: " + host::DescribeHresult(hr));
  failureSaid_ = true;
  if (out == in) return;
  const size_t rowBytes = HostRowBytes(width_);
  for (int32_t y = 0; y < height_; ++y) {
    std::memcpy(out + static_cast<size_t>(y) * rowBytes / 4,
                in + static_cast<size_t>(y) * rowBytes / 4, static_cast<size_t>(width_) * 4);
  }
}

HRESULT FireFilter::Burn(double time, const uint8_t* in, uint8_t* out) {
  // The pictures are kept from frame to frame: only the first frame allocates them.
  if (frame_.Empty()) frame_ = host::Picture(width_, height_, 32);
  const size_t rowBytes = HostRowBytes(width_);
  const AlphaScan alpha = SwapIntoFrame(in, rowBytes, &frame_);

  // The alpha carries the title where the frame has one; an opaque frame's alpha says
  // nothing, so there the title is what stands out in brightness.
  const bool alphaShape =
      shapeSource_ == ShapeSource::kAlpha || (shapeSource_ == ShapeSource::kAuto && !alpha.opaque);
  const host::ParamValue* burnInside = Field("burnInside");

  HRESULT hr = session_->SetParams(
      std::vector<host::ParamValue>(std::begin(values_), std::end(values_)), -1);
  if (FAILED(hr)) return hr;
  host::ClipInfo& clip = session_->clip();
  clip.frameCount = framesPerCycle_;
  bool counted = false;
  const double seconds = clock_.Next(TimeInSeconds(time, timeUnit_), &counted);
  if (counted && !countingSaid_) {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.6g", 1.0 / clock_.Step());
    Say("the host hands no frame time a clip can have (" + std::to_string(time) +
        "), so frames are counted from here at " + rate +
        " a second; frame-rate sets the clip's rate");
    countingSaid_ = true;
  }
  const int32_t index = CycleFrame(seconds, cycleSeconds_, framesPerCycle_);

  // The render source holds the pictures only for the burn; the effect burns the frame in
  // place, through an image that lends it.
  host::RenderSource& source = session_->source();
  if (alphaShape) {
    // The RGBA target draws the flames outside the title with their own alpha, so the output
    // still composites over whatever lies behind the clip.
    source.titleRect = alpha.bounds;
    const bool inside = burnInside && burnInside->integer != 0;
    if (inside) {
      ColourIntoBackdrop(frame_, &backdrop_);
      source.backdrop = std::exchange(backdrop_, host::Picture());
    }
    source.rgba = std::exchange(frame_, host::Picture());
    target_.Lend(source.rgba);
    hr = session_->BurnImage(host::BurnTarget::kRgba, index, &target_);
    frame_ = std::exchange(source.rgba, host::Picture());
    if (inside) backdrop_ = std::exchange(source.backdrop, host::Picture());
  } else {
    // The colour target blends the flames into the picture and never touches its alpha, so an
    // opaque frame stays opaque.
    source.titleRect = BrightnessIntoShape(frame_, &shape_);
    source.shape = std::exchange(shape_, host::Picture());
    source.colour = std::exchange(frame_, host::Picture());
    target_.Lend(source.colour);
    hr = session_->BurnImage(host::BurnTarget::kColor, index, &target_);
    frame_ = std::exchange(source.colour, host::Picture());
    shape_ = std::exchange(source.shape, host::Picture());
  }
  if (FAILED(hr)) return hr;
  SwapOutOfFrame(frame_, out, rowBytes);
  return S_OK;
}

}  // namespace lmx::frei0r
