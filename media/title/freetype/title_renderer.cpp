#include "media/title/title_renderer.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>
#include <raqm.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <set>
#include <vector>

#include "console/near_names.h"

namespace lmx::host {

namespace {

// Below this many pixels a title can hardly be read, let alone burn.
constexpr int32_t kReadableSize = 12;

std::string EncodeUtf8(char32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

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

struct Ink {
  int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  bool Empty() const { return right <= left || bottom <= top; }
};

// The chosen face and the fallbacks fontconfig named for characters it lacks; faces[0] is
// the chosen one.
class FaceSet {
 public:
  ~FaceSet() {
    for (FT_Face face : faces) FT_Done_Face(face);
    if (library) FT_Done_FreeType(library);
    if (config) FcConfigDestroy(config);
  }
  FT_Library library = nullptr;
  FcConfig* config = nullptr;  // loaded for the first fallback
  std::vector<FT_Face> faces;
  std::vector<std::string> files;  // with the face index appended, to load each file once
};

// Fallback for a character the chosen face lacks: the best font fontconfig sorts for the
// pattern that has it (-1 when none has it).
int FallbackFace(FaceSet* set, const std::string& pattern, char32_t cp) {
  if (!set->config) set->config = FcInitLoadConfigAndFonts();
  if (!set->config) return -1;
  FcPattern* query = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
  if (!query) return -1;
  // Sorted by closeness to the pattern; the first that has the character wins, as it would
  // with the character in the pattern (fontconfig weighs coverage before the family).
  FcConfigSubstitute(set->config, query, FcMatchPattern);
  FcDefaultSubstitute(query);
  FcResult result = FcResultNoMatch;
  int found = -1;
  if (FcFontSet* sorted = FcFontSort(set->config, query, FcFalse, nullptr, &result)) {
    for (int i = 0; i < sorted->nfont && found < 0; ++i) {
      FcCharSet* has = nullptr;
      FcChar8* path = nullptr;
      int index = 0;
      if (FcPatternGetCharSet(sorted->fonts[i], FC_CHARSET, 0, &has) != FcResultMatch ||
          !FcCharSetHasChar(has, cp) ||
          FcPatternGetString(sorted->fonts[i], FC_FILE, 0, &path) != FcResultMatch) {
        continue;
      }
      FcPatternGetInteger(sorted->fonts[i], FC_INDEX, 0, &index);
      std::string key = reinterpret_cast<const char*>(path);  // built up: gcc 12 warns on +
      key += '#';
      key += std::to_string(index);
      for (size_t k = 0; k < set->files.size(); ++k) {
        if (set->files[k] == key) found = static_cast<int>(k);
      }
      if (found >= 0) break;
      FT_Face face = nullptr;
      if (FT_New_Face(set->library, reinterpret_cast<const char*>(path), index, &face) != 0) {
        continue;
      }
      // A colour bitmap font (emoji) cannot be scaled to any size; it stays tofu.
      if (!FT_IS_SCALABLE(face) || FT_Get_Char_Index(face, cp) == 0) {
        FT_Done_Face(face);
        continue;
      }
      set->faces.push_back(face);
      set->files.push_back(key);
      found = static_cast<int>(set->faces.size() - 1);
    }
    FcFontSetDestroy(sorted);
  }
  FcPatternDestroy(query);
  return found;
}

// Characters that take the face of the one before them: marks, joiners, variation selectors.
bool FollowsPrevious(char32_t cp) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_FORMAT:
      return true;
    default:
      return false;
  }
}

bool IsBlank(char32_t cp) {
  return cp < 0x20 || FollowsPrevious(cp) ||
         hb_unicode_general_category(hb_unicode_funcs_get_default(), cp) ==
             HB_UNICODE_GENERAL_CATEGORY_SPACE_SEPARATOR;
}

// A line with the face of each of its characters.
struct Line {
  std::vector<char32_t> text;
  std::vector<int> face;
};

struct RaqmHolder {
  ~RaqmHolder() {
    if (rq) raqm_destroy(rq);
  }
  raqm_t* rq = nullptr;
};

// Lays out the glyphs at one size as the shaper sets them: joined, in visual order, kerned
// and with marks placed. The ink box is in pixels relative to the pen origin on the
// baseline. When `target` is given, the glyphs are drawn into it at (originX, originY).
bool Layout(FaceSet& faces, const Line& line, int32_t pixelSize, Ink* ink, Picture* target,
            int32_t originX, int32_t originY) {
  for (FT_Face face : faces.faces) {
    if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixelSize)) != 0) return false;
  }
  if (line.text.empty()) return true;
  RaqmHolder holder;
  holder.rq = raqm_create();
  raqm_t* rq = holder.rq;
  static_assert(sizeof(char32_t) == sizeof(uint32_t));
  if (!rq || !raqm_set_text(rq, reinterpret_cast<const uint32_t*>(line.text.data()),
                            line.text.size()) ||
      !raqm_set_par_direction(rq, RAQM_DIRECTION_DEFAULT) ||
      !raqm_set_freetype_face(rq, faces.faces[0]) ||
      !raqm_set_freetype_load_flags(rq, FT_LOAD_DEFAULT)) {
    return false;
  }
  for (size_t start = 0; start < line.text.size();) {
    size_t end = start + 1;
    while (end < line.text.size() && line.face[end] == line.face[start]) ++end;
    if (line.face[start] != 0 &&
        !raqm_set_freetype_face_range(rq, faces.faces[static_cast<size_t>(line.face[start])],
                                      start, end - start)) {
      return false;
    }
    start = end;
  }
  if (!raqm_layout(rq)) return false;
  size_t count = 0;
  const raqm_glyph_t* glyphs = raqm_get_glyphs(rq, &count);
  if (!glyphs && count) return false;
  // Glyphs sit on whole pixels, as the hinted outlines are drawn for: the shaper's advances
  // and offsets are rounded to the pixel grid, as FreeType rounds kerning.
  const auto pixels = [](int v) { return static_cast<int32_t>((v + 32) >> 6); };
  int32_t penX = 0, penY = 0;
  for (size_t g = 0; g < count; ++g) {
    const raqm_glyph_t& glyph = glyphs[g];
    FT_Face face = glyph.ftface;
    if (FT_Load_Glyph(face, glyph.index, FT_LOAD_DEFAULT) != 0) return false;
    if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) != 0) return false;
    const FT_Bitmap& bitmap = face->glyph->bitmap;
    const int32_t left = penX + pixels(glyph.x_offset) + face->glyph->bitmap_left;
    const int32_t top = penY - pixels(glyph.y_offset) - face->glyph->bitmap_top;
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
    penX += pixels(glyph.x_advance);
    penY -= pixels(glyph.y_advance);
  }
  return true;
}

