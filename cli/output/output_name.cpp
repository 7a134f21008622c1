#include "cli/output/output_name.h"

#include "cli/video/video_writer.h"

namespace lmx::cli {

namespace {

// Finds the frame number's place: [start, end) of the "%...d" and its zero flag and width.
struct Placeholder {
  size_t start = 0, end = 0;
  bool zero = false;
  int width = 0;
};

// -1: malformed; 0: none; 1: one placeholder found.
int FindPlaceholder(const std::string& name, Placeholder* found) {
  int count = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] != '%') continue;
    if (i + 1 < name.size() && name[i + 1] == '%') {
      ++i;
      continue;
    }
    Placeholder p;
    p.start = i;
    size_t j = i + 1;
    if (j < name.size() && name[j] == '0') {
      p.zero = true;
      ++j;
    }
    while (j < name.size() && name[j] >= '0' && name[j] <= '9' && p.width < 100) {
      p.width = p.width * 10 + (name[j] - '0');
      ++j;
    }
    if (j >= name.size() || name[j] != 'd' || p.width > 12) return -1;
    p.end = j + 1;
    *found = p;
    if (++count > 1) return -1;
    i = j;
  }
  return count;
}

}  // namespace

bool ClassifyOutput(const std::string& name, OutputKind* kind, std::string* error) {
  Placeholder p;
  int n = FindPlaceholder(name, &p);
  if (n < 0) {
    *error = "output pattern \"" + name +
             "\" must hold exactly one frame number such as %d or %04d (%% for a percent sign)";
    return false;
  }
  if (n == 1) {
    if (!EndsWithNoCase(name, ".png")) {
      *error = "a frame sequence is written as PNG files: end the pattern in .png";
      return false;
    }
    *kind = OutputKind::kSequence;
    return true;
  }
  const OutputFormat* format = FormatByExtension(name);
  if (format && format->kind == OutputKind::kVideo && !VideoAvailable(error)) return false;
  if (format) {
    *kind = format->kind;
    return true;
  }
  *error = "cannot tell the output type of \"" + name + "\": use " + OutputNameList() +
           " (- is a stream on standard output)";
  return false;
}

bool CheckPictureOutput(const std::string& name, std::string* error, const char* command) {
  if (EndsWithNoCase(name, ".png")) return true;
  *error = std::string(command) + " writes one PNG picture: name the output OUT.png, not \"" +
           name + "\"";
  return false;
}

std::string SequenceFileName(const std::string& pattern, int32_t frame) {
  Placeholder p;
  FindPlaceholder(pattern, &p);
  std::string number = std::to_string(frame);
  if (static_cast<int>(number.size()) < p.width) {
    number.insert(0, static_cast<size_t>(p.width) - number.size(), p.zero ? '0' : ' ');
  }
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (i == p.start && p.end > p.start) {
      out += number;
      i = p.end - 1;
    } else if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

}  // namespace lmx::cli
