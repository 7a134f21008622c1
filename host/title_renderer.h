// Renders a line of text into an 8-bit coverage picture with FreeType, the font found
// through fontconfig.
#pragma once

#include <cstdint>
#include <string>

#include "host/picture.h"

namespace lmx::host {

struct TitleText {
  std::string text = "FIRE";              // UTF-8, one line
  std::string font = "DejaVu Sans:bold";  // a fontconfig pattern
  std::string fontFile;                   // a font file used instead of the pattern when set
  int32_t pixelSize = 0;                  // 0: as large as fits the frame
};

// Coverage of the text in a width x height frame: centred horizontally, its ink centred at
// 62% of the height, leaving room above for the flames.
bool RenderTitle(const TitleText& title, int32_t width, int32_t height, Picture* coverage,
                 std::string* error);

// The file fontconfig picks for a pattern; false when nothing matches.
bool FindFontFile(const std::string& pattern, std::string* file, int* faceIndex,
                  std::string* error);

}  // namespace lmx::host
