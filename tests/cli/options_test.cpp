// The command line: what each command accepts, and the one-line refusals of everything else.
#include "cli/options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <sstream>
#include <string>

#include "cli/cores.h"
#include "cli/option_table.h"
#include "cli/output_formats.h"
#include "cli/output_name.h"
#include "cli/render_plan.h"
#include "tests/support/confined_cores.h"
#include "cli/value_syntax.h"
#include "cli/video_writer.h"

namespace lmx::cli {
namespace {

// Runs of spaces give no empty arguments, and there is no quoting: "a  b" becomes a and b. A test
// whose argument contains a space must pass its own vector to ParseCommandLine.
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

// Several tests parse twice into the same CommandLine and expect the second result to hold nothing
// of the first.
bool Parse(const std::string& line, CommandLine* out, std::string* error) {
  return ParseCommandLine(Split(line), out, error);
}

// The first line gives nothing but an output and so shows the defaults; the second sets many
// options at once, in mixed spellings, and checks where each value lands.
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
  // The default range is the whole clip: 48 frames numbered from 0 end at 47.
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
  // Parameters are kept in the order they were typed, whether given through --param or as options
  // of their own: seed, strength, insideColor. The size is asserted first because the next lines
  // index into the list.
  ASSERT_EQ(o.params.size(), 3u);
  EXPECT_STREQ(o.params[0].field->name, "seed");
  EXPECT_EQ(o.params[1].integer, 120);
  // Colours are stored blue, green, red, so #102030 has its last pair, 0x30, at index 0.
  EXPECT_EQ(o.params[2].colour[0], 0x30);
  ASSERT_EQ(o.keys.size(), 1u);
  EXPECT_EQ(o.keys[0].frame, 4);
  ASSERT_EQ(o.keys[0].values.size(), 2u);
  // A key frame's values keep their written order too: opacity is 0 and direction is 1.
  EXPECT_EQ(o.keys[0].values[1].integer, 45);
  // Both ends of --range belong to it: 2-5 is four frames.
  EXPECT_EQ(o.first, 2);
  EXPECT_EQ(o.last, 5);
  EXPECT_EQ(o.jobs, 3);
  // Index 2 is red, the FF of #FF0000.
  EXPECT_EQ(o.background[2], 0xFF);
  EXPECT_EQ(o.output, "f_%03d.png");
}

// The rectangle is given as left, top, right, bottom. The second line is parsed into the same
// object and has no --rect, so hasRect must go back to false.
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
  // The minus sign survives: burn takes a negative parameter as typed.
  EXPECT_EQ(line.burn.params[0].integer, -1);
}

// Each row is a line that must be refused and a piece of text its message must contain. Matching a
// piece leaves the rest of the wording free, but the pieces with numbers also pin the limits and
// the value that is echoed.
TEST(CommandLine, UsageErrorsGetOneClearLine) {
  struct Case {
    const char* line;
    // Where a field-name alias is typed, as in --softEdge 11, the message is expected to use the
    // kebab-case name.
    const char* mentions;
  } cases[] = {
      {"", "no command"},
      {"paint -o x.gif", "unknown command"},
      {"render", "output"},
      {"render -o", "needs a value"},
      {"render --volume 3 -o x.gif", "unknown option"},
      {"render --param volume=3 -o x.gif", "unknown parameter"},
      {"render --strength many -o x.gif", "whole number"},
      {"render --param insideColor=reddish -o x.gif", "#RRGGBB"},
      {"render --strength 500 -o x.gif", "strength must be between 10 and 200, got 500"},
      {"render --strength -5 -o x.gif", "strength must be between 10 and 200, got -5"},
      {"render --opacity 150 -o x.gif", "opacity must be between 1 and 100, got 150"},
      {"render --seed 70000 -o x.gif", "seed must be between 0 and 65535, got 70000"},
      {"render --soft-edge 11 -o x.gif", "soft-edge must be between 0 and 10, got 11"},
      {"render --softEdge 11 -o x.gif", "soft-edge must be between 0 and 10, got 11"},
      {"render --amplitude 5 -o x.gif", "amplitude must be between 10 and 100, got 5"},
      {"render --key 3:direction=360 -o x.gif", "direction must be between 0 and 359, got 360"},
      {"render --burn-inside maybe -o x.gif", "yes or no"},
      {"render --burn-inside 2 -o x.gif", "between 0 and 1"},
      {"render --fps 0 -o x.gif", "more than 0"},
      {"render --fps 29.9.7 -o x.gif", "30000/1001"},
      {"render --fps 1/0 -o x.gif", "more than 0"},
      {"render --fps 1001 -o x.gif", "at most 1000"},
      {"render --fps 0.123457 -o x.gif", "at most 65535"},
      {"render --align middle -o x.gif", "left, center or right"},
      {"render --line-spacing 9 -o x.gif", "between 0.5 and 4"},
      {"render --line-spacing wide -o x.gif", "a number"},
      {"render --progress --quiet -o x.gif", "not both"},
      {"render --quiet=1 -o x.gif", "takes no value"},
      {"render --title-color chartreuse-ish -o x.gif", "needs a colour"},
      {"render --width 0 -o x.gif", "between"},
      {"render --frames 1e3 -o x.gif", "whole number"},
      {"render --range 5-2 -o x.gif", "before it starts"},
      {"render --frames 10 --range 0-10 -o x.gif", "10 frames"},
      {"render --key 3 -o x.gif", "FRAME:"},
      {"render --key 60:opacity=5 -o x.gif", "outside the clip"},
      {"render --key 2:opacity=5 --key 2:strength=50 -o x.gif", "key frame 2 is given twice"},
      {"render --key 2:opacity=5,opacity=6 -o x.gif", "sets opacity twice"},
      {"params --strength", "params takes no options"},
      {"render --quality 4 -o x.gif", "between 0 and 3"},
      {"render -y -n -o x.gif", "not both"},
      {"render --frames 10 --duration 2 -o x.gif", "not both"},
      {"render --duration 0 -o x.gif", "more than 0"},
      {"render --duration 2s -o x.gif", "needs seconds"},
      {"render --duration 0.001 -o x.gif", "1 to 100000"},
      {"render -o x.gif -- a.gif b.gif", "-- takes one output name"},
      {"render -qx -o x.gif", "unknown option \"-x\""},
      {"render --quality -1 -o x.gif", "between 0 and 3"},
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
      {"burn --target color --shape s.png --image i.png --frame x --frames 3 -o o.png",
       "whole number"},
      {"burn --target color --shape s.png --image i.png --frame 0 --frames 1 --burn-inside perhaps "
       "-o o.png",
       "yes or no"},
      {"burn --target color --shape s.png --image i.png --frame 0 --frames 1 --rect 1,2,3 -o o.png",
       "L,T,R,B"},
      {"burn --target color --shape s.png --image i.png --frame 0 --frames 1 --rect a,2,3,4 -o "
       "o.png",
       "whole numbers"},
      {"burn --target color --shape s.png --image i.png --frame 0 --frames 1", "-o OUT.png"},
      {"list --module x.so", "unknown option"},
      {"render --help=yes -o x.gif", "takes no value"},
      {"render --background clear -o x.gif", "colour"},
      {"render --crf 64 -o x.mp4", "between"},
      {"render --bitrate 5 -o x.mp4", "800k"},
      {"render --bitrate 2.5G -o x.mp4", "800k"},
      {"render --bitrate fast -o x.mp4", "800k"},
  };
  // Some rows turn on a number. Without --frames a clip has 48 frames, so key frame 60 lies
  // outside it; with --frames 10 the last frame is 9, so --range 0-10 is one too far. The rate
  // 0.123457 is 123457/1000000, which does not reduce, and its numerator is over 65535. In -qx the
  // q is a good option, so the message names -x alone.
  for (const Case& c : cases) {
    // A fresh object for each row, so that nothing a refused line left behind reaches the next.
    CommandLine line;
    std::string error;
    EXPECT_FALSE(Parse(c.line, &line, &error)) << c.line;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.line << " -> " << error;
    // Not even a trailing newline is allowed in the message.
    EXPECT_EQ(error.find('\n'), std::string::npos) << c.line;
  }
}

