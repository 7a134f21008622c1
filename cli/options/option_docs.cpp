// The manual page (roff) and the bash, zsh and fish completions, from the catalog.
#include <string>
#include <vector>

#include "cli/options/option_catalog.h"
#include "cli/options/param_reference.h"

namespace lmx::cli {

namespace {

std::string Join(const std::vector<std::string>& words, const std::string& separator = " ") {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : separator) + w;
  return out;
}

// ---- roff ----

// Text as roff shows it: backslashes escaped, minus signs as minus signs, and no line taken
// for a request.
std::string Roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    lineStart = c == '\n';
  }
  return out;
}

std::string Preformatted(const std::string& text) {
  std::string body = Roff(text);
  if (!body.empty() && body.back() != '\n') body += '\n';
  return ".PP\n.nf\n" + body + ".fi\n";
}

// The help of each command is shown as the command prints it; options the parser takes that
// the help does not mention are listed after it, so the page names every one.
std::string CommandSection(const CommandDoc& command) {
  std::string out = ".SS " + Roff(command.name) + "\n" + Roff(command.summary) + "\n";
  out += Preformatted(command.help);
  std::vector<std::string> unlisted, params;
  for (const OptionDoc& o : command.options) {
    const bool undocumented = !o.parameter && command.help.find(o.name) == std::string::npos;
    if (!o.parameter && !undocumented) continue;
    std::string entry = "\\fB" + Roff(o.name) + "\\fR";
    if (!o.fieldName.empty()) entry += " (or \\fB" + Roff(o.fieldName) + "\\fR)";
    if (!o.shortName.empty()) entry += " (or \\fB" + Roff(o.shortName) + "\\fR)";
    if (!o.argument.empty()) entry += " \\fI" + Roff(o.argument) + "\\fR";
    if (o.parameter) {
      params.push_back(".TP\n" + entry + "\n" + Roff(o.description) + "\n");
    } else {
      unlisted.push_back(entry);
    }
  }
  if (!params.empty()) {
    out += ".PP\nThe parameters as options of " + Roff(command.name) + ":\n";
    for (const std::string& p : params) out += p;
  }
  if (!unlisted.empty()) {
    out += ".PP\nAlso taken: " + Join(unlisted, ", ") + ".\n";
  }
  return out;
}

// ---- shells ----

// Inside single quotes.
std::string Quoted(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out;
}

// A description short enough for a completion menu, without the characters zsh's option
// syntax uses.
std::string MenuText(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '[' || c == ']' || c == ':' || c == '\\') c = ' ';
    if (c == '\'') c = '"';
    out += c;
  }
  const size_t cut = out.find_first_of(";(");
  if (cut != std::string::npos && cut > 10) out = out.substr(0, cut);
  while (!out.empty() && (out.back() == ' ' || out.back() == ',')) out.pop_back();
  return out.size() > 70 ? out.substr(0, 67) + "..." : out;
}

std::vector<std::string> Spellings(const OptionDoc& o) {
  std::vector<std::string> s = {o.name};
  if (!o.shortName.empty()) s.push_back(o.shortName);
  if (!o.fieldName.empty()) s.push_back(o.fieldName);
  return s;
}

std::vector<std::string> CommandNamesOf(const std::vector<CommandDoc>& commands) {
  std::vector<std::string> names;
  for (const CommandDoc& c : commands) names.push_back(c.name);
  names.push_back("help");
  return names;
}

}  // namespace

std::string ManualPage(const std::string& version) {
  const std::vector<CommandDoc> commands = CommandCatalog();
  std::string out;
  out += ".\\\" Generated from the command's help texts and option tables; do not edit.\n";
  out += ".TH LMXFIRE 1 \"\" \"lmxfire " + Roff(version) + "\" \"User Commands\"\n";
  // Option names are not to be hyphenated.
  out += ".nh\n.ad l\n";
  out += ".SH NAME\nlmxfire \\- set a title on fire, frame by frame, with the Fire effect\n";
  out += ".SH SYNOPSIS\n";
  for (const CommandDoc& c : commands) {
    out += ".B lmxfire " + Roff(c.name) + "\n.RI [ options ]\n.br\n";
  }
  out += ".SH DESCRIPTION\n" + Preformatted(HelpText(Command::kHelp));
  out += ".SH COMMANDS\n";
  for (const CommandDoc& c : commands) out += CommandSection(c);
  out += ".SH ENVIRONMENT\n";
  const char* const environment[][2] = {
      {"LMX_REGISTRY", "the registry file (default $XDG_DATA_HOME/lmxfire/registry.reg)"},
      {"LMXFIRE_THREADS", "the effect's worker threads in each process"},
      {"LMXFIRE_MEMORY_LIMIT",
       "the memory one frame may take (512M, 4G; default half the "
       "machine's memory)"},
  };
  for (const auto& e : environment) out += ".TP\n.B " + Roff(e[0]) + "\n" + Roff(e[1]) + "\n";
  out += ".SH SEE ALSO\n.BR ffmpeg (1),\n.BR melt (1)\n";
  return out;
}

