// The command line: what each command accepts, and the one-line refusals of everything else.
#include "cli/options.h"

#include <gtest/gtest.h>

#include "cli/output_name.h"

namespace lmx::cli {
namespace {

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < line.size()) {
    size_t space = line.find(' ', start);
    if (space == std::string::npos) space = line.size();
    if (space > start) out.push_back(line.substr(start, space - start));
    start = space + 1;
  }
  return out;
}

bool Parse(const std::string& line, CommandLine* out, std::string* error) {
  return ParseCommandLine(Split(line), out, error);
}

TEST(CommandLine, RenderDefaultsAndOptions) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(Parse("render -o fire.gif", &line, &error)) << error;
  const RenderOptions& d = line.render;
  EXPECT_EQ(line.command, Command::kRender);
  EXPECT_EQ(d.title.text, "FIRE");
  EXPECT_EQ(d.width, 640);
  EXPECT_EQ(d.height, 480);
  EXPECT_EQ(d.frames, 48);
  EXPECT_EQ(d.first, 0);
  EXPECT_EQ(d.last, 47);
  EXPECT_EQ(d.target, Target::kColor);
  EXPECT_EQ(d.quality, 3);
  EXPECT_EQ(d.jobs, 0);  // one worker a core, settled when the render starts

  ASSERT_TRUE(
      Parse("render --text HOT --width=320 --height 200 --frames 10 --target surface565 "
            "--param seed=9 --strength 120 --insideColor #102030 --key 4:opacity=80,direction=45 "
            "--range 2-5 -j 3 --background #FF0000 -o f_%03d.png",
            &line, &error))
      << error;
  const RenderOptions& o = line.render;
  EXPECT_EQ(o.title.text, "HOT");
  EXPECT_EQ(o.width, 320);
  EXPECT_EQ(o.height, 200);
  EXPECT_EQ(o.target, Target::kSurface565);
  ASSERT_EQ(o.params.size(), 3u);
  EXPECT_STREQ(o.params[0].field->name, "seed");
  EXPECT_EQ(o.params[1].integer, 120);
  EXPECT_EQ(o.params[2].colour[0], 0x30);
  ASSERT_EQ(o.keys.size(), 1u);
  EXPECT_EQ(o.keys[0].frame, 4);
  ASSERT_EQ(o.keys[0].values.size(), 2u);
  EXPECT_EQ(o.keys[0].values[1].integer, 45);
  EXPECT_EQ(o.first, 2);
  EXPECT_EQ(o.last, 5);
  EXPECT_EQ(o.jobs, 3);
  EXPECT_EQ(o.background[2], 0xFF);
  EXPECT_EQ(o.output, "f_%03d.png");
}

TEST(CommandLine, BurnTakesTheReferenceVectorsArguments) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(
      Parse("burn --target color --shape shape.png --image image.png --rect 33,35,129,65 "
            "--frame 4 --frames 20 --quality 3 --param insideColor=#E0F0FF "
            "--param opacity=70 -o out.png",
            &line, &error))
      << error;
  const BurnOptions& b = line.burn;
  EXPECT_EQ(b.target, Target::kColor);
  EXPECT_TRUE(b.hasRect);
  EXPECT_EQ(b.rect.left, 33);
  EXPECT_EQ(b.rect.bottom, 65);
  EXPECT_EQ(b.frame, 4);
  EXPECT_EQ(b.frames, 20);
  ASSERT_EQ(b.params.size(), 2u);
  ASSERT_TRUE(
      Parse("burn --target rgba --image i.png --backdrop b.png --frame 0 --frames 1 "
            "--param rippleScale=-1 -o o.png",
            &line, &error))
      << error;
  EXPECT_FALSE(line.burn.hasRect);
  EXPECT_EQ(line.burn.params[0].integer, -1);
}

