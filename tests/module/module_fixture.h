// Module-wide state the module tests share: the string table under a test instance handle,
// and the current parameters reset to the defaults.
#pragma once

#include <gtest/gtest.h>

#include "module/module_state.h"
#include "module/param_blocks.h"
#include "platform/strings.h"

namespace lmx::testing {

inline constexpr StringResource kTestStrings[] = {
    {100, "Fire"},
    {102, "Unable to load the DLL. Cannot display plug-in error message."},
};

class ModuleFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    SetModuleInstance(instance_);
    ASSERT_TRUE(RegisterStringTable(instance_, kTestStrings, 2));
    currentGlobalParams = kDefaultGlobalParams;
    currentKeyParams = kDefaultKeyParams;
  }
  void TearDown() override {
    UnregisterStringTable(instance_);
    SetModuleInstance(nullptr);
    currentGlobalParams = kDefaultGlobalParams;
    currentKeyParams = kDefaultKeyParams;
  }

 private:
  HINSTANCE instance_ = reinterpret_cast<HINSTANCE>(0x4C4D58);
};

}  // namespace lmx::testing
