// `lmxfire preview` on a real X server: Xvfb with a display of its own, the mouse and the
// keyboard driven through the server with xdotool, the window read back pixel by pixel.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "tests/preview/preview_fixture.h"
#include "tests/preview/shell_words.h"
#include "tests/preview/x_display.h"

namespace {

using lmx::host::Picture;
using lmx::testing::CommandRunner;
using lmx::testing::Outcome;
using lmx::testing::ShellWords;
using lmx::testing::Shot;
using namespace std::chrono_literals;

// The small clip the tests play: quick to render in every build.
constexpr int kFrameWidth = 320;
constexpr int kFrameHeight = 240;
const std::vector<std::string> kClip = {"--width",  "320", "--height", "240",
                                        "--frames", "12",  "--text",   "HOT"};

// Where the preview puts things. The frame sits at the top, in the middle; below it the host
// window, each of its pixels 2 x 2: the panel 4 pixels in, its controls at dialog units of its
// font, 7 x 13 pixels for 4 x 8 units (DejaVu Sans at 11 pixels), rounded half up, and the bar
// 4 pixels below the panel.
constexpr int kUiScale = 2;
struct Point {
  int x, y;
};
int DialogX(int units) { return (units * 7 + 2) / 4; }
int DialogY(int units) { return (units * 13 + 4) / 8; }
// The middle of a panel control given in dialog units, in window coordinates.
Point PanelControl(int x, int y, int w, int h) {
  const int left = 4 + DialogX(x), top = 4 + DialogY(y);
  return {(left + DialogX(w) / 2) * kUiScale, kFrameHeight + (top + DialogY(h) / 2) * kUiScale};
}
// The bar: 18 pixels high at 47 (panel 39 + margins); Pause at 4..50, Copy command 101 wide
// ending at the panel's right edge (each as wide as its label in the dialog font needs).
const Point kPauseButton = {24 * kUiScale, kFrameHeight + 56 * kUiScale};
const Point kCopyButton = {(4 + 534 - 32) * kUiScale, kFrameHeight + 56 * kUiScale};
const Point kStrengthEdit = PanelControl(3, 8, 32, 12);
const Point kInsideSwatch = PanelControl(218, 8, 12, 12);
const Point kBurnInside = PanelControl(263, 3, 35, 18);
const Point kOpacityEdit = PanelControl(183, 8, 32, 12);
// The window: 542 x 69 host pixels doubled, under the frame.
constexpr int kWindowWidth = 542 * kUiScale;
constexpr int kWindowHeight = kFrameHeight + 69 * kUiScale;
// The frame, centred over the wider panel.
constexpr int kFrameLeft = (kWindowWidth - kFrameWidth) / 2;
const Point kPicture = {kWindowWidth / 2, 10};
// The colour chooser, 184 x 100 doubled, in the middle of the window.
Point InChooser(int x, int y) {
  return {(kWindowWidth - 184 * kUiScale) / 2 + x * kUiScale,
          (kWindowHeight - 100 * kUiScale) / 2 + y * kUiScale};
}
const Point kBluePreset = InChooser(6 + 4 * 22 + 9, 14 + 16 + 7);
const Point kChooserOk = InChooser(70 + 25, 76 + 8);

constexpr uint32_t kFace = 0xD4D0C8;

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 30s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

pid_t Spawn(const std::vector<std::string>& args, const std::string& display, bool quiet) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", display.c_str(), 1);
    if (quiet) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      dup2(null, 2);
    }
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

