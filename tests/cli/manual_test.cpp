// The generated manual page and completions (the files the install ships) against what the
// command's parser takes: every option of every command must be in each of them, the bash
// completion must complete, and the page and the other shells' scripts must parse.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/option_catalog.h"
#include "cli/option_table.h"
#include "cli/options.h"
#include "cli/param_options.h"

namespace lmx::cli {
namespace {

// A file that cannot be opened yields an empty string rather than an error, so callers have to
// test for emptiness themselves.
std::string Read(const std::string& relative) {
  std::ifstream in(std::string(LMX_DOCS_DIR) + "/" + relative);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The page's text without roff's escapes for minus signs and fonts.
std::string Unescaped(std::string roff) {
  // Escapes are dropped by stepping past them: two characters for an escaped minus, three for a
  // font change (backslash, f and the font's letter). So \fB\-\-width\fR comes out as --width, the
  // form the parser's names have. Other escapes are copied as they stand.
  std::string out;
  for (size_t i = 0; i < roff.size(); ++i) {
    if (roff.compare(i, 2, "\\-") == 0) {
      out += '-';
      ++i;
    } else if (roff.compare(i, 2, "\\f") == 0 && i + 2 < roff.size()) {
      i += 2;
    } else {
      out += roff[i];
    }
  }
  return out;
}

// Finds the word only where it stands alone. A hyphen counts as part of a word, so -v is not found
// inside --verbose, nor --inside inside --inside-color. After a rejected hit the search resumes
// one character on.
bool HasWord(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    // The cast matters for bytes above 127, such as those of UTF-8 text: isalnum is undefined for
    // a negative char.
    const auto edge = [](char c) {
      return !(std::isalnum(static_cast<unsigned char>(c)) || c == '-');
    };
    if ((at == 0 || edge(text[at - 1])) && (end == text.size() || edge(text[end]))) return true;
  }
  return false;
}

// The name goes into the shell line unquoted, so pass plain program names.
bool HasProgram(const char* name) {
  return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Returns what the command wrote to its standard output. The exit status is dropped, and error
// text is included only if the command itself redirects it with 2>&1.
std::string Capture(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

// What the parser takes, command by command: its option names, their short spellings and,
// where it takes --param, every spelling of every parameter.
struct Known {
  std::string command;
  std::vector<std::string> options;
  // Bare letters, without the dash.
  std::vector<char> shorts;
};

// The lookup's result is ignored, so pass a name that ParserOptions has already found.
Command CommandOf(const std::string& name) {
  Command command = Command::kHelp;
  CommandByName(name, &command);
  return command;
}

std::vector<Known> ParserOptions() {
  std::vector<Known> all;
  for (const std::string& name : CommandNames()) {
    Command command;
    if (!CommandByName(name, &command) || command == Command::kHelp) continue;
    Known k{name, CommandOptionNames(command), {}};
    // The flag is settled before anything is appended, because push_back may move the vector the
    // loop is walking.
    bool params = false;
    for (const std::string& o : k.options) params = params || o == "--param";
    if (params) {
      for (const std::string& p : ParamSpellings()) k.options.push_back("--" + p);
    }
    // Short spellings are found by asking the parser about each lower-case letter; a short option
    // outside a to z needs a wider range here.
    for (char c = 'a'; c <= 'z'; ++c) {
      if (FindOption(command, std::string("-") + c)) k.shorts.push_back(c);
    }
    all.push_back(k);
  }
  return all;
}

// The parser's list is the measure and the documents are searched for it. The check runs in that
// direction alone: text about an option the parser has dropped does not fail here.
TEST(Manual, EveryOptionOfEveryCommandIsInThePageAndEachCompletion) {
  const std::string page = Unescaped(Read("man/man1/lmxfire.1"));
  const std::string bash = Read("bash-completion/completions/lmxfire");
  const std::string zsh = Read("zsh/vendor-completions/_lmxfire");
  const std::string fish = Read("fish/vendor_completions.d/lmxfire.fish");
  // A missing file reads as empty; stopping here gives one clear failure instead of one for each
  // option.
  ASSERT_FALSE(page.empty() || bash.empty() || zsh.empty() || fish.empty());
  const std::vector<Known> known = ParserOptions();
  // Keeps a short or empty command list from passing the loop below with little or nothing
  // checked.
  ASSERT_GE(known.size(), 8u);
  for (const Known& k : known) {
    EXPECT_NE(page.find(".SS " + k.command + "\n"), std::string::npos) << k.command;
    EXPECT_TRUE(HasWord(bash, k.command)) << k.command;
    EXPECT_NE(zsh.find("    " + k.command + ")"), std::string::npos) << k.command;
    EXPECT_NE(fish.find("-a " + k.command + " "), std::string::npos) << k.command;
    // The page has one section a command: the option must be inside the command's own.
    const size_t from = page.find(".SS " + k.command + "\n");
    // Starting one past the command's own heading finds the next one. The last section has none
    // after it, and npos then makes substr take the rest of the page.
    const size_t to = page.find(".SS ", from + 1);
    const std::string section = page.substr(from, to == std::string::npos ? to : to - from);
    // A command's arm contains a case of its own, so the closing ;; is looked for after the next
    // esac; the first ;; in the arm would cut the part short.
    const size_t bashFrom = bash.find("    " + k.command + ")");
    const std::string bashPart =
        bash.substr(bashFrom, bash.find(" ;;\n", bash.find("esac", bashFrom)) - bashFrom);
    for (const std::string& o : k.options) {
      EXPECT_TRUE(HasWord(section, o)) << k.command << " " << o << " is not in the page";
      EXPECT_TRUE(HasWord(bashPart, o)) << k.command << " " << o << " is not in bash's";
      // The opening bracket ends the name, so a longer option with the same beginning does not
      // count. The whole zsh script is searched, not one command's part.
      EXPECT_NE(zsh.find("'" + o + "["), std::string::npos) << o << " is not in zsh's";
      // fish's -l takes the long name without its dashes, hence substr(2). The space or newline
      // required after it keeps a longer name from matching.
      const std::string fishOption =
          "'__fish_seen_subcommand_from " + k.command + "' -l " + o.substr(2);
      EXPECT_TRUE(fish.find(fishOption + " ") != std::string::npos ||
                  fish.find(fishOption + "\n") != std::string::npos)
          << k.command << " " << o << " is not in fish's";
    }
    for (char c : k.shorts) {
      const std::string o = std::string("-") + c;
      EXPECT_TRUE(HasWord(bashPart, o)) << k.command << " " << o << " is not in bash's";
      EXPECT_NE(zsh.find("'" + o + "["), std::string::npos) << o << " is not in zsh's";
      // The short letter must directly follow its own long name, which is looked up from the short
      // spelling in the same command.
      const std::string fishOption =
          "'__fish_seen_subcommand_from " + k.command + "' -l " +
          std::string(FindOption(CommandOf(k.command), o)->name).substr(2) + " -s " + c;
      EXPECT_NE(fish.find(fishOption), std::string::npos)
          << k.command << " " << o << " is not in fish's";
    }
  }
}

// The bash completion as bash runs it: COMP_WORDS as typed, COMPREPLY back.
std::vector<std::string> BashCompletes(const std::vector<std::string>& words) {
  // The last word is the one being completed, so words must not be empty. For lmxfire and bu the
  // script sets COMP_WORDS=('lmxfire' 'bu' ) and COMP_CWORD=1, calls _lmxfire and prints each
  // reply on its own line.
  std::string script = "source '" + std::string(LMX_DOCS_DIR) +
                       "/bash-completion/completions/lmxfire'; COMP_WORDS=(";
  for (const std::string& w : words) script += "'" + w + "' ";
  script += "); COMP_CWORD=" + std::to_string(words.size() - 1) +
            "; _lmxfire; printf '%s\\n' \"${COMPREPLY[@]}\"";
  std::string quoted;
  // The script is itself passed in single quotes, so each quote inside becomes '\'': close, a
  // literal quote, reopen.
  for (char c : script) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  std::istringstream lines(Capture("bash -c '" + quoted + "'"));
  std::vector<std::string> out;
  for (std::string line; std::getline(lines, line);) {
    // For an empty COMPREPLY printf still prints one blank line; dropping it makes "no
    // completions" an empty vector.
    if (!line.empty()) out.push_back(line);
  }
  return out;
}

// Replies are compared as ordered lists, so the order in which the script offers its values
// matters. An empty last word asks for the values with nothing typed yet.
TEST(Manual, BashCompletesCommandsOptionsAndTheirValues) {
  struct Case {
    std::vector<std::string> words;
    std::vector<std::string> expected;
  } cases[] = {
      {{"lmxfire", "bu"}, {"burn"}},
      {{"lmxfire", "render", "--ta"}, {"--target"}},
      {{"lmxfire", "render", "--target", "surface5"}, {"surface565", "surface555"}},
      {{"lmxfire", "burn", "--target", "rg"}, {"rgba"}},
      {{"lmxfire", "render", "--inside-"}, {"--inside-color"}},
      {{"lmxfire", "render", "--inside-color", "go"}, {"gold", "goldenrod"}},
      {{"lmxfire", "render", "--background", "tr"}, {"transparent"}},
      {{"lmxfire", "render", "--burn-inside", "y"}, {"yes"}},
      {{"lmxfire", "render", "--align", "ce"}, {"center"}},
      {{"lmxfire", "render", "--fit", ""}, {"fill", "fit", "center"}},
      {{"lmxfire", "preview", "--fit", "f"}, {"fill", "fit"}},
      // Short spellings where the command takes them, and only there.
      {{"lmxfire", "render", "-v"}, {"-v"}},
      {{"lmxfire", "burn", "-v"}, {}},
      {{"lmxfire", "burn", "-n"}, {"-n"}},
      {{"lmxfire", "params", "-y"}, {}},
      {{"lmxfire", "render", "--depth", ""}, {"24", "32"}},
      {{"lmxfire", "help", "pre"}, {"preview"}},
  };
  for (const Case& c : cases) {
    std::string typed;
    for (const std::string& w : c.words) typed += w + " ";
    EXPECT_EQ(BashCompletes(c.words), c.expected) << typed;
  }
}

// Each checker must print nothing at all, so a mere warning fails too. The -n of the shells reads
// a script without running it, and groff's -z formats the page without output. bash is not
// optional, as the completion test runs it as well.
TEST(Manual, ThePageAndTheScriptsParse) {
  const std::string dir = LMX_DOCS_DIR;
  if (HasProgram("groff")) {
    EXPECT_EQ(Capture("groff -man -ww -z '" + dir + "/man/man1/lmxfire.1' 2>&1"), "");
  }
  EXPECT_EQ(Capture("bash -n '" + dir + "/bash-completion/completions/lmxfire' 2>&1"), "");
  if (HasProgram("zsh")) {
    EXPECT_EQ(Capture("zsh -n '" + dir + "/zsh/vendor-completions/_lmxfire' 2>&1"), "");
  }
  if (HasProgram("fish")) {
    EXPECT_EQ(Capture("fish -n '" + dir + "/fish/vendor_completions.d/lmxfire.fish' 2>&1"), "");
  }
}

}  // namespace
}  // namespace lmx::cli
