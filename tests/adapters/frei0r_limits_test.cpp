// The frei0r filter under the memory limit: a frame size whose memory would pass it gives no
// instance and says why, before the effect is even opened.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "frei0r.h"

namespace {

struct Case {
  const char* limit;
  unsigned width, height;
  const char* said;
};

TEST(Frei0rMemoryLimit, AFrameBeyondItGivesNoInstanceAndSaysWhy) {
  void* plugin = dlopen(LMX_FREI0R_ADAPTER, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  auto init = reinterpret_cast<int (*)()>(dlsym(plugin, "f0r_init"));
  auto deinit = reinterpret_cast<void (*)()>(dlsym(plugin, "f0r_deinit"));
  auto construct =
      reinterpret_cast<f0r_instance_t (*)(unsigned, unsigned)>(dlsym(plugin, "f0r_construct"));
  ASSERT_TRUE(init && deinit && construct);
  ASSERT_EQ(init(), 1);
  const Case cases[] = {
      // The largest frame the filter accepts, as a host with 1 GB to spare would ask for it.
      {"1G", 16384, 16384,
       "lmxfire_frei0r: a frame of 16384 x 16384 needs about 5.2 GB, more than the memory limit "
       "of 1 GB (LMXFIRE_MEMORY_LIMIT changes it)"},
      {"20M", 1920, 1080,
       "lmxfire_frei0r: a frame of 1920 x 1080 needs about 41.5 MB, more than the memory limit "
       "of 20 MB"},
      {"lots", 64, 48, "lmxfire_frei0r: LMXFIRE_MEMORY_LIMIT must be a size such as 512M or 4G"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    setenv("LMXFIRE_MEMORY_LIMIT", c.limit, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(construct(c.width, c.height), nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
  }
  unsetenv("LMXFIRE_MEMORY_LIMIT");
  deinit();
  dlclose(plugin);
}

}  // namespace
