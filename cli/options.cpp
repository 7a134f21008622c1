/*
 * Turns the words after the program's name into a CommandLine. ParseCommandLine picks a parser by
 * the first word; those for render, burn and panel loop over an ArgReader, offer each option to
 * TryParamOption first and then compare it with their own names. Small helpers convert the values
 * and check their ranges. Checks that join several options run after the loop, so options may come
 * in any order. The first failure ends the parse with false and a message in error, and the
 * CommandLine is then only partly filled.
 */
#include "cli/options.h"

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace lmx::cli {

namespace {

// Walks the arguments of one command; "--name=value" and "--name value" are the same.
class ArgReader {
 public:
  // The vector is held by reference, so it must outlive the reader. Reading begins at start, which
  // is 1 for a command's options because index 0 holds the command itself.
  ArgReader(const std::vector<std::string>& args, size_t start) : args_(args), i_(start) {}
  bool Done() const { return i_ >= args_.size() && !pending_; }
  // The next option name, with any "=value" kept for Value().
  std::string NextOption() {
    std::string a = args_[i_++];
    // Only the first equals sign splits, so --param=strength=5 gives the option --param and the
    // value strength=5. An argument without two leading dashes stays whole: -o=x.gif comes back as
    // it stands and matches no option name.
    size_t eq = a.find('=');
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      pendingValue_ = a.substr(eq + 1);
      pending_ = true;
      return a.substr(0, eq);
    }
    return a;
  }
  // Belongs to the option NextOption returned last, so it is called right after it. A value given
  // with an equals sign is used first. Otherwise the next argument is consumed whatever it looks
  // like: that lets --quality -1 work, and it also makes --text --font set the title to "--font".
  bool Value(const std::string& option, std::string* value, std::string* error) {
    if (pending_) {
      *value = pendingValue_;
      pending_ = false;
      return true;
    }
    if (i_ >= args_.size()) {
      *error = option + " needs a value";
      return false;
    }
    *value = args_[i_++];
    return true;
  }
  // An option that takes no value must not be given one.
  bool NoValue(const std::string& option, std::string* error) {
    if (!pending_) return true;
    *error = option + " takes no value";
    return false;
  }

 private:
  const std::vector<std::string>& args_;
  size_t i_;
  // Kept apart from pendingValue_ because an empty value is a real one: --text= sets an empty
  // title instead of consuming the next argument.
  bool pending_ = false;
  std::string pendingValue_;
};

bool IntIn(const std::string& option, const std::string& text, int32_t lo, int32_t hi, int32_t* out,
           std::string* error) {
  // Parsed into a local, so *out keeps its default or earlier value when the text is refused. Both
  // limits are included: with 1 and 256, as for --jobs, 256 passes and 257 fails.
  int32_t v;
  if (!host::ParseInt32(text, &v)) {
    *error = option + " needs a whole number, got \"" + text + "\"";
    return false;
  }
  if (v < lo || v > hi) {
    *error = option + " must be between " + std::to_string(lo) + " and " + std::to_string(hi) +
             ", got " + text;
    return false;
  }
  *out = v;
  return true;
}

// A bit rate in bits per second, with an optional k or M: 800k, 2.5M, 4000000.
bool ParseBitrate(const std::string& v, int64_t* bitrate, std::string* error) {
  char* end = nullptr;
  // strtod leaves end at the first character it did not use, where the suffix is looked for. For
  // 2.5M it reads 2.5 and stops at the M; the scale becomes 1e6, end moves on to the terminator
  // and the rate is 2500000. A lower-case m is no suffix and is refused as leftover text.
  const double value = std::strtod(v.c_str(), &end);
  double scale = 1;
  if (end && (*end == 'k' || *end == 'K')) {
    scale = 1e3;
    ++end;
  } else if (end && *end == 'M') {
    scale = 1e6;
    ++end;
  }
  const double bits = value * scale;
  // Written as "not at least 1000" so that NaN, which strtod can return, fails as well; "bits <
  // 1000" would let it through to the integer cast. The upper limit keeps that cast within
  // int64_t. Text left after the suffix, as in 800kb, is refused by the terminator test.
  if (v.empty() || !end || *end != '\0' || !(bits >= 1000) || bits > 1e10) {
    *error = "--bitrate must be a rate such as 800k, 2.5M or 4000000 (1k to 10000M), got " + v;
    return false;
  }
  *bitrate = static_cast<int64_t>(bits);
  return true;
}

// The bytes go to bgr blue first, the order in which RenderOptions keeps its colours. The option's
// name is passed in only for the message, so --title-color and --background can share this.
bool ColourOption(const std::string& option, const std::string& text, uint8_t bgr[3],
                  std::string* error) {
  if (host::ParseColour(text, bgr)) return true;
  *error = option + " needs a colour #RRGGBB, got \"" + text + "\"";
  return false;
}

// "L,T,R,B" with right > left and bottom > top.
bool ParseRect(const std::string& text, PixelRect* rect, std::string* error) {
  int32_t v[4];
  size_t start = 0;
  for (int k = 0; k < 4; ++k) {
    size_t comma = text.find(',', start);
    // The first three numbers must be followed by a comma and the fourth must not. So 1,2,3 fails
    // at the third number and 1,2,3,4,5 at the fourth.
    if ((k < 3) != (comma != std::string::npos)) {
      *error = "--rect needs L,T,R,B, got \"" + text + "\"";
      return false;
    }
    std::string part = text.substr(start, k < 3 ? comma - start : std::string::npos);
    if (!host::ParseInt32(part, &v[k])) {
      *error = "--rect needs four whole numbers L,T,R,B, got \"" + text + "\"";
      return false;
    }
    // After the fourth number comma is npos and this sum wraps to 0, which does no harm because
    // the loop ends there.
    start = comma + 1;
  }
  // Equal edges count as empty too: 10,20,110,70 passes, while 10,20,10,70 is refused.
  if (v[2] <= v[0] || v[3] <= v[1]) {
    *error = "--rect " + text + " is empty (right must exceed left and bottom top)";
    return false;
  }
  *rect = PixelRect{v[0], v[1], v[2], v[3]};
  return true;
}

// "FIRST-LAST" or a single frame.
bool ParseRange(const std::string& text, int32_t* first, int32_t* last, std::string* error) {
  size_t dash = text.find('-');
  // Without a dash the first substr takes the whole text and b copies it, so 12 gives first and
  // last 12. With several dashes the first one splits: 3--1 leaves "-1" for b, which the sign test
  // below refuses.
  std::string a = text.substr(0, dash), b = dash == std::string::npos ? a : text.substr(dash + 1);
  if (!host::ParseInt32(a, first) || !host::ParseInt32(b, last) || *first < 0 || *last < 0) {
    *error = "--range needs FIRST-LAST frame numbers, got \"" + text + "\"";
    return false;
  }
  // Checks the order only; the clip's length is not known yet, so ParseRender compares last with
  // it after its loop. *first and *last are already written when this fails.
  if (*last < *first) {
    *error = "--range " + text + " ends before it starts";
    return false;
  }
  return true;
}

// "FRAME:name=value,name=value".
bool ParseKey(const std::string& text, KeyFrame* key, std::string* error) {
  // The text before the first colon is the frame and the rest is the list: 12:a=1,b=2 gives frame
  // 12 and the items a=1 and b=2.
  size_t colon = text.find(':');
  if (colon == std::string::npos || !host::ParseInt32(text.substr(0, colon), &key->frame) ||
      key->frame < 0) {
    *error = "--key needs FRAME:name=value,..., got \"" + text + "\"";
    return false;
  }
  std::string rest = text.substr(colon + 1);
  if (rest.empty()) {
    *error = "--key " + text + " sets no parameter";
    return false;
  }
  size_t start = 0;
  // The normal way out is the break at the last item. After a trailing comma start equals
  // rest.size(), and the loop runs once more with an empty item, so ParseParamAssignment gets to
  // judge it instead of the comma being ignored.
  while (start <= rest.size()) {
    size_t comma = rest.find(',', start);
    std::string item =
        rest.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    host::ParamValue value;
    if (!host::ParseParamAssignment(item, &value, error)) return false;
    // Keeps the rule stated at KeyFrame::values, that only key-record fields get in. It reads
    // value.field, so it must come after the assignment has been parsed successfully.
    if (value.field->record != host::ParamRecord::kKey) {
      *error = std::string(value.field->name) +
               " holds for the whole clip and cannot change at a key frame; use --param";
      return false;
    }
    key->values.push_back(value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

// --param NAME=VALUE or --NAME VALUE.
bool TryParamOption(const std::string& option, ArgReader* reader,
                    std::vector<host::ParamValue>* params, bool* handled, std::string* error) {
  *handled = false;
  // The result and *handled answer different questions. False means an error to report; true with
  // *handled still false means the option is no parameter, and the caller goes on to its own
  // names.
  std::string text;
  if (option == "--param") {
    *handled = true;
    if (!reader->Value(option, &text, error)) return false;
  } else if (option.rfind("--", 0) == 0 && host::FindParamField(option.substr(2))) {
    *handled = true;
    std::string value;
    if (!reader->Value(option, &value, error)) return false;
    // Rebuilt as NAME=VALUE so that both spellings pass through ParseParamAssignment: --strength 5
    // becomes strength=5.
    text = option.substr(2) + "=" + value;
  } else {
    return true;
  }
  host::ParamValue value;
  if (!host::ParseParamAssignment(text, &value, error)) return false;
  // Appended without looking for an earlier entry, so a parameter given twice leaves two entries
  // in command-line order.
  params->push_back(value);
  return true;
}

// Writes over the defaults already in line->render. A single-valued option given twice keeps the
// later value, while parameters and key frames add up. With needsOutput false a missing output
// file is accepted, and messages about unknown options name preview instead of render.
bool ParseRender(ArgReader* reader, CommandLine* line, std::string* error,
                 bool needsOutput = true) {
  RenderOptions& o = line->render;
  // These record that an option was given, which the values alone cannot show: the title text and
  // font have defaults, and --text= gives an empty string.
  bool hasRange = false, hasTitleText = false, hasFontPattern = false;
  while (!reader->Done()) {
    std::string opt = reader->NextOption();
    std::string v;
    bool handled;
    // Runs before the comparisons below, so a parameter's name would win over an option spelled
    // the same.
    if (!TryParamOption(opt, reader, &o.params, &handled, error)) return false;
    if (handled) continue;
    if (opt == "-o" || opt == "--output") {
      if (!reader->Value(opt, &o.output, error)) return false;
    } else if (opt == "-y" || opt == "--overwrite") {
      o.overwrite = true;
    } else if (opt == "--text") {
      if (!reader->Value(opt, &o.title.text, error)) return false;
      hasTitleText = true;
    } else if (opt == "--font") {
      if (!reader->Value(opt, &o.title.font, error)) return false;
      hasFontPattern = true;
    } else if (opt == "--font-file") {
      if (!reader->Value(opt, &o.title.fontFile, error)) return false;
    } else if (opt == "--font-size") {
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 1, 4096, &o.title.pixelSize, error)) {
        return false;
      }
    } else if (opt == "--title-image") {
      if (!reader->Value(opt, &o.titleImage, error)) return false;
    } else if (opt == "--title-color") {
      if (!reader->Value(opt, &v, error) || !ColourOption(opt, v, o.titleColour, error))
        return false;
    } else if (opt == "--background") {
      if (!reader->Value(opt, &v, error)) return false;
      // Set anew by each --background, so a colour given after "transparent" turns transparency
      // off again. With "transparent" the stored colour is left as it was.
      o.transparent = v == "transparent";
      if (!o.transparent && !ColourOption(opt, v, o.background, error)) return false;
    } else if (opt == "--codec") {
      if (!reader->Value(opt, &o.codec, error)) return false;
    } else if (opt == "--crf") {
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 0, 63, &o.crf, error)) return false;
    } else if (opt == "--bitrate") {
      if (!reader->Value(opt, &v, error) || !ParseBitrate(v, &o.bitrate, error)) return false;
    } else if (opt == "--background-image") {
      if (!reader->Value(opt, &o.backgroundImage, error)) return false;
    } else if (opt == "--width") {
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 1, 8192, &o.width, error)) return false;
    } else if (opt == "--height") {
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 1, 8192, &o.height, error)) return false;
    } else if (opt == "--frames") {
      // At least one frame keeps the default last frame, frames - 1, from falling below 0.
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 1, 100000, &o.frames, error))
        return false;
    } else if (opt == "--target") {
      if (!reader->Value(opt, &v, error)) return false;
      if (!ParseTarget(v, &o.target)) {
        *error = "unknown target \"" + v +
                 "\" (color, rgba, shape, surface32, surface24, surface565, surface555)";
        return false;
      }
    } else if (opt == "--depth") {
      if (!reader->Value(opt, &v, error)) return false;
      if (!host::ParseInt32(v, &o.depth) || (o.depth != 24 && o.depth != 32)) {
        *error = "--depth must be 24 or 32, got " + v;
        return false;
      }
    } else if (opt == "--quality") {
      // The limits are those of int32_t itself, so IntIn checks only that the text is a whole
      // number and sets no range of its own.
      if (!reader->Value(opt, &v, error) ||
          !IntIn(opt, v, INT32_MIN, INT32_MAX, &o.quality, error)) {
        return false;
      }
    } else if (opt == "--key") {
      // A new KeyFrame for each --key, since ParseKey appends to values and a reused one would
      // carry earlier settings along. Keys stay in the order given, and two for the same frame are
      // both kept.
      KeyFrame key;
      if (!reader->Value(opt, &v, error) || !ParseKey(v, &key, error)) return false;
      o.keys.push_back(key);
    } else if (opt == "--range") {
      if (!reader->Value(opt, &v, error) || !ParseRange(v, &o.first, &o.last, error)) return false;
      hasRange = true;
    } else if (opt == "-j" || opt == "--jobs") {
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 1, 256, &o.jobs, error)) return false;
    } else if (opt.size() > 2 && opt.rfind("-j", 0) == 0 && opt[2] != '-') {
      // The attached spelling: -j8 passes "8" on. The dash test in the condition sends -j-1 to the
      // unknown-option message instead.
      if (!IntIn("-j", opt.substr(2), 1, 256, &o.jobs, error)) return false;
    } else if (opt == "--fps") {
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 1, 100, &o.fps, error)) return false;
    } else if (opt == "--module") {
      if (!reader->Value(opt, &line->module, error)) return false;
    } else {
      *error = (needsOutput ? "render" : "preview") + std::string(": unknown option \"") + opt +
               "\"";
      return false;
    }
  }
  // Tests the text and not whether the option was seen, so an empty value as in --output= is
  // refused too.
  if (needsOutput && o.output.empty()) {
    *error = "render needs an output file: -o OUT.gif, OUT.png or a pattern like frame_%04d.png";
    return false;
  }
  // Decided here because --frames may follow --range. Without a range the whole clip is taken, so
  // 48 frames give 0 to 47. With one, 40-47 passes and 40-48 is refused. Testing last is enough,
  // as ParseRange has made sure that first is not above it.
  if (!hasRange) {
    o.first = 0;
    o.last = o.frames - 1;
  } else if (o.last >= o.frames) {
    *error = "--range ends at frame " + std::to_string(o.last) + " but the clip has " +
             std::to_string(o.frames) + " frames (0 to " + std::to_string(o.frames - 1) + ")";
    return false;
  }
  for (const KeyFrame& key : o.keys) {
    // Compared with the whole clip and not with --range, so a key outside the rendered frames
    // remains valid. ParseKey has already refused negative frames.
    if (key.frame >= o.frames) {
      *error = "key frame " + std::to_string(key.frame) + " lies outside the clip of " +
               std::to_string(o.frames) + " frames";
      return false;
    }
  }
  if (!o.titleImage.empty() && hasTitleText) {
    *error = "give either --text or --title-image, not both";
    return false;
  }
  if (!o.title.fontFile.empty() && hasFontPattern) {
    *error = "give either --font or --font-file, not both";
    return false;
  }
  return true;
}