int WaitExit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The exit status of a process that should end soon; -1 (and killed) when it does not.
int ExitWithin(pid_t pid, std::chrono::milliseconds limit) {
  int status = 0;
  pid_t done = 0;
  WaitFor([&] { return (done = waitpid(pid, &status, WNOHANG)) != 0; }, limit);
  if (done != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Every pixel of the frame's area of the window equals the picture's.
bool FrameShows(const Shot& shot, const Picture& picture) {
  if (picture.width != kFrameWidth || picture.height != kFrameHeight || shot.width < kFrameWidth)
    return false;
  for (int y = 0; y < kFrameHeight; ++y) {
    const uint8_t* p = picture.Row(y);
    for (int x = 0; x < kFrameWidth; ++x, p += picture.BytesPerPixel()) {
      const uint32_t want = (uint32_t{p[2]} << 16) | (uint32_t{p[1]} << 8) | p[0];
      if (shot.at(kFrameLeft + x, y) != want) return false;
    }
  }
  return true;
}

bool SameFrame(const Shot& a, const Shot& b) {
  for (int y = 0; y < kFrameHeight; ++y)
    for (int x = kFrameLeft; x < kFrameLeft + kFrameWidth; ++x)
      if (a.at(x, y) != b.at(x, y)) return false;
  return true;
}

// Flame colours: strong red, some green, little blue.
int WarmPixels(const Shot& shot) {
  int warm = 0;
  for (int y = 0; y < kFrameHeight; ++y) {
    for (int x = kFrameLeft; x < kFrameLeft + kFrameWidth; ++x) {
      const uint32_t c = shot.at(x, y);
      const int r = c >> 16, g = (c >> 8) & 0xFF, b = c & 0xFF;
      warm += r > 180 && g > 40 && g < 235 && b < 90;
    }
  }
  return warm;
}

// Pixels of exactly this colour below the frame, where the panel is.
int PanelPixels(const Shot& shot, uint32_t rgb) {
  int n = 0;
  for (int y = kFrameHeight; y < shot.height; ++y)
    for (int x = 0; x < shot.width; ++x) n += shot.at(x, y) == rgb;
  return n;
}

class PreviewOnX : public lmx::testing::CommandFixture {
 protected:
  void SetUp() override {
    display_ = xvfb_.Start();
    ASSERT_FALSE(display_.empty()) << "Xvfb did not start";
    ASSERT_TRUE(WaitFor([&] { return x_.Open(display_); }, 20s)) << "no X server on " << display_;
  }

  void TearDown() override {
    if (HasFailure()) {
      std::fprintf(stderr, "the preview said:\n%s\n",
                   lmx::testing::ReadText(run_.Path("stderr")).c_str());
    }
    if (preview_ > 0) {
      kill(preview_, SIGKILL);
      WaitExit(preview_);
    }
    x_.Close();
    xvfb_.Stop();
  }

  // Starts the preview and waits until its window shows a frame.
  void StartPreview(std::vector<std::string> args) {
    args.insert(args.begin(), "preview");
    // The desktop libraries SDL loads and unloads at run time leave blocks behind that the
    // leak checker of a sanitizer build cannot attribute; the preview's own code runs with
    // the checker in the panel picture and command tests.
    const char* asan = std::getenv("ASAN_OPTIONS");
    const std::string asanOptions =
        (asan && *asan ? std::string(asan) + ":" : "") + "detect_leaks=0";
    preview_ = run_.Start(
        args, {{"DISPLAY", display_}, {"WAYLAND_DISPLAY", ""}, {"ASAN_OPTIONS", asanOptions}});
    ASSERT_TRUE(WaitFor([&] {
      window_ = FindWindow();
      const std::string title = Title();
      return window_ && title.find("frame") != std::string::npos &&
             title.find("rendering") == std::string::npos;
    })) << "no preview window; "
        << lmx::testing::ReadText(run_.Path("stderr"));
  }

  unsigned long FindWindow() { return x_.FindWindow("lmxfire preview"); }
  std::string Title() { return x_.Title(window_); }
  Shot Screenshot() { return x_.Screenshot(window_); }

  void Xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    ASSERT_EQ(WaitExit(Spawn(args, display_, false)), 0);
  }
  void Click(Point at) {
    Xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(at.x),
             std::to_string(at.y), "click", "1"});
    std::this_thread::sleep_for(150ms);
  }
  void Type(const std::string& text) { Xdotool({"type", "--delay", "40", text}); }
  void Key(const std::string& key) {
    Xdotool({"key", key});
    std::this_thread::sleep_for(150ms);
  }

  // The frame shown while paused, from the title.
  int PausedFrame() {
    int frame = -1;
    EXPECT_TRUE(WaitFor([&] {
      const std::string t = Title();
      return t.find("(paused)") != std::string::npos &&
             std::sscanf(t.c_str(), "lmxfire preview - frame %d", &frame) == 1;
    })) << Title();
    return frame;
  }

  // The last line of the preview's standard output that starts with `start`.
  std::string OutputLine(const std::string& start) {
    std::string found;
    WaitFor([&] {
      const std::string out = lmx::testing::ReadText(run_.Path("stdout"));
      size_t at = out.rfind(start);
      if (at == std::string::npos || out.find('\n', at) == std::string::npos) return false;
      found = out.substr(at, out.find('\n', at) - at);
      return true;
    });
    return found;
  }

  // Renders one frame with `render` and these arguments.
  Picture RenderFrame(std::vector<std::string> args, int frame, const std::string& name) {
    args.insert(args.end(), {"--range", std::to_string(frame) + "-" + std::to_string(frame), "-o",
                             run_.Path(name + "_%04d.png")});
    Outcome r = renders_.Run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    char file[32];
    std::snprintf(file, sizeof file, "_%04d.png", frame);
    return Load(run_.Path(name + file));
  }

  CommandRunner renders_{LMX_CLI_PROGRAM};  // a second home, so its standard output is its own
  lmx::testing::XServer xvfb_;
  std::string display_;
  pid_t preview_ = -1;
  lmx::testing::XDisplay x_;
  unsigned long window_ = 0;
};

