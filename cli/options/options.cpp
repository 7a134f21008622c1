/*
 * Turns the program's arguments into a CommandLine, or into a one-line error. ParseCommandLine
 * copies the arguments into the result and ParseArguments picks the parser of the command, which
 * pulls options from an ArgReader until none are left. The parsers of render, preview, burn and
 * panel try each option as an effect parameter first, then look it up in the option table and
 * branch on the row's long name. ArgReader edits the copied arguments and their kinds in step, so
 * the two vectors must keep equal lengths. Checks that involve several options run after the loop,
 * since options may come in any order.
 */
#include "cli/options/options.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "cli/options/option_table.h"
#include "cli/options/param_options.h"
#include "cli/options/param_reference.h"
#include "cli/output/output_name.h"
#include "console/near_names.h"

namespace lmx::cli {

namespace {

// Compares the whole text. ParseArguments applies it to the raw arguments, where "--help=x" does
// not match; the parsers apply it to the name NextOption has cut off at the '=', where it does.
bool IsHelp(const std::string& option) { return option == "-h" || option == "--help"; }

// A bare --help was taken before parsing; only "--help=VALUE" gets this far.
bool HelpWithValue(const std::string& option, std::string* error) {
  *error = option + " takes no value";
  // The result is false in every case, so a caller can return this call directly.
  return false;
}

// "color, rgba, ...", for messages.
std::string TargetList() {
  std::string out;
  for (const std::string& name : TargetNames()) out += (out.empty() ? "" : ", ") + name;
  return out;
}

// Walks the arguments of one command; "--name=value" and "--name value" are the same.
// Short options: those that take no value can be combined (-qy), and the last of a group
// may be one that takes a value (-qo out.gif, -ofire.gif, -j8).
bool IsShortFlag(char c) {
  // takesValue is set only when IsShortOption finds the letter, so the && must keep this order or
  // an unset variable would be read.
  bool takesValue;
  return IsShortOption(c, &takesValue) && !takesValue;
}
// For a letter no command knows, both this and IsShortFlag are false. ArgReader then leaves the
// argument whole, and the error quotes it as it was typed.
bool IsShortWithValue(char c) {
  bool takesValue;
  return IsShortOption(c, &takesValue) && takesValue;
}

// A group of short options is split where it stands ("-qo" into "-q" "-o", "-ofire.gif" into
// "-o" "fire.gif"), so every argument is one option or one value when the farm picks the
// arguments its jobs render with.
class ArgReader {
 public:
  // Keeps references to both vectors and edits them, so they must outlive the reader. start is 1
  // for a command's line, past the command name.
  ArgReader(std::vector<std::string>* args, std::vector<ArgKind>* kinds, size_t start)
      : args_(*args), kinds_(*kinds), i_(start) {}
  bool Done() const { return i_ >= args_.size() && !pending_; }
  // The index of the next unread argument. ParseRender takes it before and after an option to
  // learn which arguments the option used.
  size_t Position() const { return i_; }
  // The next option name, with any "=value" kept for Value().
  std::string NextOption() {
    // A copy, because the insert below may reallocate the vector and would leave a reference
    // dangling.
    std::string a = args_[i_];
    // "--" ends the options: the one argument after it is the output, whatever it looks like.
    if (a == "--" && i_ + 2 == args_.size()) {
      ++i_;
      return "-o";
    }
    // Takes one letter off per call: "-qyo" becomes "-q" and "-yo", and the next call splits
    // "-yo". Long options pass by, as no row has '-' as its letter.
    if (a.size() > 2 && a[0] == '-' && (IsShortFlag(a[1]) || IsShortWithValue(a[1]))) {
      const std::string rest = a.substr(2);
      args_[i_] = a.substr(0, 2);
      // The rest is a value when the letter takes one, and is inserted as it is ("-j8" gives "8").
      // Otherwise it is a further group and gets its own dash.
      args_.insert(args_.begin() + static_cast<ptrdiff_t>(i_) + 1,
                   IsShortWithValue(a[1]) ? rest : "-" + rest);
      // The kinds are matched to arguments by position, so an entry must go in at the same index.
      // Without it, the marks of all later arguments would be off by one.
      kinds_.insert(kinds_.begin() + static_cast<ptrdiff_t>(i_) + 1, ArgKind::kDefining);
      a = args_[i_];
    }
    ++i_;
    size_t eq = a.find('=');
    // Cuts at the first '=', so "--param=strength=120" gives the name "--param" and the value
    // "strength=120". Only long options are cut this way.
    if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
      pendingValue_ = a.substr(eq + 1);
      // A flag of its own is needed because the value may be empty: "--text=" gives an empty text,
      // which differs from giving none.
      pending_ = true;
      return a.substr(0, eq);
    }
    return a;
  }
  // A value attached with '=' goes first; otherwise the next argument is taken whatever it looks
  // like, so "--rect -5,0,10,10" works. Only the second case moves the position, which is how
  // ParseRender tells the two forms apart.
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
    // Catches only the "=value" form. A word after a switch is read as the next option.
    if (!pending_) return true;
    *error = option + " takes no value";
    return false;
  }

