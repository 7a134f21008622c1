// The help of every command. Lines fit 80 columns.
#include <sstream>

#include "cli/options/option_table.h"
#include "cli/options/options.h"
#include "cli/options/param_reference.h"
#include "cli/options/platform_help.h"
#include "cli/output/output_formats.h"

namespace lmx::cli {

namespace {

// Appended piecewise: gcc 12 misreads a chain of + that starts with a literal.
template <typename... Parts>
std::string Then(const char* head, const Parts&... rest) {
  // The comma fold appends left to right, so the pieces come out in argument order. A part can be
  // whatever std::string's += accepts, such as a literal or a finished std::string.
  std::string out = head;
  ((out += rest), ...);
  return out;
}

// Other code reads this layout. CommandHelp swaps the {formats} line for a wrapped one, and the
// option catalog takes each summary from the text after the first gap of two or more spaces behind
// the command's name. Keep two spaces before a name, single spaces inside its usage and at least
// two before the summary.
constexpr const char* kOverview = R"(usage: lmxfire COMMAND [options]

Sets a title on fire, frame by frame, with the Fire effect.

commands:
  render [options] -o OUT     render a clip ({formats})
  burn [options] -o OUT.png   burn one frame from given pictures
  params                      the effect's parameters: meaning, range, default
  preview [options]           play the clip in a window beside the panel
  panel [options] -o OUT.png  a picture of the effect's parameter panel
  register [--module PATH]    register the effect module
  unregister [--module PATH]  remove its registration
  list                        list the registered image plug-ins
  help [COMMAND]              this text, or a command's (also COMMAND --help)
  help colours                the colour syntax and names
  --version

exit status: 0 success, 1 the effect failed, 2 usage or input error,
128 + N stopped by signal N (130 Ctrl-C, 129 SIGHUP, 143 SIGTERM)
)";

constexpr const char* kRenderUsage = "usage: lmxfire render [options] -o OUT\n\n";

// The outputs as the format table has them.
std::string RenderHead() {
  // With an empty lead the sentence wraps flush left, so the number of output formats can grow
  // without a line being refitted by hand.
  return Then(kRenderUsage, HangingText("", "Renders a clip of a title on fire. OUT is " +
                                                OutputDescriptions() + "."));
}

constexpr const char* kPreviewHead = R"(usage: lmxfire preview [render options]

Plays the clip in a window on the desktop (X11, or Wayland where the desktop
has it) beside the effect's own parameter panel. Changes made in the panel
show in the next frames; the bar below it pauses, steps and prints (and
copies, where there is a clipboard) the render command that reproduces what
is shown. Takes the options of render but the cluster's; -o only names the
output of that command. Space, Left and Right play and step; Escape in a
field gives the keys back to the picture, elsewhere it ends the preview, as
closing the window or Ctrl-C does.
)";

// The raw string opens with a newline, which gives the blank line between the options and this
// note.
constexpr const char* kColoursNote = R"(
Colours: #RRGGBB, #RGB, 0xRRGGBB, rgb(R,G,B), r/g/b or a CSS name
(lmxfire help colours lists them).
)";

// render's and preview's options, in their groups.
std::string RenderOptionsHelp(Command command) {
  // The hand-written "-- OUT" line further down has to agree with this number: its text starts
  // after 23 characters (8 for "  -- OUT", then 15 spaces). Change both together.
  constexpr size_t kColumn = 23;
  std::string out = "\ntitle:\n" + OptionHelp(command, OptionGroup::kTitle, kColumn);
  out += "\nclip:\n" + OptionHelp(command, OptionGroup::kClip, kColumn);
  out += "\neffect parameters (lmxfire params lists them, with ranges and defaults):\n" +
         OptionHelp(command, OptionGroup::kParameters, kColumn) +
         "  Values outside a parameter's range are refused.\n";
  out += "\noutput (replaced only once complete, keeping its mode; links are followed):\n" +
         OptionHelp(command, OptionGroup::kOutput, kColumn) +
         "  -- OUT               the output, for a name that starts with \"-\"\n"
         "Short options combine: -qyo OUT, -j8.\n";
  // The group is fetched before its heading is written, so a command without cluster options shows
  // no empty section.
  const std::string cluster = OptionHelp(command, OptionGroup::kCluster, kColumn);
  if (!cluster.empty()) out += "\non a Slurm cluster:\n" + cluster;
  return out + kColoursNote;
}

constexpr const char* kBurnHead =
    R"(usage: lmxfire burn --target T --image FILE [--shape FILE] [--backdrop FILE]
                    [--rect L,T,R,B] --frame I --frames N [--quality Q]
                    [--NAME VALUE | --param NAME=VALUE ...] -o OUT.png

Burns one frame from given pictures, as a host hands them to the effect, and
writes the target's pixels. Every value goes to the effect as given:
parameters outside their ranges, empty or inverted rectangles and frames
outside the clip are the effect's to handle.

)";

