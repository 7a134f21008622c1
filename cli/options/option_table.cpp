/*
 * Holds one constant table of option rows and the lookups that read it. Each lookup for a command
 * first turns it into a bit with CommandBit, then walks the rows from the top and passes over
 * those whose mask lacks the bit. The parsers use FindOption to turn what was typed into a row,
 * ArgReader uses IsShortOption to split grouped letters, error messages draw their suggestions
 * from CommandOptionNames, and OptionHelp lays out the help. Nothing here changes at run time, so
 * row order is the only state: it sets the order of the help and which row matches first.
 */
#include "cli/options/option_table.h"

#include <sstream>

namespace lmx::cli {

namespace {

using R = OptionRole;
using G = OptionGroup;

// A name may stand in several rows as long as their masks share no bit. Two rows of one name for
// the same command would both show in its help, while FindOption would return only the first.
constexpr uint16_t kRenders = kOnRender | kOnPreview;
// The commands that run the effect. Register and unregister also take --module, but through a row
// of their own, because there it names the file to act on.
constexpr uint16_t kModuleUsers = kRenders | kOnBurn | kOnPanel;

// In the order each command's help lists them. An option whose meaning differs between
// commands has a row for each.
constexpr OptionDef kOptions[] = {
    // render and preview: the title.
    {"--text", 0, "TEXT", kRenders, R::kDefines, G::kTitle,
     "the title (default FIRE); a newline starts a new line"},
    {"--font", 0, "PATTERN", kRenders, R::kDefines, G::kTitle,
     "an installed font as a fontconfig pattern (default \"DejaVu Sans:bold\"); a family not "
     "installed is an error"},
    {"--font-file", 0, "FILE", kRenders, R::kNamesFile, G::kTitle,
     "a font file instead of a pattern"},
    {"--font-size", 0, "PX", kRenders, R::kDefines, G::kTitle,
     "text size in pixels (default: as large as fits); a title that does not fit at this size "
     "is refused"},
    {"--align", 0, "A", kRenders, R::kDefines, G::kTitle,
     "left, center or right: the lines of a multi-line title against each other (default "
     "center)"},
    {"--line-spacing", 0, "F", kRenders, R::kDefines, G::kTitle,
     "distance of lines in line heights (0.5 to 4, default 1)"},
    {"--title-image", 0, "FILE", kRenders, R::kNamesFile, G::kTitle,
     "a PNG as the title (its alpha, or brightness, is the shape)"},
    {"--title-color", 0, "COLOUR", kRenders, R::kDefines, G::kTitle,
     "title colour (default white)"},
    {"--background", 0, "COLOUR", kRenders, R::kDefines, G::kTitle,
     "background colour (default black), or \"transparent\": the title on nothing through the "
     "rgba target, flames keeping their alpha (PNG, GIF, .webm, .mov, .mkv)"},
    {"--background-image", 0, "FILE", kRenders, R::kNamesFile, G::kTitle, "a PNG behind the title"},
    {"--fit", 0, "fill|fit|center", kRenders, R::kDefines, G::kTitle,
     "how the background image meets the frame: covering it, the aspect ratio kept (fill, the "
     "default), inside it on the background colour (fit) or at its own size (center)"},
    // render and preview: the clip.
    {"--width", 0, "W", kRenders, R::kDefines, G::kClip, "frame width, 1 to 8192 (default 640)"},
    {"--height", 0, "H", kRenders, R::kDefines, G::kClip, "frame height, 1 to 8192 (default 480)"},
    {"--frames", 0, "N", kRenders, R::kDefines, G::kClip,
     "frames in the clip, 1 to 100000 (default 48)"},
    {"--duration", 0, "SECONDS", kRenders, R::kDefines, G::kClip,
     "the clip's length instead: its frames at --fps, rounded"},
    {"--range", 0, "FIRST-LAST", kRenders, R::kDefines, G::kClip,
     "render only these frames (numbered in the whole clip)"},
    {"--target", 0, "T", kRenders, R::kDefines, G::kClip,
     "color, rgba, shape, surface32, surface24, surface565 or surface555"},
    {"--depth", 0, "24|32", kRenders, R::kDefines, G::kClip,
     "depth of the color target (default 24)"},
    {"--quality", 0, "Q", kRenders, R::kDefines, G::kClip,
     "the host's quality value, 0 to 3: below 3 the ripples are warped to the nearest pixel, 3 "
     "bilinearly (default)"},
    {"--fps", 0, "RATE", kRenders, R::kDefines, G::kClip,
     "frames per second: 25, 29.97 or 30000/1001 (default 24)"},
    {"--jobs", 'j', "N", kRenders, R::kRunsOnly, G::kClip,
     "N worker processes, 1 to 256 (default one a core)"},
    {"--codec", 0, "NAME", kRenders, R::kDefines, G::kClip,
     "video encoder of FFmpeg's libraries, not the container's own"},
    {"--crf", 0, "N", kRenders, R::kDefines, G::kClip,
     "the video encoder's constant quality (0 to 63, lower is better)"},
    {"--bitrate", 0, "RATE", kRenders, R::kDefines, G::kClip, "video bit rate: 800k, 2.5M"},
    // burn: the pictures a host hands over.
    {"--target", 0, "T", kOnBurn, R::kDefines, G::kClip,
     "color, rgba, shape, surface32, surface24, surface565 or surface555"},
    {"--image", 0, "FILE", kOnBurn, R::kNamesFile, G::kClip,
     "the target's picture: RGB(A) for color and the surfaces, grey for shape, RGBA for rgba"},
    {"--shape", 0, "FILE", kOnBurn, R::kNamesFile, G::kClip,
     "the title's shape (color and the surfaces)"},
    {"--backdrop", 0, "FILE", kOnBurn, R::kNamesFile, G::kClip,
     "what lies behind the title (shape and rgba; needed with burn-inside)"},
    {"--rect", 0, "L,T,R,B", kOnBurn, R::kDefines, G::kClip,
     "the title's rectangle (default: the shape's bounds)"},
    {"--frame", 0, "I", kOnBurn, R::kDefines, G::kClip,
     "the frame to burn, of a clip of --frames N"},
    {"--frames", 0, "N", kOnBurn, R::kDefines, G::kClip, "the clip's length, as the host gives it"},
    {"--quality", 0, "Q", kOnBurn, R::kDefines, G::kClip,
     "the host's quality value, handed over as given: below 3 a nearest-pixel ripple warp, 3 "
     "and above bilinear (default 3)"},
    // panel.
    {"--scale", 0, "N", kOnPanel, R::kDefines, G::kClip,
     "N whole pixels a panel pixel (1 to 8, default 1)"},
    // The effect's parameters.
    {"--param", 0, "NAME=VALUE", kRenders | kOnBurn | kOnPanel, R::kDefines, G::kParameters,
     "a parameter, also written --NAME VALUE: --strength 120, --inside-color '#E0F0FF', "
     "--burn-inside yes"},
    {"--key", 0, "FRAME:NAME=VALUE,...", kRenders, R::kDefines, G::kParameters,
     "a key frame of keyed parameters; frames between keys are interpolated"},
    // The output and how the command runs.
    {"--output", 'o', "OUT", kRenders, R::kNamesFile, G::kOutput,
     "the output: its name says its format"},
    {"--output", 'o', "OUT.png", kOnBurn | kOnPanel, R::kNamesFile, G::kOutput, "the picture"},
    {"--overwrite", 'y', "", kRenders | kOnBurn, R::kDefines, G::kOutput,
     "replace a read-only output too"},
    {"--no-overwrite", 'n', "", kRenders | kOnBurn, R::kDefines, G::kOutput,
     "never replace an output that exists"},
    {"--progress", 0, "", kRenders, R::kRunsOnly, G::kOutput,
     "plain progress lines on standard error (for logs)"},
    {"--quiet", 'q', "", kRenders, R::kRunsOnly, G::kOutput,
     "no progress display (default: a bar when standard error is a terminal)"},
    {"--verbose", 'v', "", kRenders, R::kDefines, G::kOutput,
     "say the module, the font and what is rendered"},
    {"--module", 0, "PATH", kModuleUsers, R::kNamesFile, G::kOutput,
     "the effect module to register when none is registered"},
    {"--module", 0, "PATH", kOnRegister | kOnUnregister, R::kNamesFile, G::kOutput,
     "the module file (default: the one beside this program)"},
    {"--help", 'h', "", kOnEvery, R::kDefines, G::kOutput, "this command's help"},
    // render on a Slurm cluster.
    {"--slurm", 0, "", kOnRender, R::kRunsOnly, G::kCluster,
     "spread the frames over a Slurm cluster's job array; the output is joined when all are "
     "done"},
    {"--chunks", 0, "N", kOnRender, R::kRunsOnly, G::kCluster,
     "jobs of the array, 1 to 100000 (default: as many as fit, at most 8)"},
    {"--chunk-frames", 0, "N", kOnRender, R::kRunsOnly, G::kCluster,
     "frames a job instead, 1 to 100000"},
    {"--partition", 0, "NAME", kOnRender, R::kRunsOnly, G::kCluster,
     "the partition the jobs run in"},
    {"--sbatch", 0, "ARG", kOnRender, R::kRunsOnly, G::kCluster,
     "a further argument of sbatch, one word (repeat for more)"},
    {"--wait", 0, "", kOnRender, R::kRunsOnly, G::kCluster, "wait until the output is joined"},
    {"--requeue", 0, "", kOnRender, R::kRunsOnly, G::kCluster,
     "submit again the jobs of a run whose chunks failed or are missing"},
    {"--clean", 0, "", kOnRender, R::kRunsOnly, G::kCluster,
     "remove the output's run directory instead of rendering"},
};

// Words of `text` on lines of at most `width` characters.
std::vector<std::string> Wrapped(const std::string& text, size_t width) {
  // Starting with one empty line keeps back() valid from the first word on and makes the result
  // never empty, which OptionHelp relies on when it reads lines[0].
  std::vector<std::string> lines(1);
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    // The 1 counts the joining space: at width 10, "abcd" and "efghi" fill a line exactly (4 + 1 +
    // 5) and stay together. The empty() test lets a word longer than the width stand alone on its
    // line, uncut, instead of leaving a blank line before it.
    if (!lines.back().empty() && lines.back().size() + 1 + word.size() > width)
      lines.emplace_back();
    if (!lines.back().empty()) lines.back() += ' ';
    lines.back() += word;
  }
  return lines;
}

}  // namespace

