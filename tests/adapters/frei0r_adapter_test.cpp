// The frei0r adapter as a frei0r host uses it: loaded with dlopen, its entry points looked up
// by name, instances constructed, parameters set and frames updated. Burned frames are checked
// against the reference host driving the same effect with the same inputs.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "host/effect_client.h"
#include "host/param_fields.h"
#include "lmx_version.h"
#include "platform/com.h"
#include "platform/worker_pool.h"
#include "tests/adapters/frei0r_reference.h"
#include "tests/support/temp_registry.h"

extern "C" {
#include <frei0r.h>
}

namespace lmx {
namespace {

constexpr int kWidth = 64;
constexpr int kHeight = 48;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;
using Frame = std::vector<uint32_t>;

// The entry points, resolved as a frei0r host resolves them.
struct Frei0rApi {
  void* handle = nullptr;
  int (*init)() = nullptr;
  void (*deinit)() = nullptr;
  void (*pluginInfo)(f0r_plugin_info_t*) = nullptr;
  void (*paramInfo)(f0r_param_info_t*, int) = nullptr;
  f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
  void (*destruct)(f0r_instance_t) = nullptr;
  void (*setParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*getParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
  void (*update)(f0r_instance_t, double, const uint32_t*, uint32_t*) = nullptr;

  bool Load(const char* path) {
    handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!handle) return false;
    return Find(&init, "f0r_init") && Find(&deinit, "f0r_deinit") &&
           Find(&pluginInfo, "f0r_get_plugin_info") && Find(&paramInfo, "f0r_get_param_info") &&
           Find(&construct, "f0r_construct") && Find(&destruct, "f0r_destruct") &&
           Find(&setParam, "f0r_set_param_value") && Find(&getParam, "f0r_get_param_value") &&
           Find(&update, "f0r_update");
  }
  template <typename F>
  bool Find(F* f, const char* name) {
    *f = reinterpret_cast<F>(dlsym(handle, name));
    return *f != nullptr;
  }
};

class Frei0rAdapter : public TempRegistry {
 protected:
  static void SetUpTestSuite() { loaded_ = api_.Load(LMX_FREI0R_ADAPTER); }

  void SetUp() override {
    ASSERT_TRUE(loaded_) << dlerror();
    TempRegistry::SetUp();
    unsetenv("LMX_MODULE");
    ASSERT_EQ(api_.init(), 1);
    CoInitialize(nullptr);
  }
  void TearDown() override {
    for (f0r_instance_t instance : instances_) api_.destruct(instance);
    CoUninitialize();
    api_.deinit();
    unsetenv("LMX_MODULE");
    TempRegistry::TearDown();
  }

  void RegisterModule() {
    std::string error;
    ASSERT_EQ(host::RunModuleRegistration(LMX_FIRE_MODULE, false, &error), S_OK) << error;
  }
  // An instance destroyed at the end of the test.
  f0r_instance_t Construct(unsigned width = kWidth, unsigned height = kHeight) {
    f0r_instance_t instance = api_.construct(width, height);
    if (instance) instances_.push_back(instance);
    return instance;
  }
  void Destroy(f0r_instance_t instance) {
    std::erase(instances_, instance);
    api_.destruct(instance);
  }

  // By the frei0r name or the effect field it stands for ("insideColor" for "inside-color").
  static int ParamIndex(const std::string& field) {
    const std::string name = host::KebabName(field);
    f0r_plugin_info_t info{};
    api_.pluginInfo(&info);
    for (int i = 0; i < info.num_params; ++i) {
      f0r_param_info_t p{};
      api_.paramInfo(&p, i);
      if (p.name && name == p.name) return i;
    }
    ADD_FAILURE() << "no parameter " << name;
    return -1;
  }
  static void SetDouble(f0r_instance_t instance, const std::string& name, double value) {
    api_.setParam(instance, &value, ParamIndex(name));
  }
  static double GetDouble(f0r_instance_t instance, const std::string& name) {
    double value = -99;
    api_.getParam(instance, &value, ParamIndex(name));
    return value;
  }
  static void SetColour(f0r_instance_t instance, const std::string& name, f0r_param_color_t c) {
    api_.setParam(instance, &c, ParamIndex(name));
  }
  static f0r_param_color_t GetColour(f0r_instance_t instance, const std::string& name) {
    f0r_param_color_t c{-1, -1, -1};
    api_.getParam(instance, &c, ParamIndex(name));
    return c;
  }
  static void SetString(f0r_instance_t instance, const std::string& name, const char* text) {
    f0r_param_string value = const_cast<char*>(text);
    api_.setParam(instance, &value, ParamIndex(name));
  }
  static std::string GetString(f0r_instance_t instance, const std::string& name) {
    f0r_param_string value = nullptr;
    api_.getParam(instance, &value, ParamIndex(name));
    return value ? value : "<null>";
  }
  static Frame Update(f0r_instance_t instance, double time, const Frame& in) {
    Frame out(in.size(), 0xDEADBEEF);
    api_.update(instance, time, in.data(), out.data());
    return out;
  }