// Follows the same loop as ParseRender but has more mandatory options. They are checked afterwards
// in a fixed order, so when several are missing the message names the first in that order,
// whatever the order on the command line.
bool ParseBurn(ArgReader* reader, CommandLine* line, std::string* error) {
  BurnOptions& o = line->burn;
  // Needed because the defaults look like real choices: an unset target reads as kColor and an
  // unset frame as 0.
  bool hasTarget = false, hasFrame = false, hasFrames = false;
  while (!reader->Done()) {
    std::string opt = reader->NextOption();
    std::string v;
    bool handled;
    if (!TryParamOption(opt, reader, &o.params, &handled, error)) return false;
    if (handled) continue;
    if (opt == "-o" || opt == "--output") {
      if (!reader->Value(opt, &o.output, error)) return false;
    } else if (opt == "-y" || opt == "--overwrite") {
      o.overwrite = true;
    } else if (opt == "--target") {
      if (!reader->Value(opt, &v, error)) return false;
      if (!ParseTarget(v, &o.target)) {
        *error = "unknown target \"" + v +
                 "\" (color, rgba, shape, surface32, surface24, surface565, surface555)";
        return false;
      }
      hasTarget = true;
    } else if (opt == "--shape") {
      if (!reader->Value(opt, &o.shape, error)) return false;
    } else if (opt == "--image") {
      if (!reader->Value(opt, &o.image, error)) return false;
    } else if (opt == "--backdrop") {
      if (!reader->Value(opt, &o.backdrop, error)) return false;
    } else if (opt == "--rect") {
      // ParseRect fills o.rect only on success, so hasRect is set only together with a rectangle
      // that is not empty.
      if (!reader->Value(opt, &v, error) || !ParseRect(v, &o.rect, error)) return false;
      o.hasRect = true;
    } else if (opt == "--frame") {
      // Starts at 0 because --frame is an index, while --frames below is a count and starts at 1.
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 0, INT32_MAX, &o.frame, error))
        return false;
      hasFrame = true;
    } else if (opt == "--frames") {
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 1, INT32_MAX, &o.frames, error))
        return false;
      hasFrames = true;
    } else if (opt == "--quality") {
      if (!reader->Value(opt, &v, error) ||
          !IntIn(opt, v, INT32_MIN, INT32_MAX, &o.quality, error)) {
        return false;
      }
    } else if (opt == "--module") {
      if (!reader->Value(opt, &line->module, error)) return false;
    } else {
      *error = "burn: unknown option \"" + opt + "\"";
      return false;
    }
  }
  if (!hasTarget) {
    *error =
        "burn needs --target (color, rgba, shape, surface32, surface24, surface565, surface555)";
    return false;
  }
  if (o.image.empty()) {
    *error = "burn needs --image";
    return false;
  }
  // The color and surface targets need a separate shape picture; rgba and shape take theirs from
  // --image. The two checks that follow make --shape mandatory for the first group and an error
  // for the second, so that a given file is not silently ignored.
  const bool needsShape = o.target == Target::kColor || IsSurface(o.target);
  if (needsShape && o.shape.empty()) {
    *error = std::string("burn --target ") + TargetName(o.target) + " needs --shape";
    return false;
  }
  if (!needsShape && !o.shape.empty()) {
    *error = std::string("burn --target ") + TargetName(o.target) +
             " takes its shape from --image; --shape is not used";
    return false;
  }
  // Only the shape and rgba targets accept a backdrop, which makes --shape and --backdrop exclude
  // each other: no target passes both checks.
  if (o.target != Target::kShape && o.target != Target::kRgba && !o.backdrop.empty()) {
    *error = std::string("burn --target ") + TargetName(o.target) + " takes no --backdrop";
    return false;
  }
  if (!hasFrame || !hasFrames) {
    *error = "burn needs --frame I and --frames N";
    return false;
  }
  if (o.output.empty()) {
    *error = "burn needs an output file: -o OUT.png";
    return false;
  }
  return true;
}