TEST(CommandLine, UsageErrorsGetOneClearLine) {
  struct Case {
    const char* line;
    const char* mentions;
  } cases[] = {
      {"", "no command"},
      {"paint -o x.gif", "unknown command"},
      {"render", "output"},
      {"render -o", "needs a value"},
      {"render --volume 3 -o x.gif", "unknown option"},
      {"render --param volume=3 -o x.gif", "unknown parameter"},
      {"render --strength many -o x.gif", "integer"},
      {"render --param insideColor=red -o x.gif", "#RRGGBB"},
      {"render --width 0 -o x.gif", "between"},
      {"render --frames 1e3 -o x.gif", "whole number"},
      {"render --range 5-2 -o x.gif", "before it starts"},
      {"render --frames 10 --range 0-10 -o x.gif", "10 frames"},
      {"render --key 3 -o x.gif", "FRAME:"},
      {"render --key 60:opacity=5 -o x.gif", "outside the clip"},
      {"render --key 3:seed=5 -o x.gif", "whole clip"},
      {"render --depth 16 -o x.gif", "24 or 32"},
      {"render -j 0 -o x.gif", "between"},
      {"render --target paper -o x.gif", "unknown target"},
      {"render --text A --title-image t.png -o x.gif", "not both"},
      {"burn --image i.png --frame 0 --frames 1 -o o.png", "--target"},
      {"burn --target color --image i.png --frame 0 --frames 1 -o o.png", "--shape"},
      {"burn --target shape --shape s.png --image i.png --frame 0 --frames 1 -o o.png", "not used"},
      {"burn --target color --shape s.png --image i.png --backdrop b.png --frame 0 --frames 1 -o "
       "o.png",
       "no --backdrop"},
      {"burn --target color --shape s.png --image i.png --frames 1 -o o.png", "--frame I"},
      {"burn --target color --shape s.png --image i.png --frame 0 --frames 0 -o o.png", "between"},
      {"burn --target color --shape s.png --image i.png --frame -1 --frames 3 -o o.png", "between"},
      {"burn --target color --shape s.png --image i.png --frame 0 --frames 1 --rect 5,5,5,9 -o "
       "o.png",
       "empty"},
      {"burn --target color --shape s.png --image i.png --frame 0 --frames 1 --rect 1,2,3 -o o.png",
       "L,T,R,B"},
      {"burn --target color --shape s.png --image i.png --frame 0 --frames 1 --rect a,2,3,4 -o "
       "o.png",
       "whole numbers"},
      {"burn --target color --shape s.png --image i.png --frame 0 --frames 1", "-o OUT.png"},
      {"list --module x.so", "unknown option"},
      {"render --help=yes -o x.gif", "unknown option"},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    EXPECT_FALSE(Parse(c.line, &line, &error)) << c.line;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.line << " -> " << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.line;
  }
}

TEST(OutputNames, KindFollowsTheNameAndPatternsAreNeverFormatStrings) {
  struct Case {
    const char* name;
    bool ok;
    OutputKind kind;
  } cases[] = {
      {"fire.gif", true, OutputKind::kGif},
      {"FIRE.GIF", true, OutputKind::kGif},
      {"fire.png", true, OutputKind::kAnimatedPng},
      {"out/frame_%04d.png", true, OutputKind::kSequence},
      {"frame_%d.png", true, OutputKind::kSequence},
      {"100%%_%d.png", true, OutputKind::kSequence},
      {"100%%.png", true, OutputKind::kAnimatedPng},
      {"fire.jpg", false, OutputKind::kGif},
      {"frame_%s.png", false, OutputKind::kGif},
      {"frame_%n.png", false, OutputKind::kGif},
      {"a%d_%d.png", false, OutputKind::kGif},
      {"frame_%04d.gif", false, OutputKind::kGif},
      {"frame_%.png", false, OutputKind::kGif},
  };
  for (const Case& c : cases) {
    OutputKind kind = OutputKind::kGif;
    std::string error;
    EXPECT_EQ(ClassifyOutput(c.name, &kind, &error), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(kind, c.kind) << c.name;
    }
  }
  EXPECT_EQ(SequenceFileName("out/frame_%04d.png", 7), "out/frame_0007.png");
  EXPECT_EQ(SequenceFileName("f%d.png", 12345), "f12345.png");
  EXPECT_EQ(SequenceFileName("100%%_%3d.png", 5), "100%_  5.png");
  EXPECT_EQ(SequenceFileName("f%02d.png", 123), "f123.png");
}

}  // namespace
}  // namespace lmx::cli
