#include "cli/options/platform_help.h"

#include "cli/options/options.h"
#include "cli/output/output_formats.h"

namespace lmx::cli {

namespace {

// The outputs it writes from the format table.
std::string NotHere() {
  std::string text =
      "On Windows: no text titles (--text, --font; give --title-image), no video "
      "files (write ";
  text += NonVideoOutputList();
  text += "), no preview and no --slurm; -j renders in this one process, with the same frames.";
  std::string note = "\n";
  note += HangingText("", text);
  return note;
}

constexpr const char* kRegistry = R"(
On Windows: the module is LMXFIRE.DLL beside this program, and the registry
is the system's (HKEY_CLASSES_ROOT): run this from an administrator's prompt.
regsvr32 LMXFIRE.DLL registers it the same way.
)";

}  // namespace

std::string PlatformHelpNote(Command command) {
  switch (command) {
    case Command::kRegister:
    case Command::kUnregister:
      return kRegistry;
    case Command::kBurn:
    case Command::kList:
    case Command::kParams:
    case Command::kPanel:
      return std::string();
    default:  // render, preview and the overview
      return NotHere();
  }
}

}  // namespace lmx::cli
