// Text titles are drawn with FreeType and fontconfig, which this platform's build does not
// have: a title comes from a picture here.
#include "media/title/title_renderer.h"

namespace lmx::host {

namespace {

const char kNoText[] =
    "text titles (--text, --font) are not available on this platform: give the title as a "
    "picture with --title-image TITLE.png";

}  // namespace

bool RenderTitle(const TitleText&, int32_t, int32_t, Picture*, std::string* error,
                 std::string*) {
  *error = kNoText;
  return false;
}

bool FindFontFile(const std::string&, std::string*, int*, std::string* error) {
  *error = kNoText;
  return false;
}

}  // namespace lmx::host