  static inline Frei0rApi api_;
  static inline bool loaded_ = false;
  std::vector<f0r_instance_t> instances_;
};

// ---- Frames ----

uint32_t Rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  const uint8_t bytes[4] = {r, g, b, a};
  uint32_t pixel;
  std::memcpy(&pixel, bytes, 4);
  return pixel;
}
uint8_t ByteOf(uint32_t pixel, int i) {
  uint8_t bytes[4];
  std::memcpy(bytes, &pixel, 4);
  return bytes[i];
}

// A bright bar on a dark, opaque background.
Frame OpaqueTitle() {
  Frame f(kPixels, Rgba(20, 30, 40, 255));
  for (int y = 28; y < 40; ++y) {
    for (int x = 16; x < 48; ++x) f[static_cast<size_t>(y) * kWidth + x] = Rgba(230, 200, 180, 255);
  }
  return f;
}

// An opaque bar with a half-transparent rim on a clear background that still carries colour.
Frame TranslucentTitle() {
  Frame f(kPixels, Rgba(90, 60, 30, 0));
  for (int y = 27; y < 41; ++y) {
    for (int x = 15; x < 49; ++x) {
      const bool rim = y == 27 || y == 40 || x == 15 || x == 48;
      f[static_cast<size_t>(y) * kWidth + x] = Rgba(200, 180, 60, rim ? 128 : 255);
    }
  }
  return f;
}

// ---- The reference: the same effect driven by the reference host ----

using frei0r_test::Reference;

Frame ReferenceBurn(const Frame& rgba, const Reference& r) {
  const std::vector<uint8_t> bytes =
      frei0r_test::ReferenceBurn(reinterpret_cast<const uint8_t*>(rgba.data()), kWidth, kHeight, r);
  Frame result(kPixels);
  std::memcpy(result.data(), bytes.data(), std::min(bytes.size(), kPixels * 4));
  return result;
}

size_t PixelsChanged(const Frame& a, const Frame& b) {
  size_t n = 0;
  for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
  return n;
}

// ---- What a host learns about the plug-in ----

TEST_F(Frei0rAdapter, DescribesAnRgbaFilterWithItsParametersInOrder) {
  f0r_plugin_info_t info{};
  api_.pluginInfo(&info);
  EXPECT_STREQ(info.name, "lmxfire");
  EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
  EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
  EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
  EXPECT_EQ(info.major_version, LMX_VERSION_MAJOR);
  EXPECT_EQ(info.minor_version, LMX_VERSION_MINOR);
  ASSERT_NE(info.explanation, nullptr);

  // Hosts such as ffmpeg set parameters by position, so the order is part of the interface.
  const struct {
    const char* name;
    int type;
  } expected[] = {
      {"strength", F0R_PARAM_DOUBLE},       {"direction", F0R_PARAM_DOUBLE},
      {"amplitude", F0R_PARAM_DOUBLE},      {"wave-length", F0R_PARAM_DOUBLE},
      {"opacity", F0R_PARAM_DOUBLE},        {"soft-edge", F0R_PARAM_DOUBLE},
      {"inside-color", F0R_PARAM_COLOR},    {"middle-color", F0R_PARAM_COLOR},
      {"outside-color", F0R_PARAM_COLOR},   {"burn-inside", F0R_PARAM_BOOL},
      {"ripple-scale", F0R_PARAM_DOUBLE},   {"seed", F0R_PARAM_DOUBLE},
      {"cycle-seconds", F0R_PARAM_DOUBLE},  {"frames-per-cycle", F0R_PARAM_DOUBLE},
      {"shape-source", F0R_PARAM_STRING},   {"time-unit", F0R_PARAM_STRING},
      {"frame-rate", F0R_PARAM_STRING},
  };
  ASSERT_EQ(info.num_params, static_cast<int>(std::size(expected)));
  for (int i = 0; i < info.num_params; ++i) {
    f0r_param_info_t p{};
    api_.paramInfo(&p, i);
    ASSERT_NE(p.name, nullptr) << i;
    EXPECT_STREQ(p.name, expected[i].name) << i;
    EXPECT_EQ(p.type, expected[i].type) << p.name;
    EXPECT_NE(p.explanation, nullptr) << p.name;
  }
}

// ---- Parameters ----

TEST_F(Frei0rAdapter, ParametersStartAtTheEffectsDefaults) {
  RegisterModule();
  f0r_instance_t f = Construct();
  ASSERT_NE(f, nullptr);
  const struct {
    const char* name;
    double value;
  } doubles[] = {
      {"strength", 40.0 / 190},   {"direction", 90.0 / 359},      {"amplitude", 50.0 / 90},
      {"waveLength", 7.0 / 40},   {"opacity", 49.0 / 99},         {"softEdge", 0.2},
      {"burnInside", 0},          {"rippleScale", 0.1},           {"seed", 1.0 / 65535},
      {"cycleSeconds", 2.0 / 60}, {"framesPerCycle", 49.0 / 999},
  };
  for (const auto& d : doubles) EXPECT_DOUBLE_EQ(GetDouble(f, d.name), d.value) << d.name;
  const struct {
    const char* name;
    float r, g, b;
  } colours[] = {
      {"insideColor", 1, 1, 0},
      {"middleColor", 1, 180 / 255.0f, 0},
      {"outsideColor", 1, 100 / 255.0f, 0},
  };
  for (const auto& c : colours) {
    const f0r_param_color_t got = GetColour(f, c.name);
    EXPECT_FLOAT_EQ(got.r, c.r) << c.name;
    EXPECT_FLOAT_EQ(got.g, c.g) << c.name;
    EXPECT_FLOAT_EQ(got.b, c.b) << c.name;
  }
  EXPECT_EQ(GetString(f, "shapeSource"), "auto");
  EXPECT_EQ(GetString(f, "timeUnit"), "auto");
}

TEST_F(Frei0rAdapter, DoublesAreClampedAndRoundedOntoEachRange) {
  RegisterModule();
  f0r_instance_t f = Construct();
  ASSERT_NE(f, nullptr);
  const struct {
    const char* name;
    double set;
    double got;  // what the host reads back: the integer the effect receives, mapped back
  } cases[] = {
      {"strength", 0.26, 49.0 / 190},  // 10 + 49.4 rounds to 59
      {"strength", 2.0, 1.0},
      {"strength", -3.0, 0.0},
      {"direction", 0.5, 180.0 / 359},  // 179.5 rounds up
      {"opacity", 1.0, 1.0},
      {"seed", 0.5, 32768.0 / 65535},
      {"burnInside", 0.7, 1.0},
      {"burnInside", 0.2, 0.0},
      {"cycleSeconds", 0.125, 0.125},         // 7.5 s
      {"cycleSeconds", 0.0333333, 2.0 / 60},  // kept to the millisecond
      {"cycleSeconds", 4.0, 1.0},
      {"framesPerCycle", 0.0, 0.0},
      {"framesPerCycle", 0.5, 500.0 / 999},  // 1 + 499.5 rounds to 501
  };
  for (const auto& c : cases) {
    SetDouble(f, c.name, c.set);
    EXPECT_DOUBLE_EQ(GetDouble(f, c.name), c.got) << c.name << " set to " << c.set;
  }
  // A NaN leaves the value as it was.
  SetDouble(f, "strength", 0.5);
  SetDouble(f, "strength", std::nan(""));
  EXPECT_DOUBLE_EQ(GetDouble(f, "strength"), 0.5);
}

TEST_F(Frei0rAdapter, ColoursAndTheShapeSourceKeepWhatTheEffectCanHold) {
  RegisterModule();
  f0r_instance_t f = Construct();
  ASSERT_NE(f, nullptr);
  SetColour(f, "middleColor", {1.5f, 0.5f, -1.0f});
  const f0r_param_color_t c = GetColour(f, "middleColor");
  EXPECT_FLOAT_EQ(c.r, 1.0f);
  EXPECT_FLOAT_EQ(c.g, 128 / 255.0f);
  EXPECT_FLOAT_EQ(c.b, 0.0f);
  // A colour with a NaN in it is passed by, as ffmpeg users skip a position.
  SetColour(f, "middleColor", {std::nanf(""), 0.2f, 0.2f});
  SetColour(f, "middleColor", {0.2f, 0.2f, std::nanf("")});
  const f0r_param_color_t kept = GetColour(f, "middleColor");
  EXPECT_FLOAT_EQ(kept.r, 1.0f);
  EXPECT_FLOAT_EQ(kept.g, 128 / 255.0f);

  const struct {
    const char* set;
    const char* got;
  } sources[] = {{"ALPHA", "alpha"},
                 {"bogus", "alpha"},
                 {"brightness", "brightness"},
                 {"", "brightness"},
                 {"Auto", "auto"}};
  for (const auto& s : sources) {
    SetString(f, "shapeSource", s.set);
    EXPECT_EQ(GetString(f, "shapeSource"), s.got) << "after \"" << s.set << "\"";
  }
  const struct {
    const char* set;
    const char* got;
  } units[] = {{"MS", "milliseconds"}, {"minutes", "milliseconds"},
               {"Seconds", "seconds"}, {"milliseconds", "milliseconds"},
               {"s", "seconds"},       {"auto", "auto"}};
  for (const auto& u : units) {
    SetString(f, "timeUnit", u.set);
    EXPECT_EQ(GetString(f, "timeUnit"), u.got) << "after \"" << u.set << "\"";
  }
}

// A string that means nothing is said once through the host's log, however often the host
// sets it, and the value before it stays.
TEST_F(Frei0rAdapter, UnrecognisedStringsAreLoggedOnce) {
  RegisterModule();
  f0r_instance_t f = Construct();
  ASSERT_NE(f, nullptr);
  testing::internal::CaptureStderr();
  for (int frame = 0; frame < 3; ++frame) {
    SetString(f, "shapeSource", "bogus");
    SetString(f, "timeUnit", "minutes");
  }
  SetString(f, "timeUnit", "hours");
  SetString(f, "frameRate", "fast");
  SetString(f, "frameRate", "fast");
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log,
            "lmxfire_frei0r: shape-source \"bogus\" is not one of auto, alpha or brightness; "
            "shape-source stays auto\n"
            "lmxfire_frei0r: time-unit \"minutes\" is not one of auto, seconds or milliseconds; "
            "time-unit stays auto\n"
            "lmxfire_frei0r: time-unit \"hours\" is not one of auto, seconds or milliseconds; "
            "time-unit stays auto\n"
            "lmxfire_frei0r: frame-rate \"fast\" is not a rate (auto, 25, 29.97 or 30000/1001); "
            "frame-rate stays auto\n");
  EXPECT_EQ(GetString(f, "timeUnit"), "auto");
  Destroy(f);
}

