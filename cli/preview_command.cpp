#include "cli/preview_command.h"

#include <algorithm>
#include <cstdio>

namespace lmx::cli {

namespace {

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

bool Same(const host::ParamValue& a, const host::ParamValue& b) {
  return a.field->kind == host::ParamKind::kColor ? SameColour(a.colour, b.colour)
                                                  : a.integer == b.integer;
}

// What a key frame holds of a field it does not set: the clip's --param value, else the
// effect's default.
host::ParamValue BaseValue(const RenderOptions& o, const host::ParamField* field) {
  for (const host::ParamValue& p : o.params) {
    if (p.field == field) return p;
  }
  return host::DefaultValue(*field);
}

// A keyed field at one of the clip's key frames (0, and those given).
host::ParamValue ValueAtKey(const RenderOptions& o, const host::ParamField* field, int32_t frame) {
  host::ParamValue v = BaseValue(o, field);
  for (const KeyFrame& key : o.keys) {
    if (key.frame != frame) continue;
    for (const host::ParamValue& p : key.values) {
      if (p.field == field) v = p;
    }
  }
  return v;
}

}  // namespace

RenderOptions WithPanelEdit(const RenderOptions& o, const host::ParamValue& value, int32_t frame,
                            const std::vector<host::ParamValue>& shown) {
  RenderOptions out = o;
  const host::ParamField* field = value.field;
  bool animated = false;
  if (field->keyable()) {
    const host::ParamValue first = ValueAtKey(o, field, 0);
    for (const KeyFrame& key : o.keys)
      animated = animated || !Same(ValueAtKey(o, field, key.frame), first);
  }
  if (!animated) {
    std::erase_if(out.params, [&](const host::ParamValue& p) { return p.field == field; });
    out.params.push_back(value);
    for (KeyFrame& key : out.keys) {
      for (host::ParamValue& p : key.values) {
        if (p.field == field) p = value;
      }
    }
    return out;
  }
  auto at = std::find_if(out.keys.begin(), out.keys.end(),
                         [&](const KeyFrame& k) { return k.frame == frame; });
  if (at == out.keys.end()) {
    // The frame's values where they differ from what a new key frame starts with (at frame 0,
    // the clip's own first key frame, that is none of them).
    KeyFrame key;
    key.frame = frame;
    for (const host::ParamValue& v : shown) {
      if (v.field->keyable() && v.field != field && !Same(v, BaseValue(o, v.field)))
        key.values.push_back(v);
    }
    at = out.keys.insert(std::find_if(out.keys.begin(), out.keys.end(),
                                      [&](const KeyFrame& k) { return k.frame > frame; }),
                         std::move(key));
  }
  std::erase_if(at->values, [&](const host::ParamValue& p) { return p.field == field; });
  at->values.push_back(value);
  return out;
}

std::vector<std::string> RenderCommandArgs(const RenderOptions& o, const std::string& module) {
  const RenderOptions defaults;
  std::vector<std::string> a = {"render"};
  if (!module.empty()) a.insert(a.end(), {"--module", module});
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
  if (o.fps.numerator != defaults.fps.numerator || o.fps.denominator != defaults.fps.denominator) {
    a.insert(a.end(), {"--fps", o.fps.denominator == 1 ? std::to_string(o.fps.numerator)
                                                       : std::to_string(o.fps.numerator) + "/" +
                                                             std::to_string(o.fps.denominator)});
  }
  if (!o.codec.empty()) a.insert(a.end(), {"--codec", o.codec});
  if (o.crf >= 0) a.insert(a.end(), {"--crf", std::to_string(o.crf)});
  if (o.bitrate > 0) a.insert(a.end(), {"--bitrate", std::to_string(o.bitrate)});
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
    bool plain = !arg.empty();
    for (char c : arg) {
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
    for (char c : arg) line += c == '\'' ? std::string("'\\''") : std::string(1, c);
    line += '\'';
  }
  return line;
}

}  // namespace lmx::cli
