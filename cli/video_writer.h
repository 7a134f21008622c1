// Video files through FFmpeg's libraries: the container chosen by the file's extension, an
// encoder (the container's own or one named), the frame rate carried exactly as a ratio and
// every frame's timestamp and duration set, so the file plays and seeks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/picture.h"

namespace lmx::cli {

struct VideoContainer {
  const char* extension;  // ".mp4"
  const char* muxer;      // the libavformat muxer
  const char* encoder;    // the encoder used unless another is named
  const char* describe;   // for messages: "H.264"
  bool alpha;             // its encoder keeps a transparent clip's alpha
};

// Every container, in the order messages list them.
std::span<const VideoContainer> VideoContainers();
// Whether an output name stands for standard output ("-").
bool IsStandardOutput(const std::string& name);
// The container for a file name by its extension (any case), the stream container for "-",
// or null.
const VideoContainer* FindVideoContainer(const std::string& name);
// Every video extension, for messages: ".mp4, .webm, .mov, .mkv".
std::string VideoExtensions();
// Whether this build writes video files; false with a one-line message naming the outputs it
// does write.
bool VideoAvailable(std::string* error);

struct VideoSettings {
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 24;   // of the frames given: 8 grey, 24 colour, 32 colour and alpha
  bool alpha = false;          // keep the alpha of 32-bit frames (refused where it cannot be)
  int64_t rateNumerator = 24;  // frames per second, numerator / denominator
  int64_t rateDenominator = 1;
  std::string encoder;  // empty: the container's
  int32_t crf = -1;     // the encoder's constant-quality value, -1 for its default
  int64_t bitrate = 0;  // bits per second, 0 for the encoder's default
  int32_t threads = 0;  // encoder threads, 0 for its share of the cores (see SplitCores)
  bool quiet = false;   // silences encoders that log on their own (x265)
};

class VideoWriter {
 public:
  VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;
  ~VideoWriter();

  // Sets up the encoder and the container on a stream and writes the header (with no
  // stream, the encoder alone, for EncodeToPackets); a stream that cannot seek (a pipe) is
  // written front to back, which only some containers can do; false
  // with a one-line message when the settings cannot be used (an unknown encoder, alpha the
  // encoder cannot carry, a frame size its sampling cannot take, a --crf it does not have).
  bool Open(FILE* stream, const VideoContainer& container, const VideoSettings& settings,
            std::string* error);
  // The next frame: the size and depth given to Open.
  bool AddFrame(const host::Picture& frame, std::string* error);

  // The conversion alone, in a process that renders frames another one encodes: the checks
  // and pixel format of Open, without the encoder.
  bool OpenConverter(const VideoContainer& container, const VideoSettings& settings,
                     std::string* error);
  // A frame in the encoder's pixel format: its planes one after another, rows unpadded. The
  // same frame converts to the same bytes in any process.
  bool Convert(const host::Picture& frame, std::vector<uint8_t>* planes, std::string* error);
  // The next frame as Convert gave it, from a writer with the same settings.
  bool AddConverted(const std::vector<uint8_t>& planes, std::string* error);
  // Drains the encoder and writes the index and trailer.
  bool Finish(std::string* error);

  // Whether each frame is encoded on its own, so frames can be encoded in other processes:
  // an intra-only encoder without delay.
  bool IntraOnly() const;
  // Whether the encoder holds frames back (H.264, HEVC, VP9): it then runs in the process
  // that writes the file, on threads beside the render's.
  bool HoldsFrames() const;
  // An encoder alone: frame `index` of the file (its timestamp), encoded into packets.
  bool EncodeToPackets(const host::Picture& frame, int64_t index, std::vector<uint8_t>* packets,
                       std::string* error);
  // Packets from EncodeToPackets of an encoder with the same settings, in frame order.
  bool AddPackets(const std::vector<uint8_t>& packets, std::string* error);

  // The encoder and pixel format chosen by Open: "libx264 yuv420p".
  std::string Describe() const;

 private:
  bool Setup(FILE* stream, const VideoContainer& container, const VideoSettings& settings,
             bool encoder, std::string* error);
  bool OpenMuxer(FILE* file, const VideoContainer& container, bool alpha, std::string* error);
  bool SendFrame(const host::Picture& frame, std::string* error);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace lmx::cli