constexpr const char* kParamsAsRender = "\nParameters as for render (lmxfire params lists them).\n";

constexpr const char* kRegisterHelp = R"(usage: lmxfire register [--module PATH]

Registers the effect module (default: ../lib/lmxfire.so beside this program)
in the registry: the file $LMX_REGISTRY, else
$XDG_DATA_HOME/lmxfire/registry.reg.
)";

constexpr const char* kUnregisterHelp = R"(usage: lmxfire unregister [--module PATH]

Removes the effect module's registration (default module: ../lib/lmxfire.so
beside this program).
)";

constexpr const char* kListHelp = R"(usage: lmxfire list

Lists the registered image plug-ins: class identifier, name and module.
)";

constexpr const char* kPanelHead =
    R"(usage: lmxfire panel [--NAME VALUE | --param NAME=VALUE ...] [--scale N]
                     -o OUT.png

Draws the effect's own parameter panel holding those values, through the
window layer, and writes it as a PNG.

)";

// Every option of a command in its help's one list, in the table's order.
std::string AllOptionsHelp(Command command) {
  constexpr size_t kColumn = 21;
  std::string out;
  // The order here is the order of the groups in the list, and a group left out would vanish from
  // the help of the commands that use this function. Unlike RenderOptionsHelp it also asks for
  // kGeneral.
  for (OptionGroup g : {OptionGroup::kTitle, OptionGroup::kClip, OptionGroup::kParameters,
                        OptionGroup::kOutput, OptionGroup::kCluster, OptionGroup::kGeneral}) {
    out += OptionHelp(command, g, kColumn);
  }
  return out;
}

}  // namespace

namespace {

std::string CommandHelp(Command command) {
  switch (command) {
    case Command::kRender:
      return RenderHead() + RenderOptionsHelp(command);
    case Command::kPreview:
      return Then(kPreviewHead, RenderOptionsHelp(command));
    case Command::kBurn:
      // The burn and panel heads already end in a blank line, so the options follow directly.
      return Then(kBurnHead, AllOptionsHelp(command), kParamsAsRender);
    case Command::kPanel:
      return Then(kPanelHead, AllOptionsHelp(command), kParamsAsRender);
    case Command::kRegister:
      // This head ends in a single newline, as do those of unregister and list, so the extra "\n"
      // makes the blank line before the options.
      return Then(kRegisterHelp, "\n", AllOptionsHelp(command));
    case Command::kUnregister:
      return Then(kUnregisterHelp, "\n", AllOptionsHelp(command));
    case Command::kList:
      return Then(kListHelp, "\n", AllOptionsHelp(command));
    case Command::kParams:
      return Then("usage: lmxfire params\n\n", ParamReferenceText() + "\n",
                  AllOptionsHelp(command));
    // Command::kHelp lands here, as does a command without a case of its own, and gets the
    // overview.
    default:
      break;
  }
  // The render line's formats from the format table, under its summary column.
  std::string overview = kOverview;
  // Must match the text in kOverview character for character. Otherwise find returns npos, and the
  // arithmetic below yields the whole overview, a stray render line and the whole overview again.
  const std::string mark = "render a clip ({formats})";
  const size_t at = overview.find(mark);
  // Start of the line that holds the mark. The lead cut from it, "  render [options] -o OUT" and
  // five spaces, is 30 characters long, so wrapped format names are indented by 30 and have 50
  // columns to fill.
  const size_t lineStart = overview.rfind('\n', at) + 1;
  std::string line = HangingText(overview.substr(lineStart, at - lineStart),
                                 "render a clip (" + OutputNameList() + ")");
  // HangingText ends its result with a newline, so the rest is taken from just after the old
  // line's newline; without the + 1 a blank line would appear.
  return overview.substr(0, lineStart) + line + overview.substr(overview.find('\n', at) + 1);
}

}  // namespace

// Splits the text at whitespace and refills it, so line breaks and repeated spaces in it are lost.
// The lead is kept as it is, and the first word follows it without a space, so a lead has to bring
// its own gap.
std::string HangingText(const std::string& lead, const std::string& text) {
  std::string out, line = lead;
  bool first = true;
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    // The 1 counts the joining space: a line of 74 takes a word of 5 (exactly 80) but not one of
    // 6. Testing first keeps a word too long for the width from pushing out a line with no words;
    // it is placed unbroken and overruns.
    if (!first && line.size() + 1 + word.size() > 80) {
      out += line + "\n";
      line = std::string(lead.size(), ' ');
      first = true;
    }
    if (!first) line += ' ';
    line += word;
    first = false;
  }
  // The last line is still pending here. Empty text therefore gives the lead and a newline.
  return out + line + "\n";
}

// The platform note comes after the command's own text, so a search of the help from the top meets
// the overview's lines first.
std::string HelpText(Command command) { return CommandHelp(command) + PlatformHelpNote(command); }

}  // namespace lmx::cli
