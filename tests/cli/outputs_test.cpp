// The command's outputs decoded back with FFmpeg's libraries: every file type with its frame
// count, size, rate, duration and alpha; FFV1 frames against the PNG sequence; transparent
// clips; parallel renders against one process; refusals; the installed command.
#include <gtest/gtest.h>
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "media/png/png_codec.h"
#include "tests/support/command_runner.h"
#include "tests/support/confined_cores.h"

namespace {

using lmx::host::Picture;
using lmx::testing::CommandRunner;
using lmx::testing::Invocation;
using lmx::testing::Outcome;
using lmx::testing::ReadText;

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

// A video or animation as the libraries decode it.
struct Decoded {
  bool opened = false;
  std::string codec;
  std::string pixelFormat;  // of the decoded frames
  int width = 0, height = 0;
  AVRational rate{0, 1};        // the stream's average frame rate
  double duration = -1;         // seconds: from the container, else the last frame's end
  double framesEnd = -1;        // the last frame's timestamp plus its duration, in seconds
  std::vector<Picture> frames;  // 32-bit blue, green, red, alpha
};

// Decodes every frame, with a named decoder when given (VP9's alpha needs libvpx's).
Decoded Decode(const std::string& path, const char* decoderName = nullptr) {
  Decoded out;
  av_log_set_level(AV_LOG_ERROR);
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) {
    avformat_close_input(&format);
    return out;
  }
  AVStream* stream = format->streams[index];
  const AVCodec* codec = decoderName ? avcodec_find_decoder_by_name(decoderName)
                                     : avcodec_find_decoder(stream->codecpar->codec_id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(ctx, stream->codecpar);
  if (avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    avformat_close_input(&format);
    return out;
  }
  out.opened = true;
  out.codec = avcodec_get_name(stream->codecpar->codec_id);
  out.width = stream->codecpar->width;
  out.height = stream->codecpar->height;
  out.rate = stream->avg_frame_rate;
  if (format->duration != AV_NOPTS_VALUE) out.duration = format->duration / 1e6;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwsContext* scale = nullptr;
  int64_t lastEnd = 0;
  auto take = [&]() {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      out.pixelFormat = av_get_pix_fmt_name(static_cast<AVPixelFormat>(frame->format));
      Picture p(frame->width, frame->height, 32);
      scale = sws_getCachedContext(
          scale, frame->width, frame->height, static_cast<AVPixelFormat>(frame->format),
          frame->width, frame->height, AV_PIX_FMT_BGRA,
          SWS_POINT | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT, nullptr, nullptr, nullptr);
      uint8_t* planes[1] = {p.pixels.data()};
      const int strides[1] = {p.Stride()};
      sws_scale(scale, frame->data, frame->linesize, 0, frame->height, planes, strides);
      out.frames.push_back(std::move(p));
      const int64_t pts = frame->best_effort_timestamp;
      if (pts != AV_NOPTS_VALUE) lastEnd = std::max(lastEnd, pts + frame->pkt_duration);
    }
  };
  while (av_read_frame(format, packet) >= 0) {
    if (packet->stream_index == index) {
      avcodec_send_packet(ctx, packet);
      take();
    }
    av_packet_unref(packet);
  }
  avcodec_send_packet(ctx, nullptr);
  take();
  out.framesEnd = lastEnd * av_q2d(stream->time_base);
  if (out.duration < 0) out.duration = out.framesEnd;
  sws_freeContext(scale);
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  avformat_close_input(&format);
  return out;
}

