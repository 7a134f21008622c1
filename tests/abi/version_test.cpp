// The one version reaches the module's version record in both its forms.
#include <gtest/gtest.h>

#include <string>

#include "lmx_version.h"
#include "resources/resources.h"

namespace lmx {
namespace {

TEST(Version, TheVersionRecordCarriesTheBuildsVersion) {
  const VersionInfo& info = ModuleVersionInfo();
  const WORD expected[4] = {LMX_VERSION_MAJOR, LMX_VERSION_MINOR, LMX_VERSION_PATCH,
                            LMX_VERSION_BUILD};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(info.fileVersion[i], expected[i]) << i;
    EXPECT_EQ(info.productVersion[i], expected[i]) << i;
  }
  int seen = 0;
  for (size_t i = 0; i < info.stringCount; ++i) {
    const std::string key = info.strings[i].key;
    if (key == "FileVersion" || key == "ProductVersion") {
      EXPECT_STREQ(info.strings[i].value, LMX_VERSION_COMMAS) << key;
      ++seen;
    }
  }
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(std::string(LMX_VERSION_TEXT),
            std::to_string(LMX_VERSION_MAJOR) + "." + std::to_string(LMX_VERSION_MINOR) + "." +
                std::to_string(LMX_VERSION_PATCH) + "." + std::to_string(LMX_VERSION_BUILD));
}

}  // namespace
}  // namespace lmx