 private:
  std::vector<std::string>& args_;
  std::vector<ArgKind>& kinds_;
  size_t i_;
  bool pending_ = false;
  std::string pendingValue_;
};

// Both bounds are allowed values, and out is written only once both checks have passed, so a
// default in it survives a failure.
bool IntIn(const std::string& option, const std::string& text, int32_t lo, int32_t hi, int32_t* out,
           std::string* error) {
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
  // strtod stops at the first character that is not part of the number, which leaves end on the
  // suffix. "2.5M" gives 2.5 times 1e6, or 2500000 bits per second.
  char* end = nullptr;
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
  // After the optional suffix the text must end, so "800kb" is refused. The test is written as
  // !(bits >= 1000) so that NaN fails it too, and the upper bound keeps the cast to int64_t in
  // range.
  if (v.empty() || !end || *end != '\0' || !(bits >= 1000) || bits > 1e10) {
    *error = "--bitrate must be a rate such as 800k, 2.5M or 4000000 (1k to 10000M), got " + v;
    return false;
  }
  *bitrate = static_cast<int64_t>(bits);
  return true;
}

bool ColourOption(const std::string& option, const std::string& text, uint8_t bgr[3],
                  std::string* error) {
  if (ParseColourText(text, bgr)) return true;
  *error = ColourError(option, text);
  return false;
}

// --duration SECONDS as a number of frames at the clip's rate, rounded, at least one.
bool DurationFrames(const std::string& text, const FrameRate& fps, bool hasFrames, int32_t* frames,
                    std::string* error) {
  // Called after all options are read, so hasFrames and fps are final whichever order they were
  // given in.
  if (hasFrames) {
    *error = "give either --frames or --duration, not both";
    return false;
  }
  char* end = nullptr;
  const double seconds = std::strtod(text.c_str(), &end);
  // !(seconds > 0) refuses zero, negative numbers and NaN in one test, and the cap refuses
  // infinity. Leading spaces need their own check because strtod skips them.
  if (text.empty() || !end || *end != '\0' || !(seconds > 0) || seconds > 1e6 ||
      std::isspace(static_cast<unsigned char>(text[0]))) {
    *error = "--duration needs seconds, more than 0 (2.5), got \"" + text + "\"";
    return false;
  }
  // Adding 0.5 before floor rounds to the nearest frame: 2.5 seconds at 24 give 60, and 1 second
  // at 30000/1001 gives 29.97, so 30. The product is computed in double because seconds is one.
  const double count = std::floor(seconds * fps.numerator / fps.denominator + 0.5);
  // A length that rounds to no frame is refused, not raised to one: 0.01 seconds at 24 are 0.24
  // frames, which round to 0.
  if (count < 1 || count > 100000) {
    *error = "--duration " + text + " is " + std::to_string(static_cast<int64_t>(count)) +
             " frames at --fps; a clip has 1 to 100000";
    return false;
  }
  *frames = static_cast<int32_t>(count);
  return true;
}

std::string UnknownTarget(const std::string& name) {
  std::string message = "unknown target \"" + name + "\" (" + TargetList() + ")";
  // An empty result means no name is near enough, and the message then makes no suggestion.
  const std::string closest = host::ClosestName(name, TargetNames());
  if (!closest.empty()) message += "; did you mean " + closest + "?";
  return message;
}

// "L,T,R,B": any four numbers. An empty or inverted rectangle is the effect's to handle.
bool ParseRect(const std::string& text, PixelRect* rect, std::string* error) {
  int32_t v[4];
  size_t start = 0;
  for (int k = 0; k < 4; ++k) {
    size_t comma = text.find(',', start);
    // The first three numbers must be followed by a comma and the fourth must not, so this one
    // test refuses both "1,2,3" and "1,2,3,4,5".
    if ((k < 3) != (comma != std::string::npos)) {
      *error = "--rect needs L,T,R,B, got \"" + text + "\"";
      return false;
    }
    std::string part = text.substr(start, k < 3 ? comma - start : std::string::npos);
    if (!host::ParseInt32(part, &v[k])) {
      *error = "--rect needs four whole numbers L,T,R,B, got \"" + text + "\"";
      return false;
    }
    // On the last pass comma is npos and the sum wraps to 0, which does no harm because the loop
    // ends there.
    start = comma + 1;
  }
  *rect = PixelRect{v[0], v[1], v[2], v[3]};
  return true;
}

// "FIRST-LAST" or a single frame.
bool ParseRange(const std::string& text, int32_t* first, int32_t* last, std::string* error) {
  // Splits at the first dash, so "-3" has an empty first number and is not read as a negative
  // frame. Without a dash both ends take the same text: "7" is the range 7 to 7.
  size_t dash = text.find('-');
  std::string a = text.substr(0, dash), b = dash == std::string::npos ? a : text.substr(dash + 1);
  if (!host::ParseInt32(a, first) || !host::ParseInt32(b, last) || *first < 0 || *last < 0) {
    *error = "--range needs FIRST-LAST frame numbers, got \"" + text + "\"";
    return false;
  }
  // Both ends belong to the range, so equal ends are one frame. Whether the range fits the clip is
  // checked in ParseRender, once the number of frames is known.
  if (*last < *first) {
    *error = "--range " + text + " ends before it starts";
    return false;
  }
  return true;
}

