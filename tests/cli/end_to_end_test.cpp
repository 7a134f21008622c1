// The lmxfire command run as a user runs it, each test with a registry and home of its own:
// the reference frames through `burn`, the default clip, ranges and worker processes, key
// frames, interruption and bad input.
#include <gtest/gtest.h>

#include <filesystem>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lmx_version.h"
#include "media/png/png_codec.h"
#include "tests/support/command_runner.h"

namespace {

using lmx::host::Picture;
using lmx::testing::CommandRunner;
using lmx::testing::Invocation;
using lmx::testing::ListDir;
using lmx::testing::Outcome;
using lmx::testing::ReadText;

std::string DataDir() {
  const char* dir = std::getenv("LMX_TEST_DATA");
  return dir ? dir : "tests/data";
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  return std::vector<std::string>(std::istream_iterator<std::string>(in), {});
}

class CommandTest : public ::testing::Test {
 protected:
  void SetUp() override { mkdir(Out("").c_str(), 0755); }

  std::string Out(const std::string& name) const { return run_.Path("out/" + name); }
  std::string Registry() const { return run_.Registry(); }

  // Starts the command in `cwd` with its own registry and home; output to files.
  pid_t Start(const std::vector<std::string>& args, const std::string& cwd = "") {
    return run_.Start(Invocation{args, {}, cwd});
  }
  Outcome Wait(pid_t pid) { return run_.Wait(pid); }
  Outcome Command(const std::vector<std::string>& args, const std::string& cwd = "") {
    return Wait(Start(args, cwd));
  }

  Picture Load(const std::string& path) {
    Picture p;
    std::string error;
    EXPECT_TRUE(lmx::host::ReadPngFile(path, &p, &error)) << error;
    return p;
  }