TEST_F(PreviewOnX, WindowPlaysFlamesBesideThePanelWithItsDefaultColours) {
  StartPreview(kClip);
  Shot first;
  ASSERT_TRUE(WaitFor([&] {
    first = Screenshot();
    return WarmPixels(first) > 300;
  })) << "no flames";
  ASSERT_EQ(first.width, kWindowWidth);
  ASSERT_EQ(first.height, kWindowHeight);
  // The flames move: a later shot shows another frame.
  Shot later;
  EXPECT_TRUE(WaitFor(
      [&] {
        later = Screenshot();
        return !SameFrame(first, later);
      },
      10s));
  EXPECT_GT(WarmPixels(later), 300);
  // The frame in the middle: the window's own grey on both sides of it.
  EXPECT_EQ(later.at(kFrameLeft - 1, kFrameHeight / 2), 0x282828u);
  EXPECT_EQ(later.at(kFrameLeft + kFrameWidth, kFrameHeight / 2), 0x282828u);
  // The three swatches of the default colours, each filling 11 x 13 pixels, doubled.
  for (uint32_t colour : {0xFFFF00u, 0xFFB400u, 0xFF6400u})
    EXPECT_GE(PanelPixels(later, colour), 11 * 13 * kUiScale * kUiScale) << std::hex << colour;
  EXPECT_GT(PanelPixels(later, kFace), 10000);
  // A tooltip from the panel's hit test, over the strength field.
  Xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(kStrengthEdit.x),
           std::to_string(kStrengthEdit.y)});
  EXPECT_TRUE(WaitFor([&] { return PanelPixels(Screenshot(), 0xFFFFE1) > 1000; }, 10s));
  Key("Escape");
  EXPECT_EQ(ExitWithin(preview_, 20s), 0);
  preview_ = -1;
}