// "FRAME:name=value,name=value".
bool ParseKey(const std::string& text, KeyFrame* key, std::string* error) {
  // Splits at the first colon. The frame is checked here only for being zero or more; ParseRender
  // compares it with the clip's length after the loop, since --frames may come later.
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
  // Items are split at commas outside parentheses (rgb(1,2,3) is one value), with the
  // spaces around them dropped.
  std::vector<std::string> items(1);
  int depth = 0;
  // For "a=1,b=rgb(1,2,3)" the commas inside the parentheses are met at depth 1 and kept, so there
  // are two items, "a=1" and "b=rgb(1,2,3)".
  for (char c : rest) {
    if (c == ',' && depth == 0) {
      items.emplace_back();
      continue;
    }
    // A ')' without its '(' leaves the depth at 0. If it went below, the depth == 0 test would
    // fail and later commas would no longer separate items.
    depth += c == '(' ? 1 : c == ')' && depth > 0 ? -1 : 0;
    items.back() += c;
  }
  for (std::string& item : items) {
    // An item of nothing but spaces or tabs becomes empty here and still goes to
    // ParseParamAssignment; it is not skipped.
    const size_t first = item.find_first_not_of(" \t");
    item = first == std::string::npos
               ? ""
               : item.substr(first, item.find_last_not_of(" \t") - first + 1);
    host::ParamValue value;
    if (!ParseParamAssignment(item, ValueCheck::kRange, &value, error)) return false;
    if (value.field->record != host::ParamRecord::kKey) {
      *error = KebabName(value.field->name) +
               " holds for the whole clip and cannot change at a key frame; use --param";
      return false;
    }
    for (const host::ParamValue& earlier : key->values) {
      // Compares the field the value belongs to, not the text. Only this one --key is searched;
      // ParseRender refuses two keys for the same frame.
      if (earlier.field == value.field) {
        *error = "--key " + text + " sets " + KebabName(value.field->name) + " twice";
        return false;
      }
    }
    key->values.push_back(value);
  }
  return true;
}

// --param NAME=VALUE or --NAME VALUE.
bool TryParamOption(const std::string& option, ArgReader* reader, ValueCheck check,
                    std::vector<host::ParamValue>* params, bool* handled, std::string* error) {
  *handled = false;
  // There are three outcomes. False means an error; true with handled set means a value was added
  // to params; true with handled clear means the option is no parameter and nothing was read, so
  // the caller goes on to the option table.
  host::ParamValue value;
  std::string text;
  if (option == "--param") {
    *handled = true;
    if (!reader->Value(option, &text, error)) return false;
    if (!ParseParamAssignment(text, check, &value, error)) return false;
  } else if (const host::ParamField* field =
                 option.rfind("--", 0) == 0 ? FindParamOption(option.substr(2)) : nullptr) {
    *handled = true;
    if (!reader->Value(option, &text, error)) return false;
    if (!ParseParamValue(*field, text, check, &value, error)) return false;
  } else {
    return true;
  }
  // Values are added in the order given, and a repeated parameter is neither merged nor refused
  // here.
  params->push_back(value);
  return true;
}

// Suggests the nearest name among the command's own options and, where the command takes them, the
// parameters. Only options starting with "--" get a suggestion.
std::string UnknownOption(const std::string& command, const std::string& option, Command which) {
  std::vector<std::string> names = CommandOptionNames(which);
  if (option == "--") return command + ": -- takes one output name after it, and nothing more";
  std::string message = command + ": unknown option \"" + option + "\"";
  // Parameters are options of the commands that take them only.
  const bool takesParams =
      command == "render" || command == "burn" || command == "panel" || command == "preview";
  if (option.rfind("--", 0) == 0) {
    if (takesParams) {
      // The dashes are added so that the parameters are compared in the same form as the table's
      // names and the typed option.
      for (const std::string& p : ParamSpellings()) names.push_back("--" + p);
    }
    const std::string closest = host::ClosestName(option, names);
    if (!closest.empty()) message += "; did you mean " + closest + "?";
  }
  if (command == "params") message += "; params takes no options: it lists every parameter";
  return message;
}

bool ParseFit(const std::string& text, Fit* fit, std::string* error) {
  if (text == "fill") {
    *fit = Fit::kFill;
  } else if (text == "fit") {
    *fit = Fit::kFit;
  } else if (text == "center" || text == "centre") {
    *fit = Fit::kCenter;
  } else {
    *error = "--fit needs fill, fit or center, got \"" + text + "\"";
    return false;
  }
  return true;
}

