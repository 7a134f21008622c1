// The farm's planning, which every platform compiles: chunks of a range, ranges of frames, and
// the arguments a render's jobs take.
#include "cli/farm/plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using lmx::cli::FrameRange;

TEST(FarmPlan, ChunksCoverTheRangeInOrderWithoutGaps) {
  struct Case {
    int32_t first, last, chunks, perChunk;
    std::vector<FrameRange> expected;
  } cases[] = {
      {0, 47, 4, 0, {{0, 11}, {12, 23}, {24, 35}, {36, 47}}},
      {0, 9, 4, 0, {{0, 2}, {3, 5}, {6, 7}, {8, 9}}},  // the first ones one longer
      {5, 6, 8, 0, {{5, 5}, {6, 6}}},                  // never more chunks than frames
      {0, 9, 0, 4, {{0, 3}, {4, 7}, {8, 9}}},          // by frames a chunk
      {7, 7, 0, 100, {{7, 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "-" + std::to_string(c.last));
    const auto got = c.perChunk ? lmx::cli::SplitFramesBy(c.first, c.last, c.perChunk)
                                : lmx::cli::SplitFrames(c.first, c.last, c.chunks);
    EXPECT_EQ(got, c.expected);
  }
  EXPECT_EQ(lmx::cli::FormatRanges(lmx::cli::JoinRanges({1, 2, 3, 7, 9, 10})), "1-3, 7, 9-10");
}

TEST(FarmPlan, TheRunIsKnownByTheArgumentsThatDecideItsFrames) {
  // The run options go by the positions the parser read them at: a value that looks like one
  // stays; every path is made absolute, so a job started elsewhere renders the same files.
  const std::string here = fs::current_path().string();
  struct Case {
    std::vector<std::string> args, expected;
  } cases[] = {
      {{"render",    "--text",      "HOT",  "--slurm", "--chunks",          "4",
        "-j",        "3",           "-j2",  "--wait",  "--sbatch=--time=5", "--sbatch",
        "--qos=low", "--partition", "p",    "--quiet", "--range",           "0-9",
        "--requeue", "-o",          "x.gif"},
       {"render", "--text", "HOT", "--range", "0-9", "-o", here + "/x.gif"}},
      {{"render", "--text", "-j", "-j", "4", "--slurm", "-o", "x.gif"},
       {"render", "--text", "-j", "-o", here + "/x.gif"}},
      {{"render", "--text", "--wait", "--slurm", "--output=d/f_%03d.png", "--font-file",
        "/abs/t.ttf", "--background-image=b.png"},
       {"render", "--text", "--wait", "--output=" + here + "/d/f_%03d.png", "--font-file",
        "/abs/t.ttf", "--background-image=" + here + "/b.png"}},
      // Grouped short options are read one by one, and -- names the output.
      {{"render", "-qo", "x.gif", "--slurm", "-j2"}, {"render", "-o", here + "/x.gif"}},
      {{"render", "-qofire.gif", "--slurm"}, {"render", "-o", here + "/fire.gif"}},
      {{"render", "--slurm", "-nv", "--", "-d.gif"},
       {"render", "-n", "-v", "--", here + "/-d.gif"}},
  };
  for (const Case& c : cases) {
    lmx::cli::CommandLine line;
    std::string error;
    ASSERT_TRUE(lmx::cli::ParseCommandLine(c.args, &line, &error)) << error;
    EXPECT_EQ(lmx::cli::RenderDefiningArguments(line), c.expected);
  }
}

}  // namespace