// ---- Burning frames ----

TEST_F(Frei0rAdapter, FramesWithoutATitleComeBackUnchanged) {
  RegisterModule();
  f0r_instance_t f = Construct();
  ASSERT_NE(f, nullptr);
  Frame clear(kPixels);
  for (size_t i = 0; i < kPixels; ++i) {
    clear[i] = Rgba(static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7), 99, 0);
  }
  const struct {
    const char* what;
    Frame frame;
  } cases[] = {
      {"fully transparent, colours under it", clear},
      {"opaque black", Frame(kPixels, Rgba(0, 0, 0, 255))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Update(f, 0.4, c.frame), c.frame) << c.what;
  }
}

struct BurnCase {
  const char* what;
  bool translucent;  // the translucent title, else the opaque one
  std::vector<std::pair<const char*, double>> doubles;
  std::vector<std::pair<const char*, f0r_param_color_t>> colours;
  const char* shapeSource;
  double time;
  Reference reference;
  bool changes;  // the burn visibly changes the frame
};

TEST_F(Frei0rAdapter, BurnsLikeTheReferenceHost) {
  RegisterModule();
  const BurnCase cases[] = {
      {"opaque title, defaults: brightness shape, colour target",
       false,
       {},
       {},
       nullptr,
       0.0,
       {false, {}, 0, 50},
       true},
      {"translucent title, defaults: alpha shape, RGBA target",
       true,
       {},
       {},
       nullptr,
       0.0,
       {true, {}, 0, 50},
       true},
      {"opaque title, mapped parameters, a time inside the cycle",
       false,
       {{"strength", 1.0},
        {"direction", 0.0},
        {"opacity", 1.0},
        {"cycleSeconds", 0.05},
        {"framesPerCycle", 39.0 / 999}},
       {{"insideColor", {1.0f, 0.0f, 0.5f}}},
       nullptr,
       1.3,  // 1.3 s of a 3 s cycle of 40 frames
       {false, {"strength=200", "direction=0", "opacity=100", "insideColor=#FF0080"}, 17, 40},
       true},
      {"translucent title burning inside, its own colours as the backdrop",
       true,
       {{"burnInside", 1.0}, {"seed", 7.0 / 65535}, {"softEdge", 0.5}, {"amplitude", 1.0}},
       {},
       nullptr,
       5.5,  // 1.5 s into the third 2 s cycle of 50 frames
       {true, {"burnInside=1", "seed=7", "softEdge=5", "amplitude=100"}, 37, 50},
       true},
      {"translucent title read by its brightness",
       true,
       {{"rippleScale", 0.3}},
       {},
       "brightness",
       0.9,
       {false, {"rippleScale=3"}, 22, 50},
       true},
      {"opaque title read by its alpha: the whole frame is the title",
       false,
       {},
       {},
       "alpha",
       0.0,
       {true, {}, 0, 50},
       false},
  };
  for (const BurnCase& c : cases) {
    SCOPED_TRACE(c.what);
    f0r_instance_t f = Construct();
    ASSERT_NE(f, nullptr);
    for (const auto& [name, value] : c.doubles) SetDouble(f, name, value);
    for (const auto& [name, value] : c.colours) SetColour(f, name, value);
    if (c.shapeSource) SetString(f, "shapeSource", c.shapeSource);
    const Frame in = c.translucent ? TranslucentTitle() : OpaqueTitle();
    const Frame out = Update(f, c.time, in);
    EXPECT_EQ(out, ReferenceBurn(in, c.reference));
    if (c.changes) {
      EXPECT_GT(PixelsChanged(in, out), 50u);
    }
    Destroy(f);
  }
}

