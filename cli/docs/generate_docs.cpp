// Writes the manual page or a shell's completion, generated from the command's own tables:
//   lmxfire_docs man|bash|zsh|fish VERSION > FILE
#include <cstdio>
#include <string>

#include "cli/options/option_catalog.h"

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  std::string text;
  if (what == "man" && argc > 2)
    text = lmx::cli::ManualPage(argv[2]);
  else if (what == "bash")
    text = lmx::cli::BashCompletion();
  else if (what == "zsh")
    text = lmx::cli::ZshCompletion();
  else if (what == "fish")
    text = lmx::cli::FishCompletion();
  else {
    std::fprintf(stderr, "usage: lmxfire_docs man VERSION | bash | zsh | fish\n");
    return 2;
  }
  return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
