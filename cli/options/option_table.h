// Every option of every command, once: the parser, each command's help, "did you mean", the
// farm's choice of the arguments its jobs render with, the manual page and the completions
// all read this table. The effect's parameters (--strength, ...) come from the parameter
// table instead; --param and --key, which carry them, are rows here.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/options/options.h"

namespace lmx::cli {

// The commands an option belongs to, as bits.
enum OptionCommands : uint16_t {
  kOnRender = 1 << 0,
  kOnPreview = 1 << 1,
  kOnBurn = 1 << 2,
  kOnPanel = 1 << 3,
  kOnRegister = 1 << 4,
  kOnUnregister = 1 << 5,
  kOnList = 1 << 6,
  kOnParams = 1 << 7,
  kOnEvery = 0xFF,
};

// What an option is to a render spread over a cluster, whose jobs render with the submitting
// command's arguments.
enum class OptionRole : uint8_t {
  kDefines,    // decides the frames: the jobs take it
  kNamesFile,  // decides the frames too; its value is a file name the jobs resolve alike
  kRunsOnly,   // only says where and how fast the render runs: the jobs leave it out
};

// Where an option stands in its command's help.
enum class OptionGroup : uint8_t { kTitle, kClip, kParameters, kOutput, kCluster, kGeneral };

struct OptionDef {
  const char* name;      // "--jobs"
  char shortName;        // 'j', or 0
  const char* argument;  // "N" as the help writes it; "" for a switch
  uint16_t commands;     // OptionCommands
  OptionRole role;
  OptionGroup group;
  const char* help;  // one line; the help wraps it
};

std::span<const OptionDef> OptionTable();

// The bit of `command` in OptionDef::commands; 0 for those that take no options.
uint16_t CommandBit(Command command);
// The row `command` takes for `name` ("--jobs" or "-j"); null when it takes none.
const OptionDef* FindOption(Command command, std::string_view name);
// Whether any command has a short option `c`, and whether it takes a value.
bool IsShortOption(char c, bool* takesValue);
// The help entries of `command`'s options in `group`, wrapped to 80 columns with the
// descriptions at `column`.
std::string OptionHelp(Command command, OptionGroup group, size_t column);

}  // namespace lmx::cli