bool ParseAlign(const std::string& text, host::TitleAlign* align, std::string* error) {
  if (text == "left") {
    *align = host::TitleAlign::kLeft;
  } else if (text == "center" || text == "centre") {
    *align = host::TitleAlign::kCenter;
  } else if (text == "right") {
    *align = host::TitleAlign::kRight;
  } else {
    *error = "--align needs left, center or right, got \"" + text + "\"";
    return false;
  }
  return true;
}

bool ParseLineSpacing(const std::string& text, double* spacing, std::string* error) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // strtod accepts "inf" and "nan". The finite test must come before the range check, because NaN
  // compares false with both bounds and would pass it.
  if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(v)) {
    *error = "--line-spacing needs a number such as 1.2, got \"" + text + "\"";
    return false;
  }
  if (v < 0.5 || v > 4.0) {
    *error = "--line-spacing must be between 0.5 and 4, got " + text;
    return false;
  }
  *spacing = v;
  return true;
}

// Checked on the rate, as FrameRate is a fraction. It also bounds DurationFrames: at most 1e6
// seconds at 1000 frames per second are 1e9 frames, so the count in its error message fits the
// cast.
constexpr double kMaxFramesPerSecond = 1000;

// Parses render and preview alike. Without needsOutput the line is a preview: options are looked
// up among the preview rows, which leave out the cluster options, and the output may be missing.
bool ParseRender(ArgReader* reader, CommandLine* line, std::string* error,
                 bool needsOutput = true) {
  RenderOptions& o = line->render;
  // These record that an option was given, which the stored value cannot show: --text FIRE stores
  // the same title as the default.
  bool hasRange = false, hasTitleText = false, hasFontPattern = false;
  bool hasProgress = false, hasQuiet = false, hasFrames = false, hasFit = false;
  // Kept as text until the loop ends, because the number of frames depends on --fps, which may
  // come after it.
  std::string duration;
  const Command which = needsOutput ? Command::kRender : Command::kPreview;
  while (!reader->Done()) {
    // Must be taken before NextOption moves on. It stays right when a group is split, since the
    // new argument is inserted behind it.
    const size_t at = reader->Position();
    // Marks by position what the option just read took, so a value is never taken for an
    // option when the farm picks the arguments its jobs render with.
    auto runOnly = [&] {
      // Covers the option and a separate value: "--jobs 8" marks two arguments, "--jobs=8" one.
      for (size_t i = at; i < reader->Position(); ++i) line->argKinds[i] = ArgKind::kRunOnly;
    };
    auto path = [&] {
      // The last argument read holds the path. If it is also the first, name and path share one
      // argument ("--output=a.gif") and it is marked as inline; otherwise only the value is
      // marked. "-oa.gif" has been split by now and counts as separate.
      const size_t last = reader->Position() - 1;
      line->argKinds[last] = last == at ? ArgKind::kInlinePath : ArgKind::kPath;
    };
    std::string opt = reader->NextOption();
    std::string v;
    bool handled;
    // Comes before the table lookup, so --param is dealt with here although it has a row. The
    // continue below skips the marking, and parameters keep the kind kDefining they started with.
    if (!TryParamOption(opt, reader, ValueCheck::kRange, &o.params, &handled, error)) return false;
    if (handled) continue;
    if (IsHelp(opt)) return HelpWithValue(opt, error);
    const OptionDef* def = FindOption(which, opt);
    if (!def) {
      *error = UnknownOption(needsOutput ? "render" : "preview", opt, which);
      return false;
    }
    // The row's name makes "-o" and "--output" take the same branch, while opt keeps the typed
    // spelling for messages.
    const std::string_view name = def->name;
    // Repeating an option such as --output or --width replaces the earlier value, while --param,
    // --key and --sbatch add to lists.
    if (name == "--output") {
      if (!reader->Value(opt, &o.output, error)) return false;
    } else if (name == "--overwrite") {
      if (!reader->NoValue(opt, error)) return false;
      o.overwrite = true;
    } else if (name == "--no-overwrite") {
      if (!reader->NoValue(opt, error)) return false;
      o.neverOverwrite = true;
    } else if (name == "--verbose") {
      if (!reader->NoValue(opt, error)) return false;
      o.verbose = true;
    } else if (name == "--duration") {
      if (!reader->Value(opt, &duration, error)) return false;
    } else if (name == "--text") {
      if (!reader->Value(opt, &o.title.text, error)) return false;
      hasTitleText = true;
    } else if (name == "--font") {
      if (!reader->Value(opt, &o.title.font, error)) return false;
      hasFontPattern = true;
    } else if (name == "--font-file") {
      if (!reader->Value(opt, &o.title.fontFile, error)) return false;
    } else if (name == "--font-size") {
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 1, 4096, &o.title.pixelSize, error)) {
        return false;
      }
    } else if (name == "--align") {
      if (!reader->Value(opt, &v, error) || !ParseAlign(v, &o.title.align, error)) return false;
    } else if (name == "--line-spacing") {
      if (!reader->Value(opt, &v, error) || !ParseLineSpacing(v, &o.title.lineSpacing, error)) {
        return false;
      }
    } else if (name == "--title-image") {
      if (!reader->Value(opt, &o.titleImage, error)) return false;
    } else if (name == "--title-color") {
      if (!reader->Value(opt, &v, error) || !ColourOption(opt, v, o.titleColour, error))
        return false;
    } else if (name == "--background") {
      if (!reader->Value(opt, &v, error)) return false;
      // Assigned on each --background, so the last one decides: a colour after "transparent" turns
      // transparency off again.
      o.transparent = v == "transparent";
      if (!o.transparent && !ColourOption(opt, v, o.background, error)) return false;
    } else if (name == "--codec") {
      if (!reader->Value(opt, &o.codec, error)) return false;
      if (o.codec.empty()) {
        *error = "--codec needs an encoder's name (libx264, ffv1, ...), got an empty one";
        return false;
      }
    } else if (name == "--crf") {
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 0, 63, &o.crf, error)) return false;
    } else if (name == "--bitrate") {
      if (!reader->Value(opt, &v, error) || !ParseBitrate(v, &o.bitrate, error)) return false;
    } else if (name == "--background-image") {
      if (!reader->Value(opt, &o.backgroundImage, error)) return false;
    } else if (name == "--fit") {
      if (!reader->Value(opt, &v, error) || !ParseFit(v, &o.fit, error)) return false;
      hasFit = true;
    } else if (name == "--width") {
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 1, 8192, &o.width, error)) return false;
    } else if (name == "--height") {
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 1, 8192, &o.height, error)) return false;
    } else if (name == "--frames") {
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 1, 100000, &o.frames, error))
        return false;
      hasFrames = true;
    } else if (name == "--target") {
      if (!reader->Value(opt, &v, error)) return false;
      if (!ParseTarget(v, &o.target)) {
        *error = UnknownTarget(v);
        return false;
      }
    } else if (name == "--depth") {
      if (!reader->Value(opt, &v, error)) return false;
      if (!host::ParseInt32(v, &o.depth) || (o.depth != 24 && o.depth != 32)) {
        *error = "--depth must be 24 or 32, got " + v;
        return false;
      }
    } else if (name == "--quality") {
      // The effect warps the ripples to the nearest pixel below 3 and bilinearly from 3.
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 0, 3, &o.quality, error)) {
        return false;
      }
    } else if (name == "--key") {
      KeyFrame key;
      if (!reader->Value(opt, &v, error) || !ParseKey(v, &key, error)) return false;
      // Keys stay in the order given; they are not sorted here. Two for one frame are refused, so
      // no later step has to choose between them.
      for (const KeyFrame& earlier : o.keys) {
        if (earlier.frame == key.frame) {
          *error = "key frame " + std::to_string(key.frame) +
                   " is given twice; set all its values in one --key " + std::to_string(key.frame) +
                   ":name=value,name=value";
          return false;
        }
      }
      o.keys.push_back(key);
    } else if (name == "--range") {
      if (!reader->Value(opt, &v, error) || !ParseRange(v, &o.first, &o.last, error)) return false;
      hasRange = true;
    } else if (name == "--jobs") {
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 1, 256, &o.jobs, error)) return false;
    } else if (name == "--fps") {
      if (!reader->Value(opt, &v, error) || !ParseFrameRate(v, &o.fps, error)) return false;
      if (o.fps.PerSecond() > kMaxFramesPerSecond) {
        *error = "--fps must be at most 1000, got " + v;
        return false;
      }
    } else if (name == "--progress") {
      if (!reader->NoValue(opt, error)) return false;
      // --progress and --quiet write the same field, so the two flags are what lets the check
      // after the loop see that both were given.
      o.progress = host::ProgressMode::kLines;
      hasProgress = true;
    } else if (name == "--quiet") {
      if (!reader->NoValue(opt, error)) return false;
      o.progress = host::ProgressMode::kQuiet;
      hasQuiet = true;
    } else if (name == "--module") {
      if (!reader->Value(opt, &line->module, error)) return false;
    } else if (name == "--slurm") {
      if (!reader->NoValue(opt, error)) return false;
      o.cluster.slurm = true;
    } else if ((name == "--wait" || name == "--requeue" || name == "--clean")) {
      // Three switches share this branch; the conditional below picks the field itself, not a copy
      // of its value, so the assignment sets it.
      if (!reader->NoValue(opt, error)) return false;
      (name == "--wait"    ? o.cluster.wait
       : name == "--clean" ? o.cluster.clean
                           : o.cluster.requeue) = true;
    } else if (name == "--chunks") {
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 1, 100000, &o.cluster.chunks, error))
        return false;
    } else if (name == "--chunk-frames") {
      if (!reader->Value(opt, &v, error) ||
          !IntIn(opt, v, 1, 100000, &o.cluster.chunkFrames, error))
        return false;
    } else if (name == "--partition") {
      if (!reader->Value(opt, &o.cluster.partition, error)) return false;
    } else if (name == "--sbatch") {
      if (!reader->Value(opt, &v, error)) return false;
      // Each use adds one argument, kept in order and not split at spaces.
      o.cluster.sbatch.push_back(v);
    } else {
      *error = UnknownOption(needsOutput ? "render" : "preview", opt, which);
      // Reached by a row that has no branch above. A new option therefore needs both a row in the
      // table and a branch here, or it is refused as unknown.
      return false;
    }
    // Marks by position what the option took (see above).
    if (def->role == OptionRole::kRunsOnly) runOnly();
    // Marking has to follow the branch, since only then does the position include the value.
    // Options with the role kDefines need no mark, because their entries start as kDefining.
    if (def->role == OptionRole::kNamesFile) path();
  }
  if (hasProgress && hasQuiet) {
    *error = "give either --progress or --quiet, not both";
    return false;
  }
  const ClusterOptions& c = o.cluster;
  // The number options accept 1 and up, so a 0 in chunks or chunkFrames can stand for not given.
  if (!c.slurm && (c.chunks || c.chunkFrames || c.wait || c.requeue || c.clean ||
                   !c.partition.empty() || !c.sbatch.empty())) {
    *error =
        "--chunks, --chunk-frames, --partition, --sbatch, --wait, --requeue and --clean go "
        "with --slurm";
    return false;
  }
  if (c.chunks && c.chunkFrames) {
    *error = "give either --chunks or --chunk-frames, not both";
    return false;
  }
  if (needsOutput && o.output.empty()) {
    *error = "render needs an output file: -o OUT (" + OutputNameList() + ")";
    return false;
  }
  if (hasFit && o.backgroundImage.empty()) {
    *error = "--fit places the --background-image; there is none";
    return false;
  }
  if (o.overwrite && o.neverOverwrite) {
    *error = "give either -y (replace) or -n (never replace), not both";
    return false;
  }
  // Has to run before the range and key checks below, because it sets the number of frames they
  // compare with.
  if (!duration.empty() && !DurationFrames(duration, o.fps, hasFrames, &o.frames, error)) {
    return false;
  }
  // Without --range the whole clip is rendered: 48 frames give 0 to 47. With it, checking the last
  // frame is enough, as ParseRange has made sure the first is not after it.
  if (!hasRange) {
    o.first = 0;
    o.last = o.frames - 1;
  } else if (o.last >= o.frames) {
    *error = "--range ends at frame " + std::to_string(o.last) + " but the clip has " +
             std::to_string(o.frames) + " frames (0 to " + std::to_string(o.frames - 1) + ")";
    return false;
  }
  for (const KeyFrame& key : o.keys) {
    // Frames count from 0, so a key at frame 48 lies outside a clip of 48 frames.
    if (key.frame >= o.frames) {
      *error = "key frame " + std::to_string(key.frame) + " lies outside the clip of " +
               std::to_string(o.frames) + " frames";
      return false;
    }
  }
  // Tests the flag and not the text, since the title has a default text even when --text is not
  // given.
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

