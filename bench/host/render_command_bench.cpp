// The render command as a user runs it, whole: 96 frames of 1920 x 1080 into an MP4, a PNG
// sequence and a GIF, on every core of the process's mask and with -j 1, against ffmpeg's own
// libx264 encoding the same frames. Run it pinned (scripts/bench.sh --cores 1,2,all --bench
// render_command_bench) to compare core counts; the command and ffmpeg count cores from the
// mask they inherit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/command_runner.h"

namespace {

using lmx::testing::CommandRunner;
using lmx::testing::Outcome;

const std::vector<std::string> kClip = {"render", "--width", "1920", "--height", "1080",
                                        "--frames", "96",    "-q",   "-y"};

CommandRunner& Runner() {
  static CommandRunner runner(LMX_CLI_PROGRAM);
  return runner;
}

// The clip's frames as the command renders them, for ffmpeg: the raw frames in NUT (what
// `render -o -` writes) and the same frames already in yuv420p. Made once.
const std::string& Frames(bool yuv) {
  static std::string nut, raw;
  if (nut.empty()) {
    const std::string path = Runner().Path("frames.nut");
    std::vector<std::string> args = kClip;
    args.insert(args.end(), {"-o", "-"});
    std::string line = "'" + std::string(LMX_CLI_PROGRAM) + "'";
    for (const std::string& a : args) line += " '" + a + "'";
    line += " > '" + path + "'";
    lmx::testing::Invocation run{{"-c", line}};
    run.program = "/bin/bash";
    if (Runner().Run(run).status == 0) nut = path;
  }
  if (yuv && raw.empty() && !nut.empty()) {
    const std::string path = Runner().Path("frames.yuv");
    lmx::testing::Invocation run{{"-nostdin", "-v", "error", "-y", "-i", nut, "-f", "rawvideo",
                                  "-pix_fmt", "yuv420p", path}};
    run.program = LMX_FFMPEG;
    if (Runner().Run(run).status == 0) raw = path;
  }
  return yuv ? raw : nut;
}

void Render(benchmark::State& state, const char* output, const char* jobs) {
  std::vector<std::string> args = kClip;
  if (jobs) args.insert(args.end(), {"-j", jobs});
  args.insert(args.end(), {"-o", Runner().Path(output)});
  for (auto _ : state) {
    const Outcome r = Runner().Run(args);
    if (r.status != 0) {
      state.SkipWithError(r.err.c_str());
      break;
    }
  }
}

void BM_RenderMp4(benchmark::State& state) { Render(state, "clip.mp4", nullptr); }
void BM_RenderMp4OneProcess(benchmark::State& state) { Render(state, "clip.mp4", "1"); }
void BM_RenderPngSequence(benchmark::State& state) { Render(state, "f_%03d.png", nullptr); }
void BM_RenderPngSequenceOneProcess(benchmark::State& state) { Render(state, "f_%03d.png", "1"); }
void BM_RenderGif(benchmark::State& state) { Render(state, "clip.gif", nullptr); }
void BM_RenderGifOneProcess(benchmark::State& state) { Render(state, "clip.gif", "1"); }

// ffmpeg's libx264 at its defaults (the command's too) on the rendered frames: from the raw
// frames, converting them as the command does, and from frames already converted.
void BM_FfmpegX264(benchmark::State& state) {
  const bool yuv = state.range(0) != 0;
  if (std::string(LMX_FFMPEG).empty()) {
    state.SkipWithError("no ffmpeg program");
    return;
  }
  const std::string& frames = Frames(yuv);
  if (frames.empty()) {
    state.SkipWithError("the frames could not be made");
    return;
  }
  std::vector<std::string> args = {"-nostdin", "-v", "error", "-y"};
  if (yuv) {
    args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "yuv420p", "-s", "1920x1080", "-r",
                             "24"});
  }
  args.insert(args.end(), {"-i", frames, "-c:v", "libx264", "-pix_fmt", "yuv420p",
                           Runner().Path("ffmpeg.mp4")});
  lmx::testing::Invocation run{args};
  run.program = LMX_FFMPEG;
  for (auto _ : state) {
    const Outcome r = Runner().Run(run);
    if (r.status != 0) {
      state.SkipWithError(r.err.c_str());
      break;
    }
  }
}

#define LMX_COMMAND_BENCH(name) \
  BENCHMARK(name)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3)

LMX_COMMAND_BENCH(BM_RenderMp4);
LMX_COMMAND_BENCH(BM_FfmpegX264)->ArgName("yuv420p")->Arg(0)->Arg(1);
LMX_COMMAND_BENCH(BM_RenderMp4OneProcess);
LMX_COMMAND_BENCH(BM_RenderPngSequence);
LMX_COMMAND_BENCH(BM_RenderPngSequenceOneProcess);
LMX_COMMAND_BENCH(BM_RenderGif);
LMX_COMMAND_BENCH(BM_RenderGifOneProcess);

}  // namespace