// The span views the static array, so it and pointers into it stay valid for the whole run.
std::span<const OptionDef> OptionTable() { return kOptions; }

uint16_t CommandBit(Command command) {
  switch (command) {
    case Command::kRender:
      return kOnRender;
    case Command::kPreview:
      return kOnPreview;
    case Command::kBurn:
      return kOnBurn;
    case Command::kPanel:
      return kOnPanel;
    case Command::kRegister:
      return kOnRegister;
    case Command::kUnregister:
      return kOnUnregister;
    case Command::kList:
      return kOnList;
    case Command::kParams:
      return kOnParams;
    default:
      // A bit of 0 matches no row, so for such a command FindOption returns null and OptionHelp
      // returns an empty string.
      return 0;
  }
}

// Both spellings lead to the same row, so a parser can branch on the row's long name alone. The
// scan is linear and returns a pointer into the static table, which the caller must not free.
const OptionDef* FindOption(Command command, std::string_view name) {
  const uint16_t bit = CommandBit(command);
  for (const OptionDef& o : kOptions) {
    // The command is tested before the name because the name alone does not decide: --target has
    // one row for render and preview and another for burn.
    if (!(o.commands & bit)) continue;
    // The test for a nonzero shortName keeps rows without a letter from matching. The size must be
    // exactly 2, so "-j8" matches nothing here; ArgReader splits it into "-j" and "8" beforehand.
    if (name == o.name ||
        (o.shortName && name.size() == 2 && name[0] == '-' && name[1] == o.shortName)) {
      return &o;
    }
  }
  return nullptr;
}