// One instance keeps its pictures from frame to frame: titles whose alpha reaches the frame's
// edges, a lone pixel, and frames of the other kind in between all burn as the reference
// host burns each of them alone.
TEST_F(Frei0rAdapter, TitlesAnywhereInTheFrameBurnLikeTheReferenceFrameAfterFrame) {
  RegisterModule();
  auto withAlpha = [](std::initializer_list<std::pair<int, int>> pixels) {
    Frame f(kPixels, Rgba(90, 60, 30, 0));
    for (const auto& [x, y] : pixels)
      f[static_cast<size_t>(y) * kWidth + x] = Rgba(250, 240, 200, 255);
    return f;
  };
  Frame rightColumn(kPixels, Rgba(10, 20, 30, 0));
  for (int y = 5; y < kHeight; ++y)
    rightColumn[static_cast<size_t>(y) * kWidth + kWidth - 1] = Rgba(255, 255, 255, 200);
  Frame brightCorners(kPixels, Rgba(0, 0, 0, 255));
  brightCorners[kWidth - 1] = Rgba(255, 255, 255, 255);
  brightCorners[kPixels - kWidth] = Rgba(40, 200, 90, 255);
  Frame almostOpaque = OpaqueTitle();
  almostOpaque[kPixels - 1] = Rgba(20, 30, 40, 254);
  const struct {
    const char* what;
    Frame frame;
    bool alphaShape;
  } cases[] = {
      {"translucent title", TranslucentTitle(), true},
      {"opaque title", OpaqueTitle(), false},
      {"the two opposite corners", withAlpha({{0, 0}, {kWidth - 1, kHeight - 1}}), true},
      {"a lone pixel at the right edge", withAlpha({{kWidth - 1, 20}}), true},
      {"a column along the right edge to the bottom", rightColumn, true},
      {"opaque but for the last pixel: read by its alpha", almostOpaque, true},
      {"opaque and black but for two corners: read by its brightness", brightCorners, false},
      {"opaque title again", OpaqueTitle(), false},
  };
  f0r_instance_t f = Construct();
  ASSERT_NE(f, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Update(f, 0.0, c.frame), ReferenceBurn(c.frame, {c.alphaShape, {}, 0, 50}));
  }
}

