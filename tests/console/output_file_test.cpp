// Output files and staged sets of them: what stays on disk at every step, the temporary names,
// the rules for what may be replaced.
#include "console/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace lmx::host {
namespace {

namespace fs = std::filesystem;

// Exercises writing output through a temporary file that takes the target's name on commit. Each
// test gets its own new directory, so a listing of it shows exactly which targets and temporaries
// exist at that moment. The tests plant old files, open outputs singly or as a staged set, and
// compare names, contents and permission bits before and after the commit. Cleanup runs in
// TearDown, after the outputs local to a test have been destroyed.
class Outputs : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string, not a literal.
    std::string pattern = (fs::temp_directory_path() / "lmx-output-test-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string File(const std::string& name) const { return dir_ + "/" + name; }
  // Hidden names are listed too, which is how the tests see temporaries. Directory order is
  // unspecified, so sorting is what allows comparison with a fixed list.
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
    // The stream is a temporary object: it is flushed and closed when this statement ends, before
    // the caller goes on.
    std::ofstream(path, std::ios::binary) << text;
  }

  std::string dir_;
};

TEST_F(Outputs, AStagedSetReplacesNothingUntilEveryFileIsCommitted) {
  Put(File("f1"), "old1");
  Put(File("f2"), "old2");
  std::string error;
  {
    StagedOutputs set;
    for (const char* name : {"f1", "f2", "f3"}) {
      FILE* s = set.Begin(File(name), &error);
      ASSERT_NE(s, nullptr) << error;
      std::fputs("new", s);
      ASSERT_TRUE(set.Finish(&error)) << error;
    }
    // Complete, closed, waiting: the old files are as they were.
    EXPECT_EQ(Text(File("f1")), "old1");
    EXPECT_EQ(Text(File("f2")), "old2");
    EXPECT_FALSE(fs::exists(File("f3")));
    EXPECT_EQ(List().size(), 5u);  // two old files and three temporaries
  }
  // Dropped: only the old files remain.
  EXPECT_EQ(List(), (std::vector<std::string>{"f1", "f2"}));
  EXPECT_EQ(Text(File("f1")), "old1");

  StagedOutputs set;
  // No Finish between the files here: the next Begin has to cope with a file still being written.
  // Each file holds its own name, so swapped contents would show.
  for (const char* name : {"f1", "f2", "f3"}) {
    FILE* s = set.Begin(File(name), &error);
    ASSERT_NE(s, nullptr) << error;
    std::fputs(name, s);
  }
  ASSERT_TRUE(set.Commit(&error)) << error;  // finishes the last file itself
  EXPECT_EQ(List(), (std::vector<std::string>{"f1", "f2", "f3"}));
  EXPECT_EQ(Text(File("f3")), "f3");
  EXPECT_EQ(Text(File("f1")), "f1");
}

TEST_F(Outputs, TemporaryNamesAreHiddenAndFitTheNameLimit) {
  const long limit = pathconf(dir_.c_str(), _PC_NAME_MAX);
  // pathconf returns -1 on error or when there is no limit; stopping here keeps that from becoming
  // a huge size_t below.
  ASSERT_GT(limit, 16);
  std::string error;
  // At the full limit, adding even the leading dot to the whole name would be too long, so the
  // temporary name must shorten it.
  for (size_t length : {size_t{1}, size_t{8}, size_t{200}, static_cast<size_t>(limit)}) {
    SCOPED_TRACE(length);
    const std::string name(length, 'x');
    OutputFile file;
    ASSERT_TRUE(file.Open(File(name), &error)) << error;
    const std::vector<std::string> names = List();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].front(), '.');
    EXPECT_LE(names[0].size(), static_cast<size_t>(limit));
    // The name's start stays recognisable.
    EXPECT_EQ(names[0].substr(1, std::min<size_t>(length, 8)), name.substr(0, 8));
    ASSERT_TRUE(file.Commit(&error)) << error;
    EXPECT_EQ(List(), std::vector<std::string>{name});
    fs::remove(File(name));
  }
  OutputFile tooLong;
  EXPECT_FALSE(tooLong.Open(File(std::string(static_cast<size_t>(limit) + 1, 'x')), &error));
  EXPECT_NE(error.find("File name too long"), std::string::npos) << error;
}

TEST_F(Outputs, WhatMayBeReplaced) {
  Put(File("plain"), "p");
  Put(File("locked"), "l");
  chmod(File("locked").c_str(), 0444);
  mkfifo(File("pipe").c_str(), 0644);
  fs::create_directory(File("dir"));
  // The target is relative to the link's own directory, so it resolves to the locked file planted
  // above.
  fs::create_symlink("locked", File("link-to-locked"));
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
      {"link-to-locked", false, false, "is read-only"},
      {"pipe", true, false, "not a regular file"},
      {"dir", true, false, "not a regular file"},
      {"missing-dir/new", false, false, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.replaceReadOnly ? " -y" : ""));
    std::string error;
    EXPECT_EQ(CheckOutput(File(c.name), OutputRules{c.replaceReadOnly}, &error), c.allowed);
    if (!c.allowed) {
      EXPECT_NE(error.find(File(c.name)), std::string::npos) << error;
      EXPECT_NE(error.find(c.message), std::string::npos) << error;
      // Open must refuse whatever CheckOutput refuses. Allowed cases are only checked, never
      // opened, so the locked file must still hold its text at the end.
      OutputFile file;
      EXPECT_FALSE(file.Open(File(c.name), OutputRules{c.replaceReadOnly}, &error));
    }
  }
  EXPECT_EQ(Text(File("locked")), "l");
}

TEST_F(Outputs, ANewFileGetsTheUsualPermissionsAndAReplacedOneKeepsItsOwn) {
  // The mask belongs to the whole process, so it is put back below. With 027, the usual 0666
  // becomes 0640.
  const mode_t mask = umask(027);
  std::string error;
  OutputFile file;
  ASSERT_TRUE(file.Open(File("new"), &error));
  ASSERT_TRUE(file.Commit(&error));
  struct stat info;
  ASSERT_EQ(stat(File("new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  umask(mask);
  // A mode that common masks don't produce (022 would give 0644), so finding it after the second
  // commit means it was carried over from the replaced file.
  chmod(File("new").c_str(), 0604);
  ASSERT_TRUE(file.Open(File("new"), &error));
  ASSERT_TRUE(file.Commit(&error));
  ASSERT_EQ(stat(File("new").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0604u);
}

TEST_F(Outputs, TemporariesCanBeRemovedAllAtOnce) {
  std::string error;
  OutputFile one;
  StagedOutputs set;
  ASSERT_TRUE(one.Open(File("one"), &error));
  ASSERT_NE(set.Begin(File("two"), &error), nullptr);
  ASSERT_TRUE(set.Finish(&error));
  ASSERT_NE(set.Begin(File("three"), &error), nullptr);
  EXPECT_EQ(List().size(), 3u);
  // Covers three states at once: a single open output, a finished staged file and one still being
  // written. The call takes no object, so it must find the temporaries of both classes by itself.
  RemoveTemporaryOutputs();
  EXPECT_TRUE(List().empty());
}

}  // namespace
}  // namespace lmx::host