// Seeks to the key frame at or before `seconds` and returns the time of the first frame
// decoded from there, or -1.
double SeekAndDecode(const std::string& path, double seconds) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return -1;
  avformat_find_stream_info(format, nullptr);
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  double found = -1;
  if (index >= 0) {
    AVStream* stream = format->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    AVCodecContext* ctx = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(ctx, stream->codecpar);
    const int64_t target = static_cast<int64_t>(seconds / av_q2d(stream->time_base));
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (avcodec_open2(ctx, codec, nullptr) == 0 &&
        av_seek_frame(format, index, target, AVSEEK_FLAG_BACKWARD) >= 0) {
      while (found < 0 && av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index && avcodec_send_packet(ctx, packet) == 0 &&
            avcodec_receive_frame(ctx, frame) == 0) {
          found = frame->best_effort_timestamp * av_q2d(stream->time_base);
        }
        av_packet_unref(packet);
      }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&ctx);
  }
  avformat_close_input(&format);
  return found;
}

// What the alpha bytes of a clip hold.
struct AlphaSpread {
  bool clear = false, opaque = false, between = false;
};
AlphaSpread AlphaOf(const std::vector<Picture>& frames) {
  AlphaSpread a;
  for (const Picture& p : frames) {
    for (size_t i = 3; i < p.pixels.size(); i += 4) {
      const uint8_t v = p.pixels[i];
      a.clear |= v == 0;
      a.opaque |= v == 255;
      a.between |= v > 0 && v < 255;
    }
  }
  return a;
}

class OutputsTest : public ::testing::Test {
 protected:
  std::string Out(const std::string& name) const { return run_.Path(name); }

  // Runs a program with the test's own registry and home.
  Outcome Run(const std::string& program, const std::vector<std::string>& args) {
    Invocation run{args};
    run.program = program;
    return run_.Run(run);
  }

  Outcome Render(std::vector<std::string> args) {
    args.insert(args.begin(), "render");
    return run_.Run(args);
  }

  CommandRunner run_{LMX_CLI_PROGRAM};
};

