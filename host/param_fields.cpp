#include "host/param_fields.h"

#include <cctype>
#include <cstring>

namespace lmx::host {

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::span<const ParamField> ParamFields() { return kParamTable; }

const ParamField* FindParamField(std::string_view name) { return FindParam(name); }

ParamValue DefaultValue(const ParamField& field) {
  ParamValue v;
  v.field = &field;
  v.integer = field.defaultValue;
  // Colours are packed as their bytes in memory.
  for (int c = 0; c < 3; ++c)
    v.colour[c] = static_cast<uint8_t>((field.defaultValue >> (8 * c)) & 0xFF);
  return v;
}

std::string KebabName(std::string_view fieldName) {
  std::string out;
  for (char c : fieldName) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      out += '-';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

bool ParseInt32(std::string_view text, int32_t* value) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > int64_t{INT32_MAX} + 1) return false;
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *value = static_cast<int32_t>(v);
  return true;
}

bool ParseColour(std::string_view text, uint8_t bgr[3]) {
  if (text.size() != 7 || text[0] != '#') return false;
  uint8_t rgb[3];
  for (int c = 0; c < 3; ++c) {
    int hi = HexDigit(text[1 + 2 * c]), lo = HexDigit(text[2 + 2 * c]);
    if (hi < 0 || lo < 0) return false;
    rgb[c] = static_cast<uint8_t>(hi * 16 + lo);
  }
  bgr[0] = rgb[2];
  bgr[1] = rgb[1];
  bgr[2] = rgb[0];
  return true;
}

bool ParseParamAssignment(std::string_view text, ParamValue* value, std::string* error) {
  size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    *error = "expected NAME=VALUE, got \"" + std::string(text) + "\"";
    return false;
  }
  std::string_view name = text.substr(0, eq), rest = text.substr(eq + 1);
  const ParamField* field = FindParamField(name);
  if (!field) {
    *error = "unknown parameter \"" + std::string(name) + "\"";
    return false;
  }
  value->field = field;
  if (field->kind == ParamKind::kColor) {
    if (!ParseColour(rest, value->colour)) {
      *error =
          std::string(field->name) + " needs a colour #RRGGBB, got \"" + std::string(rest) + "\"";
      return false;
    }
  } else if (!ParseInt32(rest, &value->integer)) {
    *error =
        std::string(field->name) + " needs a 32-bit integer, got \"" + std::string(rest) + "\"";
    return false;
  }
  return true;
}

bool StoreParam(const ParamValue& value, uint8_t* payload, uint32_t size) {
  const uint32_t bytes = value.field->kind == ParamKind::kColor ? 3 : 4;
  if (!payload || value.field->offset + bytes > size) return false;
  if (value.field->kind == ParamKind::kColor) {
    std::memcpy(payload + value.field->offset, value.colour, 3);
  } else {
    // The records are little-endian, as is every machine this host runs on.
    std::memcpy(payload + value.field->offset, &value.integer, 4);
  }
  return true;
}

}  // namespace lmx::host
