// The command's output files on the platform's own file system: what stays on disk at every
// step, what may be replaced, and that a replaced file keeps its read-only attribute and its
// other names.
#include "console/output_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace lmx::host {
namespace {

namespace fs = std::filesystem;

class WindowsOutputs : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = (fs::temp_directory_path() /
            ("lmx-output-test-" + std::to_string(GetCurrentProcessId())))
               .string();
    fs::remove_all(dir_);
    fs::create_directory(dir_);
  }
  void TearDown() override {
    for (const auto& entry : fs::directory_iterator(dir_)) {
      SetFileAttributesA(entry.path().string().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(dir_);
  }

  std::string File(const std::string& name) const { return dir_ + "\\" + name; }
  std::vector<std::string> List() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  static std::string Text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static void Put(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }
  static bool Write(const std::string& path, const std::string& text, bool replaceReadOnly) {
    std::string error;
    OutputFile file;
    if (!file.Open(path, OutputRules{replaceReadOnly}, &error)) return false;
    std::fputs(text.c_str(), file.stream());
    return file.Commit(&error);
  }

  std::string dir_;
};

TEST_F(WindowsOutputs, AStagedSetReplacesNothingUntilEveryFileIsCommitted) {
  Put(File("f1"), "old1");
  std::string error;
  {
    StagedOutputs set;
    for (const char* name : {"f1", "f2"}) {
      FILE* s = set.Begin(File(name), &error);
      ASSERT_NE(s, nullptr) << error;
      std::fputs("new", s);
      ASSERT_TRUE(set.Finish(&error)) << error;
    }
    EXPECT_EQ(Text(File("f1")), "old1");
    EXPECT_FALSE(fs::exists(File("f2")));
    EXPECT_EQ(List().size(), 3u);  // the old file and two temporaries
  }
  EXPECT_EQ(List(), std::vector<std::string>{"f1"});

  StagedOutputs set;
  for (const char* name : {"f1", "f2"}) {
    FILE* s = set.Begin(File(name), &error);
    ASSERT_NE(s, nullptr) << error;
    std::fputs(name, s);
  }
  ASSERT_TRUE(set.Commit(&error)) << error;
  EXPECT_EQ(List(), (std::vector<std::string>{"f1", "f2"}));
  EXPECT_EQ(Text(File("f1")), "f1");
  EXPECT_EQ(Text(File("f2")), "f2");
}

TEST_F(WindowsOutputs, WhatMayBeReplaced) {
  Put(File("plain"), "p");
  Put(File("locked"), "l");
  SetFileAttributesA(File("locked").c_str(), FILE_ATTRIBUTE_READONLY);
  fs::create_directory(File("dir"));
  struct Case {
    const char* name;
    bool replaceReadOnly;
    bool allowed;
    const char* message;
  };
  const Case cases[] = {
      {"new", false, true, ""},
      {"plain", false, true, ""},
      {"locked", false, false, "is read-only; --overwrite (-y) replaces it"},
      {"locked", true, true, ""},
      {"dir", true, false, "not a regular file"},
      {"missing-dir\\new", false, false, "cannot write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.replaceReadOnly ? " -y" : ""));
    std::string error;
    EXPECT_EQ(CheckOutput(File(c.name), OutputRules{c.replaceReadOnly}, &error), c.allowed);
    if (!c.allowed) {
      EXPECT_NE(error.find(File(c.name)), std::string::npos) << error;
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      OutputFile file;
      EXPECT_FALSE(file.Open(File(c.name), OutputRules{c.replaceReadOnly}, &error));
    }
  }
  EXPECT_EQ(Text(File("locked")), "l");
  EXPECT_EQ(List(), (std::vector<std::string>{"dir", "locked", "plain"}));
}

TEST_F(WindowsOutputs, AReplacedReadOnlyFileStaysReadOnly) {
  Put(File("locked"), "old");
  SetFileAttributesA(File("locked").c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(Write(File("locked"), "refused", false));
  ASSERT_TRUE(Write(File("locked"), "new", true));
  EXPECT_EQ(Text(File("locked")), "new");
  EXPECT_TRUE(GetFileAttributesA(File("locked").c_str()) & FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(List(), std::vector<std::string>{"locked"});
}

TEST_F(WindowsOutputs, AFileWithOtherNamesIsRewrittenInPlace) {
  Put(File("first"), "old");
  if (!CreateHardLinkA(File("second").c_str(), File("first").c_str(), nullptr)) {
    GTEST_SKIP() << "no hard links on this file system";
  }
  ASSERT_TRUE(Write(File("first"), "new", false));
  EXPECT_EQ(Text(File("first")), "new");
  EXPECT_EQ(Text(File("second")), "new");
  EXPECT_EQ(List(), (std::vector<std::string>{"first", "second"}));
}

TEST_F(WindowsOutputs, TemporaryNamesFitTheNameLimitAndCanBeRemovedAllAtOnce) {
  std::string error;
  // The longest name whose path the A calls take (MAX_PATH with its terminator).
  const size_t longest = MAX_PATH - 1 - dir_.size() - 1;
  for (size_t length : {size_t{1}, size_t{100}, longest}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'x');
    OutputFile file;
    ASSERT_TRUE(file.Open(File(name), &error)) << error;
    const std::vector<std::string> names = List();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].front(), '.');
    EXPECT_LE(names[0].size(), 255u);
    EXPECT_EQ(names[0].substr(1, std::min<size_t>(length, 8)), name.substr(0, 8));
    ASSERT_TRUE(file.Commit(&error)) << error;
    EXPECT_EQ(List(), std::vector<std::string>{name});
    fs::remove(File(name));
  }
  OutputFile tooLong;
  EXPECT_FALSE(tooLong.Open(File(std::string(longest + 1, 'x')), &error));
  EXPECT_NE(error.find("too long"), std::string::npos) << error;

  // One temporary still open, one closed and waiting for its commit.
  OutputFile one;
  StagedOutputs set;
  ASSERT_TRUE(one.Open(File("one"), &error));
  ASSERT_NE(set.Begin(File("two"), &error), nullptr);
  ASSERT_TRUE(set.Finish(&error));
  EXPECT_EQ(List().size(), 2u);
  RemoveTemporaryOutputs();
  // An open file goes once its last handle is closed.
  one.Close(&error);
  EXPECT_TRUE(List().empty());
}

}  // namespace
}  // namespace lmx::host
