// The filter inside the hosts that exist: Debian's ffmpeg and melt load the built plug-in and
// burn generated title clips. Every frame they give back must be the reference host's burn of
// that frame's picture at that frame's position in the flicker cycle.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/effect_client.h"
#include "platform/com.h"
#include "tests/adapters/editor_projects.h"
#include "tests/adapters/frei0r_reference.h"

namespace lmx {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using frei0r_test::CycleFrameOf;
using frei0r_test::Reference;

// The default cycle: 2 seconds of 50 frames.
constexpr int kCycleSeconds = 2;
constexpr int kCycleFrames = 50;

// The parameters of the README's example, as ffmpeg takes them (by position), as melt takes
// them (by name) and as the effect receives them.
constexpr const char* kFfmpegParams = "0.8|0.2513|0.5556|0.175|1.0";
constexpr const char* kMeltParams =
    "strength=0.8 direction=0.2513 amplitude=0.5556 wave-length=0.175 opacity=1.0";
const std::vector<std::string> kEffectParams = {"strength=162", "direction=90", "amplitude=60",
                                                "waveLength=17", "opacity=100"};

// ffmpeg's frei0r filter loses the time of every frame whose rows it copies to unpadded ones
// (which frames depends on the width, the pixel formats and the processor); the filter then
// counts frames at the rate given last in the list. The positions between pass by at their
// defaults.
std::string FfmpegParamsAtRate(const std::string& rate) {
  return std::string(kFfmpegParams) +
         "|nan|nan/nan/nan|nan/nan/nan|nan/nan/nan|n|nan|nan|nan|nan|auto|auto|" + rate;
}

std::string Quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

struct Clip {
  int width;
  int height;
  int frames;
  int rateNum;
  int rateDen;
  bool opaque;  // an opaque clip (a title by its brightness), else one with alpha
  size_t FrameBytes() const { return static_cast<size_t>(width) * height * 4; }
  std::string Rate() const { return std::to_string(rateNum) + "/" + std::to_string(rateDen); }
};

// A title bar that moves a pixel a frame, so each output frame can only have come from its
// own input frame. With alpha: a half-transparent rim on a clear background that still
// carries colour. Opaque: a bright bar on a dark ground.
Bytes TitleClip(const Clip& clip) {
  Bytes bytes(clip.FrameBytes() * clip.frames);
  for (int n = 0; n < clip.frames; ++n) {
    uint8_t* frame = bytes.data() + clip.FrameBytes() * n;
    const int left = clip.width / 5 + n % 7, right = left + clip.width / 2;
    const int top = clip.height / 2, bottom = top + clip.height / 4;
    for (int y = 0; y < clip.height; ++y) {
      for (int x = 0; x < clip.width; ++x) {
        uint8_t* p = frame + (static_cast<size_t>(y) * clip.width + x) * 4;
        const bool inside = x >= left && x < right && y >= top && y < bottom;
        const bool rim = inside && (x == left || x == right - 1 || y == top || y == bottom - 1);
        const uint8_t title[4] = {230, 200, 90, static_cast<uint8_t>(rim ? 128 : 255)};
        const uint8_t ground[4] = {clip.opaque ? uint8_t{20} : uint8_t{90}, 40, 60,
                                   clip.opaque ? uint8_t{255} : uint8_t{0}};
        const uint8_t* src = inside ? title : ground;
        for (int c = 0; c < 4; ++c) p[c] = src[c];
        if (clip.opaque) p[3] = 255;
      }
    }
  }
  return bytes;
}

class Frei0rHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lmxhosts.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The hosts find the filter in the build tree; the filter registers its module in a
    // registry of this test's own, which the reference host then uses too.
    setenv("LMX_REGISTRY", (dir_ / "registry.reg").c_str(), 1);
    setenv("FREI0R_PATH", fs::path(LMX_FREI0R_ADAPTER).parent_path().c_str(), 1);
    unsetenv("LMX_MODULE");
    CoInitialize(nullptr);
    std::string error;
    ASSERT_EQ(host::RunModuleRegistration(LMX_FIRE_MODULE, false, &error), S_OK) << error;
  }
  void TearDown() override {
    CoUninitialize();
    unsetenv("LMX_REGISTRY");
    unsetenv("FREI0R_PATH");
    fs::remove_all(dir_);
  }

  // Runs a shell command in the test's directory; its output goes to a log shown on failure.
  // `timedOut`, when given, accepts the exit of timeout(1) as no failure and says so.
  bool Run(const std::string& command, bool* timedOut = nullptr) {
    const fs::path log = dir_ / "log.txt";
    const std::string line =
        "cd " + Quoted(dir_.string()) + " && " + command + " > " + Quoted(log.string()) + " 2>&1";
    const int status = std::system(line.c_str());
    if (status == 0) return true;
    if (timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 124) {
      *timedOut = true;
      return true;
    }
    const Bytes text = ReadFile(log);
    ADD_FAILURE() << command << "\nexited with " << status << ":\n"
                  << std::string(text.begin(), text.end());
    return false;
  }

  // The clip as a lossless movie (PNG frames; the opaque one without alpha, as a camera clip).
  bool WriteClip(const Clip& clip, const Bytes& frames, const std::string& name) {
    WriteFile(dir_ / "clip.rgba", frames);
    std::ostringstream command;
    command << LMX_FFMPEG << " -nostdin -v error -y -f rawvideo -pix_fmt rgba -s " << clip.width
            << "x" << clip.height << " -framerate " << clip.Rate()
            << " -i clip.rgba -c:v png -pix_fmt " << (clip.opaque ? "rgb24" : "rgba") << " "
            << name;
    return Run(command.str());
  }

  // Every frame of a movie as RGBA bytes.
  Bytes Decode(const std::string& movie) {
    if (!Run(std::string(LMX_FFMPEG) + " -nostdin -v error -y -i " + movie +
             " -fps_mode passthrough -f rawvideo -pix_fmt rgba decoded.rgba")) {
      return {};
    }
    return ReadFile(dir_ / "decoded.rgba");
  }

  Bytes RunFfmpeg(const std::string& input, const std::string& filter) {
    const std::string out = "ffmpeg-out.rgba";
    if (!Run(std::string(LMX_FFMPEG) + " -nostdin -v error -y -i " + input + " -vf " +
             Quoted(filter) + " -fps_mode passthrough -f rawvideo -pix_fmt rgba " + out)) {
      return {};
    }
    return ReadFile(dir_ / out);
  }

  // melt with a profile of the clip's size and rate, rendering on two threads, its frames
  // written raw. On a heavily loaded machine Debian's melt has been seen to end before its
  // output was complete, and to wait for ever on a consumer that had stopped: a melt that
  // gives a short output or runs out of time (it stops cleanly on SIGTERM) renders again once.
  Bytes RunMelt(const Clip& clip, const std::string& input, const std::string& filter) {
    std::ofstream(dir_ / "profile")
        << "description=clip\nframe_rate_num=" << clip.rateNum
        << "\nframe_rate_den=" << clip.rateDen << "\nwidth=" << clip.width
        << "\nheight=" << clip.height
        << "\nprogressive=1\nsample_aspect_num=1\n"
           "sample_aspect_den=1\ndisplay_aspect_num="
        << clip.width << "\ndisplay_aspect_den=" << clip.height << "\ncolorspace=709\n";
    const std::string command =
        "timeout -s TERM 60 " + std::string(LMX_MELT) + " -silent -profile " + Quoted((dir_ / "profile").string()) + " " +
        input + " in=0 out=" + std::to_string(clip.frames - 1) +
        (filter.empty() ? std::string() : " -filter " + filter) +
        " -consumer avformat:melt-out.rgba f=rawvideo vcodec=rawvideo pix_fmt=rgba an=1"
        " real_time=-2";
    const size_t expected = clip.FrameBytes() * clip.frames;
    Bytes out;
    // On a loaded machine melt itself now and then exits 0 having written nothing, with or
    // without a filter, so a short file is rendered again a few times before it counts.
    for (int attempt = 0; attempt < 4 && out.size() != expected; ++attempt) {
      if (attempt > 0) {
        const Bytes log = ReadFile(dir_ / "log.txt");
        std::fprintf(stderr, "melt gave %zu of %zu bytes; rendering again; it said:\n%.*s\n",
                     out.size(), expected, static_cast<int>(log.size()),
                     reinterpret_cast<const char*>(log.data()));
      }
      fs::remove(dir_ / "melt-out.rgba");
      bool timedOut = false;
      if (!Run(command, &timedOut)) return {};
      if (timedOut) std::fprintf(stderr, "melt ran out of time\n");
      out = ReadFile(dir_ / "melt-out.rgba");
    }
    return out;
  }

  // Checks every frame against the reference host; returns the number of distinct frames.
  size_t ExpectReferenceFrames(const Clip& clip, const Bytes& in, const Bytes& out) {
    EXPECT_EQ(out.size(), in.size()) << "frames given back";
    if (out.size() != in.size()) return 0;
    std::set<uint64_t> distinct;  // by a hash of each frame's bytes
    for (int n = 0; n < clip.frames; ++n) {
      const uint8_t* frameIn = in.data() + clip.FrameBytes() * n;
      const Bytes frameOut(out.begin() + clip.FrameBytes() * n,
                           out.begin() + clip.FrameBytes() * (n + 1));
      const int32_t position =
          CycleFrameOf(n, clip.rateNum, clip.rateDen, kCycleSeconds, kCycleFrames);
      EXPECT_EQ(frameOut,
                frei0r_test::ReferenceBurn(frameIn, clip.width, clip.height,
                                           {!clip.opaque, kEffectParams, position, kCycleFrames}))
          << "frame " << n << " at cycle frame " << position;
      uint64_t hash = 14695981039346656037u;  // FNV-1a
      for (uint8_t b : frameOut) hash = (hash ^ b) * 1099511628211u;
      distinct.insert(hash);
    }
    return distinct.size();
  }

  fs::path dir_;
};