  CommandRunner run_{LMX_CLI_PROGRAM};
};

TEST_F(CommandTest, EveryReferenceFrameComesOutOfBurnExactly) {
  const std::string vectors = DataDir() + "/vectors";
  std::vector<std::string> mismatched;
  int checked = 0;
  for (const std::string& name : ListDir(vectors)) {
    const std::string folder = vectors + "/" + name;
    const std::string argsText = ReadText(folder + "/args.txt");
    if (argsText.empty()) continue;
    SCOPED_TRACE(name);
    std::vector<std::string> args = {"burn"};
    for (const std::string& w : Words(argsText)) args.push_back(w);
    args.push_back("-o");
    args.push_back(Out(name + ".png"));
    Outcome r = Command(args, folder);
    ++checked;
    if (r.status != 0) {
      mismatched.push_back(name + " (exit " + std::to_string(r.status) + ": " + r.err + ")");
      continue;
    }
    const Picture got = Load(Out(name + ".png"));
    const Picture want = Load(folder + "/expected.png");
    if (got.bitsPerPixel != want.bitsPerPixel || got.width != want.width ||
        got.height != want.height || got.pixels != want.pixels) {
      size_t differ = 0;
      if (got.pixels.size() == want.pixels.size()) {
        for (size_t i = 0; i < got.pixels.size(); ++i) differ += got.pixels[i] != want.pixels[i];
      }
      mismatched.push_back(name + " (" + std::to_string(differ) + " bytes differ)");
    }
  }
  EXPECT_EQ(checked, 20);
  std::string list;
  for (const std::string& m : mismatched) list += "\n  " + m;
  EXPECT_TRUE(mismatched.empty()) << "frames that differ:" << list;
}

// Counts the frames of a GIF by walking its blocks, and reads the canvas size.
int GifFrames(const std::string& path, int* width, int* height) {
  std::string f = ReadText(path);
  if (f.size() < 13 || f.compare(0, 6, "GIF89a") != 0) return -1;
  auto u8 = [&](size_t i) { return static_cast<uint8_t>(f[i]); };
  *width = u8(6) | (u8(7) << 8);
  *height = u8(8) | (u8(9) << 8);
  size_t p = 13;
  int frames = 0;
  auto skipBlocks = [&] {
    while (p < f.size() && u8(p)) p += u8(p) + 1;
    ++p;
  };
  while (p < f.size()) {
    uint8_t tag = u8(p++);
    if (tag == 0x3B) return frames;
    if (tag == 0x21) {
      ++p;
      skipBlocks();
    } else if (tag == 0x2C) {
      uint8_t packed = u8(p + 8);
      p += 9 + ((packed & 0x80) ? 3 * (2 << (packed & 7)) : 0);
      ++p;  // minimum code size
      skipBlocks();
      ++frames;
    } else {
      return -1;
    }
  }
  return -1;
}

TEST_F(CommandTest, DefaultRenderRegistersTheEffectAndWritesTheWholeClip) {
  Outcome r = Command({"render", "-o", Out("fire.gif")});
  ASSERT_EQ(r.status, 0) << r.err;
  int w = 0, h = 0;
  EXPECT_EQ(GifFrames(Out("fire.gif"), &w, &h), 48);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  EXPECT_NE(ReadText(Registry()).find("{080C56A5-D391-11D1-B7DE-0000E8498E0E}"), std::string::npos);
  Outcome list = Command({"list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("LmxFire Class"), std::string::npos);
  EXPECT_EQ(ListDir(run_.dir() + "/out"), (std::vector<std::string>{"fire.gif"}));
}

TEST_F(CommandTest, RegisterAndUnregisterChangeWhatListShows) {
  ASSERT_EQ(Command({"register"}).status, 0);
  EXPECT_NE(Command({"list"}).out.find("LmxFire Class"), std::string::npos);
  Outcome first = Command({"unregister"});
  ASSERT_EQ(first.status, 0);
  EXPECT_EQ(first.out.rfind("unregistered ", 0), 0u) << first.out;
  // An empty registry and unregistering what is not registered say so.
  Outcome empty = Command({"list"});
  EXPECT_EQ(empty.out, "");
  EXPECT_NE(empty.err.find("no image plug-ins are registered"), std::string::npos) << empty.err;
  Outcome again = Command({"unregister"});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("was not registered; nothing to unregister"), std::string::npos)
      << again.out;
  Outcome missing = Command({"register", "--module", run_.dir() + "/nothing.so"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_NE(missing.err.find("nothing.so"), std::string::npos);
}

const std::vector<std::string> kSmallClip = {"render",   "--width", "160",    "--height", "120",
                                             "--frames", "12",      "--text", "HOT"};

std::vector<std::string> With(std::vector<std::string> base, std::vector<std::string> more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

TEST_F(CommandTest, RangesAndWorkerProcessesGiveTheSameFramesAsOneProcess) {
  mkdir(Out("one").c_str(), 0755);
  mkdir(Out("range").c_str(), 0755);
  mkdir(Out("jobs").c_str(), 0755);
  ASSERT_EQ(Command(With(kSmallClip, {"-o", Out("one/f_%02d.png")})).status, 0);
  ASSERT_EQ(Command(With(kSmallClip, {"--range", "3-7", "-o", Out("range/f_%02d.png")})).status, 0);
  Outcome jobs = Command(With(kSmallClip, {"-j", "4", "-o", Out("jobs/f_%02d.png")}));
  ASSERT_EQ(jobs.status, 0) << jobs.err;
  ASSERT_EQ(ListDir(Out("one")).size(), 12u);
  EXPECT_EQ(ListDir(Out("range")),
            (std::vector<std::string>{"f_03.png", "f_04.png", "f_05.png", "f_06.png", "f_07.png"}));
  EXPECT_EQ(ListDir(Out("jobs")), ListDir(Out("one")));
  for (const std::string& name : ListDir(Out("one"))) {
    EXPECT_EQ(ReadText(Out("jobs/" + name)), ReadText(Out("one/" + name))) << name;
  }
  for (const std::string& name : ListDir(Out("range"))) {
    EXPECT_EQ(ReadText(Out("range/" + name)), ReadText(Out("one/" + name))) << name;
  }
  // The flames move: neighbouring frames differ.
  EXPECT_NE(ReadText(Out("one/f_03.png")), ReadText(Out("one/f_04.png")));
  // Animations too, for each file type and a surface target.
  for (const char* file : {"a.png", "a.gif"}) {
    ASSERT_EQ(
        Command(With(kSmallClip, {"--target", "surface555", "-o", Out(std::string("1") + file)}))
            .status,
        0);
    ASSERT_EQ(Command(With(kSmallClip, {"--target", "surface555", "-j", "3", "-o",
                                        Out(std::string("3") + file)}))
                  .status,
              0);
    EXPECT_EQ(ReadText(Out(std::string("1") + file)), ReadText(Out(std::string("3") + file)))
        << file;
  }
}

TEST_F(CommandTest, KeyFramesAreInterpolatedByTheEffect) {
  mkdir(Out("keys").c_str(), 0755);
  mkdir(Out("fixed").c_str(), 0755);
  const std::vector<std::string> clip = {"render",   "--width", "160",    "--height", "120",
                                         "--frames", "11",      "--text", "HOT"};
  ASSERT_EQ(Command(With(clip, {"--key", "0:opacity=1,strength=60", "--key",
                                "10:opacity=100,strength=160", "-o", Out("keys/f%d.png")}))
                .status,
            0);
  // Halfway: opacity 0.5 * 1 + 0.5 * 100 truncated is 50, strength 110.
  ASSERT_EQ(Command(With(clip, {"--param", "opacity=50", "--strength", "110", "--range", "5", "-o",
                                Out("fixed/f%d.png")}))
                .status,
            0);
  ASSERT_EQ(Command(With(clip, {"--param", "opacity=100", "--strength", "160", "--range", "10",
                                "-o", Out("fixed/f%d.png")}))
                .status,
            0);
  EXPECT_EQ(ReadText(Out("keys/f5.png")), ReadText(Out("fixed/f5.png")));
  EXPECT_EQ(ReadText(Out("keys/f10.png")), ReadText(Out("fixed/f10.png")));
  EXPECT_NE(ReadText(Out("keys/f4.png")), ReadText(Out("fixed/f5.png")));
}

TEST_F(CommandTest, EveryRenderTargetGivesPicturesOfItsLayout) {
  struct Case {
    const char* target;
    int bitsPerPixel;
  } cases[] = {{"color", 24},     {"rgba", 32},       {"shape", 8},      {"surface32", 32},
               {"surface24", 24}, {"surface565", 24}, {"surface555", 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const std::string out = Out(std::string(c.target) + "_%d.png");
    Outcome r = Command(With(kSmallClip, {"--target", c.target, "--range", "6", "-o", out}));
    ASSERT_EQ(r.status, 0) << r.err;
    Picture p = Load(Out(std::string(c.target) + "_6.png"));
    EXPECT_EQ(p.bitsPerPixel, c.bitsPerPixel);
    EXPECT_EQ(p.width, 160);
  }
}

TEST_F(CommandTest, CtrlCStopsARenderWithoutPartialOutput) {
  for (const char* jobs : {"1", "2"}) {
    SCOPED_TRACE(jobs);
    pid_t pid = Start({"render", "--frames", "5000", "-j", jobs, "-o", Out("long.gif")});
    // Wait until the render is under way (its temporary file exists), then interrupt.
    bool started = false;
    for (int i = 0; i < 400 && !started; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      started = !ListDir(run_.dir() + "/out").empty();
    }
    ASSERT_TRUE(started);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGINT);
    Outcome r = Wait(pid);
    EXPECT_EQ(r.status, 130) << r.err;
    EXPECT_NE(r.err.find("interrupted"), std::string::npos);
    EXPECT_TRUE(ListDir(run_.dir() + "/out").empty());
  }
  // A sequence removes the frames it had written.
  pid_t pid = Start({"render", "--frames", "5000", "-o", Out("f%d.png")});
  for (int i = 0; i < 400 && ListDir(run_.dir() + "/out").size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGINT);
  EXPECT_EQ(Wait(pid).status, 130);
  EXPECT_TRUE(ListDir(run_.dir() + "/out").empty());
}

TEST_F(CommandTest, BadInputGetsOneLineAndLeavesNoFile) {
  const std::string vector = DataDir() + "/vectors/color-defaults";
  const std::string shape = vector + "/shape.png", image = vector + "/image.png";
  const std::string corrupt = run_.dir() + "/corrupt.png";
  {
    std::string bytes = ReadText(image);
    std::ofstream(corrupt, std::ios::binary) << bytes.substr(0, bytes.size() / 3);
  }
  auto burn = [&](std::vector<std::string> more) {
    std::vector<std::string> args = {"burn", "--target", "color", "--frame", "1", "--frames", "20"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("-o");
    args.push_back(Out("bad.png"));
    return args;
  };
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* mentions;
  } cases[] = {
      {burn({"--shape", run_.dir() + "/missing.png", "--image", image}), 2, "missing.png"},
      {burn({"--shape", shape, "--image", corrupt}), 2, "corrupt.png"},
      {burn({"--shape", shape, "--image", shape}), 2, "RGB"},
      {burn({"--shape", shape, "--image", image, "--param", "heat=3"}), 2, "unknown parameter"},
      {burn({"--shape", shape, "--image", image, "--param", "strength=lots"}), 2, "whole number"},
      {burn({"--shape", shape, "--image", image, "--rect", "9,9,3"}), 2, "L,T,R,B"},
      {{"burn", "--target", "shape", "--image", shape, "--frame", "1", "--frames", "20", "--param",
        "burnInside=1", "-o", Out("bad.png")},
       2,
       "--backdrop"},
      {{"render", "--width", "64", "--height", "48", "--frames", "2", "--background-image", corrupt,
        "-o", Out("bad.gif")},
       2,
       "corrupt.png"},
      {{"render", "--frames", "2", "--font-file", run_.dir() + "/nofont.ttf", "-o", Out("bad.gif")},
       2,
       "nofont.ttf"},
      {{"render", "--frames", "2", "-o", Out("bad.jpg")}, 2, ".gif"},
      {{"render", "--frames", "2", "-o", run_.dir() + "/no/such/dir/x.gif"}, 2, "no/such/dir"},
      // The effect refuses a wave length below 1: its HRESULT in hex.
      {burn({"--shape", shape, "--image", image, "--param", "waveLength=0"}), 1, "0x80070057"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& a : c.args) joined += a + " ";
    SCOPED_TRACE(joined);
    Outcome r = Command(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(ListDir(run_.dir() + "/out").empty());
  }
}

TEST_F(CommandTest, HelpAndVersion) {
  Outcome help = Command({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("burn"), std::string::npos);
  Outcome version = Command({"--version"});
  EXPECT_EQ(version.status, 0);
  // The version, and the module the effect is used from: the one beside the command until
  // a registration names it.
  EXPECT_EQ(version.out.rfind("lmxfire " LMX_VERSION_TEXT "\nmodule ", 0), 0u) << version.out;
  EXPECT_NE(version.out.find("not registered yet"), std::string::npos) << version.out;
  ASSERT_EQ(Command({"register"}).status, 0);
  const std::string registered = Command({"--version"}).out;
  EXPECT_NE(registered.find("lmxfire.so\n"), std::string::npos) << registered;
  EXPECT_EQ(registered.find("not registered"), std::string::npos) << registered;
  EXPECT_EQ(Command({"frobnicate"}).status, 2);
}

// A registration of another copy of the module (an older install, say) is used, and said,
// so that nobody renders with a stale module unawares; --version names it.
TEST_F(CommandTest, ARegistrationOfAnotherModuleIsNamed) {
  const std::string program = LMX_CLI_PROGRAM;
  const std::string built = program.substr(0, program.rfind('/')) + "/../lib/lmxfire.so";
  const std::string copy = run_.dir() + "/other/lmxfire.so";
  std::filesystem::create_directories(run_.dir() + "/other");
  std::filesystem::copy_file(built, copy);
  ASSERT_EQ(Command({"register", "--module", copy}).status, 0);
  Outcome r = Command({"render", "--width", "32", "--height", "24", "--frames", "1", "-o",
                       Out("w.gif")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("warning: the registry names the module " + copy), std::string::npos)
      << r.err;
  EXPECT_NE(Command({"--version"}).out.find("module " + copy + "\n"), std::string::npos);
}

// -n never replaces an output, of a clip, a frame of a sequence or a burn; nothing is
// rendered then.
TEST_F(CommandTest, NoOverwriteLeavesWhatExists) {
  const std::vector<std::string> small = {"render", "--width", "32", "--height", "24",
                                          "--frames", "2", "-nq"};
  for (const std::string& name : {std::string("a.gif"), std::string("f_%d.png")}) {
    SCOPED_TRACE(name);
    const std::string existing = name == "a.gif" ? Out("a.gif") : Out("f_1.png");
    std::ofstream(existing) << "keep";
    std::vector<std::string> args = small;
    args.insert(args.end(), {"-o", Out(name)});
    Outcome r = Command(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find(existing + " exists and -n never replaces an output"), std::string::npos)
        << r.err;
    EXPECT_EQ(ReadText(existing), "keep");
  }
  EXPECT_FALSE(std::filesystem::exists(Out("f_0.png")));
}

// A background picture of another size than the frame covers it by default (its aspect
// ratio kept), lies inside it with --fit fit, or sits at its own size with --fit center, on
// the background colour.
TEST_F(CommandTest, BackgroundPicturesFillFitOrSitInTheMiddle) {
  const uint8_t colour[3] = {10, 20, 200};
  const auto picture = [&](int32_t w, int32_t h) {
    Picture p(w, h, 24);
    for (size_t i = 0; i < p.pixels.size(); ++i) p.pixels[i] = colour[i % 3];
    const std::string path = run_.dir() + "/bg" + std::to_string(w) + "x" + std::to_string(h) +
                             ".png";
    std::string error;
    EXPECT_TRUE(lmx::host::WritePngFile(path, p, &error)) << error;
    return path;
  };
  const std::string wide = picture(16, 12), square = picture(16, 16), large = picture(40, 30);
  const struct Case {
    const char* name;
    std::string image;
    std::vector<std::string> fit;
    int32_t x, y;
    bool isPicture;  // the picture's colour there, else the background colour
  } cases[] = {
      {"fill, corner", wide, {}, 0, 47, true},
      {"fill, top corner", wide, {}, 63, 0, true},
      {"fill of a square picture, its middle", square, {}, 0, 40, true},
      {"fit, left of the picture", square, {"--fit", "fit"}, 0, 24, false},
      {"fit, inside it", square, {"--fit", "fit"}, 12, 47, true},
      {"center, outside it", large, {"--fit", "center"}, 0, 47, false},
      {"center, inside it", large, {"--fit", "centre"}, 13, 37, true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Out("bg" + std::to_string(n++) + "_%d.png");
    std::vector<std::string> args = {"render", "--width", "64", "--height", "48", "--frames",
                                     "1", "--text", "I", "--background", "#00FF00",
                                     "--background-image", c.image};
    args.insert(args.end(), c.fit.begin(), c.fit.end());
    args.insert(args.end(), {"-o", out});
    Outcome r = Command(args);
    ASSERT_EQ(r.status, 0) << r.err;
    Picture frame;
    std::string error;
    ASSERT_TRUE(lmx::host::ReadPngFile(out.substr(0, out.size() - 6) + "0.png", &frame, &error))
        << error;
    const uint8_t* px = frame.Row(c.y) + 3 * c.x;
    if (c.isPicture) {
      EXPECT_EQ((std::vector<uint8_t>{px[0], px[1], px[2]}),
                (std::vector<uint8_t>{colour[0], colour[1], colour[2]}));
    } else {
      EXPECT_NE((std::vector<uint8_t>{px[0], px[1], px[2]}),
                (std::vector<uint8_t>{colour[0], colour[1], colour[2]}));
      EXPECT_EQ(px[0] + px[2], 0);  // green: neither blue nor red
      EXPECT_EQ(px[1], 0xFF);
    }
  }
  Outcome none = Command({"render", "--fit", "fill", "-o", Out("x.gif")});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("there is none"), std::string::npos) << none.err;
}

}  // namespace