// A frame tall enough to be swapped and scanned in several bands: titles that lie in one
// band, in the last, or across the border of two give the bounds of one pass over the frame.
// The passes cut the frame into pieces of rows on the worker pool, which may also run them as
// one piece; the findings of the pieces (the alpha's and the brightness's bounds) are merged.
TEST_F(Frei0rAdapter, TallFramesInPiecesBurnLikeTheReferenceOnEveryThreadCount) {
  RegisterModule();
  constexpr int kTallW = 40, kTallH = 520;
  constexpr size_t kTallPixels = static_cast<size_t>(kTallW) * kTallH;
  auto frame = [](uint8_t groundAlpha, std::initializer_list<std::pair<int, int>> rows) {
    Frame f(kTallPixels, Rgba(0, 0, 0, groundAlpha));
    for (const auto& [top, bottom] : rows) {
      for (int y = top; y < bottom; ++y) {
        for (int x = 8 + y % 5; x < 30; ++x) {
          f[static_cast<size_t>(y) * kTallW + x] = Rgba(240, 220, 130, 255);
        }
      }
    }
    return f;
  };
  const struct {
    const char* what;
    Frame frame;
    bool alphaShape;
  } cases[] = {
      {"alpha in the first rows and the last", frame(0, {{0, 3}, {kTallH - 2, kTallH}}), true},
      {"alpha across the middle", frame(0, {{200, 330}}), true},
      {"opaque, bright in the first rows and the last", frame(255, {{0, 3}, {kTallH - 2, kTallH}}),
       false},
      {"opaque, bright across the middle", frame(255, {{250, 270}}), false},
  };
  f0r_instance_t f = Construct(kTallW, kTallH);
  ASSERT_NE(f, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetThreadCount(1);
    const std::vector<uint8_t> expected =
        frei0r_test::ReferenceBurn(reinterpret_cast<const uint8_t*>(c.frame.data()), kTallW, kTallH,
                                   {c.alphaShape, {}, 0, 50});
    ASSERT_EQ(expected.size(), kTallPixels * 4);
    for (int32_t threads : {1, 2, 3, 8}) {
      SetThreadCount(threads);
      Frame out(kTallPixels, 0xDEADBEEF);
      api_.update(f, 0.0, c.frame.data(), out.data());
      EXPECT_EQ(std::memcmp(out.data(), expected.data(), expected.size()), 0)
          << threads << " threads";
    }
  }
  SetThreadCount(0);
}

int32_t ProcessThreads() {
  int32_t threads = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    ++threads;
  }
  return threads;
}