// ---- The same clip gives the same frames in every host, at every common rate ----

struct HostCase {
  const char* host;  // "ffmpeg" or "melt"
  bool opaque;
  int rateNum;
  int rateDen;
  int frames;
};

void PrintTo(const HostCase& c, std::ostream* os) {
  *os << c.host << (c.opaque ? " opaque " : " alpha ") << c.rateNum << "/" << c.rateDen;
}

class Frei0rHostClips : public Frei0rHosts, public ::testing::WithParamInterface<HostCase> {};

TEST_P(Frei0rHostClips, FlamesMoveAndEveryFrameIsTheReferenceBurnOfItsTime) {
  const HostCase& c = GetParam();
  const Clip clip{96, 64, c.frames, c.rateNum, c.rateDen, c.opaque};
  const Bytes in = TitleClip(clip);
  ASSERT_TRUE(WriteClip(clip, in, "title.mov"));
  const bool ffmpeg = std::string(c.host) == "ffmpeg";
  auto render = [&] {
    return ffmpeg ? RunFfmpeg("title.mov", "format=rgba,frei0r=lmxfire_frei0r:" +
                                               FfmpegParamsAtRate(clip.Rate()))
                  : RunMelt(clip, "title.mov", std::string("frei0r.lmxfire_frei0r ") + kMeltParams);
  };
  const Bytes out = render();
  ASSERT_FALSE(out.empty());
  // At 25 frames a second of cycle every frame has a cycle frame of its own; faster clips
  // repeat some (30 fps: 5 of every 6).
  const size_t distinct = ExpectReferenceFrames(clip, in, out);
  EXPECT_GE(distinct, static_cast<size_t>(clip.frames) * 5 / 6);
  EXPECT_EQ(render(), out) << "a second run";
}