// What users of ffmpeg and ImageMagick type: combined short options, -n, -v, --duration
// and -- before an output that starts with a dash.
TEST(CommandLine, ShortOptionsCombineAndTheUsualSpellingsWork) {
  // The arguments are given as the shell would pass them. In -qyofire.gif the letters q and y are
  // flags, and o takes the rest of the word as its value. After -- the word -dash.gif is a name
  // and not options.
  const struct Case {
    std::vector<std::string> args;
    const char* output;
    // Frames follow from duration times rate, rounded to a whole frame: 2.5 s at 30 is 75, and 10
    // s at 30000/1001 is 299.7, so 300. Rows without a duration show the default 48, and 0 jobs
    // means that -j was not given.
    int32_t frames, jobs;
    // The last two are -n and -v; overwrite is -y.
    bool quiet, overwrite, never, verbose;
  } cases[] = {
      {{"render", "-qo", "y.gif"}, "y.gif", 48, 0, true, false, false, false},
      {{"render", "-qyofire.gif"}, "fire.gif", 48, 0, true, true, false, false},
      {{"render", "-nv", "-j8", "-o", "a.png"}, "a.png", 48, 8, false, false, true, true},
      {{"render", "--duration", "2.5", "--fps", "30", "-o", "d.gif"}, "d.gif", 75, 0, false,
       false, false, false},
      {{"render", "--fps", "30000/1001", "--duration=10", "-o", "d.gif"}, "d.gif", 300, 0, false,
       false, false, false},
      {{"render", "-q", "--", "-dash.gif"}, "-dash.gif", 48, 0, true, false, false, false},
  };
  for (const Case& c : cases) {
    // The second argument names the row in a failure message, so a row needs at least two.
    SCOPED_TRACE(c.args[1]);
    CommandLine line;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(c.args, &line, &error)) << error;
    const RenderOptions& o = line.render;
    EXPECT_EQ(o.output, c.output);
    EXPECT_EQ(o.frames, c.frames);
    EXPECT_EQ(o.jobs, c.jobs);
    // Quiet is one of the progress modes, not a flag of its own.
    EXPECT_EQ(o.progress == host::ProgressMode::kQuiet, c.quiet);
    EXPECT_EQ(o.overwrite, c.overwrite);
    EXPECT_EQ(o.neverOverwrite, c.never);
    EXPECT_EQ(o.verbose, c.verbose);
  }
}

