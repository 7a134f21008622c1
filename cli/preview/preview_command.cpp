/*
 * Turns the clip's options and the values set in the panel into a command line that can be pasted
 * into a shell. WithPanelValues first folds the panel's values into a copy of the options,
 * RenderCommandArgs then spells that copy out as separate arguments, and ShellCommand joins them
 * into one line. Arguments stay unquoted until that last step, so quoting is done once and in one
 * place.
 */
#include "cli/preview/preview_command.h"

#include <cstdio>

namespace lmx::cli {

namespace {

// The bytes are stored blue first and written red first: {0x00, 0x80, 0xFF} becomes #FF8000. Eight
// bytes hold the sign, six digits and the terminator.
std::string Colour(const uint8_t bgr[3]) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", bgr[2], bgr[1], bgr[0]);
  return text;
}

std::string Assignment(const host::ParamValue& v) {
  return std::string(v.field->name) + "=" +
         (v.field->kind == host::ParamKind::kColor ? Colour(v.colour) : std::to_string(v.integer));
}

bool SameColour(const uint8_t a[3], const uint8_t b[3]) {
  return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

}  // namespace

RenderOptions WithPanelValues(const RenderOptions& o, const std::vector<host::ParamValue>& values) {
  RenderOptions out = o;
  for (const host::ParamValue& v : values) {
    // Erasing before appending leaves one value for the field, even when it was given several
    // times. Fields are matched by pointer, so both lists must point at the same field
    // descriptions.
    std::erase_if(out.params, [&](const host::ParamValue& p) { return p.field == v.field; });
    out.params.push_back(v);
    for (KeyFrame& key : out.keys) {
      for (host::ParamValue& p : key.values) {
        // Only a value that the key frame already sets is replaced; a key frame that does not set
        // the field gains nothing.
        if (p.field == v.field) p = v;
      }
    }
  }
  return out;
}

std::vector<std::string> RenderCommandArgs(const RenderOptions& o, const std::string& module) {
  // Most options are compared with a default-constructed set and left out when equal, which keeps
  // the command short.
  const RenderOptions defaults;
  std::vector<std::string> a = {"render"};
  if (!module.empty()) a.insert(a.end(), {"--module", module});
  // A title image takes the place of the text, so the font, size, alignment and spacing are
  // written only without one.
  if (!o.titleImage.empty()) {
    a.insert(a.end(), {"--title-image", o.titleImage});
  } else {
    a.insert(a.end(), {"--text", o.title.text});
    if (!o.title.fontFile.empty())
      a.insert(a.end(), {"--font-file", o.title.fontFile});
    else if (o.title.font != defaults.title.font)
      a.insert(a.end(), {"--font", o.title.font});
    if (o.title.pixelSize > 0)
      a.insert(a.end(), {"--font-size", std::to_string(o.title.pixelSize)});
    if (o.title.align != defaults.title.align) {
      a.insert(a.end(), {"--align", o.title.align == host::TitleAlign::kLeft    ? "left"
                                    : o.title.align == host::TitleAlign::kRight ? "right"
                                                                                : "center"});
    }
    if (o.title.lineSpacing != defaults.title.lineSpacing) {
      char spacing[32];
      // Seventeen significant digits bring a double back unchanged when it is parsed: 0.1 is
      // written as 0.10000000000000001.
      std::snprintf(spacing, sizeof spacing, "%.17g", o.title.lineSpacing);
      a.insert(a.end(), {"--line-spacing", spacing});
    }
  }
  if (!SameColour(o.titleColour, defaults.titleColour))
    a.insert(a.end(), {"--title-color", Colour(o.titleColour)});
  if (o.transparent)
    a.insert(a.end(), {"--background", "transparent"});
  else if (!SameColour(o.background, defaults.background))
    a.insert(a.end(), {"--background", Colour(o.background)});
  if (!o.backgroundImage.empty()) a.insert(a.end(), {"--background-image", o.backgroundImage});
  if (!o.backgroundImage.empty() && o.fit != defaults.fit) {
    a.insert(a.end(), {"--fit", o.fit == Fit::kFit ? "fit" : "center"});
  }
  a.insert(a.end(), {"--width", std::to_string(o.width), "--height", std::to_string(o.height),
                     "--frames", std::to_string(o.frames)});
  if (o.target != defaults.target) a.insert(a.end(), {"--target", TargetName(o.target)});
  if (o.depth != defaults.depth) a.insert(a.end(), {"--depth", std::to_string(o.depth)});
  if (o.quality != defaults.quality) a.insert(a.end(), {"--quality", std::to_string(o.quality)});
  // A whole rate is written alone, as 25 for 25/1; others stay exact fractions, as 30000/1001.
  if (o.fps.numerator != defaults.fps.numerator || o.fps.denominator != defaults.fps.denominator) {
    a.insert(a.end(), {"--fps", o.fps.denominator == 1 ? std::to_string(o.fps.numerator)
                                                       : std::to_string(o.fps.numerator) + "/" +
                                                             std::to_string(o.fps.denominator)});
  }
  if (!o.codec.empty()) a.insert(a.end(), {"--codec", o.codec});
  // Zero is a value here and is written; only a negative number means that none was given.
  if (o.crf >= 0) a.insert(a.end(), {"--crf", std::to_string(o.crf)});
  if (o.bitrate > 0) a.insert(a.end(), {"--bitrate", std::to_string(o.bitrate)});
  // Both ends are inclusive, so with 100 frames the full range is 0 to 99 and is left out.
  if (o.first != 0 || o.last != o.frames - 1)
    a.insert(a.end(), {"--range", std::to_string(o.first) + "-" + std::to_string(o.last)});
  for (const host::ParamValue& v : o.params) a.insert(a.end(), {"--param", Assignment(v)});
  for (const KeyFrame& key : o.keys) {
    std::string text = std::to_string(key.frame) + ":";
    for (size_t i = 0; i < key.values.size(); ++i) {
      if (i > 0) text += ',';
      text += Assignment(key.values[i]);
    }
    a.insert(a.end(), {"--key", text});
  }
  a.insert(a.end(), {"-o", o.output.empty() ? std::string("fire.gif") : o.output});
  return a;
}

std::string ShellCommand(const std::vector<std::string>& args) {
  std::string line = "lmxfire";
  for (const std::string& arg : args) {
    // An empty argument counts as not plain and is written as '', since it would otherwise vanish
    // from the line.
    bool plain = !arg.empty();
    for (char c : arg) {
      // '#' is not among these characters, so colours are quoted; at the start of a word the shell
      // would take it for a comment.
      const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '/' ||
                        c == ':' || c == '=' || c == ',' || c == '%' || c == '+';
      plain = plain && safe;
    }
    line += ' ';
    if (plain) {
      line += arg;
      continue;
    }
    line += '\'';
    // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
    // quote and opens it again: it's becomes 'it'\''s'.
    for (char c : arg) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

}  // namespace lmx::cli
