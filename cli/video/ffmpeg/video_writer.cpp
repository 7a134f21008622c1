#include "cli/video/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "cli/output/output_formats.h"
#include "cli/render/cores.h"

namespace lmx::cli {

namespace {

// The libraries' own lines never reach standard error: the last error they logged is kept
// and becomes part of the command's one-line message when a call fails.
std::mutex gLogMutex;
std::string gLastLibraryError;

void KeepLibraryError(void*, int level, const char* format, va_list args) {
  if (level > AV_LOG_ERROR) return;
  char line[512];
  std::vsnprintf(line, sizeof line, format, args);
  std::string text = line;
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  if (text.empty()) return;
  std::lock_guard<std::mutex> lock(gLogMutex);
  gLastLibraryError = text;
}

std::string TakeLibraryError() {
  std::lock_guard<std::mutex> lock(gLogMutex);
  std::string text;
  text.swap(gLastLibraryError);
  return text;
}

std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  const std::string said = TakeLibraryError();
  return said.empty() ? std::string(text) : std::string(text) + " (" + said + ")";
}

// The stream callbacks of the container's I/O: the writer works on the caller's file, which
// is written under a temporary name and put in place by the caller.
int WriteToStream(void* opaque, uint8_t* data, int size) {
  FILE* stream = static_cast<FILE*>(opaque);
  return std::fwrite(data, 1, static_cast<size_t>(size), stream) == static_cast<size_t>(size)
             ? size
             : AVERROR(EIO);
}

int64_t SeekInStream(void* opaque, int64_t offset, int whence) {
  FILE* stream = static_cast<FILE*>(opaque);
  if (whence == AVSEEK_SIZE) {
    const off_t here = ftello(stream);
    if (here < 0 || fseeko(stream, 0, SEEK_END) != 0) return AVERROR(EIO);
    const off_t size = ftello(stream);
    if (fseeko(stream, here, SEEK_SET) != 0) return AVERROR(EIO);
    return size;
  }
  whence &= ~AVSEEK_FORCE;
  if (fseeko(stream, static_cast<off_t>(offset), whence) != 0) return AVERROR(EIO);
  return ftello(stream);
}

bool Supports(const AVCodec* codec, AVPixelFormat format) {
  if (!codec->pix_fmts) return true;
  for (const AVPixelFormat* f = codec->pix_fmts; *f != AV_PIX_FMT_NONE; ++f) {
    if (*f == format) return true;
  }
  return false;
}

bool HasAlpha(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  return d && (d->flags & AV_PIX_FMT_FLAG_ALPHA);
}

bool IsRgbOrGrey(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  return d && ((d->flags & AV_PIX_FMT_FLAG_RGB) || d->nb_components <= 2);
}

// The pixel format the encoder gets. The container's encoders have their own: H.264 (and
// HEVC) 4:2:0 so it plays everywhere, VP9 4:2:0 with or without alpha, ProRes 4444 at 10 bits, FFV1
// the frames' own layout so its frames decode to exactly the rendered pixels. Another encoder takes
// the frames' layout when it can, else the closest format it has.
AVPixelFormat ChooseFormat(const AVCodec* codec, AVPixelFormat source, bool alpha) {
  const std::string name = codec->name;
  // x264 and x265 would take RGB, which few players decode.
  if (name == "libx264" || name == "libx265") return AV_PIX_FMT_YUV420P;
  if (name == "libvpx-vp9") return alpha ? AV_PIX_FMT_YUVA420P : AV_PIX_FMT_YUV420P;
  if (name == "prores_ks") return alpha ? AV_PIX_FMT_YUVA444P10LE : AV_PIX_FMT_YUV444P10LE;
  // bgr24 frames go into a 32-bit layout with a padding byte where only that exists.
  const AVPixelFormat exact[] = {source, source == AV_PIX_FMT_BGR24 ? AV_PIX_FMT_BGR0 : source,
                                 source == AV_PIX_FMT_BGR24 ? AV_PIX_FMT_RGB24 : source};
  for (AVPixelFormat f : exact) {
    if (Supports(codec, f)) return f;
  }
  if (!codec->pix_fmts) return source;
  return avcodec_find_best_pix_fmt_of_list(codec->pix_fmts, source, alpha ? 1 : 0, nullptr);
}

// How the video's pixels were made of the rendered ones, which are full-range sRGB: YUV
// through the BT.709 matrix into the limited range; RGB and grey as they are.
struct ColourTags {
  AVColorSpace matrix;
  AVColorPrimaries primaries;
  AVColorTransferCharacteristic transfer;
  AVColorRange range;
};

ColourTags TagsFor(AVPixelFormat format) {
  const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(format);
  if (d->flags & AV_PIX_FMT_FLAG_RGB) {
    return {AVCOL_SPC_RGB, AVCOL_PRI_BT709, AVCOL_TRC_IEC61966_2_1, AVCOL_RANGE_JPEG};
  }
  if (d->nb_components <= 2) {
    return {AVCOL_SPC_BT709, AVCOL_PRI_BT709, AVCOL_TRC_IEC61966_2_1, AVCOL_RANGE_JPEG};
  }
  return {AVCOL_SPC_BT709, AVCOL_PRI_BT709, AVCOL_TRC_IEC61966_2_1, AVCOL_RANGE_MPEG};
}

// Whether the codec only ever encodes losslessly (FFV1, for one): no quality to choose.
bool LosslessOnly(const AVCodec* codec) {
  const AVCodecDescriptor* d = avcodec_descriptor_get(codec->id);
  return d && (d->props & AV_CODEC_PROP_LOSSLESS) && !(d->props & AV_CODEC_PROP_LOSSY);
}

// The extensions of the containers that can hold the codec, for a message: ".mov" or
// ".mov or .mkv".
std::string ContainersFor(AVCodecID id) {
  std::vector<std::string> found;
  for (const VideoContainer& c : VideoContainers()) {
    const AVOutputFormat* muxer = av_guess_format(c.muxer, nullptr, nullptr);
    if (muxer && avformat_query_codec(muxer, id, FF_COMPLIANCE_NORMAL) == 1) {
      found.push_back(c.extension);
    }
  }
  std::string out;
  for (size_t i = 0; i < found.size(); ++i) {
    out += (i == 0 ? "" : i + 1 == found.size() ? " or " : ", ") + found[i];
  }
  return out;
}

// Packets as an encoder alone hands them on: timestamps, duration and flags, then the data.
struct PacketHead {
  int64_t pts;
  int64_t dts;
  int64_t duration;
  int32_t flags;
  uint32_t size;
};

void AppendPacket(const AVPacket& packet, std::vector<uint8_t>* out) {
  const PacketHead head{packet.pts, packet.dts, packet.duration, packet.flags,
                        static_cast<uint32_t>(packet.size)};
  const auto* h = reinterpret_cast<const uint8_t*>(&head);
  out->insert(out->end(), h, h + sizeof head);
  out->insert(out->end(), packet.data, packet.data + packet.size);
}

}  // namespace