// Lines of the title, split at newlines (a carriage return before one is dropped).
std::vector<std::vector<char32_t>> SplitLines(const std::vector<char32_t>& text) {
  std::vector<std::vector<char32_t>> lines(1);
  for (char32_t c : text) {
    if (c == U'\n') {
      if (!lines.back().empty() && lines.back().back() == U'\r') lines.back().pop_back();
      lines.emplace_back();
    } else {
      lines.back().push_back(c);
    }
  }
  return lines;
}

// The lines set at one size: where each line's pen starts relative to the block, and the
// block's ink box (its left edge at 0).
struct BlockLayout {
  std::vector<int32_t> penX;
  std::vector<int32_t> baseline;
  Ink ink;
};

bool LayoutBlock(FaceSet& faces, const std::vector<Line>& lines, int32_t size,
                 const TitleText& title, BlockLayout* block) {
  FT_Face face = faces.faces[0];
  if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size)) != 0) return false;
  const int32_t lineHeight =
      static_cast<int32_t>(std::lround(face->size->metrics.height * title.lineSpacing / 64.0));
  std::vector<Ink> inks(lines.size());
  int32_t widest = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!Layout(faces, lines[i], size, &inks[i], nullptr, 0, 0)) return false;
    if (!inks[i].Empty()) widest = std::max(widest, inks[i].right - inks[i].left);
  }
  *block = BlockLayout();
  for (size_t i = 0; i < lines.size(); ++i) {
    const Ink& ink = inks[i];
    const int32_t baseline = static_cast<int32_t>(i) * lineHeight;
    int32_t left = 0;
    if (!ink.Empty()) {
      const int32_t w = ink.right - ink.left;
      left = title.align == TitleAlign::kLeft    ? 0
             : title.align == TitleAlign::kRight ? widest - w
                                                 : (widest - w) / 2;
      block->ink.left = 0;
      block->ink.right = widest;
      block->ink.top = std::min(block->ink.top, baseline + ink.top);
      block->ink.bottom = std::max(block->ink.bottom, baseline + ink.bottom);
    }
    block->penX.push_back(left - (ink.Empty() ? 0 : ink.left));
    block->baseline.push_back(baseline);
  }
  return true;
}