// Works like ParseRender with the table rows of burn, but leaves the argument kinds as they are.
// It checks parameters with ValueCheck::kField where render uses kRange, and hands over frame
// numbers without limiting them.
bool ParseBurn(ArgReader* reader, CommandLine* line, std::string* error) {
  BurnOptions& o = line->burn;
  bool hasTarget = false, hasFrame = false, hasFrames = false;
  while (!reader->Done()) {
    std::string opt = reader->NextOption();
    std::string v;
    bool handled;
    if (!TryParamOption(opt, reader, ValueCheck::kField, &o.params, &handled, error)) return false;
    if (handled) continue;
    if (IsHelp(opt)) return HelpWithValue(opt, error);
    const OptionDef* def = FindOption(Command::kBurn, opt);
    if (!def) {
      *error = UnknownOption("burn", opt, Command::kBurn);
      return false;
    }
    const std::string_view name = def->name;
    if (name == "--output") {
      if (!reader->Value(opt, &o.output, error)) return false;
    } else if (name == "--overwrite") {
      o.overwrite = true;
    } else if (name == "--no-overwrite") {
      o.neverOverwrite = true;
    } else if (name == "--target") {
      if (!reader->Value(opt, &v, error)) return false;
      if (!ParseTarget(v, &o.target)) {
        *error = UnknownTarget(v);
        return false;
      }
      hasTarget = true;
    } else if (name == "--shape") {
      if (!reader->Value(opt, &o.shape, error)) return false;
    } else if (name == "--image") {
      if (!reader->Value(opt, &o.image, error)) return false;
    } else if (name == "--backdrop") {
      if (!reader->Value(opt, &o.backdrop, error)) return false;
    } else if (name == "--rect") {
      if (!reader->Value(opt, &v, error) || !ParseRect(v, &o.rect, error)) return false;
      // Any four numbers are a valid rectangle, even an empty one, so no value of rect could mean
      // that none was given.
      o.hasRect = true;
    } else if (name == "--frame") {
      // Frames before the clip, after it, and clips of no frames are the effect's to handle.
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, INT32_MIN, INT32_MAX, &o.frame, error)) {
        return false;
      }
      hasFrame = true;
    } else if (name == "--frames") {
      if (!reader->Value(opt, &v, error) ||
          !IntIn(opt, v, INT32_MIN, INT32_MAX, &o.frames, error)) {
        return false;
      }
      hasFrames = true;
    } else if (name == "--quality") {
      // Passes any 32-bit number on, where render accepts only 0 to 3; only text that is not such
      // a number is refused.
      if (!reader->Value(opt, &v, error) ||
          !IntIn(opt, v, INT32_MIN, INT32_MAX, &o.quality, error)) {
        return false;
      }
    } else if (name == "--module") {
      if (!reader->Value(opt, &line->module, error)) return false;
    } else {  // a row of the table this parser does not read yet
      *error = UnknownOption("burn", opt, Command::kBurn);
      return false;
    }
  }
  if (!hasTarget) {
    *error = "burn needs --target (" + TargetList() + ")";
    return false;
  }
  if (o.image.empty()) {
    *error = "burn needs --image";
    return false;
  }
  // For color and the surfaces the image does not hold the title's shape, so it comes from a file
  // of its own. For shape and rgba the image supplies it, and a --shape is refused instead of
  // being silently ignored.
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
  // The reverse of the --shape rule: only shape and rgba take a backdrop. It stays optional here,
  // even for those two.
  if (o.target != Target::kShape && o.target != Target::kRgba && !o.backdrop.empty()) {
    *error = std::string("burn --target ") + TargetName(o.target) + " takes no --backdrop";
    return false;
  }
  // Zero and negative numbers are allowed for both, so only the flags can tell whether they were
  // given.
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

