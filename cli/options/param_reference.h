// What the command tells about each parameter: meaning, range, default, unit, whether key
// frames can change it.
#pragma once

#include <cstdint>
#include <string>

#include "host/param_fields.h"

namespace lmx::cli {

// From the parameter table; the range is the one offered to users, which render enforces.
struct ParamFacts {
  int32_t minimum;
  int32_t maximum;
  int32_t defaultValue;  // colours as 0xRRGGBB
  bool keyable;
  bool isSwitch;
  const char* unit;     // "" when the value has none
  const char* summary;  // one phrase
};

// Facts about a field of the parameter table.
ParamFacts FactsOf(const host::ParamField& field);

// The text of `lmxfire params`.
std::string ParamReferenceText();

}  // namespace lmx::cli