// The parameters go through TryParamOption as for render and burn, so --param and --NAME work here
// too. The output file is the one mandatory option.
bool ParsePanel(ArgReader* reader, CommandLine* line, std::string* error) {
  PanelOptions& o = line->panel;
  while (!reader->Done()) {
    std::string opt = reader->NextOption();
    std::string v;
    bool handled;
    if (!TryParamOption(opt, reader, &o.params, &handled, error)) return false;
    if (handled) continue;
    if (opt == "-o" || opt == "--output") {
      if (!reader->Value(opt, &o.output, error)) return false;
    } else if (opt == "--scale") {
      // Whole factors only: with 3, each panel pixel becomes 3 pixels.
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 1, 8, &o.scale, error)) return false;
    } else if (opt == "--module") {
      if (!reader->Value(opt, &line->module, error)) return false;
    } else {
      *error = "panel: unknown option \"" + opt + "\"";
      return false;
    }
  }
  if (o.output.empty()) {
    *error = "panel needs an output file: -o OUT.png";
    return false;
  }
  return true;
}

}  // namespace

// Starts by resetting *line to its defaults, so nothing from an earlier parse survives. The
// command must come first: an option ahead of it, as in -o x.gif render, is itself taken for the
// command and refused as unknown.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* line, std::string* error) {
  *line = CommandLine();
  if (args.empty()) {
    *error = "no command given (try lmxfire --help)";
    return false;
  }
  const std::string& command = args[0];
  ArgReader reader(args, 1);
  // Returns without reading further, so words after a help command, or after --version below, are
  // neither checked nor reported.
  if (command == "--help" || command == "-h" || command == "help") {
    line->command = Command::kHelp;
    return true;
  }
  if (command == "--version") {
    line->command = Command::kVersion;
    return true;
  }
  if (command == "render") {
    line->command = Command::kRender;
    return ParseRender(&reader, line, error);
  }
  if (command == "panel") {
    line->command = Command::kPanel;
    return ParsePanel(&reader, line, error);
  }
  if (command == "burn") {
    line->command = Command::kBurn;
    return ParseBurn(&reader, line, error);
  }
  if (command == "register" || command == "unregister" || command == "list") {
    line->command = command == "register"     ? Command::kRegister
                    : command == "unregister" ? Command::kUnregister
                                              : Command::kList;
    while (!reader.Done()) {
      std::string opt = reader.NextOption();
      // list shares this loop but accepts no option: --module with it ends in the unknown-option
      // message, as does anything else.
      if (opt == "--module" && line->command != Command::kList) {
        if (!reader.Value(opt, &line->module, error)) return false;
      } else {
        *error = command + ": unknown option \"" + opt + "\"";
        return false;
      }
    }
    return true;
  }
  *error = "unknown command \"" + command + "\" (try lmxfire --help)";
  return false;
}

