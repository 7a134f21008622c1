/*
 * Builds the plain-text parameter reference from the parameter table. Each field is reduced to its
 * facts, then printed as an option line, a wrapped summary and one line with type or range,
 * default and keying. FactsOf also serves the value parser, so the limits printed here are the
 * ones checked there.
 */
#include "cli/options/param_reference.h"

#include <cctype>
#include <cstdio>

#include "cli/options/param_options.h"

namespace lmx::cli {

namespace {

// Eight bytes hold '#', six digits and the terminator, so the value must stay within 0xFFFFFF.
// Zero padding turns 255 into #0000FF.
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

// Words after `indent` spaces, broken into lines that fit 80 columns.
std::string Wrapped(const std::string& text, size_t indent) {
  constexpr size_t kColumns = 80;
  std::string out, line(indent, ' ');
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(' ', start);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(start, end - start);
    // A line of exactly 80 columns is kept. The first word on a line is placed without a check, so
    // an overlong word overruns instead of looping or being split.
    if (line.size() > indent && line.size() + 1 + word.size() > kColumns) {
      out += line + "\n";
      line.assign(indent, ' ');
    }
    if (line.size() > indent) line += ' ';
    line += word;
    start = end + 1;
  }
  return out + line + "\n";
}

}  // namespace

// A switch is recognised by the field's full range of 0 to 1, while minimum and maximum come from
// the offered range. The initialisers must follow the member order of ParamFacts: the first three
// share a type, so a swap would still compile.
ParamFacts FactsOf(const host::ParamField& field) {
  const bool isSwitch = field.kind == host::ParamKind::kInt && field.min == 0 && field.max == 1;
  return ParamFacts{field.offeredMin, field.offeredMax, field.defaultValue, field.keyable(),
                    isSwitch,         field.unit,       field.summary};
}

std::string ParamReferenceText() {
  std::string out =
      "The effect's parameters, for render and burn as --NAME VALUE or --param\n"
      "NAME=VALUE; the field names (insideColor, waveLength, ...) are accepted too.\n"
      "Keyed parameters can change at a key frame (--key FRAME:NAME=VALUE); the\n"
      "others hold for the whole clip. render refuses values outside the ranges;\n"
      "burn passes any value to the effect.\n\n";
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
      // The unit is dereferenced, so an entry without one needs "" and not null.
      if (*f.unit) facts += std::string(" ") + f.unit;
      facts += ", default " + std::to_string(f.defaultValue);
    }
    facts += f.keyable ? ", keyed" : ", whole clip";
    out += line + "\n" + Wrapped(Sentence(f.summary), 6) + "      " + facts + "\n";
  }
  out += "\nColours: #RRGGBB, #RGB, RRGGBB or a name (red, orange, gold, ...).\n";
  return out;
}

}  // namespace lmx::cli
