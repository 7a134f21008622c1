// The effect's parameters on the command line: their option names (kebab-case, the field
// names accepted too) and how their values are read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/param_fields.h"

namespace lmx::cli {

using host::KebabName;
// By kebab-case or field name; null for anything else.
const host::ParamField* FindParamOption(std::string_view name);
// Every spelling a parameter answers to, for "did you mean".
std::vector<std::string> ParamSpellings();

// render keeps values inside the parameters' ranges; burn hands the effect any value its
// field can hold, as the effect defines what it does with every one.
enum class ValueCheck { kRange, kField };

// One value for a field: a colour, a yes/no for a switch, else a whole number.
bool ParseParamValue(const host::ParamField& field, std::string_view text, ValueCheck check,
                     host::ParamValue* value, std::string* error);
// "NAME=VALUE".
bool ParseParamAssignment(std::string_view text, ValueCheck check, host::ParamValue* value,
                          std::string* error);

}  // namespace lmx::cli
