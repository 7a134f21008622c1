/*
 * Turns command-line text into typed parameter values. An assignment is split at its first '=',
 * the left side is looked up in the parameter table, and the right side is parsed by the kind of
 * the field found. Failure is a false result with a message for the user; an unknown name also
 * gets the nearest known spelling, if there is one.
 */
#include "cli/options/param_options.h"

#include <cctype>

#include "cli/options/param_reference.h"
#include "cli/options/value_syntax.h"
#include "console/near_names.h"

namespace lmx::cli {

const host::ParamField* FindParamOption(std::string_view name) {
  for (const host::ParamField& f : host::ParamFields()) {
    if (name == f.name || name == KebabName(f.name)) return &f;
  }
  return nullptr;
}

std::vector<std::string> ParamSpellings() {
  std::vector<std::string> names;
  for (const host::ParamField& f : host::ParamFields()) {
    names.push_back(KebabName(f.name));
    if (names.back() != f.name) names.push_back(f.name);
  }
  return names;
}

// The field pointer is stored before any parsing, so it is set even when the text is refused; only
// a true result means the value itself can be used.
bool ParseParamValue(const host::ParamField& field, std::string_view text, ValueCheck check,
                     host::ParamValue* value, std::string* error) {
  const std::string name = KebabName(field.name);
  std::string shown = "\"";  // built up: gcc 12 warns wrongly on chained +
  shown.append(text);
  shown += '"';
  value->field = &field;
  if (field.kind == host::ParamKind::kColor) {
    if (ParseColourText(text, value->colour)) return true;
    *error = ColourError(name, text);
    return false;
  }
  const ParamFacts facts = FactsOf(field);
  bool on = false;
  // A switch tries the words first and then falls through to the number, so under kField it can
  // still be given 7.
  if (facts.isSwitch && ParseBoolean(text, &on)) {
    value->integer = on ? 1 : 0;
    return true;
  }
  if (!host::ParseInt32(text, &value->integer)) {
    *error = name +
             (facts.isSwitch ? " needs yes or no (true/false, on/off, 1/0), got "
                             : " needs a whole number, got ") +
             shown;
    return false;
  }
  // Both ends are included. The limits are the offered ones from FactsOf, not the field's own min
  // and max.
  if (check == ValueCheck::kRange &&
      (value->integer < facts.minimum || value->integer > facts.maximum)) {
    *error = name + " must be between " + std::to_string(facts.minimum) + " and " +
             std::to_string(facts.maximum) + ", got " + std::string(text);
    return false;
  }
  return true;
}

bool ParseParamAssignment(std::string_view text, ValueCheck check, host::ParamValue* value,
                          std::string* error) {
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    *error = "expected NAME=VALUE, got \"" + std::string(text) + "\"";
    return false;
  }
  const std::string_view name = text.substr(0, eq);
  const host::ParamField* field = FindParamOption(name);
  if (!field) {
    *error = "unknown parameter \"" + std::string(name) + "\"";
    const std::string closest = host::ClosestName(name, ParamSpellings());
    if (!closest.empty()) *error += "; did you mean " + closest + "?";
    return false;
  }
  // A second '=' stays in the value, and NAME= passes on an empty text.
  return ParseParamValue(*field, text.substr(eq + 1), check, value, error);
}

}  // namespace lmx::cli
