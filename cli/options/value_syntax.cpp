/*
 * Reads the values that options take as text: colours, yes/no words and frame rates. The parsers
 * are built from small strict helpers that refuse stray characters instead of skipping them, and
 * they write their result only on success. One colour table serves name lookup, the suggestions in
 * error messages and the help listing, so a new name added there shows up in all three. Colours
 * are handled as 0xRRGGBB inside and stored as blue, green, red bytes only at the end.
 */
#include "cli/options/value_syntax.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numeric>

#include "console/near_names.h"

namespace lmx::cli {

namespace {

// Names must be lower case without spaces or underscores, because lookup compares them with the
// output of NameKey. Lookup is a linear scan and does not need the order, but the listings print
// the names as they stand here.
struct NamedColour {
  const char* name;
  uint32_t rgb;
};

// The CSS colour names (the X11 names, with CSS's values where the two differ: gray,
// green, maroon and purple), sorted.
constexpr NamedColour kColours[] = {
    {"aliceblue", 0xF0F8FF}, {"antiquewhite", 0xFAEBD7}, {"aqua", 0x00FFFF},
    {"aquamarine", 0x7FFFD4}, {"azure", 0xF0FFFF}, {"beige", 0xF5F5DC}, {"bisque", 0xFFE4C4},
    {"black", 0x000000}, {"blanchedalmond", 0xFFEBCD}, {"blue", 0x0000FF},
    {"blueviolet", 0x8A2BE2}, {"brown", 0xA52A2A}, {"burlywood", 0xDEB887},
    {"cadetblue", 0x5F9EA0}, {"chartreuse", 0x7FFF00}, {"chocolate", 0xD2691E},
    {"coral", 0xFF7F50}, {"cornflowerblue", 0x6495ED}, {"cornsilk", 0xFFF8DC},
    {"crimson", 0xDC143C}, {"cyan", 0x00FFFF}, {"darkblue", 0x00008B}, {"darkcyan", 0x008B8B},
    {"darkgoldenrod", 0xB8860B}, {"darkgray", 0xA9A9A9}, {"darkgreen", 0x006400},
    {"darkgrey", 0xA9A9A9}, {"darkkhaki", 0xBDB76B}, {"darkmagenta", 0x8B008B},
    {"darkolivegreen", 0x556B2F}, {"darkorange", 0xFF8C00}, {"darkorchid", 0x9932CC},
    {"darkred", 0x8B0000}, {"darksalmon", 0xE9967A}, {"darkseagreen", 0x8FBC8F},
    {"darkslateblue", 0x483D8B}, {"darkslategray", 0x2F4F4F}, {"darkslategrey", 0x2F4F4F},
    {"darkturquoise", 0x00CED1}, {"darkviolet", 0x9400D3}, {"deeppink", 0xFF1493},
    {"deepskyblue", 0x00BFFF}, {"dimgray", 0x696969}, {"dimgrey", 0x696969},
    {"dodgerblue", 0x1E90FF}, {"firebrick", 0xB22222}, {"floralwhite", 0xFFFAF0},
    {"forestgreen", 0x228B22}, {"fuchsia", 0xFF00FF}, {"gainsboro", 0xDCDCDC},
    {"ghostwhite", 0xF8F8FF}, {"gold", 0xFFD700}, {"goldenrod", 0xDAA520}, {"gray", 0x808080},
    {"green", 0x008000}, {"greenyellow", 0xADFF2F}, {"grey", 0x808080}, {"honeydew", 0xF0FFF0},
    {"hotpink", 0xFF69B4}, {"indianred", 0xCD5C5C}, {"indigo", 0x4B0082}, {"ivory", 0xFFFFF0},
    {"khaki", 0xF0E68C}, {"lavender", 0xE6E6FA}, {"lavenderblush", 0xFFF0F5},
    {"lawngreen", 0x7CFC00}, {"lemonchiffon", 0xFFFACD}, {"lightblue", 0xADD8E6},
    {"lightcoral", 0xF08080}, {"lightcyan", 0xE0FFFF}, {"lightgoldenrodyellow", 0xFAFAD2},
    {"lightgray", 0xD3D3D3}, {"lightgreen", 0x90EE90}, {"lightgrey", 0xD3D3D3},
    {"lightpink", 0xFFB6C1}, {"lightsalmon", 0xFFA07A}, {"lightseagreen", 0x20B2AA},
    {"lightskyblue", 0x87CEFA}, {"lightslategray", 0x778899}, {"lightslategrey", 0x778899},
    {"lightsteelblue", 0xB0C4DE}, {"lightyellow", 0xFFFFE0}, {"lime", 0x00FF00},
    {"limegreen", 0x32CD32}, {"linen", 0xFAF0E6}, {"magenta", 0xFF00FF}, {"maroon", 0x800000},
    {"mediumaquamarine", 0x66CDAA}, {"mediumblue", 0x0000CD}, {"mediumorchid", 0xBA55D3},
    {"mediumpurple", 0x9370DB}, {"mediumseagreen", 0x3CB371}, {"mediumslateblue", 0x7B68EE},
    {"mediumspringgreen", 0x00FA9A}, {"mediumturquoise", 0x48D1CC}, {"mediumvioletred", 0xC71585},
    {"midnightblue", 0x191970}, {"mintcream", 0xF5FFFA}, {"mistyrose", 0xFFE4E1},
    {"moccasin", 0xFFE4B5}, {"navajowhite", 0xFFDEAD}, {"navy", 0x000080}, {"oldlace", 0xFDF5E6},
    {"olive", 0x808000}, {"olivedrab", 0x6B8E23}, {"orange", 0xFFA500}, {"orangered", 0xFF4500},
    {"orchid", 0xDA70D6}, {"palegoldenrod", 0xEEE8AA}, {"palegreen", 0x98FB98},
    {"paleturquoise", 0xAFEEEE}, {"palevioletred", 0xDB7093}, {"papayawhip", 0xFFEFD5},
    {"peachpuff", 0xFFDAB9}, {"peru", 0xCD853F}, {"pink", 0xFFC0CB}, {"plum", 0xDDA0DD},
    {"powderblue", 0xB0E0E6}, {"purple", 0x800080}, {"rebeccapurple", 0x663399},
    {"red", 0xFF0000}, {"rosybrown", 0xBC8F8F}, {"royalblue", 0x4169E1},
    {"saddlebrown", 0x8B4513}, {"salmon", 0xFA8072}, {"sandybrown", 0xF4A460},
    {"seagreen", 0x2E8B57}, {"seashell", 0xFFF5EE}, {"sienna", 0xA0522D}, {"silver", 0xC0C0C0},
    {"skyblue", 0x87CEEB}, {"slateblue", 0x6A5ACD}, {"slategray", 0x708090},
    {"slategrey", 0x708090}, {"snow", 0xFFFAFA}, {"springgreen", 0x00FF7F},
    {"steelblue", 0x4682B4}, {"tan", 0xD2B48C}, {"teal", 0x008080}, {"thistle", 0xD8BFD8},
    {"tomato", 0xFF6347}, {"turquoise", 0x40E0D0}, {"violet", 0xEE82EE}, {"wheat", 0xF5DEB3},
    {"white", 0xFFFFFF}, {"whitesmoke", 0xF5F5F5}, {"yellow", 0xFFFF00},
    {"yellowgreen", 0x9ACD32},
};

// Gives 0 to 15, or -1 for a character that is not a hexadecimal digit.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Does not check the length: more than eight digits would push the leading ones out of the 32
// bits, and an empty text gives 0. The caller passes exactly three or six digits.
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

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has. The casts matter since tolower is undefined for negative char values.
bool EqualsFolded(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Whole numbers up to 10^9: enough for any frame rate and safe from overflow.
bool Digits(std::string_view text, int64_t* value, size_t* count) {
  // Nine digits give at most 999,999,999. Signs, spaces and empty text are refused; the digit
  // count is returned too, because a fraction of "05" has the value 5 but two places.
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

// Highest numerator or denominator of a frame rate, applied after the fraction is reduced.
constexpr int64_t kMaxRateTerm = 65535;

}  // namespace

namespace {

std::string_view Trim(std::string_view t) {
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  return t;
}

// Three numbers separated by `separator`, each parsed by `component` into a byte.
template <typename Component>
bool Triple(std::string_view text, char separator, Component component, uint32_t* rgb) {
  uint32_t v = 0;
  for (int k = 0; k < 3; ++k) {
    // The third part takes all the remaining text, so in 1/0/0/1 it is "0/1", which the component
    // parser refuses for its separator.
    const size_t end = k < 2 ? text.find(separator) : text.size();
    if (end == std::string_view::npos) return false;
    uint8_t byte = 0;
    if (!component(Trim(text.substr(0, end)), &byte)) return false;
    // The first part ends up in the highest byte: 255,128,0 grows from 0xFF to 0xFF80 to 0xFF8000.
    v = v << 8 | byte;
    text.remove_prefix(k < 2 ? end + 1 : end);
  }
  *rgb = v;
  return true;
}

// 0..255, as in CSS's rgb().
bool ByteComponent(std::string_view t, uint8_t* byte) {
  int64_t v = 0;
  size_t n = 0;
  // The digit count is not needed here, so 007 is accepted as 7.
  if (!Digits(t, &v, &n) || v > 255) return false;
  *byte = static_cast<uint8_t>(v);
  return true;
}

// 0 to 1, as ffmpeg's frei0r filter reads r/g/b, rounded to the byte as the filter rounds.
bool FractionComponent(std::string_view t, uint8_t* byte) {
  if (t.empty() || t.size() > 12) return false;
  for (char c : t) {
    // Letting through only digits and dots keeps out the signs, exponents, "inf" and "nan" that
    // strtod would otherwise accept.
    if (!(c >= '0' && c <= '9') && c != '.') return false;
  }
  // strtod needs a terminated string, which a string_view does not promise.
  const std::string s(t);
  char* end = nullptr;
  const double f = std::strtod(s.c_str(), &end);
  // strtod stops at the second dot of "0.5.1" and converts nothing in ".", so both leave
  // characters behind and are refused. An accepted 0.5 becomes floor(127.5 + 0.5) = 128.
  if (!end || *end != '\0' || !(f >= 0) || f > 1) return false;
  *byte = static_cast<uint8_t>(std::floor(f * 255.0 + 0.5));
  return true;
}

// Names compare without case, spaces or underscores: "Dark Red" is darkred.
std::string NameKey(std::string_view text) {
  std::string key;
  for (char c : text) {
    // Only these two characters are dropped. A hyphen stays, so "dark-red" does not match darkred.
    if (c == ' ' || c == '_') continue;
    key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return key;
}

}  // namespace

// Tries the numeric form that the length and punctuation suggest, then falls back to the names if
// that fails. The array is left untouched when false is returned.
bool ParseColourText(std::string_view text, uint8_t bgr[3]) {
  uint32_t rgb = 0;
  text = Trim(text);
  std::string_view digits = text;
  bool ok = false;
  // Remembered because three digits count as a colour only after '#': F80 and 0xF80 are refused.
  const bool hash = !digits.empty() && digits[0] == '#';
  if (hash) {
    digits.remove_prefix(1);
  } else if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    digits.remove_prefix(2);
  }
  // Six-letter names such as orange also enter this branch; Hex fails on them and the name lookup
  // below picks them up.
  if (digits.size() == 6) {
    ok = Hex(digits, &rgb);
  } else if (digits.size() == 3 && hash) {
    uint32_t short_ = 0;
    // Multiplying a digit by 0x11 repeats it, so F gives 0xF * 0x110000 = 0xFF0000 and 8 gives 0x8
    // * 0x1100 = 0x8800.
    ok = Hex(digits, &short_);
    // Each digit doubles: #F80 is #FF8800.
    rgb = ((short_ >> 8) & 0xF) * 0x110000 + ((short_ >> 4) & 0xF) * 0x1100 + (short_ & 0xF) * 0x11;
  } else if (text.find('/') != std::string_view::npos) {
    ok = Triple(text, '/', FractionComponent, &rgb);
  } else if (text.size() > 5 && EqualsFolded(text.substr(0, 4), "rgb(") && text.back() == ')') {
    // Five characters go to "rgb(" and ")": of the 14 in rgb(255,128,0), the 9 from index 4
    // remain.
    ok = Triple(text.substr(4, text.size() - 5), ',', ByteComponent, &rgb);
  }
  if (!ok) {
    // The whole trimmed text is used, not the digits with their prefix removed, so "#red" is not a
    // name.
    const std::string key = NameKey(text);
    for (const NamedColour& c : kColours) {
      if (key == c.name) {
        rgb = c.rgb;
        ok = true;
        break;
      }
    }
  }
  if (!ok) return false;
  // The lowest byte is blue, so #FF8000 is stored as 0x00, 0x80, 0xFF.
  bgr[0] = static_cast<uint8_t>(rgb & 0xFF);
  bgr[1] = static_cast<uint8_t>((rgb >> 8) & 0xFF);
  bgr[2] = static_cast<uint8_t>((rgb >> 16) & 0xFF);
  return true;
}

// Quotes the text as it was typed but searches for a suggestion with its NameKey form, so case and
// spaces do not count as differences. The suggestion is left out when ClosestName returns nothing.
std::string ColourError(const std::string& option, std::string_view text) {
  std::string message = option;  // built up: gcc 12 warns wrongly on chained +
  message += " needs a colour (#RRGGBB, #RGB, 0xRRGGBB, rgb(R,G,B), r/g/b fractions or a name;";
  message += " lmxfire help colours), got \"";
  message.append(text);
  message += '"';
  std::vector<std::string> names;
  for (const NamedColour& c : kColours) names.emplace_back(c.name);
  const std::string closest = host::ClosestName(NameKey(text), names);
  if (!closest.empty()) message += "; did you mean " + closest + "?";
  return message;
}

// Names in table order, separated by single spaces with none at the end.
std::string ColourNames() {
  std::string out;
  for (const NamedColour& c : kColours) {
    if (!out.empty()) out += ' ';
    out += c.name;
  }
  return out;
}

std::string ColoursHelpText() {
  std::string out =
      "Colours, wherever an option takes one (--title-color, --background,\n"
      "--inside-color, --middle-color, --outside-color, --param insideColor=...):\n\n"
      "  #RRGGBB, RRGGBB, 0xRRGGBB  hexadecimal red, green, blue (#FF8000)\n"
      "  #RGB                       each digit doubled (#F80 is #FF8800)\n"
      "  rgb(R,G,B)                 0 to 255 each (rgb(255,128,0))\n"
      "  r/g/b                      0 to 1 each, as ffmpeg's frei0r filter takes\n"
      "                             them (1/0.5/0)\n"
      "  NAME                       a CSS colour name, in any case, spaces and\n"
      "                             underscores ignored (darkred, Dark Red)\n\n"
      "names:\n";
  // Counts the characters already on the current line; 0 means a new line that still needs its
  // indent.
  size_t column = 0;
  for (const NamedColour& c : kColours) {
    const size_t length = std::strlen(c.name);
    // The 1 is the space before the name. After "  aliceblue" the column is 11, so antiquewhite
    // would bring it to 11 + 1 + 12 = 24 and stays on the line.
    if (column > 0 && column + 1 + length > 78) {
      out += '\n';
      column = 0;
    }
    out.append(column == 0 ? "  " : " ");
    out.append(c.name);
    column += (column == 0 ? 2 : 1) + length;
  }
  out += '\n';
  return out;
}

// Matches whole words in any case without trimming. False means only that the text is not one of
// these words, which lets ParseParamValue go on and try it as a number.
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

// Brings all three notations to one fraction, then checks for zero, reduces it and checks its
// size, in that order. The rate is written only when every check has passed.
bool ParseFrameRate(std::string_view text, FrameRate* rate, std::string* error) {
  std::string shown = "\"";  // built up: gcc 12 warns wrongly on chained +
  shown.append(text);
  shown += '"';
  int64_t numerator = 0, denominator = 1;
  size_t n = 0;
  const size_t slash = text.find('/');
  const size_t dot = text.find('.');
  bool ok;
  // The slash is tested first, so 30000/1.001 is read as a fraction and refused for the dot in its
  // denominator.
  if (slash != std::string_view::npos) {
    ok = Digits(text.substr(0, slash), &numerator, &n) &&
         Digits(text.substr(slash + 1), &denominator, &n);
  } else if (dot != std::string_view::npos) {
    // A decimal is exact: 29.97 is 2997/100.
    int64_t whole = 0, fraction = 0;
    size_t places = 0;
    const std::string_view head = text.substr(0, dot), tail = text.substr(dot + 1);
    // The whole part may be missing but the decimals may not: .5 is 5/10, while "25." is refused.
    // With at most six places the numerator stays below 10^15, well inside 64 bits.
    ok = (head.empty() || Digits(head, &whole, &n)) && Digits(tail, &fraction, &places) &&
         places <= 6;
    if (ok) {
      denominator = 1;
      for (size_t i = 0; i < places; ++i) denominator *= 10;
      // For 23.976 the three places give a denominator of 1000 and a numerator of 23 * 1000 + 976
      // = 23976.
      numerator = whole * denominator + fraction;
    }
  } else {
    ok = Digits(text, &numerator, &n);
  }
  if (!ok) {
    *error = "--fps needs frames per second as 25, 29.97 or 30000/1001, got " + shown;
    return false;
  }
  // This must come before the reduction: for 0/0 the common divisor is 0 and the divisions below
  // would divide by it.
  if (numerator == 0 || denominator == 0) {
    *error = "--fps must be more than 0, got " + shown;
    return false;
  }
  // Reducing before the limit is applied lets longer spellings through: 29.970000 starts as
  // 29970000/1000000 and becomes 2997/100. By contrast 59.9401 stays 599401/10000 and is refused.
  const int64_t common = std::gcd(numerator, denominator);
  numerator /= common;
  denominator /= common;
  if (numerator > kMaxRateTerm || denominator > kMaxRateTerm) {
    *error = "--fps " + std::string(text) + " is " + std::to_string(numerator) + "/" +
             std::to_string(denominator) + " frames per second; both terms must be at most 65535";
    return false;
  }
  // Both terms are now between 1 and 65535, so the narrowing loses nothing.
  rate->numerator = static_cast<int32_t>(numerator);
  rate->denominator = static_cast<int32_t>(denominator);
  return true;
}

}  // namespace lmx::cli