// Kebab-case names, the field names as aliases and the value spellings all land on the same
// value.
TEST(CommandLine, ParameterSpellingsMeanTheSame) {
  // Each row gives one parameter in one spelling and the field and value it must become. Yes/no
  // words are accepted in any case and become 1 or 0.
  struct Case {
    const char* options;
    const char* field;
    // Left at 0 in the colour rows, where it is not compared.
    int32_t integer;
    uint32_t rgb;  // for colours
  } cases[] = {
      {"--soft-edge 3", "softEdge", 3, 0},
      {"--softEdge 3", "softEdge", 3, 0},
      {"--param soft-edge=3", "softEdge", 3, 0},
      {"--param softEdge=3", "softEdge", 3, 0},
      {"--wave-length=20", "waveLength", 20, 0},
      {"--waveLength 20", "waveLength", 20, 0},
      {"--ripple-scale 4", "rippleScale", 4, 0},
      {"--burn-inside yes", "burnInside", 1, 0},
      {"--burnInside YES", "burnInside", 1, 0},
      {"--burn-inside true", "burnInside", 1, 0},
      {"--burn-inside on", "burnInside", 1, 0},
      {"--burn-inside 1", "burnInside", 1, 0},
      {"--burn-inside no", "burnInside", 0, 0},
      {"--burn-inside False", "burnInside", 0, 0},
      {"--burn-inside off", "burnInside", 0, 0},
      {"--burn-inside 0", "burnInside", 0, 0},
      {"--inside-color #FF8000", "insideColor", 0, 0xFF8000},
      {"--insideColor #ff8000", "insideColor", 0, 0xFF8000},
      {"--inside-color FF8000", "insideColor", 0, 0xFF8000},
      {"--inside-color #F80", "insideColor", 0, 0xFF8800},
      {"--inside-color orange", "insideColor", 0, 0xFFA500},
      {"--outside-color Red", "outsideColor", 0, 0xFF0000},
      {"--middle-color=grey", "middleColor", 0, 0x808080},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(Parse(std::string("render ") + c.options + " -o x.gif", &line, &error))
        << c.options << ": " << error;
    // One option must give exactly one parameter.
    ASSERT_EQ(line.render.params.size(), 1u) << c.options;
    const host::ParamValue& v = line.render.params[0];
    EXPECT_STREQ(v.field->name, c.field) << c.options;
    // The field's own kind decides which column of the row counts.
    if (v.field->kind == host::ParamKind::kColor) {
      // The stored bytes are put back into 0xRRGGBB order: 00, 80, FF in memory is 0xFF8000. In
      // the short form each digit is doubled, so #F80 is 0xFF8800.
      EXPECT_EQ(uint32_t{v.colour[2]} << 16 | uint32_t{v.colour[1]} << 8 | v.colour[0], c.rgb)
          << c.options;
    } else {
      EXPECT_EQ(v.integer, c.integer) << c.options;
    }
  }
  // Spaces after the commas of a key frame, and colours with commas of their own.
  {
    // These arguments are passed as a vector because Split would cut the key frame at its spaces.
    CommandLine line;
    std::string error;
    ASSERT_TRUE(ParseCommandLine(
        {"render", "--key", "0:opacity=20, strength=100 ,inside-color=rgb(1, 2, 3)", "-o", "x.gif"},
        &line, &error))
        << error;
    // Three values, not five: the commas inside rgb(1, 2, 3) must not separate values.
    ASSERT_EQ(line.render.keys[0].values.size(), 3u);
    // The spaces around " strength=100 " are dropped.
    EXPECT_EQ(line.render.keys[0].values[1].integer, 100);
    // The blue of rgb(1, 2, 3) comes first in memory.
    EXPECT_EQ(line.render.keys[0].values[2].colour[0], 3);
    // The params command takes no options, so there is nothing it could suggest in place of one.
    EXPECT_FALSE(ParseCommandLine({"params", "--strength"}, &line, &error));
    EXPECT_EQ(error.find("did you mean"), std::string::npos) << error;
  }
  // Key frames take the same spellings.
  CommandLine line;
  std::string error;
  ASSERT_TRUE(
      Parse("render --key 2:wave-length=30,insideColor=red,opacity=7 -o x.gif", &line, &error))
      << error;
  ASSERT_EQ(line.render.keys[0].values.size(), 3u);
  EXPECT_EQ(line.render.keys[0].values[0].integer, 30);
  // Red is stored at index 2, and the alias insideColor works inside a key frame as it does on the
  // line.
  EXPECT_EQ(line.render.keys[0].values[1].colour[2], 0xFF);
}

