#include "platform/module_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/registry.h"

namespace {

void LocalFunction() {}

std::string FileOf(const void* address) {
  HMODULE module = nullptr;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, static_cast<LPCSTR>(address),
                          &module)) {
    return "<none>";
  }
  char path[4096];
  DWORD length = GetModuleFileNameA(module, path, sizeof path);
  return length == 0 ? "<empty>" : std::string(path, length);
}

TEST(ModuleFile, NamesTheProgramAndItsLibrariesByFullPath) {
  char exe[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
  EXPECT_EQ(FileOf(reinterpret_cast<const void*>(&LocalFunction)), exe);
  std::string library = FileOf(reinterpret_cast<const void*>(&RegCloseKey));
  EXPECT_EQ(library.front(), '/');
  EXPECT_NE(library.find("liblmx_platform"), std::string::npos) << library;
}

TEST(ModuleFile, Win32Contract) {
  HMODULE module = nullptr;
  int onStack = 0;
  EXPECT_FALSE(GetModuleHandleExA(0, reinterpret_cast<LPCSTR>(&LocalFunction), &module));
  EXPECT_FALSE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                  reinterpret_cast<LPCSTR>(&onStack), &module));
  EXPECT_EQ(module, nullptr);
  ASSERT_TRUE(GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCSTR>(&LocalFunction), &module));
  std::string full = FileOf(reinterpret_cast<const void*>(&LocalFunction));
  // Too small: cut to size - 1 and terminated, the result is the size.
  char small[5] = {'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(GetModuleFileNameA(module, small, sizeof small), sizeof small);
  EXPECT_EQ(std::string(small), full.substr(0, 4));
  EXPECT_EQ(GetModuleFileNameA(reinterpret_cast<HMODULE>(&onStack), small, sizeof small), 0u);
}

}  // namespace