bool VideoAvailable(std::string*) { return true; }

struct VideoWriter::State {
  AVFormatContext* format = nullptr;
  AVIOContext* io = nullptr;
  AVCodecContext* codec = nullptr;
  AVStream* stream = nullptr;
  SwsContext* scale = nullptr;
  AVFrame* frame = nullptr;
  // The rendered frame with the padding the scaler's vector loads read past a row's end.
  std::vector<uint8_t> padded;
  AVPacket* packet = nullptr;
  AVPixelFormat source = AV_PIX_FMT_NONE;
  AVPixelFormat encoded = AV_PIX_FMT_NONE;  // the pixel format the encoder gets
  VideoSettings settings;
  int64_t next = 0;
  int64_t lastDts = AV_NOPTS_VALUE;  // of the last packet handed on, in the codec's time base
  bool headerWritten = false;
  bool intraOnly = false;

  ~State() {
    av_packet_free(&packet);
    av_frame_free(&frame);
    sws_freeContext(scale);
    avcodec_free_context(&codec);
    if (format) avformat_free_context(format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }

  // The frame the encoder gets and the conversion into it.
  bool SetUpConversion(std::string* error) {
    const ColourTags tags = TagsFor(encoded);
    frame = av_frame_alloc();
    if (!frame) {
      *error = "out of memory";
      return false;
    }
    frame->format = encoded;
    frame->width = settings.width;
    frame->height = settings.height;
    // Some encoders (ProRes) write the frame's tags, not the codec's, into every frame.
    frame->colorspace = tags.matrix;
    frame->color_primaries = tags.primaries;
    frame->color_trc = tags.transfer;
    frame->color_range = tags.range;
    if (av_frame_get_buffer(frame, 0) < 0) {
      *error = "out of memory";
      return false;
    }
    // Exact, reproducible conversion: the same arithmetic on every processor.
    scale =
        sws_getContext(settings.width, settings.height, source, settings.width, settings.height,
                       encoded, SWS_BICUBIC | SWS_ACCURATE_RND | SWS_BITEXACT | SWS_FULL_CHR_H_INT,
                       nullptr, nullptr, nullptr);
    if (!scale) {
      *error = std::string("cannot convert frames to ") + av_get_pix_fmt_name(encoded);
      return false;
    }
    if (!IsRgbOrGrey(encoded)) {
      sws_setColorspaceDetails(scale, sws_getCoefficients(SWS_CS_DEFAULT), 1,
                               sws_getCoefficients(SWS_CS_ITU709), 0, 0, 1 << 16, 1 << 16);
    }
    return true;
  }

  // The rendered frame converted into `frame`.
  bool Convert(const host::Picture& picture, std::string* error) {
    if (picture.width != settings.width || picture.height != settings.height ||
        picture.bitsPerPixel != settings.bitsPerPixel ||
        picture.pixels.size() != static_cast<size_t>(picture.Stride()) * picture.height) {
      *error = "a frame of another size or depth than the video's";
      return false;
    }
    if (av_frame_make_writable(frame) < 0) {
      *error = "out of memory";
      return false;
    }
    padded.resize(picture.pixels.size() + AV_INPUT_BUFFER_PADDING_SIZE);
    std::copy(picture.pixels.begin(), picture.pixels.end(), padded.begin());
    const uint8_t* planes[1] = {padded.data()};
    const int strides[1] = {picture.Stride()};
    sws_scale(scale, planes, strides, 0, picture.height, frame->data, frame->linesize);
    return true;
  }

  // `frame`, converted, on to the encoder.
  bool Send(std::string* error) {
    frame->pts = next++;
    const int rc = avcodec_send_frame(codec, frame);
    if (rc < 0) {
      *error = "the " + std::string(codec->codec->name) + " encoder failed: " + AvError(rc);
      return false;
    }
    return true;
  }

  // Hands every packet the encoder has ready to the container, or, for an encoder alone,
  // appends it to `collected`.
  bool Drain(std::string* error, std::vector<uint8_t>* collected = nullptr) {
    while (true) {
      int rc = avcodec_receive_packet(codec, packet);
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return true;
      if (rc < 0) {
        *error = "the " + std::string(codec->codec->name) + " encoder failed: " + AvError(rc);
        return false;
      }
      if (packet->duration == 0) packet->duration = 1;
      MendDecodingTime();
      if (collected) {
        AppendPacket(*packet, collected);
        av_packet_unref(packet);
        continue;
      }
      if (!Write(error)) return false;
    }
  }

  // x265 with frame threads hands the first packet of a clip shorter than its threads a
  // decoding time that is no time (about -2^37 frames); containers need one no later than
  // the packet's presentation and after the packet before. Times an encoder's reordering can
  // give are kept as they are.
  void MendDecodingTime() {
    constexpr int64_t kFarthestReorder = 64;  // frames: beyond any encoder's look-ahead
    const int64_t pts = packet->pts;
    if (pts == AV_NOPTS_VALUE) return;
    int64_t& dts = packet->dts;
    const bool unordered = lastDts != AV_NOPTS_VALUE && dts != AV_NOPTS_VALUE && dts <= lastDts;
    if (dts == AV_NOPTS_VALUE || dts > pts || dts < pts - kFarthestReorder || unordered) {
      dts = lastDts == AV_NOPTS_VALUE ? pts : std::min(pts, lastDts + 1);
    }
    lastDts = dts;
  }

  // Writes `packet`, in the codec's time base, to the container.
  bool Write(std::string* error) {
    {
      int rc = 0;
      av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
      packet->stream_index = stream->index;
      rc = av_interleaved_write_frame(format, packet);
      if (rc < 0) {
        *error = "cannot write the video: " + AvError(rc);
        return false;
      }
    }
    return true;
  }
};

VideoWriter::VideoWriter() = default;
VideoWriter::~VideoWriter() = default;

bool VideoWriter::Open(FILE* stream, const VideoContainer& container, const VideoSettings& settings,
                       std::string* error) {
  return Setup(stream, container, settings, true, error);
}

bool VideoWriter::OpenConverter(const VideoContainer& container, const VideoSettings& settings,
                                std::string* error) {
  return Setup(nullptr, container, settings, false, error);
}

bool VideoWriter::Setup(FILE* stream, const VideoContainer& container,
                        const VideoSettings& settings, bool encoder, std::string* error) {
  // The libraries' own chatter stays off the command's standard error; failures come back
  // as messages.
  av_log_set_level(AV_LOG_ERROR);
  av_log_set_callback(KeepLibraryError);
  TakeLibraryError();
  state_ = std::make_unique<State>();
  State& s = *state_;
  s.settings = settings;
  s.source = settings.bitsPerPixel == 8    ? AV_PIX_FMT_GRAY8
             : settings.bitsPerPixel == 24 ? AV_PIX_FMT_BGR24
             : settings.bitsPerPixel == 32 ? AV_PIX_FMT_BGRA
                                           : AV_PIX_FMT_NONE;
  if (s.source == AV_PIX_FMT_NONE || settings.width <= 0 || settings.height <= 0 ||
      settings.rateNumerator <= 0 || settings.rateDenominator <= 0) {
    *error = "cannot write a video of these frames";
    return false;
  }
  const std::string encoderName = settings.encoder.empty() ? container.encoder : settings.encoder;
  const AVCodec* codec = avcodec_find_encoder_by_name(encoderName.c_str());
  if (!codec) {
    *error = "FFmpeg's libraries have no encoder named \"" + encoderName + "\"";
    return false;
  }
  if (codec->type != AVMEDIA_TYPE_VIDEO) {
    *error = "\"" + encoderName + "\" is not a video encoder";
    return false;
  }
  const bool alpha = settings.alpha && settings.bitsPerPixel == 32;
  const AVPixelFormat format = ChooseFormat(codec, s.source, alpha);
  if (format == AV_PIX_FMT_NONE || !Supports(codec, format)) {
    *error = "the " + encoderName + " encoder takes none of the pixel formats of these frames";
    return false;
  }
  if (alpha && !HasAlpha(format)) {
    *error = "the " + encoderName + " encoder cannot carry alpha; transparent clips need " +
             AlphaOutputList();
    return false;
  }
  const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
  const int xStep = 1 << desc->log2_chroma_w, yStep = 1 << desc->log2_chroma_h;
  if (settings.width % xStep != 0 || settings.height % yStep != 0) {
    *error = encoderName + " in " + desc->name + " needs a width that is a multiple of " +
             std::to_string(xStep) + " and a height that is a multiple of " +
             std::to_string(yStep) + ", not " + std::to_string(settings.width) + " x " +
             std::to_string(settings.height);
    return false;
  }
  // Frames stand alone when the encoder makes every frame a key frame and hands each one
  // out at once: ProRes, and FFV1 as set up below (one key frame a frame; its delay is only a
  // second pass's statistics at the end).
  {
    const AVCodecDescriptor* d = avcodec_descriptor_get(codec->id);
    const bool ffv1 = std::string(codec->name) == "ffv1";
    const bool intra = (d && (d->props & AV_CODEC_PROP_INTRA_ONLY)) || ffv1;
    const bool immediate = !(codec->capabilities & AV_CODEC_CAP_DELAY) || ffv1;
    s.intraOnly = intra && immediate;
  }
  s.encoded = format;
  if (!encoder) return s.SetUpConversion(error);

  const AVOutputFormat* muxer = av_guess_format(container.muxer, nullptr, nullptr);
  if (!muxer) {
    *error = std::string("FFmpeg's libraries have no ") + container.muxer + " muxer";
    return false;
  }
  if (avformat_query_codec(muxer, codec->id, FF_COMPLIANCE_NORMAL) == 0) {
    const std::string others = ContainersFor(codec->id);
    *error = std::string("a ") + container.extension + " file cannot hold " +
             avcodec_get_name(codec->id) + " video (the " + encoderName + " encoder); " +
             (others.empty() ? std::string("name another --codec")
                             : "write it to " + others + ", or name another --codec");
    return false;
  }
  int rc = 0;

  s.codec = avcodec_alloc_context3(codec);
  if (!s.codec) {
    *error = "out of memory";
    return false;
  }
  AVCodecContext* c = s.codec;
  int num = 0, den = 0;
  av_reduce(&num, &den, settings.rateNumerator, settings.rateDenominator, INT32_MAX);
  c->width = settings.width;
  c->height = settings.height;
  c->pix_fmt = format;
  c->framerate = AVRational{num, den};
  c->time_base = AVRational{den, num};
  c->sample_aspect_ratio = AVRational{1, 1};
  c->flags |= AV_CODEC_FLAG_BITEXACT;
  if (muxer->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  // An encoder alone hands each frame on at once: threads within the frame only.
  if (!stream) c->thread_type = FF_THREAD_SLICE;
  // An encoder that holds frames back works beside the render, on the cores it leaves; its
  // thread count is part of its bytes, so it follows from the cores alone.
  c->thread_count = settings.threads > 0 ? settings.threads
                    : s.intraOnly        ? ProcessCores()
                                         : SplitCores(ProcessCores()).encoder;
  // Tagged in the codec's headers and the container alike, so decoders convert back with
  // the matrix and range the frames were made with.
  const ColourTags tags = TagsFor(format);
  c->colorspace = tags.matrix;
  c->color_primaries = tags.primaries;
  c->color_trc = tags.transfer;
  c->color_range = tags.range;
  const std::string name = codec->name;
  if (name == "ffv1") {
    // Version 3 with slices encodes on several threads; every frame a key frame, so any
    // frame can be sought.
    av_opt_set_int(c->priv_data, "slicecrc", 1, 0);
    c->level = 3;
    c->slices = 16;
    c->gop_size = 1;
  } else if (name == "prores_ks") {
    av_opt_set(c->priv_data, "profile", "4444", 0);
  } else if (name == "libvpx-vp9") {
    av_opt_set_int(c->priv_data, "row-mt", 1, 0);
    av_opt_set_int(c->priv_data, "cpu-used", 4, 0);
    // Constant quality unless a bit rate is asked for: the encoder's own default is a low
    // fixed rate.
    if (settings.crf < 0 && settings.bitrate == 0) av_opt_set_int(c->priv_data, "crf", 31, 0);
  } else if (name == "libx265") {
    // x265 logs on its own, past the libraries' logging: errors only, nothing with --quiet.
    av_opt_set(c->priv_data, "x265-params", settings.quiet ? "log-level=none" : "log-level=error",
               0);
  }
  const bool quality = settings.crf >= 0 || settings.bitrate > 0;
  const char* asked = settings.crf >= 0 ? "--crf" : "--bitrate";
  if (quality && LosslessOnly(codec)) {
    *error = "the " + name + " encoder is lossless and has no " + asked +
             "; leave it out, or name a lossy --codec such as libx264 for a smaller file";
    return false;
  }
  if (quality && codec->id == AV_CODEC_ID_PRORES) {
    *error = "the " + name + " encoder has no " + asked +
             ": ProRes 4444 has one quality; use .mp4 (H.264) or .webm (VP9) to choose one";
    return false;
  }
  if (settings.crf >= 0) {
    if (!av_opt_find(c->priv_data, "crf", nullptr, 0, 0)) {
      *error = "the " + name + " encoder has no --crf; give --bitrate";
      return false;
    }
    av_opt_set_int(c->priv_data, "crf", settings.crf, 0);
  }
  if (settings.bitrate > 0) c->bit_rate = settings.bitrate;
  rc = avcodec_open2(c, codec, nullptr);
  if (rc < 0) {
    *error = "cannot open the " + name + " encoder: " + AvError(rc);
    return false;
  }

  if (stream && !OpenMuxer(stream, container, alpha, error)) return false;
  if (!stream) s.headerWritten = true;  // an encoder alone: its packets go elsewhere
  s.packet = av_packet_alloc();
  if (!s.packet) {
    *error = "out of memory";
    return false;
  }
  return s.SetUpConversion(error);
}

bool VideoWriter::OpenMuxer(FILE* file, const VideoContainer& container, bool alpha,
                            std::string* error) {
  State& s = *state_;
  AVCodecContext* c = s.codec;
  int rc = avformat_alloc_output_context2(&s.format, nullptr, container.muxer, nullptr);
  if (rc < 0 || !s.format) {
    *error = std::string("FFmpeg's libraries have no ") + container.muxer + " muxer";
    return false;
  }
  // No dates, versions or random identifiers: the same frames give the same file.
  s.format->flags |= AVFMT_FLAG_BITEXACT;
  s.stream = avformat_new_stream(s.format, nullptr);
  if (!s.stream) {
    *error = "out of memory";
    return false;
  }
  s.stream->time_base = c->time_base;
  s.stream->avg_frame_rate = c->framerate;
  s.stream->r_frame_rate = c->framerate;
  avcodec_parameters_from_context(s.stream->codecpar, c);
  if (alpha && std::string(container.muxer) != "mov") {
    // Matroska and WebM mark a track whose frames carry alpha beside them.
    av_dict_set(&s.stream->metadata, "alpha_mode", "1", 0);
  }

  const int kBuffer = 1 << 16;
  auto* buffer = static_cast<uint8_t*>(av_malloc(kBuffer));
  if (!buffer) {
    *error = "out of memory";
    return false;
  }
  // A pipe gets no seek callback, so the muxer writes its file front to back.
  const bool seekable = lseek(fileno(file), 0, SEEK_CUR) >= 0;
  s.io = avio_alloc_context(buffer, kBuffer, 1, file, nullptr, WriteToStream,
                            seekable ? SeekInStream : nullptr);
  if (!s.io) {
    av_free(buffer);
    *error = "out of memory";
    return false;
  }
  s.format->pb = s.io;
  s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  rc = avformat_write_header(s.format, nullptr);
  if (rc < 0) {
    *error = std::string("cannot start the ") + container.muxer + " file: " + AvError(rc);
    return false;
  }
  s.headerWritten = true;

  return true;
}

bool VideoWriter::AddFrame(const host::Picture& picture, std::string* error) {
  if (!state_ || !state_->headerWritten || !state_->format) {
    *error = "the video is not open";
    return false;
  }
  return SendFrame(picture, error) && state_->Drain(error);
}

bool VideoWriter::SendFrame(const host::Picture& picture, std::string* error) {
  return state_->Convert(picture, error) && state_->Send(error);
}

bool VideoWriter::Convert(const host::Picture& picture, std::vector<uint8_t>* planes,
                          std::string* error) {
  if (!state_ || !state_->frame) {
    *error = "the video conversion is not open";
    return false;
  }
  State& s = *state_;
  if (!s.Convert(picture, error)) return false;
  const int size = av_image_get_buffer_size(s.encoded, s.settings.width, s.settings.height, 1);
  planes->resize(static_cast<size_t>(size));
  av_image_copy_to_buffer(planes->data(), size, s.frame->data, s.frame->linesize, s.encoded,
                          s.settings.width, s.settings.height, 1);
  return true;
}

bool VideoWriter::AddConverted(const std::vector<uint8_t>& planes, std::string* error) {
  if (!state_ || !state_->headerWritten || !state_->format) {
    *error = "the video is not open";
    return false;
  }
  State& s = *state_;
  const int width = s.settings.width, height = s.settings.height;
  if (planes.size() != static_cast<size_t>(av_image_get_buffer_size(s.encoded, width, height, 1))) {
    *error = "a converted frame of another size than the video's";
    return false;
  }
  if (av_frame_make_writable(s.frame) < 0) {
    *error = "out of memory";
    return false;
  }
  uint8_t* from[4] = {};
  int strides[4] = {};
  av_image_fill_arrays(from, strides, planes.data(), s.encoded, width, height, 1);
  av_image_copy(s.frame->data, s.frame->linesize, const_cast<const uint8_t**>(from), strides,
                s.encoded, width, height);
  return s.Send(error) && s.Drain(error);
}

bool VideoWriter::Finish(std::string* error) {
  if (!state_ || !state_->headerWritten || !state_->format) {
    *error = "the video is not open";
    return false;
  }
  State& s = *state_;
  int rc = avcodec_send_frame(s.codec, nullptr);
  if (rc < 0 && rc != AVERROR_EOF) {
    *error = "the encoder failed: " + AvError(rc);
    return false;
  }
  if (!s.Drain(error)) return false;
  rc = av_write_trailer(s.format);
  avio_flush(s.io);
  s.headerWritten = false;
  if (rc < 0 || s.io->error < 0) {
    *error = "cannot finish the video: " + AvError(rc < 0 ? rc : s.io->error);
    return false;
  }
  return true;
}

bool VideoWriter::EncodeToPackets(const host::Picture& picture, int64_t index,
                                  std::vector<uint8_t>* packets, std::string* error) {
  if (!state_ || !state_->headerWritten || state_->format) {
    *error = "the video encoder is not open";
    return false;
  }
  state_->next = index;
  packets->clear();
  // One frame in, its packet out: only encoders without delay are used this way.
  if (!SendFrame(picture, error) || !state_->Drain(error, packets)) return false;
  if (packets->empty()) {
    *error = "the " + std::string(state_->codec->codec->name) + " encoder kept a frame back";
    return false;
  }
  return true;
}

bool VideoWriter::AddPackets(const std::vector<uint8_t>& packets, std::string* error) {
  if (!state_ || !state_->headerWritten || !state_->format) {
    *error = "the video is not open";
    return false;
  }
  State& s = *state_;
  size_t at = 0;
  while (at < packets.size()) {
    PacketHead head;
    if (packets.size() - at < sizeof head) break;
    std::memcpy(&head, packets.data() + at, sizeof head);
    at += sizeof head;
    if (packets.size() - at < head.size) break;
    if (av_new_packet(s.packet, static_cast<int>(head.size)) < 0) {
      *error = "out of memory";
      return false;
    }
    std::memcpy(s.packet->data, packets.data() + at, head.size);
    at += head.size;
    s.packet->pts = head.pts;
    s.packet->dts = head.dts;
    s.packet->duration = head.duration;
    s.packet->flags = head.flags;
    if (!s.Write(error)) return false;
  }
  if (at != packets.size()) {
    *error = "a damaged packet list from a worker";
    return false;
  }
  return true;
}

bool VideoWriter::IntraOnly() const { return state_ && state_->intraOnly; }

bool VideoWriter::HoldsFrames() const { return state_ && !state_->intraOnly; }

std::string VideoWriter::Describe() const {
  if (!state_ || !state_->codec) return "";
  return std::string(state_->codec->codec->name) + " " +
         av_get_pix_fmt_name(state_->codec->pix_fmt);
}

}  // namespace lmx::cli