// The filter's passes and the effect take the process's one pool: a frame starts no threads
// beyond the pool's workers.
TEST_F(Frei0rAdapter, AFrameRunsOnTheProcesssOnePool) {
  RegisterModule();
  f0r_instance_t f = Construct(kWidth, 400);
  ASSERT_NE(f, nullptr);
  SetThreadCount(3);
  ASSERT_EQ(RunningWorkerThreads(), 0);
  // A runtime that starts a thread of its own with the process's first one (ThreadSanitizer)
  // has it before the count.
  std::thread([] {}).join();
  const int32_t before = ProcessThreads();
  Frame in(static_cast<size_t>(kWidth) * 400, Rgba(0, 0, 0, 0));
  for (size_t i = 100 * kWidth; i < 300 * kWidth; ++i) in[i] = Rgba(240, 220, 130, 255);
  Frame out(in.size(), 0);
  api_.update(f, 0.0, in.data(), out.data());
  EXPECT_NE(out, in);
  EXPECT_EQ(RunningWorkerThreads(), 2);
  EXPECT_EQ(ProcessThreads() - before, 2);
  SetThreadCount(0);
}

TEST_F(Frei0rAdapter, FlamesOfATranslucentTitleCarryAlphaAndAnOpaqueFrameStaysOpaque) {
  RegisterModule();
  f0r_instance_t f = Construct();
  ASSERT_NE(f, nullptr);
  // Above the title, where the frame is clear, the flames bring their own alpha.
  const Frame translucent = Update(f, 0.0, TranslucentTitle());
  size_t flamed = 0;
  for (int y = 10; y < 27; ++y) {
    for (int x = 15; x < 49; ++x)
      flamed += ByteOf(translucent[static_cast<size_t>(y) * kWidth + x], 3) > 0;
  }
  EXPECT_GT(flamed, 20u);
  const Frame opaque = Update(f, 0.0, OpaqueTitle());
  for (size_t i = 0; i < kPixels; ++i) ASSERT_EQ(ByteOf(opaque[i], 3), 255) << i;
}

// What the direction's explanation promises: 0 sends the flames to the right, 90 up, 180 to
// the left and 270 down. A small title in the middle, the flames counted on each side of it.
TEST_F(Frei0rAdapter, DirectionSendsTheFlamesWhereItsExplanationSays) {
  RegisterModule();
  f0r_instance_t f = Construct();
  ASSERT_NE(f, nullptr);
  constexpr int kLeft = 27, kRight = 37, kTop = 19, kBottom = 29;  // a square
  Frame title(kPixels, Rgba(0, 0, 0, 0));
  for (int y = kTop; y < kBottom; ++y) {
    for (int x = kLeft; x < kRight; ++x) {
      title[static_cast<size_t>(y) * kWidth + x] = Rgba(255, 255, 255, 255);
    }
  }
  const struct {
    int degrees;
    const char* side;
    const char* words;  // as the explanation says it
  } cases[] = {{0, "right", "0 to the right"},
               {90, "up", "90 up"},
               {180, "left", "180 to the left"},
               {270, "down", "270 down"}};
  f0r_param_info_t info{};
  api_.paramInfo(&info, ParamIndex("direction"));
  const std::string explanation = info.explanation;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.side);
    SetDouble(f, "strength", 1.0);  // long flames, far beyond the glow around the title
    SetDouble(f, "direction", c.degrees / 359.0);
    const Frame out = Update(f, 0.0, title);
    std::map<std::string, size_t> flames;  // pixels with alpha on each side of the title
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (ByteOf(out[static_cast<size_t>(y) * kWidth + x], 3) == 0) continue;
        const bool rows = y >= kTop && y < kBottom, columns = x >= kLeft && x < kRight;
        if (rows && x >= kRight) ++flames["right"];
        if (rows && x < kLeft) ++flames["left"];
        if (columns && y < kTop) ++flames["up"];
        if (columns && y >= kBottom) ++flames["down"];
      }
    }
    const size_t there = flames[c.side];
    for (const auto& [side, count] : flames) {
      if (side != c.side) {
        EXPECT_GT(there, 2 * count) << "against " << side << ": " << there << " to " << count;
      }
    }
    EXPECT_NE(explanation.find(c.words), std::string::npos) << explanation;
  }
}

TEST_F(Frei0rAdapter, TheSameTimeGivesTheSameBytesAndTheCycleRepeats) {
  RegisterModule();
  f0r_instance_t f = Construct();
  ASSERT_NE(f, nullptr);
  SetDouble(f, "cycleSeconds", 0.05);  // 3 s
  const Frame in = OpaqueTitle();
  const Frame first = Update(f, 1.3, in);
  EXPECT_EQ(Update(f, 1.3, in), first);
  EXPECT_EQ(Update(f, 1.3 + 3.0, in), first) << "one cycle later";
  EXPECT_NE(Update(f, 0.0, in), first) << "the flicker moves with time";
  // Hosts may burn in place.
  Frame inPlace = in;
  api_.update(f, 1.3, inPlace.data(), inPlace.data());
  EXPECT_EQ(inPlace, first);
  // A still cycle holds the first frame whatever the time.
  SetDouble(f, "cycleSeconds", 0.0);
  EXPECT_EQ(Update(f, 1.3, in), Update(f, 0.0, in));
}

