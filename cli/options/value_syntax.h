// How the command reads values a user types: colours, yes/no, frame rates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lmx::cli {

// "#RRGGBB", "#RGB", "RRGGBB", "0xRRGGBB", "rgb(R,G,B)" (0..255), "r/g/b" (fractions 0..1,
// as ffmpeg hands colours to frei0r filters) or a CSS colour name; bytes blue, green, red.
bool ParseColourText(std::string_view text, uint8_t bgr[3]);
// "OPTION needs a colour (...), got "TEXT"", with a near name when there is one.
std::string ColourError(const std::string& option, std::string_view text);
// The colour names ParseColourText knows, separated by spaces.
std::string ColourNames();
// The text of `lmxfire help colours`: the syntax and every name.
std::string ColoursHelpText();

// yes/no, true/false, on/off, 1/0 in any case.
bool ParseBoolean(std::string_view text, bool* value);

// An exact frame rate: frames `numerator` per `denominator` seconds, in lowest terms.
struct FrameRate {
  int32_t numerator = 24;
  int32_t denominator = 1;
  double PerSecond() const { return static_cast<double>(numerator) / denominator; }
};
// "24", "29.97" or "30000/1001"; the rate must be positive and both of its terms, reduced,
// at most `maxTerm`, so an animated PNG can store the frame delay exactly.
bool ParseFrameRate(std::string_view text, FrameRate* rate, std::string* error);

}  // namespace lmx::cli