// Every colour spelling a user of ffmpeg, ImageMagick or CSS types, and the near misses.
TEST(ColourSyntax, EverySpellingAndItsRefusals) {
  // Case, spaces and underscores inside a colour name make no difference. Three hex digits need
  // the # before them: f80 and 0xF80 are refused.
  const struct Case {
    // Parts between slashes run from 0 to 1 and are scaled to 255 with rounding: 0.5 is 127.5 and
    // becomes 0x80, and 0.2/0.4/1.0 is 51, 102, 255, or 0x3366FF. The parts of rgb() are whole
    // numbers up to 255.
    const char* text;
    int64_t rgb;  // -1: refused
  } cases[] = {
      {"#FF8000", 0xFF8000},     {"ff8000", 0xFF8000},       {"0xFF8000", 0xFF8000},
      {"0XFF8000", 0xFF8000},    {"#f80", 0xFF8800},         {"rgb(1,2,3)", 0x010203},
      {"RGB( 255 , 128 , 0 )", 0xFF8000},                    {"1/0.5/0", 0xFF8000},
      {"0/0/1", 0x0000FF},       {" 0.2/0.4/1.0 ", 0x3366FF}, {"darkred", 0x8B0000},
      {"DarkRed", 0x8B0000},     {"dark red", 0x8B0000},     {"light_goldenrod_yellow", 0xFAFAD2},
      {"rebeccapurple", 0x663399}, {"green", 0x008000},      {"grey", 0x808080},
      {"f80", -1},               {"0xF80", -1},              {"#FF80001", -1},
      {"#GG8000", -1},           {"rgb(256,0,0)", -1},       {"rgb(1,2)", -1},
      {"rgb(1,2,3,4)", -1},      {"rgb(-1,0,0)", -1},        {"2/0/0", -1},
      {"1/0", -1},               {"-0.5/0/0", -1},           {"", -1},
      {"darkredd", -1},          {"nan/0/0", -1},
  };
  for (const Case& c : cases) {
    uint8_t bgr[3] = {};
    const bool ok = ParseColourText(c.text, bgr);
    EXPECT_EQ(ok, c.rgb >= 0) << c.text;
    // Bytes are compared only when the text was accepted and should have been; a wrong verdict has
    // already failed above.
    if (ok && c.rgb >= 0) {
      EXPECT_EQ(uint32_t{bgr[2]} << 16 | uint32_t{bgr[1]} << 8 | bgr[0], c.rgb) << c.text;
    }
  }
  // The error suggests the nearest colour name, as option errors do for options.
  EXPECT_NE(ColourError("--inside-color", "darkredd").find("did you mean darkred?"),
            std::string::npos);
  // The help must show names from across the list as well as the forms that are not names.
  const std::string help = ColoursHelpText();
  for (const char* name : {"aliceblue", "darkred", "yellowgreen", "0xRRGGBB", "r/g/b"}) {
    EXPECT_NE(help.find(name), std::string::npos) << name;
  }
  CommandLine line;
  std::string error;
  // This sets a flag of its own on the command line, apart from the command that help is for.
  ASSERT_TRUE(Parse("help colours", &line, &error)) << error;
  EXPECT_TRUE(line.helpColours);
}

// Both limits of each range are inclusive. Giving an option twice on the line is allowed, which
// lets one line try the lower and the upper limit; within a key frame the same repetition is an
// error.
TEST(CommandLine, RenderAcceptsEveryValueInsideTheRangesAndTheirLimits) {
  for (const char* options :
       {"--strength 10 --strength 200 --direction 0 --direction 359 --opacity 1 --opacity 100",
        "--seed 0 --seed 65535 --soft-edge 0 --soft-edge 10 --amplitude 10 --amplitude 100",
        "--wave-length 10 --wave-length 50 --ripple-scale 0 --ripple-scale 10"}) {
    CommandLine line;
    std::string error;
    EXPECT_TRUE(Parse(std::string("render ") + options + " -o x.gif", &line, &error))
        << options << ": " << error;
  }
}

// A rate is held as a fraction in lowest terms, so no decimal is rounded: 23.976 is 23976/1000,
// which divides by 8 to 2997/125, and 60/2 becomes 30/1. The value 1000 is the highest accepted,
// as the refusals above show for 1001.
TEST(CommandLine, FrameRatesAreKeptExact) {
  struct Case {
    const char* text;
    int32_t numerator;
    int32_t denominator;
  } cases[] = {
      {"24", 24, 1},     {"25", 25, 1},   {"29.97", 2997, 100}, {"30000/1001", 30000, 1001},
      {"60/2", 30, 1},   {"12.5", 25, 2}, {".5", 1, 2},         {"23.976", 2997, 125},
      {"1000", 1000, 1},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(Parse(std::string("render --fps ") + c.text + " -o x.png", &line, &error))
        << c.text << ": " << error;
    EXPECT_EQ(line.render.fps.numerator, c.numerator) << c.text;
    EXPECT_EQ(line.render.fps.denominator, c.denominator) << c.text;
  }
}

// The same numbers that render refuses, such as strength 500 or a soft edge of 11, must reach
// burn's options unchanged. That includes a rectangle whose right is left of its left, a negative
// frame and a clip of 0 frames.
TEST(CommandLine, BurnPassesWhatTheEffectDefinesStraightThrough) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(
      Parse("burn --target color --shape s.png --image i.png --rect 9,9,3,3 --frame -1 "
            "--frames 0 --strength 500 --opacity -5 --seed 70000 --burn-inside 7 "
            "--soft-edge 11 -o o.png",
            &line, &error))
      << error;
  const BurnOptions& b = line.burn;
  EXPECT_EQ(b.rect.left, 9);
  EXPECT_EQ(b.rect.right, 3);
  EXPECT_EQ(b.frame, -1);
  EXPECT_EQ(b.frames, 0);
  // Gathered in typed order, so one comparison checks the values and their sequence. The 7 given
  // to burn-inside stays 7 and is not turned into 1.
  std::vector<int32_t> values;
  for (const host::ParamValue& v : b.params) values.push_back(v.integer);
  EXPECT_EQ(values, (std::vector<int32_t>{500, -5, 70000, 7, 11}));
  // The two ends of the 32-bit range: both must be read without overflow, and a value that begins
  // with a minus sign must not be taken for an option.
  ASSERT_TRUE(
      Parse("burn --target shape --image i.png --frame 2147483647 --frames -2147483648 "
            "--rect -5,-5,-9,-9 -o o.png",
            &line, &error))
      << error;
  EXPECT_EQ(line.burn.frame, INT32_MAX);
  EXPECT_EQ(line.burn.frames, INT32_MIN);
}

