// The command as a user meets it, run as a separate process with a registry and home of
// its own: help, parameter ranges and spellings, frame rates, clean stops on every signal,
// progress lines, fonts and multi-line titles, and the registration messages.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "abi/param_table.h"
#include "tests/support/command_runner.h"

namespace {

using lmx::testing::CommandRunner;
using lmx::testing::Invocation;
using lmx::testing::ListDir;
using lmx::testing::Outcome;
using lmx::testing::ReadText;

// The match is case-sensitive and may start anywhere in the text. An empty part would be found in
// any text, so every caller passes a non-empty one.
bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// GoogleTest builds a new UserTest for each TEST_F, so run_ and the files a test leaves are not
// carried over through the fixture to the next test. Within one test, though, all commands share
// the same output folder and registry, which is why loops check or clear the folder after each
// round.
class UserTest : public ::testing::Test {
 protected:
  // Creates only the folder that Out() points into. Many tests list this folder to show that a
  // refused or interrupted command left nothing behind, so no test may put helper files in it;
  // those go beside it, under run_.dir().
  void SetUp() override { mkdir(Out("").c_str(), 0755); }

  // Builds a path and creates nothing. Out("") gives the folder itself, with a trailing slash.
  std::string Out(const std::string& name) const { return run_.Path("out/" + name); }

  // Start and Wait are separate so that the signal test can act on the process while it runs;
  // Command joins them for everything that simply runs to its end.
  pid_t Start(const std::vector<std::string>& args) { return run_.Start(args); }
  Outcome Wait(pid_t pid) { return run_.Wait(pid); }
  Outcome Command(const std::vector<std::string>& args) { return Wait(Start(args)); }
  // With a pseudo-terminal as its standard error (and output): the exit status and what the
  // terminal received.
  std::pair<int, std::string> OnTerminal(const std::vector<std::string>& args, int columns = 0) {
    return run_.RunOnTerminal(Invocation{args}, columns);
  }