// Each case is one frame of a clip, given as its host gives the time: seconds as MLT does,
// milliseconds as ffmpeg does (pts times the time base times 1000, with its rounding).
TEST_F(Frei0rAdapter, EveryTimeUnitLandsOnTheFrameOfItsTime) {
  RegisterModule();
  f0r_instance_t f = Construct();
  ASSERT_NE(f, nullptr);
  const Frame in = OpaqueTitle();
  const double ms24 = 1.0 / 24 * 1000;          // the step of 24 fps in milliseconds
  const double ms2997 = 1001.0 / 30000 * 1000;  // and of 29.97 fps
  const struct {
    const char* unit;
    double time;
    int32_t frame;  // of the default 2 s cycle of 50 frames: 25 frames a second
  } cases[] = {
      {"seconds", 1.3, 32},
      {"auto", 1.3, 32},  // this test is no ffmpeg: its time counts seconds
      {"milliseconds", 1300.0, 32},
      {"ms", 1300.0 + 4000.0, 32},  // two cycles later
      {"seconds", 24 * (1.0 / 24), 25},
      {"milliseconds", 24 * ms24, 25},  // 25 frames a second meet 24 on a whole second
      {"milliseconds", 48 * ms24, 0},
      {"milliseconds", 23 * ms24, 23},
      {"milliseconds", 1200 * ms2997, 1},  // 40.04 s: frame 1001 of 25 a second, exactly
      {"milliseconds", 1199 * ms2997, 0},
      {"seconds", 0.999999, 24},  // a millionth of a second is no rounding of a frame time
      {"seconds", -0.04, 49},     // before the start, counted back from the cycle's end
  };
  for (const auto& c : cases) {
    SetString(f, "timeUnit", c.unit);
    EXPECT_EQ(Update(f, c.time, in), ReferenceBurn(in, {false, {}, c.frame, 50}))
        << c.time << " " << c.unit << " should be frame " << c.frame;
  }
}