std::string BashCompletion() {
  const std::vector<CommandDoc> commands = CommandCatalog();
  std::string out =
      "# bash completion for lmxfire; generated from the command's option tables.\n"
      "_lmxfire() {\n"
      "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
      "  COMPREPLY=()\n"
      "  if [ \"$COMP_CWORD\" -eq 1 ]; then\n"
      "    COMPREPLY=($(compgen -W '" +
      Join(CommandNamesOf(commands)) +
      " --help --version' -- \"$cur\"))\n"
      "    return\n"
      "  fi\n"
      "  case ${COMP_WORDS[1]} in\n";
  for (const CommandDoc& c : commands) {
    out += "    " + c.name + ")\n      case $prev in\n";
    for (const OptionDoc& o : c.options) {
      if (o.kind == ValueKind::kNone) continue;
      out += "        " + Join(Spellings(o), "|") + ")\n";
      if (o.kind == ValueKind::kWords) {
        out += "          COMPREPLY=($(compgen -W '" + Quoted(Join(o.values)) + "' -- \"$cur\"))\n";
      } else if (o.kind == ValueKind::kFile) {
        out += "          compopt -o filenames 2>/dev/null\n";
        if (o.values.empty()) {
          out += "          COMPREPLY=($(compgen -f -- \"$cur\"))\n";
        } else {
          out += "          COMPREPLY=($(compgen -d -- \"$cur\") $(compgen -f -X '!*.@(" +
                 Join(o.values, "|") + ")' -- \"$cur\"))\n";
        }
      }
      out += "          return ;;\n";
    }
    std::vector<std::string> all;
    for (const OptionDoc& o : c.options) {
      for (const std::string& s : Spellings(o)) all.push_back(s);
    }
    out +=
        "      esac\n"
        "      COMPREPLY=($(compgen -W '" +
        Join(all) + "' -- \"$cur\")) ;;\n";
  }
  if (!commands.empty()) {
    out += "    help)\n      COMPREPLY=($(compgen -W '" + Join(CommandNamesOf(commands)) +
           "' -- \"$cur\")) ;;\n";
  }
  out +=
      "  esac\n}\n"
      "shopt -s extglob 2>/dev/null\n"
      "complete -F _lmxfire lmxfire\n";
  return out;
}

std::string ZshCompletion() {
  const std::vector<CommandDoc> commands = CommandCatalog();
  std::string out =
      "#compdef lmxfire\n"
      "# zsh completion for lmxfire; generated from the command's option tables.\n"
      "_lmxfire() {\n"
      "  local -a commands\n"
      "  commands=(\n";
  for (const CommandDoc& c : commands) {
    out += "    '" + c.name + ":" + Quoted(MenuText(c.summary)) + "'\n";
  }
  out +=
      "    'help:a command'\"'\"'s help'\n  )\n"
      "  if (( CURRENT == 2 )); then\n"
      "    _describe 'command' commands\n"
      "    return\n"
      "  fi\n"
      "  local command=$words[2]\n"
      "  shift words\n"
      "  (( CURRENT-- ))\n"
      "  case $command in\n";
  for (const CommandDoc& c : commands) {
    out += "    " + c.name + ")\n      _arguments -S";
    for (const OptionDoc& o : c.options) {
      for (const std::string& spelling : Spellings(o)) {
        std::string action;
        if (o.kind == ValueKind::kWords) {
          action = ':';
          action += MenuText(o.argument) + ":(" + Join(o.values) + ")";
        } else if (o.kind == ValueKind::kFile) {
          action = o.values.empty() ? ":file:_files"
                                    : ":file:_files -g '*.(" + Join(o.values, "|") + ")'";
        } else if (o.kind == ValueKind::kText) {
          action = ':';
          action += MenuText(o.argument) + ": ";
        }
        out += " \\\n        '" + spelling + "[" + Quoted(MenuText(o.description)) + "]" +
               Quoted(action) + "'";
      }
    }
    out += " ;;\n";
  }
  out +=
      "    help)\n      _describe 'command' commands ;;\n"
      "  esac\n"
      "}\n"
      "_lmxfire \"$@\"\n";
  return out;
}

std::string FishCompletion() {
  const std::vector<CommandDoc> commands = CommandCatalog();
  const std::string all = Join(CommandNamesOf(commands));
  std::string out =
      "# fish completion for lmxfire; generated from the command's option tables.\n"
      "complete -c lmxfire -f\n";
  for (const CommandDoc& c : commands) {
    out += "complete -c lmxfire -n 'not __fish_seen_subcommand_from " + all + "' -a " + c.name +
           " -d '" + Quoted(MenuText(c.summary)) + "'\n";
  }
  out += "complete -c lmxfire -n 'not __fish_seen_subcommand_from " + all +
         "' -a help -d 'a command'\\''s help'\n";
  for (const CommandDoc& c : commands) {
    for (const OptionDoc& o : c.options) {
      std::vector<std::string> longs = {o.name};
      if (!o.fieldName.empty()) longs.push_back(o.fieldName);
      for (const std::string& spelling : longs) {
        std::string line = "complete -c lmxfire -n '__fish_seen_subcommand_from " + c.name +
                           "' -l " + spelling.substr(2);
        if (!o.shortName.empty() && spelling == o.name) line += " -s " + o.shortName.substr(1);
        if (o.kind == ValueKind::kWords)
          line += " -x -a '" + Quoted(Join(o.values)) + "'";
        else if (o.kind == ValueKind::kFile)
          line += " -r -F";
        else if (o.kind == ValueKind::kText)
          line += " -x";
        if (!o.description.empty()) line += " -d '" + Quoted(MenuText(o.description)) + "'";
        out += line + "\n";
      }
    }
  }
  out += "complete -c lmxfire -n '__fish_seen_subcommand_from help' -x -a '" + all + "'\n";
  return out;
}

}  // namespace lmx::cli
