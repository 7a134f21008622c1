#include "cli/output/output_formats.h"

#include <sstream>
#include <vector>

#include "cli/output/output_name.h"
#include "cli/video/video_writer.h"

namespace lmx::cli {

namespace {

constexpr OutputFormat kFormats[] = {
    {OutputKind::kGif, "gif", ".gif", "OUT.gif", "animated GIF", ".gif", true, FilePixels::kOpaque,
     FrameEncoding::kGifFrame, SinkRoute::kGifStream, false,
     // GIF counts whole centiseconds and players show a delay below 2 as 10.
     50},
    {OutputKind::kAnimatedPng, "apng", ".png .apng", "OUT.png", "animated PNG", "an animated .png",
     true, FilePixels::kAsRendered, FrameEncoding::kPngImageData, SinkRoute::kPngStream, false, 0},
    {OutputKind::kSequence, "sequence", "", "frame_%04d.png", "one PNG a frame",
     "a PNG sequence such as frame_%04d.png", true, FilePixels::kAsRendered,
     FrameEncoding::kPngFile, SinkRoute::kFilePerFrame, true, 0},
    {OutputKind::kVideo, "video", "", "", "", "", true, FilePixels::kGreyOrOpaque,
     FrameEncoding::kVideo, SinkRoute::kVideoStream, false, 0},
};

std::vector<std::string> Extensions(const OutputFormat& f) {
  std::vector<std::string> out;
  std::istringstream in(f.extensions);
  for (std::string e; in >> e;) out.push_back(e);
  return out;
}

// "a, b, c or d".
std::string Listed(const std::vector<std::string>& items, const char* last = " or ") {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? last : ", ";
    out += items[i];
  }
  return out;
}

// Each output a name may ask for, the video containers in their order.
std::vector<std::string> OutputNames() {
  std::vector<std::string> items;
  for (const OutputFormat& f : kFormats) {
    if (f.kind == OutputKind::kVideo) {
      for (const VideoContainer& c : VideoContainers()) items.push_back(c.extension);
    } else if (f.kind == OutputKind::kSequence) {
      items.push_back(f.example);
    } else {
      for (const std::string& e : Extensions(f)) items.push_back(e);
    }
  }
  return items;
}

}  // namespace

bool EndsWithNoCase(const std::string& s, const std::string& suffix) {
  if (s.size() < suffix.size()) return false;
  for (size_t i = 0; i < suffix.size(); ++i) {
    char c = s[s.size() - suffix.size() + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

std::span<const OutputFormat> OutputFormats() { return kFormats; }

const OutputFormat& FormatOf(OutputKind kind) {
  for (const OutputFormat& f : kFormats) {
    if (f.kind == kind) return f;
  }
  return kFormats[0];
}

bool FormatNamed(const std::string& name, OutputKind* kind) {
  for (const OutputFormat& f : kFormats) {
    if (name == f.name) {
      *kind = f.kind;
      return true;
    }
  }
  return false;
}

const OutputFormat* FormatByExtension(const std::string& name) {
  for (const OutputFormat& f : kFormats) {
    for (const std::string& e : Extensions(f)) {
      if (EndsWithNoCase(name, e)) return &f;
    }
  }
  return FindVideoContainer(name) ? &FormatOf(OutputKind::kVideo) : nullptr;
}

std::string OutputNameList() {
  std::vector<std::string> items = OutputNames();
  items.push_back("-");
  return Listed(items, ", ");
}

std::string OutputDescriptions() {
  std::vector<std::string> items;
  for (const OutputFormat& f : kFormats) {
    if (f.kind == OutputKind::kVideo) {
      for (const VideoContainer& c : VideoContainers()) {
        items.push_back(std::string("OUT") + c.extension + " (" + c.describe + ")");
      }
    } else if (f.kind == OutputKind::kSequence) {
      items.push_back(std::string("a pattern such as ") + f.example + " (" + f.described + ")");
    } else {
      std::vector<std::string> names;
      for (const std::string& e : Extensions(f)) names.push_back("OUT" + e);
      items.push_back(Listed(names) + " (" + f.described + ")");
    }
  }
  items.push_back(std::string("- (") + FindVideoContainer("-")->describe + ")");
  return Listed(items);
}

std::string AlphaOutputList() {
  std::vector<std::string> items;
  for (const OutputFormat& f : kFormats) {
    if (f.kind == OutputKind::kVideo) {
      for (const VideoContainer& c : VideoContainers()) {
        if (c.alpha) items.push_back(std::string(c.extension) + " (" + c.describe + ")");
      }
    } else if (f.alpha && f.kind == OutputKind::kSequence) {
      items.push_back(f.example);
    } else if (f.alpha) {
      for (const std::string& e : Extensions(f)) items.push_back(e);
    }
  }
  return Listed(items);
}

std::string NonVideoOutputList() {
  std::vector<std::string> items;
  for (const OutputFormat& f : kFormats) {
    if (f.kind != OutputKind::kVideo) items.push_back(f.inText);
  }
  return Listed(items);
}

}  // namespace lmx::cli
