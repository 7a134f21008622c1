// Renders lines of text into an 8-bit coverage picture: shaped and ordered by a text engine
// (HarfBuzz and FriBiDi through libraqm), drawn with FreeType, the font found through
// fontconfig, which also names a font for each character the chosen one lacks.
#pragma once

#include <cstdint>
#include <string>

#include "media/picture.h"

namespace lmx::host {

enum class TitleAlign { kLeft, kCenter, kRight };

struct TitleText {
  std::string text = "FIRE";               // UTF-8; a newline starts another line
  std::string font = "DejaVu Sans:bold";   // a fontconfig pattern
  std::string fontFile;                    // a font file used instead of the pattern when set
  int32_t pixelSize = 0;                   // 0: as large as fits the frame
  TitleAlign align = TitleAlign::kCenter;  // of the lines against each other
  double lineSpacing = 1.0;                // distance of baselines, in the font's line heights
};

// Coverage of the text in a width x height frame: the block of lines centred horizontally,
// its ink centred at 62% of the height (leaving room above for the flames) and moved up
// when it would reach past the bottom. A title larger than the frame at the size asked
// for is refused, naming the largest size that fits; so is a title with nothing to draw.
// `warning`, when given, is set to what the user should hear of a title that is drawn
// anyway: characters no installed font has, a size too small to read.
bool RenderTitle(const TitleText& title, int32_t width, int32_t height, Picture* coverage,
                 std::string* error, std::string* warning = nullptr);

// The file fontconfig picks for a pattern. False when nothing matches, or when a family the
// pattern names is not installed (fontconfig would quietly substitute another): the error
// then lists installed families close to it.
bool FindFontFile(const std::string& pattern, std::string* file, int* faceIndex,
                  std::string* error);

}  // namespace lmx::host
