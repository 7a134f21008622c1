#include "cli/value_syntax.h"

#include <algorithm>
#include <cctype>
#include <numeric>

namespace lmx::cli {

namespace {

struct NamedColour {
  const char* name;
  uint32_t rgb;
};

// The CSS basic colours and a few that titles often use.
constexpr NamedColour kColours[] = {
    {"black", 0x000000},  {"white", 0xFFFFFF},   {"red", 0xFF0000},     {"lime", 0x00FF00},
    {"green", 0x008000},  {"blue", 0x0000FF},    {"yellow", 0xFFFF00},  {"cyan", 0x00FFFF},
    {"aqua", 0x00FFFF},   {"magenta", 0xFF00FF}, {"fuchsia", 0xFF00FF}, {"silver", 0xC0C0C0},
    {"gray", 0x808080},   {"grey", 0x808080},    {"maroon", 0x800000},  {"olive", 0x808000},
    {"purple", 0x800080}, {"teal", 0x008080},    {"navy", 0x000080},    {"orange", 0xFFA500},
    {"gold", 0xFFD700},   {"pink", 0xFFC0CB},    {"brown", 0xA52A2A},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool Hex(std::string_view digits, uint32_t* value) {
  uint32_t v = 0;
  for (char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    v = v * 16 + static_cast<uint32_t>(d);
  }
  *value = v;
  return true;
}

bool EqualsFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Whole numbers up to 10^9: enough for any frame rate and safe from overflow.
bool Digits(std::string_view text, int64_t* value, size_t* count) {
  if (text.empty() || text.size() > 9) return false;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *value = v;
  *count = text.size();
  return true;
}

constexpr int64_t kMaxRateTerm = 65535;

}  // namespace

bool ParseColourText(std::string_view text, uint8_t bgr[3]) {
  uint32_t rgb = 0;
  std::string_view digits = text;
  if (!digits.empty() && digits[0] == '#') digits.remove_prefix(1);
  bool ok = false;
  if (digits.size() == 6) {
    ok = Hex(digits, &rgb);
  } else if (digits.size() == 3 && text[0] == '#') {
    uint32_t short_ = 0;
    ok = Hex(digits, &short_);
    // Each digit doubles: #F80 is #FF8800.
    rgb = ((short_ >> 8) & 0xF) * 0x110000 + ((short_ >> 4) & 0xF) * 0x1100 + (short_ & 0xF) * 0x11;
  }
  if (!ok) {
    for (const NamedColour& c : kColours) {
      if (EqualsFolded(text, c.name)) {
        rgb = c.rgb;
        ok = true;
        break;
      }
    }
  }
  if (!ok) return false;
  bgr[0] = static_cast<uint8_t>(rgb & 0xFF);
  bgr[1] = static_cast<uint8_t>((rgb >> 8) & 0xFF);
  bgr[2] = static_cast<uint8_t>((rgb >> 16) & 0xFF);
  return true;
}

std::string ColourNames() {
  std::string out;
  for (const NamedColour& c : kColours) {
    if (!out.empty()) out += ' ';
    out += c.name;
  }
  return out;
}

bool ParseBoolean(std::string_view text, bool* value) {
  for (const char* yes : {"yes", "true", "on", "1"}) {
    if (EqualsFolded(text, yes)) {
      *value = true;
      return true;
    }
  }
  for (const char* no : {"no", "false", "off", "0"}) {
    if (EqualsFolded(text, no)) {
      *value = false;
      return true;
    }
  }
  return false;
}

bool ParseFrameRate(std::string_view text, FrameRate* rate, std::string* error) {
  std::string shown = "\"";  // built up: gcc 12 warns wrongly on chained +
  shown.append(text);
  shown += '"';
  int64_t numerator = 0, denominator = 1;
  size_t n = 0;
  const size_t slash = text.find('/');
  const size_t dot = text.find('.');
  bool ok;
  if (slash != std::string_view::npos) {
    ok = Digits(text.substr(0, slash), &numerator, &n) &&
         Digits(text.substr(slash + 1), &denominator, &n);
  } else if (dot != std::string_view::npos) {
    // A decimal is exact: 29.97 is 2997/100.
    int64_t whole = 0, fraction = 0;
    size_t places = 0;
    const std::string_view head = text.substr(0, dot), tail = text.substr(dot + 1);
    ok = (head.empty() || Digits(head, &whole, &n)) && Digits(tail, &fraction, &places) &&
         places <= 6;
    if (ok) {
      denominator = 1;
      for (size_t i = 0; i < places; ++i) denominator *= 10;
      numerator = whole * denominator + fraction;
    }
  } else {
    ok = Digits(text, &numerator, &n);
  }
  if (!ok) {
    *error = "--fps needs frames per second as 25, 29.97 or 30000/1001, got " + shown;
    return false;
  }
  if (numerator == 0 || denominator == 0) {
    *error = "--fps must be more than 0, got " + shown;
    return false;
  }
  const int64_t common = std::gcd(numerator, denominator);
  numerator /= common;
  denominator /= common;
  if (numerator > kMaxRateTerm || denominator > kMaxRateTerm) {
    *error = "--fps " + std::string(text) + " is " + std::to_string(numerator) + "/" +
             std::to_string(denominator) + " frames per second; both terms must be at most 65535";
    return false;
  }
  rate->numerator = static_cast<int32_t>(numerator);
  rate->denominator = static_cast<int32_t>(denominator);
  return true;
}

}  // namespace lmx::cli