// A small clip with flames that reach out of the title, so transparent frames hold every
// kind of alpha.
std::vector<std::string> Clip(const std::string& frames, std::vector<std::string> more) {
  std::vector<std::string> args = {"--width",  "96",   "--height",   "64",
                                   "--frames", frames, "--strength", "120"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

TEST_F(OutputsTest, EveryFileTypeDecodesBackWithItsFramesSizeRateAndAlpha) {
  struct Case {
    const char* name;
    bool transparent;
    const char* codec;    // as the libraries name the stream's codec
    const char* decoder;  // a decoder of our choosing, or null
    bool alpha;           // the decoded frames carry alpha
    bool partialAlpha;    // and alpha between 0 and 255
  };
  const Case cases[] = {
      {"a.mp4", false, "h264", nullptr, false, false},
      {"a.webm", false, "vp9", nullptr, false, false},
      {"a.mov", false, "prores", nullptr, false, false},
      {"a.mkv", false, "ffv1", nullptr, false, false},
      {"a.gif", false, "gif", nullptr, false, false},
      {"a.png", false, "apng", nullptr, false, false},
      {"a.apng", false, "apng", nullptr, false, false},
      {"t.webm", true, "vp9", "libvpx-vp9", true, true},
      {"t.mov", true, "prores", nullptr, true, true},
      {"t.mkv", true, "ffv1", nullptr, true, true},
      {"t.gif", true, "gif", nullptr, true, false},
      {"t.png", true, "apng", nullptr, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> extra = {"-o", Out(c.name)};
    if (c.transparent) extra.insert(extra.begin(), {"--background", "transparent"});
    Outcome r = Render(Clip("12", extra));
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = Decode(Out(c.name), c.decoder);
    ASSERT_TRUE(d.opened);
    EXPECT_EQ(d.codec, c.codec);
    EXPECT_EQ(d.width, 96);
    EXPECT_EQ(d.height, 64);
    EXPECT_EQ(d.frames.size(), 12u);
    EXPECT_NEAR(d.duration, 0.5, 0.011);
    // GIF has only delays (4 or 5 centiseconds here), no rate of its own to declare.
    if (std::string(c.codec) != "gif") {
      EXPECT_NEAR(av_q2d(d.rate), 24.0, 0.05);
    }
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(av_get_pix_fmt(d.pixelFormat.c_str()));
    ASSERT_NE(desc, nullptr) << d.pixelFormat;
    // GIF decodes to BGRA whatever it holds; its alpha is all or nothing.
    const AlphaSpread alpha = AlphaOf(d.frames);
    if (c.alpha) {
      EXPECT_TRUE(desc->flags & AV_PIX_FMT_FLAG_ALPHA) << d.pixelFormat;
      EXPECT_TRUE(alpha.clear && alpha.opaque);
      EXPECT_EQ(alpha.between, c.partialAlpha);
    } else {
      EXPECT_FALSE(alpha.clear) << d.pixelFormat;
    }
  }
}

TEST_F(OutputsTest, FfvOneFramesAreExactlyTheFramesOfThePngSequence) {
  for (const bool transparent : {false, true}) {
    SCOPED_TRACE(transparent ? "transparent" : "opaque");
    std::vector<std::string> look = transparent
                                        ? std::vector<std::string>{"--background", "transparent"}
                                        : std::vector<std::string>{"--background", "#203040"};
    std::vector<std::string> video = look, frames = look;
    video.insert(video.end(), {"-o", Out("v.mkv")});
    frames.insert(frames.end(), {"-o", Out("f_%02d.png")});
    ASSERT_EQ(Render(Clip("8", video)).status, 0);
    ASSERT_EQ(Render(Clip("8", frames)).status, 0);
    const Decoded d = Decode(Out("v.mkv"));
    ASSERT_EQ(d.frames.size(), 8u);
    for (int f = 0; f < 8; ++f) {
      Picture png;
      std::string error;
      char name[16];
      std::snprintf(name, sizeof name, "f_%02d.png", f);
      ASSERT_TRUE(lmx::host::ReadPngFile(Out(name), &png, &error)) << error;
      EXPECT_EQ(lmx::host::ConvertPicture(png, 32).pixels, d.frames[static_cast<size_t>(f)].pixels)
          << "frame " << f;
    }
  }
}

// Decoded by the ffmpeg program with its defaults, as a player or editor trusting the file's
// tags would, every video format gives back the colours of the PNG frames: flat colours,
// which show a wrong matrix or range at once, and a gradient over every level. FFV1 is
// exact; the YUV formats are allowed what their 8-bit (H.264, HEVC, VP9) or 10-bit (ProRes)
// limited-range samples and their chroma subsampling round away.
TEST_F(OutputsTest, EveryVideoFormatDecodesInFfmpegToTheColoursOfItsFrames) {
  if (std::string(LMX_FFMPEG).empty()) GTEST_SKIP() << "no ffmpeg program";
  constexpr int kWidth = 64, kHeight = 48;
  // A title of nothing: the frames are the background alone.
  Picture clear(8, 8, 32);
  Picture gradient(kWidth, kHeight, 24);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      uint8_t* p = gradient.Row(y) + x * 3;
      p[0] = static_cast<uint8_t>(255 - (x + y) * 255 / (kWidth + kHeight - 2));  // blue
      p[1] = static_cast<uint8_t>(y * 255 / (kHeight - 1));                        // green
      p[2] = static_cast<uint8_t>(x * 255 / (kWidth - 1));                         // red
    }
  }
  std::string error;
  ASSERT_TRUE(lmx::host::WritePngFile(Out("clear.png"), clear, &error)) << error;
  ASSERT_TRUE(lmx::host::WritePngFile(Out("gradient.png"), gradient, &error)) << error;
  const std::vector<std::vector<std::string>> looks = {
      {"--background", "#FF6400"}, {"--background", "#E0F0FF"}, {"--background", "#102030"},
      {"--background-image", Out("gradient.png")}};
  // The worst error of any colour byte of the flat frames, where a wrong matrix or range is
  // off by 10 or more; and of the gradient, worst and mean, where the lossy codecs' own
  // compression adds to the rounding.
  struct Case {
    const char* name;
    std::vector<std::string> options;
    int flatWorst;
    int gradientWorst;
    double gradientMean;
  };
  const Case cases[] = {
      {"a.mkv", {}, 0, 0, 0.0},
      {"a.mov", {}, 1, 2, 0.1},
      {"a.mp4", {}, 2, 18, 3.5},
      {"h.mp4", {"--codec", "libx265"}, 2, 20, 3.5},
      {"a.webm", {}, 2, 16, 3.5},
  };
  for (size_t look = 0; look < looks.size(); ++look) {
    std::vector<std::string> base = {"--width", std::to_string(kWidth), "--height",
                                     std::to_string(kHeight), "--frames", "2", "-q",
                                     "--title-image", Out("clear.png")};
    base.insert(base.end(), looks[look].begin(), looks[look].end());
    std::vector<std::string> frames = base;
    frames.insert(frames.end(), {"-o", Out("f_%d.png"), "-y"});
    const Outcome sequence = Render(frames);
    ASSERT_EQ(sequence.status, 0) << sequence.err;
    Picture png;
    ASSERT_TRUE(lmx::host::ReadPngFile(Out("f_0.png"), &png, &error)) << error;
    const Picture expected = lmx::host::ConvertPicture(png, 32);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " " + looks[look].back());
      std::vector<std::string> args = base;
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.insert(args.end(), {"-o", Out(c.name), "-y"});
      const Outcome r = Render(args);
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "") << "nothing on standard error with -q";
      std::remove(Out("decoded.bgra").c_str());
      const Outcome d = Run(LMX_FFMPEG, {"-nostdin", "-v", "error", "-i", Out(c.name), "-frames:v",
                                         "1", "-f", "rawvideo", "-pix_fmt", "bgra",
                                         Out("decoded.bgra")});
      ASSERT_EQ(d.status, 0) << d.err;
      const std::string decoded = ReadText(Out("decoded.bgra"));
      ASSERT_EQ(decoded.size(), expected.pixels.size());
      int worst = 0;
      double sum = 0;
      for (size_t i = 0; i < decoded.size(); ++i) {
        const int e = std::abs(static_cast<uint8_t>(decoded[i]) - expected.pixels[i]);
        if (i % 4 == 3) {
          EXPECT_EQ(e, 0) << "alpha at byte " << i;
          continue;
        }
        worst = std::max(worst, e);
        sum += e;
      }
      const double mean = sum / static_cast<double>(decoded.size() / 4 * 3);
      const bool flat = look + 1 < looks.size();
      EXPECT_LE(worst, flat ? c.flatWorst : c.gradientWorst);
      EXPECT_LE(flat ? 0.0 : mean, c.gradientMean);
    }
  }
}