// Wherever the request for help stands, the result is the help command with the command asked
// about in helpFor. It also wins over errors earlier on the line: strength 900 is out of render's
// range, yet the line parses.
TEST(CommandLine, HelpIsFoundWhereverItIsAsked) {
  struct Case {
    const char* line;
    // Stays at kHelp when no particular command was named, which is the general help.
    Command helpFor;
  } cases[] = {
      {"--help", Command::kHelp},
      {"-h", Command::kHelp},
      {"help", Command::kHelp},
      {"help render", Command::kRender},
      {"render --help", Command::kRender},
      {"render -h", Command::kRender},
      {"render --strength 900 --help", Command::kRender},
      {"burn --help", Command::kBurn},
      {"register -h", Command::kRegister},
      {"unregister --help", Command::kUnregister},
      {"list --help", Command::kList},
      {"params --help", Command::kParams},
      {"help params", Command::kParams},
      {"panel --help", Command::kPanel},
      {"preview --help", Command::kPreview},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(Parse(c.line, &line, &error)) << c.line << ": " << error;
    EXPECT_EQ(line.command, Command::kHelp) << c.line;
    EXPECT_EQ(line.helpFor, c.helpFor) << c.line;
    // Every command's help begins with its usage line, and fits a terminal of 80 columns.
    const std::string text = HelpText(line.helpFor);
    // Searching backwards from position 0 can match only at the start, so this is a "begins with"
    // test.
    EXPECT_EQ(text.rfind("usage: lmxfire", 0), 0u) << c.line;
    size_t start = 0;
    // Each pass takes one line up to its newline. The walk depends on the help text ending in a
    // newline.
    while (start < text.size()) {
      const size_t end = text.find('\n', start);
      EXPECT_LE(end - start, 80u) << c.line << ": " << text.substr(start, end - start);
      start = end + 1;
    }
  }
}

// The mistakes include swapped, missing and misplaced letters, a dropped hyphen and British
// spelling, in options, parameters, commands and target names. A suggestion keeps the form of what
// was typed: with dashes for an option, without for a parameter after --param.
TEST(CommandLine, NearMissesGetADidYouMeanAndEveryErrorAPointerToHelp) {
  struct Case {
    const char* line;
    const char* mentions;
  } cases[] = {
      {"render --soft-egde 3 -o x.gif", "did you mean --soft-edge?"},
      {"render --wavelength 20 -o x.gif", "did you mean --wave-length?"},
      {"render --insidecolor red -o x.gif", "did you mean --inside-color?"},
      {"render --widht 20 -o x.gif", "did you mean --width?"},
      {"render --param strenght=20 -o x.gif", "did you mean strength?"},
      {"burn --tagret color -o o.png", "did you mean --target?"},
      {"rendr -o x.gif", "did you mean render?"},
      {"render --target colour -o x.gif", "did you mean color?"},
      {"burn --target surfce32 -o o.png", "did you mean surface32?"},
      {"help rendr", "did you mean render?"},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    EXPECT_FALSE(Parse(c.line, &line, &error)) << c.line;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.line << " -> " << error;
  }
  // A word that is close to nothing gets no guess, but still a pointer to help. The pointer names
  // the command's own help once the command is known, and the general help when the command itself
  // is the mistake.
  CommandLine line;
  std::string error;
  EXPECT_FALSE(Parse("render --volume 11 -o x.gif", &line, &error));
  EXPECT_EQ(error.find("did you mean"), std::string::npos) << error;
  EXPECT_NE(error.find("(try lmxfire render --help)"), std::string::npos) << error;
  // A good option with others missing: the pointer is there for incomplete lines too.
  EXPECT_FALSE(Parse("burn --frame 1", &line, &error));
  EXPECT_NE(error.find("(try lmxfire burn --help)"), std::string::npos) << error;
  EXPECT_FALSE(Parse("frobnicate", &line, &error));
  EXPECT_NE(error.find("(try lmxfire --help)"), std::string::npos) << error;
}

// The object is reused for three lines, and the last one, with no option for progress, must be
// back at the automatic mode.
TEST(CommandLine, TitleLayoutAndProgressOptions) {
  CommandLine line;
  std::string error;
  ASSERT_TRUE(Parse("render --align right --line-spacing 1.5 --progress -o x.gif", &line, &error))
      << error;
  EXPECT_EQ(line.render.title.align, host::TitleAlign::kRight);
  // An exact comparison is sound here, since 1.5 has an exact binary form.
  EXPECT_EQ(line.render.title.lineSpacing, 1.5);
  EXPECT_EQ(line.render.progress, host::ProgressMode::kLines);
  // Both spellings, center and centre, are accepted.
  ASSERT_TRUE(Parse("render --align centre -q -o x.gif", &line, &error)) << error;
  EXPECT_EQ(line.render.title.align, host::TitleAlign::kCenter);
  EXPECT_EQ(line.render.progress, host::ProgressMode::kQuiet);
  ASSERT_TRUE(Parse("render -o x.gif", &line, &error)) << error;
  EXPECT_EQ(line.render.progress, host::ProgressMode::kAuto);
}