// Every installed family name, sorted.
std::vector<std::string> InstalledFamilies(FcConfig* config) {
  std::set<std::string> names;
  FcPattern* all = FcPatternCreate();
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  if (FcFontSet* set = FcFontList(config, all, objects)) {
    for (int i = 0; i < set->nfont; ++i) {
      FcChar8* family = nullptr;
      for (int k = 0; FcPatternGetString(set->fonts[i], FC_FAMILY, k, &family) == FcResultMatch;
           ++k) {
        names.insert(reinterpret_cast<const char*>(family));
      }
    }
    FcFontSetDestroy(set);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(all);
  return std::vector<std::string>(names.begin(), names.end());
}

// Names that fontconfig's own configuration maps onto installed families.
bool IsGenericFamily(const std::string& family) {
  static const char* const kGeneric[] = {"sans-serif", "sans",    "serif",   "monospace", "mono",
                                         "system-ui",  "cursive", "fantasy", "emoji",     "math"};
  const std::string folded = FoldName(family);
  for (const char* g : kGeneric) {
    if (folded == FoldName(g)) return true;
  }
  return false;
}

// Up to three installed families close to `family`: containing it, or a few slips away.
std::string CloseFamilies(const std::string& family, const std::vector<std::string>& installed) {
  const std::string key = FoldName(family);
  std::vector<std::pair<size_t, std::string>> ranked;
  for (const std::string& name : installed) {
    const std::string folded = FoldName(name);
    const size_t d = folded.find(key) != std::string::npos || key.find(folded) != std::string::npos
                         ? 0
                         : NameDistance(key, folded);
    if (d <= std::max<size_t>(2, key.size() / 3)) ranked.emplace_back(d, name);
  }
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string out;
  for (size_t i = 0; i < ranked.size() && i < 3; ++i) {
    out += (i ? ", " : "") + ranked[i].second;
  }
  return out;
}

// False with a message when a family of the pattern is neither installed nor generic.
bool CheckFamilies(FcConfig* config, FcPattern* query, std::string* error) {
  std::vector<std::string> asked;
  FcChar8* family = nullptr;
  for (int k = 0; FcPatternGetString(query, FC_FAMILY, k, &family) == FcResultMatch; ++k) {
    asked.emplace_back(reinterpret_cast<const char*>(family));
  }
  if (asked.empty()) return true;
  const std::vector<std::string> installed = InstalledFamilies(config);
  for (const std::string& name : asked) {
    if (IsGenericFamily(name)) return true;
    for (const std::string& have : installed) {
      if (FoldName(have) == FoldName(name)) return true;
    }
  }
  *error = "no installed font family \"" + asked.front() + "\"";
  const std::string close = CloseFamilies(asked.front(), installed);
  if (!close.empty()) {
    *error += "; close matches: " + close;
  } else {
    *error += "; fc-list : family lists the installed ones, or give a file with --font-file";
  }
  return false;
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
  bool refused = false;
  FcPattern* query = FcNameParse(reinterpret_cast<const FcChar8*>(pattern.c_str()));
  if (query) {
    refused = !CheckFamilies(config, query, error);
    if (!refused) {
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
    }
    FcPatternDestroy(query);
  }
  FcConfigDestroy(config);
  if (!ok && !refused) *error = "no font matches \"" + pattern + "\"";
  return ok;
}

bool RenderTitle(const TitleText& title, int32_t width, int32_t height, Picture* coverage,
                 std::string* error, std::string* warning) {
  if (width <= 0 || height <= 0) {
    *error = "the frame is empty";
    return false;
  }
  std::vector<char32_t> text;
  if (!DecodeUtf8(title.text, &text)) {
    *error = "the title text is not valid UTF-8";
    return false;
  }
  if (std::all_of(text.begin(), text.end(), IsBlank)) {
    *error = "the title is empty: give --text some characters, or a picture with --title-image";
    return false;
  }
  std::string file = title.fontFile;
  int faceIndex = 0;
  if (file.empty() && !FindFontFile(title.font, &file, &faceIndex, error)) return false;
  FaceSet faces;
  if (FT_Init_FreeType(&faces.library) != 0) {
    *error = "FreeType could not be initialised";
    return false;
  }
  FT_Face chosen = nullptr;
  if (FT_New_Face(faces.library, file.c_str(), faceIndex, &chosen) != 0) {
    *error = "cannot load the font " + file;
    return false;
  }
  faces.faces.push_back(chosen);
  faces.files.push_back(file + "#" + std::to_string(faceIndex));
  // Each character in the chosen face, else in the font fontconfig names for it; marks and
  // joiners stay with the character they belong to.
  std::vector<Line> lines;
  std::vector<char32_t> missing;
  for (const std::vector<char32_t>& chars : SplitLines(text)) {
    Line line;
    line.text = chars;
    for (size_t i = 0; i < chars.size(); ++i) {
      const char32_t cp = chars[i];
      int face = 0;
      if (i > 0 && FollowsPrevious(cp)) {
        face = line.face.back();
      } else if (cp >= 0x20 && FT_Get_Char_Index(chosen, cp) == 0) {
        // With --font-file the fallback is whatever fontconfig prefers for the character.
        face = FallbackFace(&faces, title.fontFile.empty() ? title.font : "", cp);
        if (face < 0) {
          if (std::find(missing.begin(), missing.end(), cp) == missing.end()) missing.push_back(cp);
          face = 0;
        }
      }
      line.face.push_back(face);
    }
    lines.push_back(std::move(line));
  }
  if (!missing.empty() && warning) {
    std::string list;
    for (char32_t cp : missing) {
      char code[16];
      std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(cp));
      list += (list.empty() ? "" : ", ") + EncodeUtf8(cp) + " (" + code + ")";
    }
    *warning = "no installed font has " + list + "; " +
               (missing.size() == 1 ? "it is" : "they are") + " drawn as empty boxes";
  }
  int32_t size = title.pixelSize;
  BlockLayout block;
  const auto fits = [&](const BlockLayout& b) {
    return b.ink.Empty() ||
           (b.ink.right - b.ink.left <= width && b.ink.bottom - b.ink.top <= height);
  };
  if (size <= 0) {
    // Fit within 80% of the width and 40% of the height, measured at a trial size.
    const int32_t trial = 100;
    if (!LayoutBlock(faces, lines, trial, title, &block)) {
      *error = "cannot lay out the title with " + file;
      return false;
    }
    size = height * 2 / 5;
    if (!block.ink.Empty()) {
      const double byWidth = 0.8 * width * trial / (block.ink.right - block.ink.left);
      const double byHeight = 0.4 * height * trial / (block.ink.bottom - block.ink.top);
      size = static_cast<int32_t>(std::min(byWidth, byHeight));
    }
    size = std::clamp(size, 4, 4096);
  }
  if (!LayoutBlock(faces, lines, size, title, &block)) {
    *error = "cannot lay out the title at size " + std::to_string(size);
    return false;
  }
  if (!fits(block)) {
    // The largest size that fits, to fit the title or to say so.
    int32_t largest = 0, tooLarge = size;  // largest fits (0: none found), tooLarge does not
    BlockLayout smaller;
    while (tooLarge - largest > 1) {
      const int32_t mid = largest + (tooLarge - largest) / 2;
      if (LayoutBlock(faces, lines, mid, title, &smaller) && fits(smaller)) {
        largest = mid;
      } else {
        tooLarge = mid;
      }
    }
    if (title.pixelSize > 0) {
      *error = "the title does not fit the " + std::to_string(width) + " x " +
               std::to_string(height) + " frame at --font-size " + std::to_string(size) +
               " (it is " + std::to_string(block.ink.right - block.ink.left) + " x " +
               std::to_string(block.ink.bottom - block.ink.top) + " pixels)";
      *error += largest > 0 ? "; at most " + std::to_string(largest) +
                                  " fits, or leave out --font-size to fit it"
                            : "; the frame is too small for it";
      return false;
    }
    if (largest == 0) {
      *error = "the " + std::to_string(width) + " x " + std::to_string(height) +
               " frame is too small for the title at any size";
      return false;
    }
    size = largest;
    if (!LayoutBlock(faces, lines, size, title, &block)) {
      *error = "cannot lay out the title at size " + std::to_string(size);
      return false;
    }
  }
  // Only where the frame has the height for a readable title: the title's length is to blame.
  if (warning && size < kReadableSize && height * 2 / 5 >= kReadableSize) {
    if (!warning->empty()) *warning += "; ";
    *warning += "the title is set at " + std::to_string(size) + " pixels in the " +
                std::to_string(width) + " x " + std::to_string(height) +
                " frame, too small to read: shorten it, break it into lines or make the frame "
                "larger";
  }
  *coverage = Picture(width, height, 8);
  if (block.ink.Empty()) return true;
  const int32_t originX = (width - (block.ink.right - block.ink.left)) / 2;
  int32_t originY =
      static_cast<int32_t>(height * 0.62) - (block.ink.bottom - block.ink.top) / 2 - block.ink.top;
  // A title that fits but would reach past the bottom is moved up, never cut.
  originY = std::min(originY, height - block.ink.bottom);
  originY = std::max(originY, -block.ink.top);
  for (size_t i = 0; i < lines.size(); ++i) {
    Ink drawn;
    if (!Layout(faces, lines[i], size, &drawn, coverage, originX + block.penX[i],
                originY + block.baseline[i])) {
      *error = "cannot draw the title at size " + std::to_string(size);
      return false;
    }
  }
  return true;
}

}  // namespace lmx::host