// -o - is a stream ffmpeg reads from a pipe: its frames are exactly the PNG frames, with
// alpha for a transparent clip, whatever the worker count; progress stays on standard error.
// A terminal as standard output is refused.
TEST_F(OutputsTest, AStreamOnStandardOutputFeedsFfmpegThroughAPipe) {
  if (std::string(LMX_FFMPEG).empty()) GTEST_SKIP() << "no ffmpeg program";
  auto quoted = [](const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
  };
  for (const bool transparent : {false, true}) {
    for (const char* jobs : {"1", "3"}) {
      SCOPED_TRACE(std::string(transparent ? "transparent" : "opaque") + " -j " + jobs);
      std::vector<std::string> look = {"--background", transparent ? "transparent" : "#203040",
                                       "-j", jobs};
      std::vector<std::string> frames = look;
      frames.insert(frames.end(), {"-o", Out("f_%02d.png"), "-y"});
      const Outcome sequence = Render(Clip("6", frames));
      ASSERT_EQ(sequence.status, 0) << sequence.err;
      std::string line = "set -o pipefail; " + quoted(LMX_CLI_PROGRAM) + " render";
      for (const std::string& a : Clip("6", look)) line += " " + quoted(a);
      line += " --progress -o - 2>" + quoted(Out("render.err")) + " | " + quoted(LMX_FFMPEG) +
              " -nostdin -v error -y -i - -f rawvideo -pix_fmt bgra " + quoted(Out("piped.bgra"));
      const Outcome r = Run("/bin/bash", {"-c", line});
      ASSERT_EQ(r.status, 0) << r.err << ReadText(Out("render.err"));
      EXPECT_NE(ReadText(Out("render.err")).find("6 frames"), std::string::npos)
          << ReadText(Out("render.err"));
      const std::string piped = ReadText(Out("piped.bgra"));
      const size_t frameBytes = 96 * 64 * 4;
      ASSERT_EQ(piped.size(), frameBytes * 6);
      for (int f = 0; f < 6; ++f) {
        Picture png;
        std::string error;
        char name[16];
        std::snprintf(name, sizeof name, "f_%02d.png", f);
        ASSERT_TRUE(lmx::host::ReadPngFile(Out(name), &png, &error)) << error;
        const std::vector<uint8_t> expected = lmx::host::ConvertPicture(png, 32).pixels;
        EXPECT_EQ(std::memcmp(expected.data(), piped.data() + frameBytes * f, frameBytes), 0)
            << "frame " << f;
      }
    }
  }
  Invocation toTerminal{{"render", "--frames", "2", "-o", "-"}};
  const auto [status, shown] = run_.RunOnTerminal(toTerminal);
  EXPECT_EQ(status, 2);
  EXPECT_NE(shown.find("is a terminal"), std::string::npos) << shown;
}