// Returns a string literal, which lives as long as the program and is not to be freed. Some
// figures are repeated from code: 640 x 480, 48 frames, depth 24 and quality 3 are defaults in
// RenderOptions, and 0..63 is the range ParseRender allows for --crf. Nothing ties them together,
// so a change there needs one here as well.
const char* UsageText() {
  return R"(usage: lmxfire COMMAND [options]

Sets a title on fire, frame by frame, with the Fire effect.

commands:
  render [options] -o OUT        render a clip; OUT.gif (animated GIF), OUT.png (animated
                                 PNG), a pattern such as frame_%04d.png (one PNG a frame),
                                 OUT.mp4 (H.264), OUT.webm (VP9), OUT.mov (ProRes 4444)
                                 or OUT.mkv (FFV1, lossless)
  burn [options] -o OUT.png      burn one frame from given pictures
  panel [--param ...] -o OUT.png a picture of the effect's parameter panel holding those
                                 values (--scale N: N pixels a panel pixel)
  register [--module PATH]       register the effect module (default: ../lib/lmxfire.so
                                 beside this program)
  unregister [--module PATH]     remove its registration
  list                           list the registered image plug-ins
  --help, --version

outputs of render and burn replace what is there only once complete, keep its mode and
write through a symbolic link; a read-only output is refused unless:
  -y, --overwrite      replace read-only outputs too

render options:
  --text TEXT          title text (default FIRE)
  --font PATTERN       fontconfig pattern (default "DejaVu Sans:bold")
  --font-file FILE     font file instead of a pattern
  --font-size PX       text size in pixels (default: as large as fits)
  --title-image FILE   a PNG as the title (its alpha, or its brightness, is the shape)
  --title-color #RRGGBB       title colour (default #FFFFFF)
  --background #RRGGBB        background colour (default #000000)
  --background transparent    the title on nothing, through the rgba target: flames keep
                              their alpha (PNG, GIF, .webm, .mov and .mkv carry it)
  --background-image FILE     a PNG behind the title
  --width W --height H --frames N     clip size (default 640 x 480, 48 frames)
  --target T           color, rgba, shape, surface32, surface24, surface565, surface555
  --depth 24|32        depth of the color target (default 24)
  --quality Q          the host's quality value (default 3)
  --param NAME=VALUE, --NAME VALUE    a parameter for the whole clip
  --key FRAME:NAME=VALUE,...          a key frame; frames between keys are interpolated
  --range FIRST-LAST   render only these frames (numbered in the whole clip)
  -j N                 render in N worker processes (default: one a core)
  --codec NAME         video encoder of FFmpeg's libraries instead of the container's
  --crf N              the video encoder's constant quality (0..63, lower is better)
  --bitrate RATE       video bit rate: 800k, 2.5M
  --fps N              frames per second of animations (default 24)

burn options:
  --target T --image FILE [--shape FILE] [--backdrop FILE] [--rect L,T,R,B]
  --frame I --frames N [--quality Q] [--param NAME=VALUE ...]

parameters: seed softEdge burnInside strength direction insideColor middleColor
outsideColor rippleScale waveLength amplitude opacity (colours as #RRGGBB)

exit status: 0 success, 1 the effect failed, 2 usage or input error, 130 interrupted
)";
}

}  // namespace lmx::cli