TEST_F(PreviewOnX, TypedStrengthRendersAsRenderDoesAndCopyCommandReproducesIt) {
  StartPreview(kClip);
  Click(kPauseButton);
  const int frame = PausedFrame();
  ASSERT_GE(frame, 0);
  const Picture before = RenderFrame(
      {"render", "--width", "320", "--height", "240", "--frames", "12", "--text", "HOT"}, frame,
      "before");
  EXPECT_TRUE(WaitFor([&] { return FrameShows(Screenshot(), before); }, 20s));

  // Out of range: the panel's range message, and nothing changes.
  Click(kStrengthEdit);
  Type("250");
  Key("Return");
  EXPECT_TRUE(WaitFor([&] {
    return lmx::testing::ReadText(run_.Path("stderr")).find("from 10 to 200") != std::string::npos;
  }));
  EXPECT_TRUE(
      WaitFor([&] { return Screenshot().at(kWindowWidth / 2, kWindowHeight / 2) == kFace; }));
  Key("Return");
  EXPECT_TRUE(
      WaitFor([&] { return Screenshot().at(kWindowWidth / 2, kWindowHeight / 2) != kFace; }));
  EXPECT_TRUE(FrameShows(Screenshot(), before));

  // In range: the next frames are those of render --strength.
  Type("120");
  Key("Return");
  const Picture stronger = RenderFrame({"render", "--width", "320", "--height", "240", "--frames",
                                        "12", "--text", "HOT", "--strength", "120"},
                                       frame, "stronger");
  ASSERT_NE(stronger.pixels, before.pixels);
  EXPECT_TRUE(WaitFor([&] { return FrameShows(Screenshot(), stronger); }, 20s));

  // Copy command prints a render command for the same frames.
  Click(kCopyButton);
  const std::string command = OutputLine("lmxfire render");
  ASSERT_FALSE(command.empty());
  std::vector<std::string> words = ShellWords(command);
  words.erase(words.begin());  // the program
  auto output = std::find(words.begin(), words.end(), "-o");
  ASSERT_NE(output, words.end());
  words.erase(output, output + 2);
  EXPECT_NE(std::find(words.begin(), words.end(), "strength=120"), words.end()) << command;
  const Picture copied = RenderFrame(words, frame, "copied");
  EXPECT_TRUE(FrameShows(Screenshot(), copied)) << command;

  // SIGTERM ends it cleanly, with the status that names it.
  kill(preview_, SIGTERM);
  EXPECT_EQ(ExitWithin(preview_, 20s), 143);
  EXPECT_NE(lmx::testing::ReadText(run_.Path("stderr")).find("interrupted by SIGTERM"),
            std::string::npos);
  preview_ = -1;
}

TEST_F(PreviewOnX, ColourChooserAndBurnInsideReachTheBlocks) {
  StartPreview(kClip);
  Click(kPauseButton);
  Click(kInsideSwatch);
  // The chooser covers the middle of the window.
  ASSERT_TRUE(
      WaitFor([&] { return Screenshot().at(kWindowWidth / 2, kWindowHeight / 2) == kFace; }));
  Click(kBluePreset);
  Click(kChooserOk);
  EXPECT_TRUE(WaitFor(
      [&] { return PanelPixels(Screenshot(), 0x285AFF) >= 11 * 13 * kUiScale * kUiScale; }));
  EXPECT_EQ(PanelPixels(Screenshot(), 0xFFFF00), 0);
  Click(kBurnInside);
  Click(kCopyButton);
  const std::string command = OutputLine("lmxfire render");
  EXPECT_NE(command.find("insideColor=#285AFF"), std::string::npos) << command;
  EXPECT_NE(command.find("burnInside=1"), std::string::npos) << command;
  Key("Escape");
  EXPECT_EQ(ExitWithin(preview_, 20s), 0);
  preview_ = -1;
}