// Under one memory limit, raw frames for a pipe start as many workers as pictures do: they
// hold no encoder's buffers, unlike a file whose encoder runs in each worker (FFV1).
TEST_F(OutputsTest, RawFramesForAPipeAreBudgetedAsPictures) {
  struct Case {
    const char* output;
    const char* says;  // about the workers, or empty when all 8 start
  };
  const Case cases[] = {
      {"-", ""},
      {"f_%02d.png", ""},
      {"clip.mkv", "4 workers, not 8 workers"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string output = std::string(c.output) == "-" ? "-" : Out(c.output);
    const Outcome r = run_.Run(Invocation{{"render", "--width", "640", "--height", "480",
                                           "--frames", "8", "-j", "8", "-y", "-o", output},
                                          {{"LMXFIRE_MEMORY_LIMIT", "500M"}}});
    ASSERT_EQ(r.status, 0) << r.err;
    if (*c.says) {
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    } else {
      EXPECT_EQ(r.err.find("workers, not"), std::string::npos) << r.err;
    }
  }
}

TEST_F(OutputsTest, WorkerProcessesGiveTheBytesOfOneProcess) {
  for (const char* name : {"a.mp4", "a.webm", "a.mov", "a.mkv", "a.gif", "a.png", "t.gif", "t.png",
                           "t.webm", "t.mov"}) {
    SCOPED_TRACE(name);
    const bool transparent = name[0] == 't';
    std::vector<std::string> one = {"-j", "1", "-o", Out(std::string("1") + name)};
    std::vector<std::string> many = {"-j", "3", "-o", Out(std::string("3") + name)};
    if (transparent) {
      for (auto* args : {&one, &many}) args->insert(args->begin(), {"--background", "transparent"});
    }
    ASSERT_EQ(Render(Clip("10", one)).status, 0);
    ASSERT_EQ(Render(Clip("10", many)).status, 0);
    const std::string a = ReadText(Out(std::string("1") + name));
    EXPECT_FALSE(a.empty());
    EXPECT_TRUE(a == ReadText(Out(std::string("3") + name)));
  }
  // The default H.264 render on two cores, one worker rendering while the parent encodes,
  // against one process (the encoder's threads, and so the bytes, follow from the cores).
  {
    const lmx::testing::ConfinedCores cores(2);
    if (cores.confined()) {
      ASSERT_EQ(Render(Clip("10", {"-j", "1", "-o", Out("c1.mp4")})).status, 0);
      ASSERT_EQ(Render(Clip("10", {"-o", Out("cd.mp4")})).status, 0);
      EXPECT_FALSE(ReadText(Out("c1.mp4")).empty());
      EXPECT_TRUE(ReadText(Out("c1.mp4")) == ReadText(Out("cd.mp4")));
    }
  }
  // And the default, one worker a core, against -j 1 for a sequence.
  ASSERT_EQ(Render(Clip("10", {"-j", "1", "-o", Out("s1_%02d.png")})).status, 0);
  ASSERT_EQ(Render(Clip("10", {"-o", Out("sn_%02d.png")})).status, 0);
  for (int f = 0; f < 10; ++f) {
    char one[32], all[32];
    std::snprintf(one, sizeof one, "s1_%02d.png", f);
    std::snprintf(all, sizeof all, "sn_%02d.png", f);
    EXPECT_TRUE(ReadText(Out(one)) == ReadText(Out(all))) << f;
  }
}

TEST_F(OutputsTest, ClipsLastAsLongAsTheirFramesAtTheirRate) {
  // GIF counts whole centiseconds: without spreading the rounding, 30 fps would last 9 s
  // for 300 frames and 24 fps would play at 25. Fractional rates stay exact ratios where the
  // container keeps one.
  struct Case {
    const char* name;
    const char* fps;
    const char* frames;
    double seconds;
    // The stream's rate as the libraries read it; {0, 1} where they only approximate it (GIF
    // declares none, the APNG reader counts in 1/100000 s).
    AVRational rate;
  };
  const Case cases[] = {
      {"a.gif", "30", "300", 10.0, {0, 1}},
      {"b.gif", "24", "48", 2.0, {0, 1}},
      {"c.gif", "30000/1001", "300", 10.01, {0, 1}},
      {"k.gif", "50", "40", 0.8, {0, 1}},  // the fastest GIF: 2 centiseconds each
      {"d.png", "30", "300", 10.0, {30, 1}},
      {"e.png", "29.97", "300", 300 / 29.97, {0, 1}},
      {"f.mp4", "30", "300", 10.0, {30, 1}},
      {"g.mp4", "30000/1001", "300", 10.01, {30000, 1001}},
      {"h.webm", "24", "48", 2.0, {24, 1}},
      {"i.mov", "30000/1001", "90", 3.003, {30000, 1001}},
      {"j.mkv", "30000/1001", "90", 3.003, {30000, 1001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome r = Run(LMX_CLI_PROGRAM, {"render", "--width", "32", "--height", "24", "--frames",
                                      c.frames, "--fps", c.fps, "-o", Out(c.name)});
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = Decode(Out(c.name));
    EXPECT_EQ(d.frames.size(), static_cast<size_t>(std::atoi(c.frames)));
    EXPECT_NEAR(d.framesEnd, c.seconds, 0.0011);
    EXPECT_NEAR(d.duration, c.seconds, 0.0011);
    if (c.rate.num != 0) {
      EXPECT_EQ(av_cmp_q(d.rate, c.rate), 0) << d.rate.num << "/" << d.rate.den;
    }
  }
  // The videos can be sought: decoding resumes at a key frame before the point asked for,
  // not at the start (H.264 places one at least every 250 frames; the others are all key).
  const struct {
    const char* name;
    double at, earliest;
  } seeks[] = {{"f.mp4", 9.0, 8.0}, {"g.mp4", 9.0, 8.0}, {"i.mov", 2.0, 1.9}, {"j.mkv", 2.0, 1.9}};
  for (const auto& seek : seeks) {
    const double at = SeekAndDecode(Out(seek.name), seek.at);
    EXPECT_GE(at, seek.earliest) << seek.name;
    EXPECT_LE(at, seek.at) << seek.name;
  }
}

// x265 on two frame threads hands a clip of fewer frames than that a first decoding time
// far before the clip, which the MP4 muxer refuses ("not yet implemented"); the clip is
// written with decoding times that keep to their frames.
TEST_F(OutputsTest, AShortHevcClipOnTwoCoresIsWritten) {
  const lmx::testing::ConfinedCores cores(2);  // the command inherits the mask
  if (!cores.confined()) GTEST_SKIP() << "one core: x265 runs one frame thread";
  for (const char* frames : {"1", "2", "3"}) {
    SCOPED_TRACE(frames);
    const Outcome r = Render({"--width", "64", "--height", "48", "--frames", frames, "-j", "1",
                              "-q", "--codec", "libx265", "-o", Out("short.mp4"), "-y"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Decode(Out("short.mp4")).frames.size(), static_cast<size_t>(std::atoi(frames)));
  }
}

TEST_F(OutputsTest, WhatAFileCannotHoldIsRefusedAndNothingIsWritten) {
  struct Case {
    std::vector<std::string> args;
    const char* output;
    const char* says;  // a part of the one-line message
  };
  const Case cases[] = {
      {{"render", "--background", "transparent"}, "a.mp4", ".webm (VP9)"},
      {{"render"}, "a.avi", ".mp4, .webm, .mov, .mkv"},
      {{"render", "--codec", "no-such-encoder"}, "a.mkv", "no-such-encoder"},
      {{"render", "--codec", "libx264", "--background", "transparent"}, "a.mkv", "alpha"},
      {{"render", "--crf", "20"}, "a.mov", "--crf"},
      // What to use instead, and none of the libraries' own lines.
      {{"render", "--codec", "prores_ks"}, "a.mp4", "write it to .mov"},
      {{"render", "--codec", "libx264"}, "a.webm", ".mp4"},
      {{"render", "--crf", "20"}, "a.mkv", "lossless"},
      {{"render", "--bitrate", "2M"}, "a.mov", ".webm (VP9)"},
      {{"render", "--crf", "20"}, "a.gif", "video outputs"},
      // Players show delays below 2 centiseconds as 10.
      {{"render", "--fps", "60"}, "a.gif", "at most 50 frames a second"},
      {{"render", "--fps", "101/2"}, "a.gif", "not --fps 101/2"},
      {{"render", "--codec", ""}, "a.mkv", "an empty one"},
      {{"render", "--width", "33"}, "a.mp4", "multiple of 2"},
      {{"render", "--background", "transparent", "--target", "shape"}, "a.png", "rgba target"},
      {{"burn", "--target", "color", "--image", "in.png", "--shape", "in.png", "--frame", "0"},
       "out.gif",
       "PNG"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--frames", "2", "-o", Out(c.output)});
    Outcome r = Run(LMX_CLI_PROGRAM, args);
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_FALSE(Exists(Out(c.output)));
  }
  // Nothing but the registry's files and the test's own.
  for (const auto& entry : std::filesystem::directory_iterator(run_.dir())) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "stdout" || name == "stderr" || name.rfind("registry.reg", 0) == 0)
        << name << " left behind";
  }
}

TEST_F(OutputsTest, TheInstalledCommandFindsAndRegistersItsModule) {
  const std::string prefix = Out("prefix");
  Outcome install = Run(LMX_CMAKE_PROGRAM, {"--install", LMX_BUILD_DIR, "--prefix", prefix});
  ASSERT_EQ(install.status, 0) << install.err;
  const std::string program = prefix + "/bin/lmxfire";
  ASSERT_TRUE(Exists(program));
  // A registry that has never seen the effect: the first render registers it.
  Outcome r = Run(program, {"render", "--width", "48", "--height", "32", "--frames", "3", "-o",
                            Out("installed.gif")});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Decode(Out("installed.gif")).frames.size(), 3u);
  const std::string registry = ReadText(Out("registry.reg"));
  EXPECT_NE(registry.find(prefix + "/lib/lmxfire/lmxfire.so"), std::string::npos) << registry;
}

}  // namespace
