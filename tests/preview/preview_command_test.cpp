// The render command that "Copy command" prints: read back by the command's own parser, it
// gives the clip the preview shows, with the panel's values in place of those given.
#include "cli/preview_command.h"

#include <gtest/gtest.h>

#include "cli/options.h"
#include "tests/preview/shell_words.h"

namespace {

using lmx::cli::CommandLine;
using lmx::cli::RenderOptions;
using lmx::host::ParamValue;
using lmx::testing::ShellWords;

ParamValue Value(const std::string& assignment) {
  ParamValue v;
  std::string error;
  EXPECT_TRUE(lmx::host::ParseParamAssignment(assignment, &v, &error)) << error;
  return v;
}

RenderOptions Parse(const std::vector<std::string>& args) {
  CommandLine line;
  std::string error;
  EXPECT_TRUE(lmx::cli::ParseCommandLine(args, &line, &error)) << error;
  return line.render;
}

std::string Assigned(const ParamValue& v) {
  char text[16];
  if (v.field->kind == lmx::host::ParamKind::kColor)
    std::snprintf(text, sizeof text, "#%02X%02X%02X", v.colour[2], v.colour[1], v.colour[0]);
  else
    std::snprintf(text, sizeof text, "%d", v.integer);
  return std::string(v.field->name) + "=" + text;
}

std::vector<std::string> Assignments(const std::vector<ParamValue>& values) {
  std::vector<std::string> out;
  for (const ParamValue& v : values) out.push_back(Assigned(v));
  return out;
}

TEST(PreviewCommand, ReadsBackAsTheClipWithThePanelValues) {
  // clang-format off
  const RenderOptions given = Parse({
      "preview", "--text", "It's hot", "--font", "DejaVu Serif:bold",
      "--width", "320", "--height", "200", "--frames", "20",
      "--background", "#102030", "--target", "rgba", "--quality", "1",
      "--fps", "30000/1001", "--align", "left", "--line-spacing", "1.3", "--range", "3-9",
      "--strength", "80", "--param", "softEdge=4",
      "--key", "0:strength=20,opacity=50", "--key", "10:direction=180", "-o", "clip.png"});
  // clang-format on
  RenderOptions shown = given;
  for (const char* edit : {"burnInside=1", "insideColor=#00FF00", "opacity=70"})
    shown = lmx::cli::WithPanelEdit(shown, Value(edit), 5, {});
  const std::vector<std::string> args = lmx::cli::RenderCommandArgs(shown, "fire.so");
  ASSERT_EQ(args.front(), "render");
  CommandLine line;
  std::string error;
  ASSERT_TRUE(lmx::cli::ParseCommandLine(args, &line, &error)) << error;
  const RenderOptions& back = line.render;
  EXPECT_EQ(line.module, "fire.so");
  EXPECT_EQ(back.title.text, "It's hot");
  EXPECT_EQ(back.title.font, "DejaVu Serif:bold");
  EXPECT_EQ(back.width, 320);
  EXPECT_EQ(back.height, 200);
  EXPECT_EQ(back.frames, 20);
  EXPECT_EQ(back.background[2], 0x10);
  EXPECT_EQ(back.background[0], 0x30);
  EXPECT_EQ(back.target, lmx::cli::Target::kRgba);
  EXPECT_EQ(back.quality, 1);
  EXPECT_EQ(back.fps.numerator, 30000);
  EXPECT_EQ(back.fps.denominator, 1001);
  EXPECT_EQ(back.title.align, lmx::host::TitleAlign::kLeft);
  EXPECT_EQ(back.title.lineSpacing, 1.3);
  EXPECT_EQ(back.first, 3);
  EXPECT_EQ(back.last, 9);
  EXPECT_EQ(back.output, "clip.png");
  // Values that hold for the whole clip replace the given ones for the whole clip and in the
  // key frames that set them; the other given values and the key frames themselves stay.
  EXPECT_EQ(Assignments(back.params),
            (std::vector<std::string>{"strength=80", "softEdge=4", "burnInside=1",
                                      "insideColor=#00FF00", "opacity=70"}));
  ASSERT_EQ(back.keys.size(), 2u);
  EXPECT_EQ(back.keys[0].frame, 0);
  EXPECT_EQ(Assignments(back.keys[0].values),
            (std::vector<std::string>{"strength=20", "opacity=70"}));
  EXPECT_EQ(back.keys[1].frame, 10);
  EXPECT_EQ(Assignments(back.keys[1].values), (std::vector<std::string>{"direction=180"}));
  // What the shell makes of the printed line is the same argument list.
  std::vector<std::string> words = ShellWords(lmx::cli::ShellCommand(args));
  ASSERT_FALSE(words.empty());
  EXPECT_EQ(words.front(), "lmxfire");
  words.erase(words.begin());
  EXPECT_EQ(words, args);
}

// Where an edit made at a frame lands, against a clip whose opacity rises from 20 at frame 0
// to 80 at frame 24 and whose strength is 120 throughout.
TEST(PreviewCommand, AnEditOfAValueThatChangesLandsAtTheFrameShown) {
  const std::vector<std::string> clip = {"preview", "--frames", "48",          "--strength",
                                         "120",     "--key",    "0:opacity=20"};
  const std::vector<std::string> rising = {"--key", "24:opacity=80"};
  // Frame 12 as the panel shows it: opacity half way.
  const std::vector<ParamValue> frame12 = {Value("strength=120"), Value("opacity=50"),
                                           Value("direction=90")};
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // the clip's last --key
    std::vector<ParamValue> shown;
    const char* edit;
    int32_t frame;
    std::vector<std::string> params;
    std::vector<std::string> expected;  // "FRAME:NAME=VALUE,..." a key frame
  } cases[] = {
      {"between key frames: a new one there",
       rising,
       frame12,
       "opacity=60",
       12,
       {"strength=120"},
       {"0:opacity=20", "12:opacity=60", "24:opacity=80"}},
      {"on a key frame: that one",
       rising,
       frame12,
       "opacity=30",
       24,
       {"strength=120"},
       {"0:opacity=20", "24:opacity=30"}},
      {"a second field changing too: the new key frame keeps the frame's value of it",
       {"--key", "24:opacity=80,direction=100"},
       {Value("strength=120"), Value("opacity=50"), Value("direction=95")},
       "opacity=60",
       12,
       {"strength=120"},
       {"0:opacity=20", "12:direction=95,opacity=60", "24:opacity=80,direction=100"}},
      {"a keyed value the same all along: the whole clip",
       rising,
       frame12,
       "strength=150",
       12,
       {"strength=150"},
       {"0:opacity=20", "24:opacity=80"}},
      {"a global one: the whole clip",
       rising,
       frame12,
       "softEdge=5",
       12,
       {"strength=120", "softEdge=5"},
       {"0:opacity=20", "24:opacity=80"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = clip;
    args.insert(args.end(), c.keys.begin(), c.keys.end());
    const RenderOptions edited =
        lmx::cli::WithPanelEdit(Parse(args), Value(c.edit), c.frame, c.shown);
    EXPECT_EQ(Assignments(edited.params), c.params);
    std::vector<std::string> keys;
    for (const lmx::cli::KeyFrame& k : edited.keys) {
      std::string text = std::to_string(k.frame) + ":";
      for (const std::string& a : Assignments(k.values))
        text += (text.back() == ':' ? "" : ",") + a;
      keys.push_back(text);
    }
    EXPECT_EQ(keys, c.expected);
  }
}

// Key frame 0 is there without being given: an edit at frame 0 of a value that changes later
// makes it explicit, holding only the edit.
TEST(PreviewCommand, AnEditAtFrameZeroGivesTheImplicitKeyFrameItsValue) {
  const RenderOptions edited = lmx::cli::WithPanelEdit(
      Parse({"preview", "--key", "10:opacity=80"}), Value("opacity=40"), 0, {Value("opacity=50")});
  ASSERT_EQ(edited.keys.size(), 2u);
  EXPECT_EQ(edited.keys[0].frame, 0);
  EXPECT_EQ(Assignments(edited.keys[0].values), (std::vector<std::string>{"opacity=40"}));
  EXPECT_EQ(edited.keys[1].frame, 10);
  EXPECT_TRUE(edited.params.empty());
}

TEST(PreviewCommand, DefaultsStayImplicitAndTheOutputDefaults) {
  const std::vector<std::string> args =
      lmx::cli::RenderCommandArgs(Parse({"preview"}), std::string());
  EXPECT_EQ(args,
            (std::vector<std::string>{"render", "--text", "FIRE", "--width", "640", "--height",
                                      "480", "--frames", "48", "-o", "fire.gif"}));
}

TEST(PreviewCommand, PreviewTakesTheRenderOptionsWithoutAnOutput) {
  CommandLine line;
  std::string error;
  EXPECT_TRUE(lmx::cli::ParseCommandLine({"preview", "--strength", "70"}, &line, &error)) << error;
  EXPECT_EQ(line.command, lmx::cli::Command::kPreview);
  EXPECT_FALSE(lmx::cli::ParseCommandLine({"preview", "--shimmer", "1"}, &line, &error));
  EXPECT_NE(error.find("preview: unknown option"), std::string::npos) << error;
  EXPECT_FALSE(lmx::cli::ParseCommandLine({"preview", "--range", "5-60"}, &line, &error));
}

}  // namespace
