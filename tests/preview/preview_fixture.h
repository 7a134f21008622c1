// What the preview tests share: the built command run with a registry and home of its own, and
// the pictures it writes read back.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "media/png/png_codec.h"
#include "tests/support/command_runner.h"

namespace lmx::testing {

class CommandFixture : public ::testing::Test {
 protected:
  host::Picture Load(const std::string& path) {
    host::Picture p;
    std::string error;
    EXPECT_TRUE(host::ReadPngFile(path, &p, &error)) << error;
    return p;
  }

  CommandRunner run_{LMX_CLI_PROGRAM};
};

}  // namespace lmx::testing