// The smallest of the option loops: parameters, --output, --scale and --module. Like burn, it
// leaves the argument kinds unmarked.
bool ParsePanel(ArgReader* reader, CommandLine* line, std::string* error) {
  PanelOptions& o = line->panel;
  while (!reader->Done()) {
    std::string opt = reader->NextOption();
    std::string v;
    bool handled;
    // Values as render takes them, so the panel shows what a render would use.
    if (!TryParamOption(opt, reader, ValueCheck::kRange, &o.params, &handled, error)) return false;
    if (handled) continue;
    if (IsHelp(opt)) return HelpWithValue(opt, error);
    const OptionDef* def = FindOption(Command::kPanel, opt);
    if (!def) {
      *error = UnknownOption("panel", opt, Command::kPanel);
      return false;
    }
    const std::string_view name = def->name;
    if (name == "--output") {
      if (!reader->Value(opt, &o.output, error)) return false;
    } else if (name == "--scale") {
      if (!reader->Value(opt, &v, error) || !IntIn(opt, v, 1, 8, &o.scale, error)) return false;
    } else if (name == "--module") {
      if (!reader->Value(opt, &line->module, error)) return false;
    } else {
      *error = UnknownOption("panel", opt, Command::kPanel);
      return false;
    }
  }
  if (o.output.empty()) {
    *error = "panel needs an output file: -o OUT.png";
    return false;
  }
  // Decides the result of the whole parse, and runs only once an output name is known to be there.
  return CheckPictureOutput(o.output, error, "panel");
}