// Looks at the rows of every command and lets the first with the letter decide. Rows that share a
// letter must therefore agree on whether it takes a value, as both rows of 'o' do. When nothing
// matches, takesValue is not written, so callers must check the result first.
bool IsShortOption(char c, bool* takesValue) {
  for (const OptionDef& o : kOptions) {
    if (o.shortName == c) {
      *takesValue = *o.argument != '\0';
      return true;
    }
  }
  return false;
}

// Gives long names only, in table order, as candidates for the closest-name search in
// UnknownOption.
std::vector<std::string> CommandOptionNames(Command command) {
  const uint16_t bit = CommandBit(command);
  std::vector<std::string> names;
  for (const OptionDef& o : kOptions) {
    if (o.commands & bit) names.push_back(o.name);
  }
  return names;
}

// Builds one entry per matching row. For --jobs the label is "  -j N, --jobs N", 16 characters;
// with column 24 it is padded to 24 and the description wraps in the remaining 56. A group in
// which the command has no options gives an empty string.
std::string OptionHelp(Command command, OptionGroup group, size_t column) {
  const uint16_t bit = CommandBit(command);
  std::string out;
  for (const OptionDef& o : kOptions) {
    if (!(o.commands & bit) || o.group != group) continue;
    const std::string argument = *o.argument ? std::string(" ") + o.argument : std::string();
    std::string label = "  ";
    if (o.shortName) label += std::string("-") + o.shortName + argument + ", ";
    label += o.name + argument;
    // At least two spaces separate label and description. "  --fit fill|fit|center" has 23
    // characters, so at column 24 its description starts at 25; only that entry shifts, the others
    // keep the column.
    const size_t at = label.size() + 2 <= column ? column : label.size() + 2;
    label.resize(at, ' ');
    // The subtraction is unsigned, so the start of the description must stay below 80: a larger
    // value would wrap around to a huge width and nothing would be broken into lines.
    const std::vector<std::string> lines = Wrapped(o.help, 80 - at);
    out += label + lines[0] + "\n";
    // Further lines are indented to this entry's own start, which differs from column when the
    // label was too long.
    for (size_t i = 1; i < lines.size(); ++i) out += std::string(at, ' ') + lines[i] + "\n";
  }
  return out;
}

}  // namespace lmx::cli