TEST_F(PreviewOnX, KeyboardStepsFramesMovesSpinsAndTabsThroughThePanel) {
  StartPreview(kClip);
  Click(kPauseButton);
  const int frame = PausedFrame();
  Key("Right");
  EXPECT_TRUE(WaitFor([&] { return PausedFrame() == (frame + 1) % 12; }, 10s)) << Title();
  Key("Left");
  Key("Left");
  EXPECT_TRUE(WaitFor([&] { return PausedFrame() == (frame + 11) % 12; }, 10s)) << Title();
  // Up in a field moves its spin; Tab goes on to the next field with its text selected, and
  // leaving a field commits what was typed.
  Click(kStrengthEdit);
  Key("Up");
  Key("Up");
  Key("Down");
  Key("Tab");
  Type("99");
  Key("Tab");
  Click(kCopyButton);
  const std::string command = OutputLine("lmxfire render");
  EXPECT_NE(command.find("strength=51"), std::string::npos) << command;
  EXPECT_NE(command.find("amplitude=99"), std::string::npos) << command;
  // Escape in a field gives the keys back to the picture: Right steps again, and a click on
  // the picture does the same after a field had them.
  Click(kStrengthEdit);
  Key("Escape");
  const int before = PausedFrame();
  Key("Right");
  EXPECT_TRUE(WaitFor([&] { return PausedFrame() == (before + 1) % 12; }, 10s)) << Title();
  Click(kStrengthEdit);
  Click(kPicture);  // plays, and the keys are the picture's again
  EXPECT_TRUE(WaitFor([&] { return Title().find("(paused)") == std::string::npos; }, 10s))
      << Title();
  Key("space");  // pauses
  const int clicked = PausedFrame();
  Key("Right");
  EXPECT_TRUE(WaitFor([&] { return PausedFrame() == (clicked + 1) % 12; }, 10s)) << Title();
  // Out of a field, Escape ends the preview.
  Key("Escape");
  EXPECT_EQ(ExitWithin(preview_, 20s), 0);
  preview_ = -1;
}

// Opacity rising from 20 at frame 0 to 80 at frame 11: at frame 5 the field shows the 47 the
// frame is rendered with (20 + 60 x 5/11, the effect's interpolation truncating), so Up makes it
// 48, in a key frame at 5 (key-0's 20 would have made 21 for the whole clip).
TEST_F(PreviewOnX, FieldsShowTheFrameOnScreenAndAnEditThereKeysThatFrame) {
  std::vector<std::string> clip = kClip;
  clip.insert(clip.end(), {"--key", "0:opacity=20", "--key", "11:opacity=80"});
  StartPreview(clip);
  Click(kPauseButton);
  for (int frame = PausedFrame(); frame != 5; frame = (frame + 1) % 12) Key("Right");
  ASSERT_TRUE(WaitFor([&] { return PausedFrame() == 5; }, 10s)) << Title();
  Click(kOpacityEdit);
  Key("Up");
  Click(kCopyButton);
  const std::string command = OutputLine("lmxfire render");
  EXPECT_NE(command.find("--key 5:opacity=48"), std::string::npos) << command;
  EXPECT_NE(command.find("--key 0:opacity=20"), std::string::npos) << command;
  EXPECT_NE(command.find("--key 11:opacity=80"), std::string::npos) << command;
  // What it renders is what the preview shows.
  std::vector<std::string> words = ShellWords(command);
  words.erase(words.begin());
  auto output = std::find(words.begin(), words.end(), "-o");
  ASSERT_NE(output, words.end());
  words.erase(output, output + 2);
  const Picture copied = RenderFrame(words, 5, "keyed");
  EXPECT_TRUE(WaitFor([&] { return FrameShows(Screenshot(), copied); }, 20s)) << command;
  Key("Escape");  // out of the field
  Key("Escape");
  EXPECT_EQ(ExitWithin(preview_, 20s), 0);
  preview_ = -1;
}

TEST(PreviewWithoutDisplay, SaysSoInOneLineAndExits2) {
  CommandRunner run(LMX_CLI_PROGRAM);
  Outcome r = run.Run({"preview"}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("display"), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

}  // namespace