struct CommandName {
  const char* name;
  Command command;
};

// The commands a user can name, in the order CommandNames returns them. The farm commands are
// absent, so they are not offered as a suggestion for a mistyped command.
constexpr CommandName kCommands[] = {
    {"render", Command::kRender},     {"burn", Command::kBurn},
    {"register", Command::kRegister}, {"unregister", Command::kUnregister},
    {"list", Command::kList},         {"params", Command::kParams},
    {"panel", Command::kPanel},       {"help", Command::kHelp},
    {"preview", Command::kPreview},
};

// Needs the exact name; command is left as it was when there is none.
bool FindCommand(const std::string& name, Command* command) {
  for (const CommandName& c : kCommands) {
    if (name == c.name) {
      *command = c.command;
      return true;
    }
  }
  return false;
}

std::string UnknownCommand(const std::string& name) {
  std::string message = "unknown command \"" + name + "\"";
  std::vector<std::string> names;
  for (const CommandName& c : kCommands) names.push_back(c.name);
  const std::string closest = host::ClosestName(name, names);
  if (!closest.empty()) message += "; did you mean " + closest + "?";
  return message;
}

// Reads args for the command name and the search for help, while the ArgReader works on the copy
// in line, which it may lengthen. The special words and help are settled first, so a command's
// options are parsed only when no help was asked for.
bool ParseArguments(const std::vector<std::string>& args, CommandLine* line, std::string* error) {
  if (args.empty()) {
    *error = "no command given";
    return false;
  }
  const std::string& command = args[0];
  if (command == "--help" || command == "-h") {
    line->command = Command::kHelp;
    return true;
  }
  if (command == "--version" || command == "-V") {
    line->command = Command::kVersion;
    return true;
  }
  // The hidden commands the jobs of a render on a cluster run.
  if (command == "farm-task" || command == "farm-join") {
    // These two must be recognised before FindCommand, which does not know them.
    const bool task = command == "farm-task";
    // The sizes count the command's own name: farm-task with three arguments makes 4, farm-join
    // with two makes 3.
    if (args.size() != (task ? 4u : 3u) || (task && !host::ParseInt32(args[2], &line->farmIndex))) {
      *error = task ? "farm-task needs DIR INDEX DIGEST" : "farm-join needs DIR DIGEST";
      return false;
    }
    line->command = task ? Command::kFarmTask : Command::kFarmJoin;
    line->farmDirectory = args[1];
    // The digest stands last in both forms, so back() finds it at index 3 or 2.
    line->farmDigest = args.back();
    return true;
  }
  Command which;
  if (!FindCommand(command, &which)) {
    *error = UnknownCommand(command);
    return false;
  }
  if (which == Command::kHelp) {
    line->command = Command::kHelp;
    if (args.size() > 2) {
      *error = "help takes at most one command";
      return false;
    }
    // The colours are a help topic and not a command, so they must be matched before FindCommand
    // would refuse them. Both spellings work.
    if (args.size() == 2 && (args[1] == "colours" || args[1] == "colors")) {
      line->helpColours = true;
      return true;
    }
    // Writes straight into helpFor. With "help" alone, helpFor keeps the value a fresh CommandLine
    // has.
    if (args.size() == 2 && !FindCommand(args[1], &line->helpFor)) {
      *error = UnknownCommand(args[1]);
      return false;
    }
    return true;
  }
  // Asking for help anywhere on a command's line shows that command's help.
  for (size_t i = 1; i < args.size(); ++i) {
    // Runs before any option is read, so help is shown even if the rest of the line has errors,
    // and also where the word stands in the place of a value, as in "--text -h".
    if (IsHelp(args[i])) {
      line->command = Command::kHelp;
      line->helpFor = which;
      return true;
    }
  }
  line->command = which;
  // Starts at 1, behind the command's name, and works on the line's own vectors, which
  // ParseCommandLine has filled.
  ArgReader reader(&line->args, &line->argKinds, 1);
  switch (which) {
    case Command::kRender:
      return ParseRender(&reader, line, error);
    case Command::kBurn:
      return ParseBurn(&reader, line, error);
    case Command::kPanel:
      return ParsePanel(&reader, line, error);
    case Command::kPreview:
      return ParseRender(&reader, line, error, false);
    default:
      break;
  }
  // Register, unregister, list and params end up here. Only the first two have a --module row, so
  // list and params refuse whatever follows them. A bare word is read as an option name too and is
  // reported as unknown.
  while (!reader.Done()) {
    std::string opt = reader.NextOption();
    if (IsHelp(opt)) return HelpWithValue(opt, error);
    const OptionDef* def = FindOption(which, opt);
    if (!def) {
      *error = UnknownOption(command, opt, which);
      return false;
    }
    if (std::string_view(def->name) == "--module") {
      if (!reader.Value(opt, &line->module, error)) return false;
    } else {
      *error = UnknownOption(command, opt, which);
      return false;
    }
  }
  return true;
}

}  // namespace