  CommandRunner run_{LMX_CLI_PROGRAM};
};

// Small and short so that each render is quick. Tests append to it and may repeat an option,
// relying on the later value to win: adding --frames 6 gives "frame 1/6" although 3 is already
// here.
const std::vector<std::string> kClip = {"render",   "--width", "96",     "--height", "72",
                                        "--frames", "3",       "--text", "HOT"};

// The base is taken by value and the copy is extended, so kClip stays unchanged for the next case.
// The order is kept, which matters when an appended option overrides one in the base.
std::vector<std::string> With(std::vector<std::string> base, const std::vector<std::string>& more) {
  base.insert(base.end(), more.begin(), more.end());
  return base;
}

TEST_F(UserTest, EveryCommandHasItsHelp) {
  struct Case {
    std::vector<std::string> args;
    const char* usage;
  } cases[] = {
      {{"--help"}, "usage: lmxfire COMMAND"},
      {{"-h"}, "usage: lmxfire COMMAND"},
      {{"help"}, "usage: lmxfire COMMAND"},
      {{"render", "--help"}, "usage: lmxfire render"},
      {{"render", "-h"}, "usage: lmxfire render"},
      {{"help", "render"}, "usage: lmxfire render"},
      {{"burn", "--help"}, "usage: lmxfire burn"},
      {{"register", "--help"}, "usage: lmxfire register"},
      {{"unregister", "-h"}, "usage: lmxfire unregister"},
      {{"list", "--help"}, "usage: lmxfire list"},
      {{"params", "--help"}, "usage: lmxfire params"},
      {{"panel", "-h"}, "usage: lmxfire panel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
    Outcome r = Command(c.args);
    EXPECT_EQ(r.status, 0);
    // rfind with position 0 can match only at the very start, so this is a prefix test: nothing
    // may be printed ahead of the usage line.
    EXPECT_EQ(r.out.rfind(c.usage, 0), 0u) << r.out;
    EXPECT_EQ(r.err, "");
  }
  // The overview names every command; render's help tells where the parameters are.
  const std::string overview = Command({"--help"}).out;
  // The newline and two spaces tie each name to the start of its own line in the list. Without
  // them "register" would also be found inside "unregister".
  for (const char* command :
       {"render", "burn", "params", "panel", "register", "unregister", "list"}) {
    EXPECT_TRUE(Has(overview, std::string("\n  ") + command)) << command;
  }
  EXPECT_TRUE(Has(Command({"render", "--help"}).out, "lmxfire params"));
  // Asking for help never renders or registers anything.
  EXPECT_TRUE(ListDir(Out("")).empty());
  // Even the help of register and unregister must leave the registry file uncreated.
  EXPECT_FALSE(std::filesystem::exists(run_.Registry()));
}

// The block `lmxfire params` prints for one option, its wrapped lines joined.
std::string ReferenceBlock(const std::string& text, const std::string& option) {
  std::string head = "  --";  // appended piecewise: gcc 12 misreads the chained +
  head += option;
  // The space or newline after the name keeps a longer option with the same beginning from
  // matching. npos is the largest size_t, so min picks whichever form was found and gives npos
  // only when neither was.
  const size_t start = std::min(text.find(head + " "), text.find(head + "\n"));
  if (start == std::string::npos) return "";
  // The block ends at the next option or at a blank line, whichever comes first. For a block that
  // runs to the end of the text both searches give npos, and substr then cuts the oversized count
  // down to what is left.
  const size_t end = std::min(text.find("\n  --", start + 1), text.find("\n\n", start + 1));
  const std::string block = text.substr(start, end - start);
  std::string joined;
  for (size_t i = 0; i < block.size(); ++i) {
    // A wrapped line is a newline and six spaces, seven characters in all. They become one space,
    // so a phrase broken across lines can still be found whole; i moves on by 6 here and by 1 in
    // the loop header.
    if (block.compare(i, 7, "\n      ") == 0) {
      joined += ' ';
      i += 6;
    } else {
      joined += block[i];
    }
  }
  return joined;
}

// Turns a field name into its option spelling by putting a hyphen before each capital and lowering
// it: softEdge becomes soft-edge. Only ASCII capitals are changed, whatever the locale, and a name
// without capitals, such as seed, comes back the same.
std::string Kebab(const char* field) {
  std::string out;
  for (const char* c = field; *c; ++c) {
    if (*c >= 'A' && *c <= 'Z') {
      out += '-';
      out += static_cast<char>(*c - 'A' + 'a');
    } else {
      out += *c;
    }
  }
  return out;
}

TEST_F(UserTest, TheParameterReferenceFollowsTheParameterTable) {
  Outcome r = Command({"params"});
  ASSERT_EQ(r.status, 0) << r.err;
  for (const lmx::ParamInfo& p : lmx::kParamTable) {
    SCOPED_TRACE(p.name);
    const std::string block = ReferenceBlock(r.out, Kebab(p.name));
    ASSERT_FALSE(block.empty()) << r.out;
    // The field name is given as the alias where it differs.
    if (Kebab(p.name) != p.name) {
      EXPECT_TRUE(Has(block, std::string("(") + p.name + ")")) << block;
    }
    // The summary, in the table's own words (as a sentence).
    std::string summary = p.summary;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF. Only the local copy changes, not the table.
    summary[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(summary[0])));
    EXPECT_TRUE(Has(block, summary + ".")) << block;
    EXPECT_TRUE(Has(block, p.keyable() ? ", keyed" : ", whole clip")) << block;
    // Colours are tested first so that they are looked up in hexadecimal; next, a field whose
    // limits are exactly 0 and 1 counts as yes or no; everything else is a number with a range.
    if (p.kind == lmx::ParamKind::kColor) {
      // Exactly large enough for the hash sign, six digits and the terminating zero, as in
      // #FFFF00.
      char hex[8];
      std::snprintf(hex, sizeof hex, "#%06X", static_cast<unsigned>(p.defaultValue));
      EXPECT_TRUE(Has(block, std::string("a colour, default ") + hex)) << block;
    } else if (p.min == 0 && p.max == 1) {
      EXPECT_TRUE(Has(block, p.defaultValue ? "default yes" : "default no")) << block;
    } else {
      // The printed range is the offered one, not min and max, which serve above only to recognise
      // yes-or-no fields. The unit goes between the range and the default, and an empty unit adds
      // no space.
      std::string range = std::to_string(p.offeredMin) + " to " + std::to_string(p.offeredMax);
      if (*p.unit) range += std::string(" ") + p.unit;
      EXPECT_TRUE(Has(block, range + ", default " + std::to_string(p.defaultValue))) << block;
    }
  }
  // In the table's order, which is the panel's.
  size_t previous = 0;
  for (const lmx::ParamInfo& p : lmx::kParamTable) {
    const std::string kebab = Kebab(p.name);
    // A heading is followed by " (" when it carries an alias and by a line end when it does not.
    // The leading newline keeps mentions inside running text from matching, and it also puts even
    // the first heading at a position above the starting 0.
    const size_t at = r.out.find("\n  --" + kebab + (kebab != p.name ? " (" : "\n"));
    ASSERT_NE(at, std::string::npos) << p.name;
    EXPECT_GT(at, previous) << p.name << " is out of the table's order";
    previous = at;
  }
  // As a user reads it: a few blocks written out by hand.
  EXPECT_TRUE(Has(ReferenceBlock(r.out, "strength"), "10 to 200, default 50, keyed"));
  // The loop above takes its expected values from the table and so follows any change there. These
  // literals do not: changing a range or default in the table means changing them too.
  EXPECT_TRUE(Has(ReferenceBlock(r.out, "seed"), "0 to 65535, default 1, whole clip"));
  EXPECT_TRUE(Has(ReferenceBlock(r.out, "inside-color"), "a colour, default #FFFF00, keyed"));
  EXPECT_TRUE(Has(ReferenceBlock(r.out, "burn-inside"), "yes or no, default no, whole clip"));
  // The direction convention is written out.
  EXPECT_TRUE(
      Has(ReferenceBlock(r.out, "direction"), "0 to the right, 90 up, 180 to the left, 270 down"))
      << r.out;
}

// Each way of giving a value goes through the same check: the plain option, the camel-case
// spelling, --key and --param. The message names the field in its hyphenated form whichever
// spelling was used, so --softEdge 11 is reported as soft-edge.
TEST_F(UserTest, RenderRefusesValuesOutsideTheRangesAndWritesNothing) {
  struct Case {
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {{"--strength", "500"}, "strength must be between 10 and 200, got 500"},
      {{"--strength", "-5"}, "strength must be between 10 and 200, got -5"},
      {{"--opacity", "150"}, "opacity must be between 1 and 100, got 150"},
      {{"--seed", "70000"}, "seed must be between 0 and 65535, got 70000"},
      {{"--softEdge", "11"}, "soft-edge must be between 0 and 10, got 11"},
      {{"--amplitude", "5"}, "amplitude must be between 10 and 100, got 5"},
      {{"--key", "1:wave-length=60"}, "wave-length must be between 10 and 50, got 60"},
      {{"--param", "direction=-1"}, "direction must be between 0 and 359, got -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Outcome r = Command(With(With(kClip, c.options), {"-o", Out("x.gif")}));
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    // One newline means one message: no usage text and no second report of the same error.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_TRUE(ListDir(Out("")).empty());
  }
}

TEST_F(UserTest, EverySpellingOfAValueGivesTheSameFrames) {
  const std::vector<std::vector<std::string>> spellings = {
      {"--soft-edge", "3", "--burn-inside", "yes", "--inside-color", "red", "--wave-length", "20"},
      {"--softEdge", "3", "--burnInside", "1", "--insideColor", "#FF0000", "--waveLength", "20"},
      {"--param", "soft-edge=3", "--param", "burnInside=on", "--param", "inside-color=#F00",
       "--param", "waveLength=20"},
      {"--soft-edge=3", "--burn-inside=true", "--inside-color=FF0000", "--wave-length=20"},
  };
  std::vector<std::string> files;
  for (size_t i = 0; i < spellings.size(); ++i) {
    // Appended piecewise: gcc 12 misreads "s" + to_string(i) as an overlapping copy.
    std::string name = "s";
    name += std::to_string(i);
    name += ".png";
    const std::string out = Out(name);
    // --range 1 limits the render to a single frame, so each spelling yields one PNG whose bytes
    // can be compared directly.
    Outcome r = Command(With(With(kClip, spellings[i]), {"--range", "1", "-o", out}));
    ASSERT_EQ(r.status, 0) << r.err;
    files.push_back(ReadText(out));
  }
  for (size_t i = 1; i < files.size(); ++i) EXPECT_EQ(files[i], files[0]) << i;
  // And the values do reach the effect.
  ASSERT_EQ(Command(With(kClip, {"--range", "1", "-o", Out("plain.png")})).status, 0);
  // Equality alone would also hold if all four spellings were ignored, so a render without the
  // options has to differ.
  EXPECT_NE(ReadText(Out("plain.png")), files[0]);
}

// The delay of the first frame control chunk of an animated PNG: numerator, denominator.
std::pair<int, int> ApngDelay(const std::string& file) {
  const size_t at = file.find("fcTL");
  // The frame control data is read up to byte 23 after the four-letter type, so a file cut short
  // before that is rejected. The pair of -1 can equal no expected delay, so the comparison fails
  // rather than reading past the end.
  if (at == std::string::npos || at + 4 + 24 > file.size()) return {-1, -1};
  auto u16 = [&](size_t i) {
    // PNG stores numbers with the high byte first. The casts matter where char is signed: 2997 is
    // stored as 0B B5, and B5 taken as a negative char would spoil the result, while 11 * 256 +
    // 181 gives 2997.
    return (static_cast<uint8_t>(file[i]) << 8) | static_cast<uint8_t>(file[i + 1]);
  };
  // Sequence number, width, height and the two offsets take four bytes each, which puts the
  // delay's numerator at 20 and its denominator at 22.
  const size_t data = at + 4;
  return {u16(data + 20), u16(data + 22)};
}

// The delay of the first graphic control extension of a GIF, in hundredths of a second.
int GifDelay(const std::string& file) {
  // The three bytes are the extension introducer, the graphic control label and the block size 4.
  // A flags byte follows, so the delay sits at offsets 4 and 5.
  const size_t at = file.find("\x21\xF9\x04");
  if (at == std::string::npos || at + 6 > file.size()) return -1;
  // GIF stores the low byte first, the reverse of PNG.
  return static_cast<uint8_t>(file[at + 4]) | (static_cast<uint8_t>(file[at + 5]) << 8);
}

// The animated PNG can hold the frame time as a fraction, so 29.97 stays 100/2997 and is kept
// apart from 1001/30000. A GIF counts whole hundredths: 100 / 24 is about 4.17 and the first delay
// is 4, while 12.5 frames a second is exactly 8.
TEST_F(UserTest, FrameRatesKeepTheirExactTiming) {
  struct Case {
    const char* fps;
    int numerator;  // seconds of one frame, as the animated PNG stores them
    int denominator;
    int gifDelay;
  } cases[] = {
      {"24", 1, 24, 4},
      {"29.97", 100, 2997, 3},
      {"30000/1001", 1001, 30000, 3},
      {"12.5", 2, 25, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fps);
    ASSERT_EQ(Command(With(kClip, {"--fps", c.fps, "-o", Out("a.png")})).status, 0);
    EXPECT_EQ(ApngDelay(ReadText(Out("a.png"))), std::make_pair(c.numerator, c.denominator));
    ASSERT_EQ(Command(With(kClip, {"--fps", c.fps, "-o", Out("a.gif")})).status, 0);
    EXPECT_EQ(GifDelay(ReadText(Out("a.gif"))), c.gifDelay);
  }
}

// The expected status is 128 plus the signal number: 15 gives 143, 1 gives 129 and 2 gives 130.
TEST_F(UserTest, EveryStopSignalEndsCleanlyAndTheExitStatusNamesIt) {
  struct Signal {
    int number;
    int status;
  } signals[] = {{SIGTERM, 143}, {SIGHUP, 129}, {SIGINT, 130}};
  // The three renders cover a single file, a single file with two workers, and one file per frame.
  // 5000 frames keep the command busy long enough for the signal to reach it in mid-work; a
  // finished render would not report an interruption.
  const std::vector<std::vector<std::string>> renders = {
      {"render", "--frames", "5000", "-o", Out("long.png")},
      {"render", "--frames", "5000", "-j", "2", "-o", Out("long.gif")},
      {"render", "--frames", "5000", "-o", Out("f%04d.png")},
  };
  for (const Signal& s : signals) {
    for (const std::vector<std::string>& args : renders) {
      SCOPED_TRACE(std::to_string(s.number) + " " + args.back());
      pid_t pid = Start(args);
      // Under way once something is in the output folder: a temporary file or a frame.
      bool started = false;
      // Polls every 10 ms for up to about 5 seconds instead of sleeping for a fixed time, so a
      // quick start is noticed at once and a slow one is still given its chance.
      for (int i = 0; i < 500 && !started; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Numbered frames wait for two entries, so that the empty-folder check below covers more
        // than the first file written.
        started = ListDir(Out("")).size() >= (args.back().find('%') != std::string::npos ? 2 : 1);
      }
      ASSERT_TRUE(started);
      kill(pid, s.number);
      Outcome r = Wait(pid);
      EXPECT_EQ(r.status, s.status) << r.err;
      EXPECT_TRUE(Has(r.err, "interrupted")) << r.err;
      // Frames already written must go as well as temporary files. The next round depends on this
      // too, since a leftover would make its render look started at once.
      EXPECT_EQ(ListDir(Out("")), std::vector<std::string>{});
    }
  }
}

TEST_F(UserTest, ProgressLinesForLogsAndQuietForNobody) {
  // Standard error is a file here, as under a scheduler: no bar unless asked.
  Outcome plain = Command(With(kClip, {"-o", Out("a.gif")}));
  ASSERT_EQ(plain.status, 0);
  EXPECT_EQ(plain.err, "");
  Outcome lines = Command(With(kClip, {"--progress", "-o", Out("b.gif")}));
  ASSERT_EQ(lines.status, 0) << lines.err;
  ASSERT_FALSE(lines.err.empty());
  // A carriage return is how the bar redraws itself, so its absence shows that the output is made
  // of plain lines fit for a log.
  EXPECT_EQ(lines.err.find('\r'), std::string::npos);
  EXPECT_EQ(lines.err.back(), '\n');
  // Every line is a progress line; the last says the work is complete.
  size_t start = 0;
  std::string last;
  while (start < lines.err.size()) {
    const size_t end = lines.err.find('\n', start);
    last = lines.err.substr(start, end - start);
    EXPECT_EQ(last.rfind("lmxfire: ", 0), 0u) << last;
    EXPECT_TRUE(Has(last, "%")) << last;
    start = end + 1;
  }
  // After the loop, last holds the final line; the 3 comes from --frames in kClip.
  EXPECT_TRUE(Has(last, "100%  3 frames done")) << last;
  Outcome workers = Command(With(kClip, {"--progress", "-j", "2", "-o", Out("c.gif")}));
  ASSERT_EQ(workers.status, 0) << workers.err;
  EXPECT_TRUE(Has(workers.err, "100%  3 frames done")) << workers.err;
  Outcome quiet = Command(With(kClip, {"--quiet", "-o", Out("d.gif")}));
  ASSERT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  // Neither the way progress is reported nor the number of workers may change a single byte of the
  // picture.
  EXPECT_EQ(ReadText(Out("b.gif")), ReadText(Out("a.gif")));
  EXPECT_EQ(ReadText(Out("c.gif")), ReadText(Out("a.gif")));
  EXPECT_EQ(ReadText(Out("d.gif")), ReadText(Out("a.gif")));
}

TEST_F(UserTest, OnATerminalTheBarIsTheDefault) {
  const std::vector<std::string> clip = With(kClip, {"--frames", "6"});
  const auto bar = OnTerminal(With(clip, {"-o", Out("a.gif")}));
  ASSERT_EQ(bar.first, 0) << bar.second;
  // The bar is recognised by a return to the start of the line followed by its opening bracket.
  // The tests below use the same mark to tell whether a bar was drawn.
  EXPECT_TRUE(Has(bar.second, "\r[")) << bar.second;
  EXPECT_TRUE(Has(bar.second, "frame 1/6")) << bar.second;
  const auto quiet = OnTerminal(With(clip, {"--quiet", "-o", Out("b.gif")}));
  ASSERT_EQ(quiet.first, 0);
  // The terminal receives standard output as well as standard error, so an empty text means
  // silence on both.
  EXPECT_EQ(quiet.second, "");
  // Asked for, lines are lines on a terminal too.
  const auto lines = OnTerminal(With(clip, {"--progress", "-o", Out("c.gif")}));
  ASSERT_EQ(lines.first, 0);
  EXPECT_FALSE(Has(lines.second, "\r[")) << lines.second;
  EXPECT_TRUE(Has(lines.second, "100%  6 frames done")) << lines.second;
}

// The bar fits the terminal, down to the numbers alone, and leaves a summary line.
TEST_F(UserTest, TheBarFitsTheTerminalAndLeavesASummary) {
  const std::vector<std::string> clip = With(kClip, {"--frames", "6"});
  // At 28 columns there is no room for the bar, but the frame count must still appear, so only the
  // bar is conditional below.
  const struct {
    int columns;
    bool bar;
  } cases[] = {{120, true}, {80, true}, {40, true}, {28, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columns);
    // Every round writes the same w.gif, which already exists from the second round on; -y goes
    // with that.
    const auto r = OnTerminal(With(clip, {"-y", "-o", Out("w.gif")}), c.columns);
    ASSERT_EQ(r.first, 0) << r.second;
    EXPECT_EQ(Has(r.second, "\r["), c.bar) << r.second;
    EXPECT_TRUE(Has(r.second, "frame 1/6")) << r.second;
    // Every line the bar draws stays inside the terminal's width.
    size_t start = 0;
    while (start < r.second.size()) {
      size_t end = r.second.find_first_of("\r\n", start);
      // The last piece may have no line end. Taking the size of the text as its end lets it be
      // measured and then finishes the loop.
      if (end == std::string::npos) end = r.second.size();
      // Each redraw counts as a line of its own because the split is at carriage returns as well
      // as newlines. The limit is strict: at 80 columns a line may hold at most 79 bytes, since
      // filling the last column can make a terminal wrap.
      EXPECT_LT(static_cast<int>(end - start), c.columns) << r.second.substr(start, end - start);
      start = end + 1;
    }
    EXPECT_TRUE(Has(r.second, "lmxfire: 6 frames in ")) << r.second;
  }
}

// The options override those in kClip: the third case replaces its frame size, and the last keeps
// 96 x 72 but swaps in a two-line title. The close match can be suggested only where DejaVu Sans
// is installed.
TEST_F(UserTest, FontsThatAreNotThereAndTitlesThatDoNotFitAreRefused) {
  struct Case {
    std::vector<std::string> options;
    const char* message;
  } cases[] = {
      {{"--font", "NoSuchFont Foo"}, "no installed font family \"NoSuchFont Foo\""},
      {{"--font", "DejaVu Sams:bold"}, "close matches: DejaVu Sans"},
      {{"--width", "640", "--height", "480", "--font-size", "400"},
       "does not fit the 640 x 480 frame at --font-size 400"},
      {{"--font-size", "60", "--text", "ONE\nTWO"}, "does not fit the 96 x 72 frame"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    Outcome r = Command(With(With(kClip, c.options), {"-o", Out("x.gif")}));
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Has(r.err, c.message)) << r.err;
    EXPECT_TRUE(ListDir(Out("")).empty());
  }
}

TEST_F(UserTest, MultiLineTitlesAreDrawnLineByLine) {
  // Returns the bytes of one rendered frame. It uses EXPECT rather than ASSERT because a failed
  // ASSERT returns without a value, which a lambda that returns a string does not allow.
  const auto render = [&](const std::string& name, const std::vector<std::string>& options) {
    Outcome r = Command(With(With(kClip, options), {"--range", "0", "-o", Out(name)}));
    EXPECT_EQ(r.status, 0) << r.err;
    return ReadText(Out(name));
  };
  const std::string oneLine = render("one.png", {"--text", "HOT HOT"});
  const std::string twoLines = render("two.png", {"--text", "HOT\nHOT"});
  const std::string left = render("left.png", {"--text", "HOT\nH", "--align", "left"});
  const std::string right = render("right.png", {"--text", "HOT\nH", "--align", "right"});
  const std::string spaced = render("spaced.png", {"--text", "HOT\nHOT", "--line-spacing", "1.5"});
  // These comparisons show only that each option changes the picture, not that the layout is
  // right. The titles are chosen so that a change must show: a newline treated as a space would
  // make the first pair equal, and the short second line H leaves room for alignment to move it.
  EXPECT_NE(twoLines, oneLine);
  EXPECT_NE(left, right);
  EXPECT_NE(spaced, twoLines);
}

TEST_F(UserTest, BurnHandsTheEffectWhatItDefines) {
  // Without the environment variable the path is relative, so the test then has to run from a
  // folder that holds tests/data.
  const std::string data =
      std::getenv("LMX_TEST_DATA") ? std::getenv("LMX_TEST_DATA") : "tests/data";
  const std::string vector = data + "/vectors/color-defaults";
  const std::vector<std::string> base = {
      "burn",    "--target",           "color", "--shape", vector + "/shape.png",
      "--image", vector + "/image.png"};
  // burn accepts what render refuses: strength 500 and opacity 150 lie above the limits of 200 and
  // 100, yet the command must succeed. The same goes for a frame number of -1, one of 25 in a clip
  // of 20, and a clip of no frames.
  const std::vector<std::vector<std::string>> cases = {
      {"--rect", "9,9,3,3", "--frame", "1", "--frames", "20"},
      {"--rect", "5,5,5,9", "--frame", "1", "--frames", "20"},
      {"--frame", "-1", "--frames", "20"},
      {"--frame", "25", "--frames", "20"},
      {"--frame", "0", "--frames", "0"},
      {"--frame", "1", "--frames", "20", "--strength", "500", "--opacity", "150"},
  };
  for (const std::vector<std::string>& c : cases) {
    SCOPED_TRACE(c[0] + " " + c[1]);
    Outcome r = Command(With(With(base, c), {"-o", Out("o.png")}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(std::filesystem::exists(Out("o.png")));
    // Removed so that the existence check in the next round can be met only by a file which that
    // round wrote itself. The picture's content is not compared here.
    std::filesystem::remove(Out("o.png"));
  }
}

TEST_F(UserTest, RegistrationErrorsNameTheFileAndTheRemedy) {
  // A module that is not there, or a file that is not a module: bad input.
  Outcome missing = Command({"register", "--module", run_.dir() + "/nonexistent.so"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_TRUE(Has(missing.err, "nonexistent.so")) << missing.err;
  { std::ofstream(run_.dir() + "/text.so") << "not a module\n"; }
  Outcome notModule = Command({"register", "--module", run_.dir() + "/text.so"});
  EXPECT_EQ(notModule.status, 2);
  EXPECT_TRUE(Has(notModule.err, "text.so")) << notModule.err;
  // render with a module that cannot be found gets the same status as register, and must not leave
  // an output file.
  Outcome renderMissing =
      Command(With(kClip, {"--module", run_.dir() + "/nonexistent.so", "-o", Out("x.gif")}));
  EXPECT_EQ(renderMissing.status, 2);
  EXPECT_TRUE(ListDir(Out("")).empty());

  // A registry file that is not one is named, left as it was, and the remedy given; like
  // every failure of the registry, it is exit status 1.
  const std::string junk = "this is not a registry\n";
  { std::ofstream(run_.Registry()) << junk; }
  // Registering, listing and rendering all read the registry here, so each must report the damaged
  // file. Rendering does so because no --module is given, unlike the render above.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"register"}, std::vector<std::string>{"list"},
        With(kClip, {"-o", Out("x.gif")})}) {
    SCOPED_TRACE(args[0]);
    Outcome r = Command(args);
    EXPECT_EQ(r.status, 1);
    // This also gives the once-only check below its meaning: with no path in the text, find and
    // rfind would both return npos and compare equal.
    EXPECT_TRUE(Has(r.err, run_.Registry())) << r.err;
    EXPECT_TRUE(Has(r.err, "repair or remove it")) << r.err;
    // Said once: the registry's account and the command's are not both printed.
    EXPECT_EQ(r.err.find(run_.Registry()), r.err.rfind(run_.Registry())) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // Checked after every command, register included, so a file that cannot be understood is never
    // overwritten with a new registry.
    EXPECT_EQ(ReadText(run_.Registry()), junk);
  }
  // One that cannot be read at all (a directory).
  std::filesystem::remove(run_.Registry());
  // The junk file has to be gone first, because a directory cannot be created under a name that a
  // file still holds.
  std::filesystem::create_directory(run_.Registry());
  Outcome unreadable = Command({"register"});
  EXPECT_EQ(unreadable.status, 1);
  EXPECT_TRUE(Has(unreadable.err, run_.Registry())) << unreadable.err;
  EXPECT_TRUE(Has(unreadable.err, "or set LMX_REGISTRY to another file")) << unreadable.err;
}

}  // namespace
