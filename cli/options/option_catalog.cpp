/*
 * Builds a description of each command and its options for the manual page and shell completions
 * to print. CommandCatalog walks the command names, picks the options whose mask includes the
 * command, and adds the effect's parameters where the command takes them. Summaries are not stored
 * in a table but parsed back out of the rendered overview, and the kind of value an option takes
 * is mostly inferred from its argument name and help line. Rewording or realigning help text can
 * therefore change the completions. The catalog is built afresh on each call.
 */
#include "cli/options/option_catalog.h"

#include <cctype>
#include <sstream>

#include "cli/options/option_table.h"
#include "cli/options/param_options.h"
#include "cli/options/param_reference.h"
#include "cli/options/value_syntax.h"
#include "cli/output/output_formats.h"
#include "cli/video/video_writer.h"

namespace lmx::cli {

namespace {

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

size_t Indent(const std::string& line) {
  const size_t at = line.find_first_not_of(' ');
  // A line of nothing but spaces counts as indented by its full length, so EntryText's length test
  // stops there instead of joining it.
  return at == std::string::npos ? line.size() : at;
}

// The text of a two-column help entry that starts at `lines[i]` at `column`, with the lines
// that continue it (indented to the same column), joined on one line.
std::string EntryText(const std::vector<std::string>& lines, size_t i, size_t column) {
  // substr throws when the start lies beyond the end, hence the length check.
  std::string text = lines[i].size() > column ? lines[i].substr(column) : std::string();
  for (size_t j = i + 1; j < lines.size() && Indent(lines[j]) == column && lines[j].size() > column;
       ++j) {
    text += ' ';
    text.append(lines[j], column, std::string::npos);
  }
  return text;
}

// Where the description column of a help line starts: after the first gap of two or more
// spaces that follows the option itself.
size_t DescriptionColumn(const std::string& line, size_t from) {
  // In "  render [options] -o OUT     render a clip" with from = 8, the single spaces are passed
  // over, the gap is found at 25 and the description at 30. Starting past the name keeps the two
  // leading spaces from being taken for the gap.
  const size_t gap = line.find("  ", from);
  if (gap == std::string::npos) return std::string::npos;
  return line.find_first_not_of(' ', gap);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  for (char c : text) {
    if (c == separator) {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  // The last part has no separator after it. Empty parts are kept, so empty text gives one empty
  // string, not an empty list.
  parts.push_back(part);
  return parts;
}

// "left, center or right: ..." names the values a description's option takes.
std::vector<std::string> ListedValues(const std::string& description) {
  const size_t colon = description.find(':');
  const std::string head = description.substr(0, colon);
  std::vector<std::string> values;
  for (std::string w : Words(head)) {
    if (w == "or") continue;
    if (!w.empty() && w.back() == ',') w.pop_back();
    // One character that is neither letter nor digit rejects the whole head, not just its word.
    // The cast is needed because isalnum is undefined for negative char values.
    for (char c : w) {
      if (!std::isalnum(static_cast<unsigned char>(c))) return {};
    }
    values.push_back(w);
  }
  // A lone word before the colon is a label, not a choice, so at least two are required.
  return colon == std::string::npos || values.size() < 2 ? std::vector<std::string>{} : values;
}

// From the format table: every extension an output may have.
std::vector<std::string> OutputExtensions() {
  std::vector<std::string> ext;
  for (const OutputFormat& f : OutputFormats()) {
    // Drops the leading dot, since the bash and zsh patterns write their own before the list of
    // extensions.
    for (const std::string& e : Words(f.extensions)) ext.push_back(e.substr(1));
  }
  for (const VideoContainer& c : VideoContainers())
    ext.push_back(std::string(c.extension).substr(1));
  return ext;
}

const std::vector<std::string> kSwitchWords = {"yes", "no", "true", "false", "on", "off"};

// Needs name, argument and description filled in first. The order of the tests matters: explicit
// names and argument words come before the guess from the description's wording, and kText is what
// remains. Where a branch sets no values, the list stays empty.
void Classify(OptionDoc* doc) {
  const std::string& a = doc->argument;
  if (a.empty()) {
    doc->kind = ValueKind::kNone;
  } else if (doc->name == "--target") {
    doc->kind = ValueKind::kWords;
    doc->values = TargetNames();
  } else if (doc->name == "--output" || a.rfind("OUT", 0) == 0) {
    doc->kind = ValueKind::kFile;
    // Only the exact argument "OUT.png" narrows the files to PNG; others that start with OUT get
    // every output extension.
    doc->values = a == "OUT.png" ? std::vector<std::string>{"png"} : OutputExtensions();
  } else if (a == "FILE" || a == "PATH") {
    doc->kind = ValueKind::kFile;
  } else if (a == "COLOUR") {
    doc->kind = ValueKind::kWords;
    doc->values = Words(ColourNames());
    if (doc->description.find("\"transparent\"") != std::string::npos) {
      doc->values.push_back("transparent");
    }
  } else if (a.find('|') != std::string::npos) {
    doc->kind = ValueKind::kWords;
    doc->values = Split(a, '|');
  } else if (std::vector<std::string> listed = ListedValues(doc->description); !listed.empty()) {
    doc->kind = ValueKind::kWords;
    doc->values = listed;
  } else {
    doc->kind = ValueKind::kText;
  }
}

// The summary column of the overview's line for `name`.
std::string Summary(const std::vector<std::string>& overview, const std::string& name) {
  for (size_t i = 0; i < overview.size(); ++i) {
    const std::string& line = overview[i];
    // The space after the name, or the end of the line, stops a name from matching a longer one
    // that begins with it. A match without a description column is passed over and the search goes
    // on.
    if (line.rfind("  " + name + " ", 0) != 0 && line != "  " + name) continue;
    const size_t column = DescriptionColumn(line, 2 + name.size());
    if (column != std::string::npos) return EntryText(overview, i, column);
  }
  return std::string();
}

}  // namespace

std::vector<CommandDoc> CommandCatalog() {
  const std::vector<std::string> overview = Lines(HelpText(Command::kHelp));
  std::vector<CommandDoc> commands;
  for (const std::string& name : CommandNames()) {
    Command command;
    // The lookup runs first because command is uninitialised until it succeeds.
    if (!CommandByName(name, &command) || command == Command::kHelp) continue;
    CommandDoc doc;
    doc.name = name;
    doc.summary = Summary(overview, name);
    doc.help = HelpText(command);
    const std::vector<std::string> help = Lines(doc.help);
    bool takesParams = false;
    const uint16_t bit = CommandBit(command);
    for (const OptionDef& def : OptionTable()) {
      if (!(def.commands & bit)) continue;
      OptionDoc o;
      o.name = def.name;
      if (def.shortName) o.shortName = std::string("-") + def.shortName;
      o.argument = def.argument;
      o.description = def.help;
      Classify(&o);
      // Having --param marks a command that also takes each parameter as an option of its own;
      // those are appended after the table's options.
      takesParams = takesParams || o.name == "--param";
      doc.options.push_back(o);
    }
    if (takesParams) {
      for (const host::ParamField& field : host::ParamFields()) {
        const ParamFacts facts = FactsOf(field);
        OptionDoc o;
        o.name = "--" + KebabName(field.name);
        o.fieldName = "--" + std::string(field.name);
        o.parameter = true;
        o.description = facts.summary;
        // The parameter table settles the kind here, so Classify and its reading of the
        // description are not used.
        if (field.kind == ParamKind::kColor) {
          o.argument = "COLOUR";
          o.kind = ValueKind::kWords;
          o.values = Words(ColourNames());
        } else if (facts.isSwitch) {
          o.argument = "yes|no";
          o.kind = ValueKind::kWords;
          o.values = kSwitchWords;
        } else {
          o.argument = "N";
          o.kind = ValueKind::kText;
        }
        // Cleared when both spellings agree, or the completions would offer the same option twice.
        if (o.fieldName == o.name) o.fieldName.clear();
        doc.options.push_back(o);
      }
    }
    commands.push_back(doc);
  }
  return commands;
}

}  // namespace lmx::cli
