// The commands and options as the manual page and the shell completions describe them, from
// the tables the command itself runs on: the option table (names, short spellings, argument
// names, help lines), the parameter table and the value tables (targets, colour names, output
// formats).
#pragma once

#include <string>
#include <vector>

#include "cli/options/options.h"

namespace lmx::cli {

enum class ValueKind {
  kNone,   // a switch
  kText,   // a value with nothing to complete
  kWords,  // one of `values`
  kFile,   // a file name (`values`, when given, are the extensions that fit)
};

struct OptionDoc {
  std::string name;         // "--jobs"
  std::string shortName;    // "-j", or empty
  std::string fieldName;    // a parameter's field name when it differs ("--insideColor")
  bool parameter = false;   // one of the effect's parameters
  std::string argument;     // "N" as the help writes it; empty for a switch
  std::string description;  // the help line
  ValueKind kind = ValueKind::kNone;
  std::vector<std::string> values;
};

struct CommandDoc {
  std::string name;     // "render"
  std::string summary;  // the overview's line for it
  std::string help;     // `lmxfire NAME --help`
  std::vector<OptionDoc> options;
};

// Every command users type (help aside), in the overview's order.
std::vector<CommandDoc> CommandCatalog();

// Generated from the catalog and the help texts.
std::string ManualPage(const std::string& version);
std::string BashCompletion();
std::string ZshCompletion();
std::string FishCompletion();

}  // namespace lmx::cli