std::string HostCaseName(const testing::TestParamInfo<HostCase>& info) {
  const HostCase& c = info.param;
  std::ostringstream name;
  name << c.host << (c.opaque ? "_opaque_" : "_alpha_") << c.rateNum;
  if (c.rateDen != 1) name << "_" << c.rateDen;
  return name.str();
}

// Two seconds of each rate: one whole cycle.
const HostCase kHostCases[] = {
    {"ffmpeg", false, 25, 1, 50},       {"ffmpeg", true, 25, 1, 50},
    {"ffmpeg", false, 24, 1, 48},       {"ffmpeg", true, 24, 1, 48},
    {"ffmpeg", false, 30, 1, 60},       {"ffmpeg", true, 30, 1, 60},
    {"ffmpeg", false, 30000, 1001, 60}, {"ffmpeg", true, 30000, 1001, 60},
    {"melt", false, 25, 1, 50},         {"melt", true, 25, 1, 50},
    {"melt", false, 24, 1, 48},         {"melt", true, 24, 1, 48},
    {"melt", false, 30, 1, 60},         {"melt", true, 30, 1, 60},
    {"melt", false, 30000, 1001, 60},   {"melt", true, 30000, 1001, 60},
};
INSTANTIATE_TEST_SUITE_P(Rates, Frei0rHostClips, testing::ValuesIn(kHostCases), HostCaseName);

