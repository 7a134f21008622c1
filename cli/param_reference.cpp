#include "cli/param_reference.h"

#include <cctype>
#include <cstdio>

#include "cli/param_options.h"

namespace lmx::cli {

namespace {

std::string Colour(int32_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(rgb));
  return text;
}

// The table's summaries are phrases; the reference prints them as sentences.
std::string Sentence(const char* phrase) {
  std::string s = phrase;
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s + ".";
}

}  // namespace

ParamFacts FactsOf(const host::ParamField& field) {
  const bool isSwitch = field.kind == host::ParamKind::kInt && field.min == 0 && field.max == 1;
  return ParamFacts{field.offeredMin, field.offeredMax, field.defaultValue, field.keyable(),
                    isSwitch,         field.unit,       field.summary};
}

std::string ParamReferenceText() {
  std::string out =
      "The effect's parameters. Give them to render or burn as --NAME VALUE or --param "
      "NAME=VALUE;\n"
      "the field names (insideColor, waveLength, ...) are accepted as well. Parameters marked\n"
      "\"keyed\" can change at a key frame (--key FRAME:NAME=VALUE); the others hold for the\n"
      "whole clip. render refuses values outside the ranges; burn passes any value to the "
      "effect.\n\n";
  for (const host::ParamField& field : host::ParamFields()) {
    const ParamFacts f = FactsOf(field);
    const std::string kebab = KebabName(field.name);
    std::string line = "  --" + kebab;
    if (kebab != field.name) line += std::string(" (") + field.name + ")";
    std::string facts;
    if (field.kind == host::ParamKind::kColor) {
      facts = "a colour, default " + Colour(f.defaultValue);
    } else if (f.isSwitch) {
      facts = std::string("yes or no, default ") + (f.defaultValue ? "yes" : "no");
    } else {
      facts = std::to_string(f.minimum) + " to " + std::to_string(f.maximum);
      if (*f.unit) facts += std::string(" ") + f.unit;
      facts += ", default " + std::to_string(f.defaultValue);
    }
    facts += f.keyable ? ", keyed" : ", whole clip";
    out += line + "\n      " + Sentence(f.summary) + "\n      " + facts + "\n";
  }
  out += "\nColours: #RRGGBB, #RGB, RRGGBB or a name (red, orange, gold, ...).\n";
  return out;
}

}  // namespace lmx::cli