// ffmpeg's frei0r filter loses the time of a frame it copies to unpadded rows, and then hands
// AV_NOPTS_VALUE scaled to milliseconds for every frame. Such a time is no time: frames are
// counted instead, from the last good time at the rate the host's times showed or the one
// given, and the flames still move frame by frame.
TEST_F(Frei0rAdapter, FramesWithoutATimeAClipCanHaveAreCounted) {
  RegisterModule();
  const Frame in = OpaqueTitle();
  const double lost = -9223372036854775807.0 / 12800 * 1000;  // ffmpeg's lost pts, in ms
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    const char* unit;
    const char* rate;
    std::vector<double> times;
    std::vector<int32_t> frames;  // of the default cycle: 25 frames a second
  } cases[] = {
      {"lost from the start, 25 a second", "ms", "auto", {lost, lost, lost}, {0, 1, 2}},
      {"lost from the start at a given rate", "ms", "50", {lost, lost, lost, lost}, {0, 0, 1, 1}},
      {"a fraction for a rate", "ms", "30000/1001", {lost, lost, lost, lost, lost, lost},
       {0, 0, 1, 2, 3, 4}},
      {"the host's step goes on", "seconds", "auto", {0.4, 0.48, inf, nan, 1e300},
       {10, 12, 14, 16, 18}},
      {"a given rate goes on from the last good time", "seconds", "12.5", {2.2, lost, lost},
       {5, 7, 9}},
      {"good times come back", "seconds", "auto", {0.2, lost, 1.0, 1.04}, {5, 6, 25, 26}},
      {"a long clip is still a clip", "seconds", "auto", {86400.0 * 30 + 0.08}, {2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    f0r_instance_t f = Construct();
    ASSERT_NE(f, nullptr);
    SetString(f, "timeUnit", c.unit);
    SetString(f, "frameRate", c.rate);
    for (size_t i = 0; i < c.times.size(); ++i) {
      EXPECT_EQ(Update(f, c.times[i], in), ReferenceBurn(in, {false, {}, c.frames[i], 50}))
          << "call " << i << " should be frame " << c.frames[i];
    }
    Destroy(f);
  }
}

TEST_F(Frei0rAdapter, AFrameRateThatIsNoRateKeepsTheOneBefore) {
  RegisterModule();
  f0r_instance_t f = Construct();
  ASSERT_NE(f, nullptr);
  for (const char* text : {"24", "0", "-25", "abc", "25/0", "nan", "1e9", "30/", ""}) {
    SetString(f, "frameRate", text);
    EXPECT_EQ(GetString(f, "frameRate"), "24") << "after " << text;
  }
  SetString(f, "frameRate", "AUTO");
  EXPECT_EQ(GetString(f, "frameRate"), "AUTO");
}

// MLT calls one instance from several render threads and keeps several instances in one
// process: every frame must be what its instance gives alone for that time, whatever the
// other instances were set to and whoever called last.
TEST_F(Frei0rAdapter, InstancesOnSeveralThreadsBurnAsTheyWouldAlone) {
  RegisterModule();
  const struct {
    std::vector<std::pair<const char*, double>> doubles;
    bool translucent;
    double times[2];  // one for each of the instance's two threads
  } looks[] = {
      {{}, false, {0.3, 1.1}},
      {{{"strength", 1.0}, {"direction", 0.0}, {"framesPerCycle", 0.02}}, true, {0.5, 4.25}},
      {{{"seed", 0.3}, {"cycleSeconds", 0.1}, {"softEdge", 0.9}}, false, {2.0, 5.5}},
  };
  struct Work {
    f0r_instance_t instance;
    Frame in;
    double time;
    Frame alone;
    bool same = true;
  };
  std::vector<Work> work;
  for (const auto& look : looks) {
    f0r_instance_t f = Construct();
    ASSERT_NE(f, nullptr);
    for (const auto& [name, value] : look.doubles) SetDouble(f, name, value);
    for (double time : look.times) {
      const Frame in = look.translucent ? TranslucentTitle() : OpaqueTitle();
      work.push_back({f, in, time, Update(f, time, in)});
    }
  }
  ASSERT_NE(work[0].alone, work[1].alone) << "the two times of one instance differ";
  std::vector<std::thread> threads;
  for (Work& w : work) {
    threads.emplace_back([&w] {
      for (int i = 0; i < 10; ++i) w.same = w.same && Update(w.instance, w.time, w.in) == w.alone;
    });
  }
  for (std::thread& t : threads) t.join();
  for (size_t i = 0; i < work.size(); ++i) EXPECT_TRUE(work[i].same) << "thread " << i;
}

// ---- Finding the effect ----

// A host loading the filter must not leave anything in the user's files: the module beside
// it is known to the process only.
TEST_F(Frei0rAdapter, UsesTheModuleBesideItWithoutWritingTheRegistry) {
  ASSERT_FALSE(FileExists());
  f0r_instance_t f = Construct();
  ASSERT_NE(f, nullptr);
  const Frame in = OpaqueTitle();
  EXPECT_EQ(Update(f, 0.0, in), ReferenceBurn(in, {false, {}, 0, 50}));
  EXPECT_FALSE(FileExists()) << "loading the filter wrote the registry";
}

TEST_F(Frei0rAdapter, TheModuleBesideItWinsOverARegistrationThatIsGone) {
  RegisterModule();
  const char* server = "CLSID\\{080C56A5-D391-11D1-B7DE-0000E8498E0E}\\InprocServer32";
  const std::string gone = (dir_ / "removed-build" / "lmxfire.so").string();
  ASSERT_EQ(TempRegistry::SetString(server, nullptr, gone), ERROR_SUCCESS);
  ASSERT_NE(Construct(), nullptr);
  EXPECT_EQ(Read(server), gone) << "the registration is the user's, left as it was";
}

TEST_F(Frei0rAdapter, LmxModuleIsUsedWithoutTouchingTheRegistry) {
  setenv("LMX_MODULE", LMX_FIRE_MODULE, 1);
  f0r_instance_t f = Construct();
  ASSERT_NE(f, nullptr);
  EXPECT_FALSE(FileExists() && KeyExists("CLSID\\{080C56A5-D391-11D1-B7DE-0000E8498E0E}"));
  const Frame in = OpaqueTitle();
  // The class object stays registered with the process while the instance lives.
  EXPECT_EQ(Update(f, 0.0, in), ReferenceBurn(in, {false, {}, 0, 50}));
}

TEST_F(Frei0rAdapter, AMissingModuleGivesNoInstance) {
  const std::string missing = (dir_ / "nothing-here.so").string();
  setenv("LMX_MODULE", missing.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Construct(), nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("LMX_MODULE"), std::string::npos);
}

// ---- What a host should not send ----

TEST_F(Frei0rAdapter, IgnoresCallsOutsideTheInterface) {
  RegisterModule();
  EXPECT_EQ(api_.construct(0, kHeight), nullptr);
  EXPECT_EQ(api_.construct(kWidth, 0), nullptr);
  f0r_instance_t f = Construct();
  ASSERT_NE(f, nullptr);
  const double before = GetDouble(f, "strength");
  f0r_plugin_info_t info{};
  api_.pluginInfo(&info);
  double value = 1.0, untouched = -7;
  api_.setParam(f, &value, -1);
  api_.setParam(f, &value, info.num_params);
  api_.getParam(f, &untouched, info.num_params);
  api_.setParam(f, nullptr, 0);
  EXPECT_EQ(untouched, -7);
  EXPECT_EQ(GetDouble(f, "strength"), before);
  Frame frame = OpaqueTitle();
  api_.update(f, 0.0, nullptr, frame.data());
  api_.update(f, 0.0, frame.data(), nullptr);
  EXPECT_EQ(frame, OpaqueTitle());
  api_.update(nullptr, 0.0, frame.data(), frame.data());
  api_.destruct(nullptr);
}

}  // namespace
}  // namespace lmx