// When --background is given twice the later one wins, so a colour after transparent turns
// transparency off again.
TEST(CommandLine, VideoSettingsAndTransparency) {
  struct Case {
    const char* line;
    bool transparent;
    // Empty when no --codec was given.
    const char* codec;
    // Not given is -1 and not 0, because 0 is a setting a user can ask for, as the libx265 row
    // does.
    int32_t crf;
    // In bits a second, with decimal suffixes: 800k is 800000 and 2.5M is 2500000. Here 0 stands
    // for not given.
    int64_t bitrate;
  } cases[] = {
      {"render -o x.mkv", false, "", -1, 0},
      {"render --background transparent -o x.webm", true, "", -1, 0},
      {"render --background transparent --background #102030 -o x.webm", false, "", -1, 0},
      {"render --codec libx265 --crf 0 -o x.mp4", false, "libx265", 0, 0},
      {"render --crf 63 --bitrate 800k -o x.webm", false, "", 63, 800000},
      {"render --bitrate 2.5M -o x.mov", false, "", -1, 2500000},
      {"render --bitrate 4000000 -o x.mov", false, "", -1, 4000000},
  };
  for (const Case& c : cases) {
    CommandLine line;
    std::string error;
    ASSERT_TRUE(Parse(c.line, &line, &error)) << c.line << ": " << error;
    EXPECT_EQ(line.render.transparent, c.transparent) << c.line;
    EXPECT_EQ(line.render.codec, c.codec) << c.line;
    EXPECT_EQ(line.render.crf, c.crf) << c.line;
    EXPECT_EQ(line.render.bitrate, c.bitrate) << c.line;
  }
  CommandLine line;
  std::string error;
  ASSERT_TRUE(Parse("render --background #102030 -o x.gif", &line, &error));
  EXPECT_EQ(line.render.background[2], 0x10);  // stored blue, green, red
}

TEST(OutputNames, KindFollowsTheNameAndPatternsAreNeverFormatStrings) {
  struct Case {
    const char* name;
    bool ok;
    // In the refused rows this is a filler and is not compared.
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
      {"fire.mp4", true, OutputKind::kVideo},
      {"fire.WebM", true, OutputKind::kVideo},
      {"fire.mov", true, OutputKind::kVideo},
      {"fire.mkv", true, OutputKind::kVideo},
      {"fire.mp4.tmp", false, OutputKind::kGif},
      {"frame_%04d.mkv", false, OutputKind::kGif},
  };
  for (const Case& c : cases) {
    OutputKind kind = OutputKind::kGif;
    std::string error;
    EXPECT_EQ(ClassifyOutput(c.name, &kind, &error), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(kind, c.kind) << c.name;
    }
  }
  // The width pads with zeros after a leading 0: frame 7 in %04d gives 0007.
  EXPECT_EQ(SequenceFileName("out/frame_%04d.png", 7), "out/frame_0007.png");
  EXPECT_EQ(SequenceFileName("f%d.png", 12345), "f12345.png");
  // Without the 0 the padding is spaces, so 5 in %3d is two spaces and a 5, and %% comes out as
  // one percent sign.
  EXPECT_EQ(SequenceFileName("100%%_%3d.png", 5), "100%_  5.png");
  // The width is a minimum and never cuts digits: 123 in %02d stays 123.
  EXPECT_EQ(SequenceFileName("f%02d.png", 123), "f123.png");
}

}  // namespace
}  // namespace lmx::cli