// ---- The frame sizes people use ----

// Whether ffmpeg hands a frame's time depends on its width and the processor; with the clip's
// rate left at its default (25) every frame is still the burn of its own time in both hosts.
struct SizeCase {
  int width;
  int height;
  bool opaque;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
  *os << c.width << "x" << c.height << (c.opaque ? " opaque" : " alpha");
}

class Frei0rHostSizes : public Frei0rHosts, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(Frei0rHostSizes, EveryFrameIsTheReferenceBurnInFfmpegAndMelt) {
  const SizeCase& c = GetParam();
  const Clip clip{c.width, c.height, 3, 25, 1, c.opaque};
  const Bytes in = TitleClip(clip);
  ASSERT_TRUE(WriteClip(clip, in, "title.mov"));
  const Bytes ffmpeg =
      RunFfmpeg("title.mov", std::string("format=rgba,frei0r=lmxfire_frei0r:") + kFfmpegParams);
  EXPECT_EQ(ExpectReferenceFrames(clip, in, ffmpeg), static_cast<size_t>(clip.frames));
  EXPECT_EQ(RunMelt(clip, "title.mov", std::string("frei0r.lmxfire_frei0r ") + kMeltParams),
            ffmpeg);
}

std::string SizeCaseName(const testing::TestParamInfo<SizeCase>& info) {
  const SizeCase& c = info.param;
  return std::to_string(c.width) + "x" + std::to_string(c.height) +
         (c.opaque ? "_opaque" : "_alpha");
}

const SizeCase kSizeCases[] = {
    {720, 576, true},   {720, 576, false},  {854, 480, true},   {854, 480, false},
    {1280, 720, true},  {1280, 720, false}, {1920, 1080, true}, {1920, 1080, false},
    {97, 61, true},     {97, 61, false},    {130, 66, true},    {128, 64, true},
};
INSTANTIATE_TEST_SUITE_P(Sizes, Frei0rHostSizes, testing::ValuesIn(kSizeCases), SizeCaseName);

// ---- Two instances in one host ----

// melt chains two instances of the filter on its render threads: the second burns what the
// first gave, each with parameters of its own.
TEST_F(Frei0rHosts, MeltBurnsWithTwoInstancesOfTheFilter) {
  const Clip clip{64, 48, 12, 25, 1, false};
  const Bytes in = TitleClip(clip);
  ASSERT_TRUE(WriteClip(clip, in, "title.mov"));
  const Bytes out = RunMelt(clip, "title.mov",
                            "frei0r.lmxfire_frei0r strength=0.3 -filter frei0r.lmxfire_frei0r "
                            "direction=0 seed=0.001 cycle-seconds=0.05");
  ASSERT_EQ(out.size(), in.size());
  for (int n = 0; n < clip.frames; ++n) {
    const Bytes first = frei0r_test::ReferenceBurn(
        in.data() + clip.FrameBytes() * n, clip.width, clip.height,
        {true, {"strength=67"}, CycleFrameOf(n, 25, 1, 2, kCycleFrames), kCycleFrames});
    const Bytes second = frei0r_test::ReferenceBurn(
        first.data(), clip.width, clip.height,
        {true, {"direction=0", "seed=66"}, CycleFrameOf(n, 25, 1, 3, kCycleFrames), kCycleFrames});
    EXPECT_EQ(Bytes(out.begin() + clip.FrameBytes() * n, out.begin() + clip.FrameBytes() * (n + 1)),
              second)
        << "frame " << n;
  }
}

