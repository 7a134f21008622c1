// The effect's twelve parameters as the host addresses them inside the block payloads (the
// global and the key record of the binary interface), and their values as users write them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "abi/param_table.h"

namespace lmx::host {

// The fields are the rows of the binary interface's parameter table.
using ParamField = ParamInfo;
using lmx::ParamKind;
using lmx::ParamRecord;

std::span<const ParamField> ParamFields();
// Null for an unknown name (names are the record field names, case-sensitive).
const ParamField* FindParamField(std::string_view name);

// A value for one field: an int32, or a colour as its bytes blue, green, red.
struct ParamValue {
  const ParamField* field = nullptr;
  int32_t integer = 0;
  uint8_t colour[3] = {0, 0, 0};
};

// The field at the effect's default.
ParamValue DefaultValue(const ParamField& field);

// "inside-color" for insideColor: the name users type and hosts show, where field names
// would run together (GStreamer lowercases them).
std::string KebabName(std::string_view fieldName);

// Decimal int32 with an optional sign and nothing else; false when out of range.
bool ParseInt32(std::string_view text, int32_t* value);
// "#RRGGBB".
bool ParseColour(std::string_view text, uint8_t bgr[3]);
// "name=value"; on failure a one-line reason.
bool ParseParamAssignment(std::string_view text, ParamValue* value, std::string* error);

// Writes the value into a payload of `size` bytes; false if the field does not fit.
bool StoreParam(const ParamValue& value, uint8_t* payload, uint32_t size);

}  // namespace lmx::host