namespace lmx::cli {
namespace {

// A process confined to some cores (taskset, a container's cpuset, a Slurm allocation) plans
// its workers and their threads for those, not for the whole machine.
TEST(RenderPlan, WorkersAndThreadsFollowTheAffinityMask) {
  // Asks for two cores so the expected counts below do not depend on the machine.
  const lmx::testing::ConfinedCores cores(2);
  if (!cores.confined()) GTEST_SKIP() << "fewer than two cores: nothing to confine";
  // The value is copied into a string at once, as the pointer from getenv may not survive the
  // changes to the environment below. From then on the pointer only tells whether the variable was
  // set.
  const char* saved = std::getenv("LMXFIRE_THREADS");
  const std::string threads = saved ? saved : "";
  // A thread count set from outside must not influence the plan or be mistaken for the result of
  // ShareCores.
  unsetenv("LMXFIRE_THREADS");

  EXPECT_EQ(UsableCores(), 2);
  // The jobs are left at 0, so PlanRender has to settle them; the range of 48 frames gives both
  // workers something to do.
  RenderOptions o;
  o.first = 0;
  o.last = 47;
  std::string error;
  ASSERT_TRUE(PlanRender(OutputKind::kGif, &o, &error)) << error;
  EXPECT_EQ(o.jobs, 2) << "one worker a core of the mask";
  // ShareCores divides the cores among the workers and leaves the result in the environment: two
  // cores for one worker is 2.
  o.jobs = 1;
  ShareCores(o);
  // Asserted first, since the string comparison below needs a value.
  ASSERT_NE(std::getenv("LMXFIRE_THREADS"), nullptr);
  EXPECT_STREQ(std::getenv("LMXFIRE_THREADS"), "2") << "one worker's effect gets both cores";

  // Tests share the process, so the variable is put back, or removed again if it was not set
  // before.
  if (saved) {
    setenv("LMXFIRE_THREADS", threads.c_str(), 1);
  } else {
    unsetenv("LMXFIRE_THREADS");
  }
}

// An encoder that holds frames back gets the cores the render leaves; the two never share a
// core (but on one core, where they take turns), and neither is ever left without one.
TEST(RenderPlan, AVideoEncoderAndTheRenderSplitTheCores) {
  // The render gets half the cores rounded down and the encoder the rest, each at least one: 13
  // splits into 6 and 7, 3 into 1 and 2, and a single core is counted for both.
  const struct {
    int cores, render, encoder;
  } cases[] = {{1, 1, 1}, {2, 1, 1}, {3, 1, 2}, {4, 2, 2}, {8, 4, 4}, {13, 6, 7}, {15, 7, 8}};
  for (const auto& c : cases) {
    const CoreSplit split = SplitCores(c.cores);
    EXPECT_EQ(split.render, c.render) << c.cores << " cores";
    EXPECT_EQ(split.encoder, c.encoder) << c.cores << " cores";
  }
}

// By default the frames of an H.264 clip are rendered in workers, even one, on the render's
// share of the cores, and the parent encodes; -j still decides the workers, and an encoder
// whose frames stand alone (FFV1) is run in the workers on every core.
TEST(RenderPlan, AVideoEncoderHoldingFramesKeepsItsCoresInTheParent) {
  // Receives the reason why video is not available, which becomes the message of the skipped test.
  std::string why;
  if (!VideoAvailable(&why)) GTEST_SKIP() << why;
  const lmx::testing::ConfinedCores cores(2);
  if (!cores.confined()) GTEST_SKIP() << "fewer than two cores: nothing to confine";
  const char* saved = std::getenv("LMXFIRE_THREADS");
  const std::string threads = saved ? saved : "";
  unsetenv("LMXFIRE_THREADS");
  // On two cores the split is one each. The mp4 and webm rows plan a single worker by default,
  // apart from the encoding parent; with -j 2 there are two workers and the render is no longer
  // apart, though its share stays 1.
  const struct {
    const char* output;
    int32_t jobs;  // as given; 0 for the default
    // For renderCores, 0 means that no cores were set aside for an encoder. The mkv and gif rows
    // show it, with one worker for each of the two cores.
    int32_t plannedJobs, renderCores;
    bool apart;
  } cases[] = {
      {"a.mp4", 0, 1, 1, true},  {"a.mp4", 2, 2, 1, false},  {"a.webm", 0, 1, 1, true},
      {"a.mkv", 0, 2, 0, false}, {"a.gif", 0, 2, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.output) + " -j " + std::to_string(c.jobs));
    // PlanRender writes its decisions into the options, so each row needs new ones.
    RenderOptions o;
    o.output = c.output;
    o.jobs = c.jobs;
    o.first = 0;
    o.last = 47;
    OutputKind kind;
    std::string error;
    // The kind comes from the file name, as it does for a user, so the row's extension alone
    // selects the encoder.
    ASSERT_TRUE(ClassifyOutput(o.output, &kind, &error)) << error;
    ASSERT_TRUE(PlanRender(kind, &o, &error)) << error;
    EXPECT_EQ(o.jobs, c.plannedJobs);
    EXPECT_EQ(o.renderCores, c.renderCores);
    EXPECT_EQ(o.renderApart, c.apart);
  }
  // One worker with a render share of 1 gets one thread. Without that share the single worker in
  // the affinity test got both cores.
  RenderOptions o;
  o.output = "a.mp4";
  o.jobs = 1;
  o.renderCores = 1;
  ShareCores(o);
  EXPECT_STREQ(std::getenv("LMXFIRE_THREADS"), "1") << "the encoder keeps the other core";
  // Put back for the tests that follow in the same process.
  if (saved) {
    setenv("LMXFIRE_THREADS", threads.c_str(), 1);
  } else {
    unsetenv("LMXFIRE_THREADS");
  }
}

// The option table against what users read and what the parser takes: every option a command
// has is in that command's help, with its short spelling, and the parser knows every one.
TEST(OptionTable, EveryCommandsHelpListsEveryOptionItTakesAndTheParserReadsThem) {
  // Matches an option as help text sets it: after a space or an opening bracket, and before a
  // space, comma, newline, closing bracket or equals sign. A name right after a newline does not
  // count, so listed options have to be indented.
  auto hasWord = [](const std::string& text, const std::string& word) {
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
      const size_t end = at + word.size();
      const bool before = at == 0 || text[at - 1] == ' ' || text[at - 1] == '[';
      const bool after = end == text.size() || text[end] == ' ' || text[end] == ',' ||
                         text[end] == '\n' || text[end] == ']' || text[end] == '=';
      if (before && after) return true;
    }
    return false;
  };
  // Counts the pairs of option and command examined, so that an empty table or wrong command bits
  // cannot pass unnoticed.
  size_t checked = 0;
  for (const std::string& name : CommandNames()) {
    Command command;
    ASSERT_TRUE(CommandByName(name, &command)) << name;
    if (command == Command::kHelp) continue;
    const std::string help = HelpText(command);
    for (const OptionDef& o : OptionTable()) {
      // An option's commands field is a mask with a bit for each command that takes it.
      if (!(o.commands & CommandBit(command))) continue;
      ++checked;
      EXPECT_TRUE(hasWord(help, o.name)) << name << " --help does not list " << o.name;
      // Zero means that the option has no short spelling.
      if (o.shortName) {
        EXPECT_TRUE(hasWord(help, std::string("-") + o.shortName))
            << name << " --help does not list -" << o.shortName;
      }
      // The parser reads the option: whatever it says of the line, not that it is unknown.
      std::vector<std::string> args = {name, o.name};
      // The argument's placeholder from the help serves as the value. It may well be a bad one,
      // but the parser has to know the option before it can object to its value.
      if (*o.argument) args.push_back(o.argument);
      CommandLine line;
      std::string error;
      // The result is ignored on purpose: the line may fail for a bad value or a missing output,
      // and only the "unknown option" message counts.
      ParseCommandLine(args, &line, &error);
      EXPECT_EQ(error.find("unknown option"), std::string::npos)
          << name << " " << o.name << ": " << error;
    }
  }
  EXPECT_GE(checked, 60u);
  // The targets' help names every one.
  for (const OptionDef& o : OptionTable()) {
    if (std::string(o.name) != "--target") continue;
    // Adding a target without naming it in the help of --target fails here.
    for (const std::string& target : TargetNames()) {
      EXPECT_NE(std::string(o.help).find(target), std::string::npos) << target;
    }
  }
  // The cluster's options are render's alone; the preview neither takes nor suggests them.
  CommandLine line;
  std::string error;
  EXPECT_FALSE(Parse("preview --slurm", &line, &error));
  EXPECT_NE(error.find("unknown option"), std::string::npos) << error;
  // This is one letter short of an option that render has, yet for preview it must not be
  // suggested, since preview would refuse it too.
  EXPECT_FALSE(Parse("preview --partitio x", &line, &error));
  EXPECT_EQ(error.find("did you mean --partition"), std::string::npos) << error;
  EXPECT_TRUE(Parse("render --slurm --partition p -o x.gif", &line, &error)) << error;
}