// ---- ffmpeg's positional parameters ----

// ffmpeg sets parameters by position; "nan" passes a double by and "nan/nan/nan" a colour, and
// colours come as names, 0xRRGGBB or red/green/blue fractions.
TEST_F(Frei0rHosts, FfmpegPositionalParametersReachTheEffect) {
  const struct {
    const char* params;
    std::vector<std::string> effect;
  } cases[] = {
      {"nan|nan|nan|nan|nan|nan|0xE0F0FF", {"insideColor=#E0F0FF"}},
      {"nan|0|nan|nan|nan|nan|nan/nan/nan|0.25/0.5/1|red|y",
       {"direction=0", "middleColor=#4080FF", "outsideColor=#FF0000", "burnInside=1"}},
      // Every parameter at its default, written out in full.
      {"0.2105|0.2507|0.5556|0.175|0.4949|0.2|0xFFFF00|0xFFB400|0xFF6400|n|0.1|0.0000153|0.0333333|"
       "0.049|"
       "auto|auto",
       {}},
  };
  const Clip clip{64, 48, 6, 25, 1, false};
  const Bytes in = TitleClip(clip);
  ASSERT_TRUE(WriteClip(clip, in, "title.mov"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    const Bytes out =
        RunFfmpeg("title.mov", std::string("format=rgba,frei0r=lmxfire_frei0r:") + c.params);
    ASSERT_EQ(out.size(), in.size());
    for (int n = 0; n < clip.frames; ++n) {
      const Bytes frame(out.begin() + clip.FrameBytes() * n,
                        out.begin() + clip.FrameBytes() * (n + 1));
      EXPECT_EQ(frame, frei0r_test::ReferenceBurn(in.data() + clip.FrameBytes() * n, clip.width,
                                                  clip.height, {true, c.effect, n, kCycleFrames}))
          << "frame " << n;
    }
  }
}

// ---- Among ffmpeg's own filters ----

// The clip is scaled up before the fire and the burned frames are laid over an opaque ground
// after it. The scaled frames come out too, so the burn can be checked against them, and the
// overlay must show the flames where they are opaque and the ground where they are clear.
TEST_F(Frei0rHosts, FfmpegChainsScaleFireAndOverlay) {
  const Clip small{48, 32, 25, 25, 1, false};
  ASSERT_TRUE(WriteClip(small, TitleClip(small), "title.mov"));
  const Clip clip{96, 64, 25, 25, 1, false};
  const std::string graph =
      std::string("[0:v]scale=iw*2:ih*2:flags=neighbor,format=rgba,split[scaled][toburn];") +
      "[toburn]frei0r=lmxfire_frei0r:" + kFfmpegParams + ",split[fire][tooverlay];" +
      "color=c=0x305070:s=96x64:r=25,format=rgba[ground];" +
      "[ground][tooverlay]overlay=shortest=1:format=rgb,format=rgba[over]";
  const std::string raw = " -fps_mode passthrough -f rawvideo -pix_fmt rgba ";
  ASSERT_TRUE(Run(std::string(LMX_FFMPEG) + " -nostdin -v error -y -i title.mov -filter_complex " +
                  Quoted(graph) + " -map '[scaled]'" + raw + "scaled.rgba -map '[fire]'" + raw +
                  "fire.rgba -map '[over]'" + raw + "over.rgba"));
  const Bytes scaled = ReadFile(dir_ / "scaled.rgba"), fire = ReadFile(dir_ / "fire.rgba"),
              over = ReadFile(dir_ / "over.rgba");
  ASSERT_EQ(scaled.size(), clip.FrameBytes() * clip.frames);
  EXPECT_GE(ExpectReferenceFrames(clip, scaled, fire), 20u);
  ASSERT_EQ(over.size(), fire.size());
  size_t opaque = 0, clear = 0;
  for (size_t i = 0; i < fire.size(); i += 4) {
    const uint8_t alpha = fire[i + 3];
    const uint8_t expected[3] = {0x30, 0x50, 0x70};
    for (int c = 0; c < 3 && (alpha == 0 || alpha == 255); ++c) {
      ASSERT_EQ(over[i + c], alpha == 255 ? fire[i + c] : expected[c]) << "byte " << i + c;
    }
    opaque += alpha == 255;
    clear += alpha == 0;
  }
  EXPECT_GT(opaque, 0u);
  EXPECT_GT(clear, 0u);
}

// ---- Installed ----

// Installed under a prefix, the filter is found by both hosts through a relative FREI0R_PATH
// and finds its module from its own location, without registering it.
TEST_F(Frei0rHosts, TheInstalledFilterFindsItsModuleFromARelativeFrei0rPath) {
  ASSERT_TRUE(Run(std::string(LMX_CMAKE) + " --install " + Quoted(LMX_BUILD_DIR) + " --prefix " +
                  Quoted((dir_ / "prefix").string())));
  const fs::path filter = dir_ / "prefix/lib/frei0r-1/lmxfire_frei0r.so";
  const fs::path module = dir_ / "prefix/lib/lmxfire/lmxfire.so";
  ASSERT_TRUE(fs::exists(filter));
  ASSERT_TRUE(fs::exists(module));
  // The reference host needs a registration; the hosts must leave it as it is.
  const fs::path registry = dir_ / "installed.reg";
  setenv("LMX_REGISTRY", registry.c_str(), 1);
  std::string error;
  ASSERT_EQ(host::RunModuleRegistration(LMX_FIRE_MODULE, false, &error), S_OK) << error;
  const Bytes registered = ReadFile(registry);
  setenv("FREI0R_PATH", "prefix/lib/frei0r-1", 1);

  const Clip clip{64, 48, 10, 25, 1, false};
  const Bytes in = TitleClip(clip);
  ASSERT_TRUE(WriteClip(clip, in, "title.mov"));
  const Bytes ffmpeg =
      RunFfmpeg("title.mov", std::string("format=rgba,frei0r=lmxfire_frei0r:") + kFfmpegParams);
  EXPECT_EQ(ReadFile(registry), registered) << "a host loading the filter wrote the registry";
  EXPECT_EQ(ExpectReferenceFrames(clip, in, ffmpeg), static_cast<size_t>(clip.frames));
  EXPECT_EQ(RunMelt(clip, "title.mov", std::string("frei0r.lmxfire_frei0r ") + kMeltParams),
            ffmpeg);
}


// ---- GStreamer ----

// GStreamer's frei0r element (frei0r-filter-lmxfire) takes the kebab-case names lowercased as
// they are, colours as three properties of their own, and hands each buffer's timestamp in
// seconds (its plugins, ffmpeg's libraries among them, are loaded with local symbols, so
// `time-unit` auto finds no ffmpeg there). Raw frames with the clip's rate burn as in ffmpeg
// and as the reference host burns them, at a whole and a fractional rate.
TEST_F(Frei0rHosts, GstreamerBurnsLikeFfmpegAndTheReferenceHost) {
  if (std::string(LMX_GST_LAUNCH).empty()) GTEST_SKIP() << "no gst-launch-1.0";
  // A registry of the test's own: the element list follows this FREI0R_PATH, and nothing is
  // written to the home directory.
  setenv("GST_REGISTRY", (dir_ / "gst-registry.bin").c_str(), 1);
  const struct {
    int rateNum, rateDen;
    bool opaque;
    const char* gstreamer;  // the element's properties
    const char* ffmpeg;     // the same, by position
    std::vector<std::string> effect;
  } cases[] = {
      {25, 1, false, "strength=0.8 direction=0.2513 amplitude=0.5556 wave-length=0.175 opacity=1.0",
       kFfmpegParams, kEffectParams},
      {30000, 1001, true,
       "burn-inside=true inside-color-r=0.878431 inside-color-g=0.941176 inside-color-b=1",
       "nan|nan|nan|nan|nan|nan|0xE0F0FF|nan/nan/nan|nan/nan/nan|y",
       {"burnInside=1", "insideColor=#E0F0FF"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.gstreamer);
    const Clip clip{96, 64, 30, c.rateNum, c.rateDen, c.opaque};
    const Bytes in = TitleClip(clip);
    WriteFile(dir_ / "clip.rgba", in);
    fs::remove(dir_ / "gst-out.rgba");
    ASSERT_TRUE(Run(std::string(LMX_GST_LAUNCH) +
                    " -q filesrc location=clip.rgba ! rawvideoparse format=rgba width=" +
                    std::to_string(clip.width) + " height=" + std::to_string(clip.height) +
                    " framerate=" + clip.Rate() + " ! frei0r-filter-lmxfire " + c.gstreamer +
                    " ! filesink location=gst-out.rgba"));
    const Bytes out = ReadFile(dir_ / "gst-out.rgba");
    ASSERT_EQ(out.size(), in.size());
    for (int n = 0; n < clip.frames; ++n) {
      const int32_t position =
          CycleFrameOf(n, clip.rateNum, clip.rateDen, kCycleSeconds, kCycleFrames);
      EXPECT_EQ(Bytes(out.begin() + clip.FrameBytes() * n,
                      out.begin() + clip.FrameBytes() * (n + 1)),
                frei0r_test::ReferenceBurn(in.data() + clip.FrameBytes() * n, clip.width,
                                           clip.height,
                                           {!clip.opaque, c.effect, position, kCycleFrames}))
          << "frame " << n << " at cycle frame " << position;
    }
    // ffmpeg reads the same raw frames at the same rate.
    ASSERT_TRUE(Run(std::string(LMX_FFMPEG) + " -nostdin -v error -y -f rawvideo -pix_fmt rgba -s " +
                    std::to_string(clip.width) + "x" + std::to_string(clip.height) +
                    " -framerate " + clip.Rate() + " -i clip.rgba -vf " +
                    Quoted(std::string("frei0r=lmxfire_frei0r:") + c.ffmpeg) +
                    " -fps_mode passthrough -f rawvideo -pix_fmt rgba ffmpeg-out.rgba"));
    const Bytes ffmpeg = ReadFile(dir_ / "ffmpeg-out.rgba");
    ASSERT_EQ(ffmpeg.size(), out.size());
    for (int n = 0; n < clip.frames; ++n) {
      EXPECT_TRUE(std::equal(out.begin() + clip.FrameBytes() * n,
                             out.begin() + clip.FrameBytes() * (n + 1),
                             ffmpeg.begin() + clip.FrameBytes() * n))
          << "ffmpeg's frame " << n;
    }
  }
  unsetenv("GST_REGISTRY");
}

// ---- Editors ----

// Installed, the editors' files are where Kdenlive and Shotcut look, read as XML and QML. A
// project as each editor writes one, its values set through the installed description's
// mappings for chosen real values (a keyed opacity rising in Kdenlive's, a burning inside in
// Shotcut's), renders in melt to the reference host's burn of those values.
TEST_F(Frei0rHosts, EditorProjectsRenderInMeltWithTheValuesTheirDescriptionsSay) {
  ASSERT_TRUE(Run(std::string(LMX_CMAKE) + " --install " + Quoted(LMX_BUILD_DIR) + " --prefix " +
                  Quoted((dir_ / "prefix").string())));
  const fs::path kdenlive = dir_ / "prefix/share/kdenlive/effects/frei0r_lmxfire_frei0r.xml";
  const fs::path shotcut = dir_ / "prefix/share/shotcut/qml/filters/lmxfire";
  const Bytes ui = ReadFile(shotcut / "ui.qml"), meta = ReadFile(shotcut / "meta.qml");
  ASSERT_FALSE(ui.empty());
  ASSERT_FALSE(meta.empty());
  std::string error;
  editors_test::KdenliveEffect effect;
  ASSERT_TRUE(editors_test::ReadKdenliveEffect(kdenlive.string(), &effect, &error)) << error;
  EXPECT_EQ(effect.tag, "frei0r.lmxfire_frei0r");
  EXPECT_EQ(effect.name, "Fire");
  if (!std::string(LMX_QMLFORMAT).empty()) {
    for (const char* file : {"meta.qml", "ui.qml"}) {
      EXPECT_TRUE(Run(std::string(LMX_QMLFORMAT) + " " + Quoted((shotcut / file).string()) +
                      " > /dev/null"))
          << file;
    }
  }

  const Clip clip{96, 64, 12, 25, 1, false};
  const Bytes in = TitleClip(clip);
  ASSERT_TRUE(WriteClip(clip, in, "title.mov"));
  const std::vector<std::string> common = {"strength=120", "direction=45", "insideColor=#E0F0FF"};
  struct Project {
    const char* name;
    std::string xml;
    std::vector<std::vector<std::string>> effect;  // the reference's values, frame by frame
  };
  std::vector<Project> projects;
  {
    // Kdenlive: opacity keyed from 20 at the first frame to 100 at the last, linearly.
    Project p{"kdenlive", "", {}};
    std::vector<editors_test::Setting> values = {
        {"strength", "120"}, {"direction", "45"}, {"inside-color", "#E0F0FF"},
        {"opacity", "0=20;11=100"}};
    ASSERT_TRUE(editors_test::KdenliveProject(effect, values, clip.width, clip.height, 25,
                                              clip.frames, "title.mov", &p.xml, &error))
        << error;
    const double low = editors_test::StoredOf(effect, "opacity", 20),
                 high = editors_test::StoredOf(effect, "opacity", 100);
    for (int n = 0; n < clip.frames; ++n) {
      const double stored = low + (high - low) * n / (clip.frames - 1);
      std::vector<std::string> v = common;
      const int opacity = static_cast<int>(std::floor(1 + stored * 99 + 0.5));
      v.push_back("opacity=" + std::to_string(opacity));
      p.effect.push_back(v);
    }
    projects.push_back(p);
  }
  {
    Project p{"shotcut", "", {}};
    const std::string uiText(ui.begin(), ui.end());
    std::vector<editors_test::Setting> values = {{"strength", "120"},
                                                 {"direction", "45"},
                                                 {"amplitude", "80"},
                                                 {"inside-color", "#E0F0FF"},
                                                 {"burn-inside", "1"}};
    ASSERT_TRUE(editors_test::ShotcutProject(uiText, values, clip.width, clip.height, 25,
                                             clip.frames, "title.mov", &p.xml, &error))
        << error;
    std::vector<std::string> v = common;
    v.insert(v.end(), {"amplitude=80", "burnInside=1"});
    p.effect.assign(static_cast<size_t>(clip.frames), v);
    projects.push_back(p);
  }
  for (const Project& p : projects) {
    SCOPED_TRACE(p.name);
    const std::string file = std::string(p.name) + ".mlt";
    std::ofstream(dir_ / file) << p.xml;
    const Bytes out = RunMelt(clip, file, "");
    ASSERT_EQ(out.size(), in.size());
    for (int n = 0; n < clip.frames; ++n) {
      const int32_t position = CycleFrameOf(n, 25, 1, kCycleSeconds, kCycleFrames);
      EXPECT_EQ(Bytes(out.begin() + clip.FrameBytes() * n,
                      out.begin() + clip.FrameBytes() * (n + 1)),
                frei0r_test::ReferenceBurn(in.data() + clip.FrameBytes() * n, clip.width,
                                           clip.height,
                                           {true, p.effect[static_cast<size_t>(n)], position,
                                            kCycleFrames}))
          << "frame " << n;
    }
  }
}

}  // namespace
}  // namespace lmx
