#include "host/title_renderer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <climits>
#include <vector>

namespace lmx::host {

namespace {

bool DecodeUtf8(const std::string& text, std::vector<char32_t>* out) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned char c = s[i];
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || i + extra >= n) return false;
    char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      if ((s[i + k] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (s[i + k] & 0x3F);
    }
    static const char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    if (cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    out->push_back(cp);
    i += extra + 1;
  }
  return true;
}

struct Glyph {
  FT_UInt index;
  int32_t penX;  // 26.6
};

struct Ink {
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  bool Empty() const { return right <= left || bottom <= top; }
};

class FaceHolder {
 public:
  ~FaceHolder() {
    if (face) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
  }
  FT_Library library = nullptr;
  FT_Face face = nullptr;
};

// Lays out the glyphs at one size; the ink box is in pixels relative to the pen origin on
// the baseline. When `target` is given, the glyphs are drawn into it at (originX, originY).
bool Layout(FT_Face face, const std::vector<char32_t>& text, int32_t pixelSize, Ink* ink,
            Picture* target, int32_t originX, int32_t originY) {
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) return false;
  int64_t pen = 0;
  FT_UInt previous = 0;
  const bool kerning = FT_HAS_KERNING(face);
  for (char32_t cp : text) {
    FT_UInt index = FT_Get_Char_Index(face, cp);
    if (kerning && previous && index) {
      FT_Vector delta;
      if (FT_Get_Kerning(face, previous, index, FT_KERNING_DEFAULT, &delta) == 0) pen += delta.x;
    }
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0) return false;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const int32_t left = static_cast<int32_t>(pen >> 6) + face->glyph->bitmap_left;
    const int32_t top = -face->glyph->bitmap_top;
    const int32_t w = static_cast<int32_t>(bitmap.width), h = static_cast<int32_t>(bitmap.rows);
    if (w > 0 && h > 0) {
      ink->left = std::min(ink->left, left);
      ink->top = std::min(ink->top, top);
      ink->right = std::max(ink->right, left + w);
      ink->bottom = std::max(ink->bottom, top + h);
      if (target && bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) {
        for (int32_t y = 0; y < h; ++y) {
          const int32_t ty = originY + top + y;
          if (ty < 0 || ty >= target->height) continue;
          const uint8_t* src = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
          uint8_t* row = target->Row(ty);
          for (int32_t x = 0; x < w; ++x) {
            const int32_t tx = originX + left + x;
            if (tx < 0 || tx >= target->width) continue;
            // Overlapping glyphs: coverage adds up, saturating.
            row[tx] = static_cast<uint8_t>(std::min(255, row[tx] + src[x]));
          }
        }
      }
    }
    pen += face->glyph->advance.x;
    previous = index;
  }
  return true;
}

}  // namespace

bool FindFontFile(const std::string& pattern, std::string* file, int* faceIndex,
                  std::string* error) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) {
    *error = "fontconfig could not be initialised";
    return false;
  }
  bool ok = false;
  FcPattern* query = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
  if (query) {
    FcConfigSubstitute(config, query, FcMatchPattern);
    FcDefaultSubstitute(query);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, query, &result);
    FcChar8* path = nullptr;
    if (match && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch) {
      *file = reinterpret_cast<const char*>(path);
      int index = 0;
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      *faceIndex = index;
      ok = true;
    }
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(query);
  }
  FcConfigDestroy(config);
  if (!ok) *error = "no font matches \"" + pattern + "\"";
  return ok;
}

bool RenderTitle(const TitleText& title, int32_t width, int32_t height, Picture* coverage,
                 std::string* error) {
  if (width <= 0 || height <= 0) {
    *error = "the frame is empty";
    return false;
  }
  std::vector<char32_t> text;
  if (!DecodeUtf8(title.text, &text)) {
    *error = "the title text is not valid UTF-8";
    return false;
  }
  std::string file = title.fontFile;
  int faceIndex = 0;
  if (file.empty() && !FindFontFile(title.font, &file, &faceIndex, error)) return false;
  FaceHolder holder;
  if (FT_Init_FreeType(&holder.library) != 0) {
    *error = "FreeType could not be initialised";
    return false;
  }
  if (FT_New_Face(holder.library, file.c_str(), faceIndex, &holder.face) != 0) {
    *error = "cannot load the font " + file;
    return false;
  }
  FT_Face face = holder.face;
  int32_t size = title.pixelSize;
  Ink ink;
  if (size <= 0) {
    // Fit within 80% of the width and 40% of the height, measured at a trial size.
    const int32_t trial = 100;
    if (!Layout(face, text, trial, &ink, nullptr, 0, 0)) {
      *error = "cannot lay out the title with " + file;
      return false;
    }
    size = height * 2 / 5;
    if (!ink.Empty()) {
      const double byWidth = 0.8 * width * trial / (ink.right - ink.left);
      const double byHeight = 0.4 * height * trial / (ink.bottom - ink.top);
      size = static_cast<int32_t>(std::min(byWidth, byHeight));
    }
    size = std::clamp(size, 4, 4096);
    ink = Ink();
  }
  if (!Layout(face, text, size, &ink, nullptr, 0, 0)) {
    *error = "cannot lay out the title at size " + std::to_string(size);
    return false;
  }
  *coverage = Picture(width, height, 8);
  if (ink.Empty()) return true;
  const int32_t originX = (width - (ink.right - ink.left)) / 2 - ink.left;
  const int32_t originY =
      static_cast<int32_t>(height * 0.62) - (ink.bottom - ink.top) / 2 - ink.top;
  Ink drawn;
  return Layout(face, text, size, &drawn, coverage, originX, originY);
}

}  // namespace lmx::host
