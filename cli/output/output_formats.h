// Every output format render writes, once: how its name is recognised, what it keeps of the
// rendered pixels, how a frame is encoded where it was rendered, how the sink puts the frames
// together, and what a farm's run keeps of each frame. Classification, the sinks, the farm
// and every message that lists formats read this table; the video containers are rows of
// their own table (cli/video_formats.cpp), all behind the one video format here.
#pragma once

#include <span>
#include <string>

namespace lmx::cli {

enum class OutputKind { kGif, kAnimatedPng, kSequence, kVideo };

// What the file keeps of the rendered pixels.
enum class FilePixels {
  kAsRendered,    // any depth, grey and alpha included
  kOpaque,        // flattened over the background colour, unless the clip is transparent
  kGreyOrOpaque,  // grey stays grey; otherwise as kOpaque
};

// How a frame is encoded in the process that rendered it.
enum class FrameEncoding {
  kPngFile,       // a whole PNG file
  kPngImageData,  // compressed image data for an animated PNG's frame
  kGifFrame,      // a GIF frame with its own palette
  kVideo,         // the encoder's packets when its frames stand alone, else the pixels
};

// How the sink puts the encoded frames into place.
enum class SinkRoute {
  kFilePerFrame,  // each frame its own file, named from the pattern
  kGifStream,     // one GIF file
  kPngStream,     // one animated PNG file
  kVideoStream,   // one video file, or standard output
};

struct OutputFormat {
  OutputKind kind;
  const char* name;        // as a farm's run description writes it
  const char* extensions;  // ".png .apng"; empty for the sequence (a pattern) and video
  const char* example;     // how messages write such an output
  const char* described;   // for messages: "animated PNG"
  const char* inText;      // how a sentence names it: "an animated .png"
  bool alpha;              // a transparent clip keeps its alpha
  FilePixels pixels;
  FrameEncoding encoding;
  SinkRoute sink;
  // A farm's run keeps each frame as the output's own file (the sequence), else as a part
  // the join puts into the one output.
  bool farmKeepsOutputFiles;
  // The most frames a second the format shows as asked; 0 for no limit.
  int maxFramesPerSecond;
};

std::span<const OutputFormat> OutputFormats();
// Whether `s` ends in `suffix` (lower case), in any case.
bool EndsWithNoCase(const std::string& s, const std::string& suffix);
const OutputFormat& FormatOf(OutputKind kind);
// By OutputFormat::name; false for any other.
bool FormatNamed(const std::string& name, OutputKind* kind);
// The format a name without a frame number ends in by its extension (any case), the video
// format for a video container's or "-"; null for any other.
const OutputFormat* FormatByExtension(const std::string& name);

// For messages. Every output a name may ask for: ".gif, .png, .apng, frame_%04d.png, .mp4,
// .webm, .mov, .mkv, -".
std::string OutputNameList();
// The same, each with what it holds: "OUT.gif (animated GIF), ..., or - (raw frames ...)".
std::string OutputDescriptions();
// The outputs that keep a transparent clip's alpha.
std::string AlphaOutputList();
// The outputs written without video, as a sentence names them: ".gif, an animated .png or a
// PNG sequence such as frame_%04d.png".
std::string NonVideoOutputList();

}  // namespace lmx::cli