// args must not be the args of the same line, since the line is reset before they are copied. On
// failure the line may be partly filled, and only the error is meant to be used.
bool ParseCommandLine(const std::vector<std::string>& args, CommandLine* line, std::string* error) {
  *line = CommandLine();
  line->args = args;
  // Gives each argument its entry from the start. ArgReader and the marks in ParseRender index
  // this vector by argument position.
  line->argKinds.assign(args.size(), ArgKind::kDefining);
  if (ParseArguments(args, line, error)) return true;
  // Every usage error ends with where to read more, still on its one line.
  Command which;
  // For a known command the hint names that command's help, for example render --help. With no
  // command, an unknown one or "help" itself, it names the general help.
  if (!args.empty() && FindCommand(args[0], &which) && which != Command::kHelp) {
    *error += " (try lmxfire " + args[0] + " --help)";
  } else {
    *error += " (try lmxfire --help)";
  }
  return false;
}

// Leaves out the farm commands, which kCommands does not list.
std::vector<std::string> CommandNames() {
  std::vector<std::string> names;
  for (const CommandName& c : kCommands) names.push_back(c.name);
  return names;
}

std::vector<std::string> TargetNames() {
  std::vector<std::string> names;
  // Counts through the enum's values, so the targets from kColor to kSurface555 must follow each
  // other without gaps. A target added after kSurface555 needs this bound moved, or it would be
  // missing from messages and suggestions.
  for (int t = static_cast<int>(Target::kColor); t <= static_cast<int>(Target::kSurface555); ++t) {
    names.push_back(TargetName(static_cast<Target>(t)));
  }
  return names;
}

// Opens FindCommand, which is local to this source, to other code; the same rule holds that
// command is unchanged when the result is false.
bool CommandByName(const std::string& name, Command* command) { return FindCommand(name, command); }

}  // namespace lmx::cli