// The arguments a render on a cluster hands its jobs: run-only options are marked so by the
// table's role, with their values, however they are spelt.
TEST(OptionTable, RunOnlyOptionsAreMarkedWithTheirValues) {
  // After parsing, args holds the words with combined short options taken apart, and argKinds
  // holds one mark for each at the same index.
  CommandLine line;
  std::string error;
  ASSERT_TRUE(
      Parse("render -qj4 --slurm --partition=p --sbatch -x --width 20 -o x.gif "
            "--font-file=f.ttf --title-image t.png",
            &line, &error))
      << error;
  // Fifteen marks: -qj4 counts as three words, while --partition=p stays one. The word after
  // --sbatch is its value even though it starts with a dash. A path that is a word of its own is
  // kPath and the option before it is kDefining; when both share a word it is kInlinePath.
  const std::vector<ArgKind> expected = {
      ArgKind::kDefining,                                           // render
      ArgKind::kRunOnly,    ArgKind::kRunOnly,  ArgKind::kRunOnly,  // -q -j 4
      ArgKind::kRunOnly,                                            // --slurm
      ArgKind::kRunOnly,                                            // --partition=p
      ArgKind::kRunOnly,    ArgKind::kRunOnly,                      // --sbatch -x
      ArgKind::kDefining,   ArgKind::kDefining,                     // --width 20
      ArgKind::kDefining,   ArgKind::kPath,                         // -o x.gif
      ArgKind::kInlinePath,                                         // --font-file=f.ttf
      ArgKind::kDefining,   ArgKind::kPath,                         // --title-image t.png
  };
  // Asserted because the loop indexes both lists by the expected length.
  ASSERT_EQ(line.args.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(line.argKinds[i], expected[i]) << i << " " << line.args[i];
  }
}


// The format table against classification, the farm's names and the messages: every
// extension of every row is that row's output, in any case, and every list names it.
TEST(OutputFormatTable, EveryExtensionClassifiesAsItsRowAndEveryListNamesIt) {
  // The two texts for users that the rows are checked against: the list of names and the
  // descriptions of the outputs.
  const std::string names = OutputNameList(), described = OutputDescriptions();
  size_t extensions = 0;
  for (const OutputFormat& f : OutputFormats()) {
    OutputKind named;
    // A row must be found by its name and, below, by its kind.
    ASSERT_TRUE(FormatNamed(f.name, &named)) << f.name;
    EXPECT_EQ(named, f.kind) << f.name;
    // The addresses are compared, so FormatOf must return the table's own row. Two rows with the
    // same kind would fail here, as one of them could not be found.
    EXPECT_EQ(&FormatOf(f.kind), &f) << f.name;
    // One row may have several extensions, separated by spaces, each with its dot.
    std::istringstream in(f.extensions);
    for (std::string e; in >> e; ++extensions) {
      // Both names are tried for each extension. The one that begins with a capital C is put
      // wholly in upper case, extension included, so .gif is also tried as CLIP.GIF.
      for (std::string name : {"clip" + e, "CLIP" + e}) {
        if (name[0] == 'C') {
          for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
        OutputKind kind;
        std::string error;
        ASSERT_TRUE(ClassifyOutput(name, &kind, &error)) << name << ": " << error;
        EXPECT_EQ(kind, f.kind) << name;
      }
      EXPECT_NE(names.find(e), std::string::npos) << e;
      EXPECT_NE(described.find("OUT" + e), std::string::npos) << e;
      // This holds in both directions: an extension is in the alpha list exactly when its row
      // supports alpha.
      EXPECT_EQ(AlphaOutputList().find(e) != std::string::npos, f.alpha) << e;
    }
  }
  // Guards against an empty table, with which the loops above would check nothing.
  EXPECT_GE(extensions, 3u);
  // Video containers have a table of their own, checked against the same texts and the same alpha
  // list.
  for (const VideoContainer& c : VideoContainers()) {
    EXPECT_NE(names.find(c.extension), std::string::npos) << c.extension;
    EXPECT_NE(described.find(c.describe), std::string::npos) << c.extension;
    EXPECT_EQ(AlphaOutputList().find(c.extension) != std::string::npos, c.alpha) << c.extension;
  }
  OutputKind kind;
  // A container's extension is not a format name, so this lookup must refuse it.
  EXPECT_FALSE(FormatNamed("mp4", &kind));
}

}  // namespace
}  // namespace lmx::cli
