// Renders spread over a Slurm cluster: on a one-node cluster of this machine (started and
// stopped by each test) the same bytes as one process for a PNG sequence, a GIF and a
// lossless video; a chunk cancelled part-way leaves no partial frame and a rerun renders only
// what is missing; failed chunks are named.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "cli/farm_run.h"
#include "tests/support/command_runner.h"

namespace {

namespace fs = std::filesystem;
using lmx::testing::Invocation;
using lmx::testing::Outcome;

std::string ReadBytes(const fs::path& path) { return lmx::testing::ReadText(path.string()); }

class FarmCluster : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/sbin/slurmctld", X_OK) != 0) GTEST_SKIP() << "Slurm is not installed";
    // The runner's own files (outputs, registry) stay beside the folder the tests look into.
    dir_ = fs::path(runner_.dir()) / "work";
    cluster_ = dir_ / "cluster";
    fs::create_directories(dir_);
    // Ports of our own, so a cluster someone runs here is left alone.
    env_["SLURM_LOCAL_PORT_OFFSET"] = std::to_string(200 + 2 * (getpid() % 400));
    env_["SLURM_CONF"] = (cluster_ / "slurm.conf").string();
    // One thread a task keeps the frames' pace slow enough to cancel a chunk part-way.
    env_["LMXFIRE_THREADS"] = "1";
    const Outcome start = Run({LMX_SLURM_LOCAL, "start", cluster_.string()});
    ASSERT_EQ(start.status, 0) << start.out;
    started_ = true;
  }
  void TearDown() override {
    if (started_) Run({LMX_SLURM_LOCAL, "stop", cluster_.string()});
  }

  // Runs a program (a bare name is found in PATH) in the test's folder, never through a shell;
  // its errors come interleaved with its output. Safe to call from several threads at once.
  Outcome Run(std::vector<std::string> argv) {
    Invocation run{std::vector<std::string>(argv.begin() + 1, argv.end()), env_, dir_.string()};
    run.program = argv.front();
    run.errorsToOutput = true;
    run.outputs = "run-" + std::to_string(++runs_);
    // A command that stalls fails its test in time and says which it was.
    run.timeLimit = std::chrono::seconds(150);
    Outcome outcome = runner_.Run(run);
    if (outcome.killed) {
      std::string command;
      for (const std::string& a : argv) command += " " + a;
      ADD_FAILURE() << "stalled and was killed:" << command;
    }
    return outcome;
  }

  Outcome Lmxfire(std::vector<std::string> args) {
    args.insert(args.begin(), LMX_CLI_PROGRAM);
    return Run(args);
  }

  std::vector<std::string> Clip(std::vector<std::string> more) const {
    std::vector<std::string> args = {"render", "--width",  "160", "--height",
                                     "120",    "--frames", "48",  "--quiet"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }

  // Each file's name with a digest of its bytes, so a mismatch reads as names.
  std::map<std::string, size_t> Files(const fs::path& folder) const {
    std::map<std::string, size_t> files;
    for (const auto& e : fs::directory_iterator(folder)) {
      if (e.is_regular_file()) {
        files[e.path().filename().string()] = std::hash<std::string>()(ReadBytes(e.path()));
      }
    }
    return files;
  }

  lmx::testing::CommandRunner runner_{LMX_CLI_PROGRAM};
  std::map<std::string, std::string> env_;
  std::atomic<int> runs_{0};
  fs::path dir_;
  fs::path cluster_;
  bool started_ = false;
};

TEST_F(FarmCluster, FourChunksGiveTheBytesOfOneProcess) {
  fs::create_directories(dir_ / "one");
  fs::create_directories(dir_ / "farm");
  for (const char* name : {"f_%03d.png", "clip.gif", "clip.mkv"}) {
    SCOPED_TRACE(name);
    const std::string one = (fs::path("one") / name).string();
    const std::string farm = (fs::path("farm") / name).string();
    ASSERT_EQ(Lmxfire(Clip({"-j", "1", "-o", one})).status, 0);
    const Outcome r = Lmxfire(Clip({"-o", farm, "--slurm", "--chunks", "4", "--wait"}));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("4 chunks"), std::string::npos) << r.out;
  }
  // FFV1 is lossless and its encoder is deterministic: the same file, so the same frames.
  EXPECT_EQ(Files(dir_ / "one"), Files(dir_ / "farm"));
  EXPECT_EQ(Files(dir_ / "farm").size(), 48u + 2u);
  // The description tells what ran; the parts are gone once joined.
  const std::string description = ReadBytes(dir_ / "farm" / "clip.gif.run" / "run.txt");
  EXPECT_NE(description.find("chunk 3: 36-47 complete"), std::string::npos) << description;
  EXPECT_NE(description.find("version: "), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "farm" / "clip.gif.run" / "parts"));
}

TEST_F(FarmCluster, ACancelledChunkLeavesNoPartialFrameAndTheRerunRendersOnlyWhatIsMissing) {
  const std::vector<std::string> big = {"render",   "--width", "1280",    "--height", "720",
                                        "--frames", "24",      "--quiet", "-o",       "f_%02d.png"};
  std::vector<std::string> farm = big;
  farm.insert(farm.end(), {"--slurm", "--chunks", "2"});
  const Outcome submitted = Lmxfire(farm);
  ASSERT_EQ(submitted.status, 0) << submitted.out;
  // "frames 0-11, 12-23 in job array J (2 chunks), join job K"
  const size_t at = submitted.out.find("job array ");
  ASSERT_NE(at, std::string::npos) << submitted.out;
  const std::string job = submitted.out.substr(at + 10, submitted.out.find(' ', at + 10) - at - 10);
  // Cancel the second chunk once its first frame is in place.
  const fs::path sums = dir_ / "f_%02d.png.run" / "sums";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!fs::exists(sums / "000000012.sum") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Run({"scancel", job + "_1"});
  while (Run({"squeue", "--noheader", "--jobs=" + job}).out.size() > 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Wait for the join too: it finds the missing frames and says so.
  while (!fs::exists(dir_ / "f_%02d.png.run" / "outcome") ||
         ReadBytes(dir_ / "f_%02d.png.run" / "outcome").empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the join never ran";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(ReadBytes(dir_ / "f_%02d.png.run" / "outcome").rfind("failed: frames 12-23", 0), 0u)
      << ReadBytes(dir_ / "f_%02d.png.run" / "outcome");
  // No frame is half-written, and no temporary is left: every file there is a whole frame.
  std::map<std::string, ino_t> kept;
  for (const auto& e : fs::directory_iterator(dir_)) {
    const std::string name = e.path().filename().string();
    if (!e.is_regular_file() || name.rfind("f_", 0) != 0) continue;
    struct stat info;
    ASSERT_EQ(stat(e.path().c_str(), &info), 0);
    kept[name] = info.st_ino;
  }
  EXPECT_GE(kept.size(), 12u);
  EXPECT_LT(kept.size(), 24u) << "the chunk finished before it could be cancelled";
  for (const auto& e : fs::directory_iterator(dir_)) {
    EXPECT_EQ(e.path().filename().string().find(".tmp"), std::string::npos) << e.path();
  }

  // The rerun, here and without the cluster, renders only the missing frames.
  const Outcome rerun = Lmxfire(big);
  ASSERT_EQ(rerun.status, 0);
  for (const auto& [name, inode] : kept) {
    struct stat info;
    ASSERT_EQ(stat((dir_ / name).c_str(), &info), 0);
    EXPECT_EQ(info.st_ino, inode) << name << " was rendered again";
  }
  fs::create_directories(dir_ / "one");
  std::vector<std::string> one = big;
  one.back() = "one/f_%02d.png";
  one.insert(one.end(), {"-j", "1"});
  ASSERT_EQ(Lmxfire(one).status, 0);
  EXPECT_EQ(Files(dir_), Files(dir_ / "one"));
}

TEST_F(FarmCluster, FailedChunksAreNamedAndTheRenderFails) {
  // A frame name that is taken by a folder cannot be written: the second chunk fails.
  fs::create_directories(dir_ / "f_013.png");
  const Outcome r = Lmxfire(Clip({"-o", "f_%03d.png", "--slurm", "--chunks", "4", "--wait"}));
  EXPECT_EQ(r.status, 1);
  const std::string description = ReadBytes(dir_ / "f_%03d.png.run" / "run.txt");
  EXPECT_NE(description.find("chunk 1: 12-23 partial, 1 of 12 frames"), std::string::npos)
      << description;
  EXPECT_NE(description.find("chunk 2: 24-35 complete"), std::string::npos) << description;
  EXPECT_NE(description.find("note: failed: frames 12-23"), std::string::npos) << description;
}

TEST_F(FarmCluster, ARunOfAnotherRenderIsNotReused) {
  ASSERT_EQ(Lmxfire(Clip({"-o", "c.gif", "--slurm", "--chunks", "2", "--wait"})).status, 0);
  const Outcome again = Lmxfire(Clip({"-o", "c.gif", "--slurm", "--chunks", "2", "--wait"}));
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("already"), std::string::npos) << again.out;
  EXPECT_EQ(Lmxfire(Clip({"--text", "ICE", "-o", "c.gif", "--slurm"})).status, 2);
}

std::string Job(const std::string& out, const std::string& after) {
  const size_t at = out.find(after);
  if (at == std::string::npos) return {};
  const size_t from = at + after.size();
  return out.substr(from, out.find_first_not_of("0123456789", from) - from);
}

// What the run directory holds is outside input: links planted there are replaced, not written
// through; an edited description is refused by the command and by jobs already submitted; the
// jobs get every argument by position and every path absolute, escaped for Slurm.
TEST_F(FarmCluster, TheRunDirectoryIsOutsideInput) {
  // Links planted where the run will write its parts and checksums.
  const fs::path victim = dir_ / "victim";
  std::ofstream(victim) << "keep";
  fs::create_directories(dir_ / "p.gif.run" / "parts");
  fs::create_directories(dir_ / "p.gif.run" / "sums");
  fs::create_symlink(victim, dir_ / "p.gif.run" / "parts" / "000000000.part");
  fs::create_symlink(victim, dir_ / "p.gif.run" / "sums" / "000000001.sum");
  fs::create_hard_link(victim, dir_ / "p.gif.run" / "parts" / "000000002.part");
  // A title that looks like a run option, an output with a backslash, and jobs that start in
  // another directory.
  fs::create_directories(dir_ / "elsewhere");
  const Outcome r = Lmxfire(Clip({"--text", "-j", "-o", "p\\q.gif", "--slurm", "--chunks", "2",
                                  "--wait", "--sbatch=--chdir=" + (dir_ / "elsewhere").string()}));
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("p\\q.gif complete"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_empty(dir_ / "elsewhere"));
  const std::string description = ReadBytes(dir_ / "p\\q.gif.run" / "run.txt");
  EXPECT_NE(description.find("argument: --text\nargument: -j\nargument: -o\n"), std::string::npos)
      << description;
  const Outcome planted =
      Lmxfire(Clip({"--text", "-j", "-o", "p.gif", "--slurm", "--chunks", "2", "--wait"}));
  ASSERT_EQ(planted.status, 0) << planted.out;
  EXPECT_EQ(ReadBytes(victim), "keep");
  EXPECT_EQ(ReadBytes(dir_ / "p.gif"), ReadBytes(dir_ / "p\\q.gif"))
      << "the planted links were taken for frames";

  // An edited output line is refused, naming the file, and nothing is written there.
  fs::create_directories(dir_ / "other");
  const fs::path description2 = dir_ / "f_%02d.png.run" / "run.txt";
  const std::vector<std::string> seq = Clip({"-o", "f_%02d.png", "--slurm", "--chunks", "2"});
  std::vector<std::string> held = seq;
  held.push_back("--sbatch=--hold");
  const Outcome submitted = Lmxfire(held);
  ASSERT_EQ(submitted.status, 0) << submitted.out;
  std::string text = ReadBytes(description2);
  const size_t at = text.find("\noutput: ");
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at + 9, text.find('\n', at + 1) - at - 9, (dir_ / "other" / "x_%02d.png").string());
  std::ofstream(description2) << text;
  // The jobs submitted before the edit refuse it.
  Run({"scontrol", "release", Job(submitted.out, "job array ")});
  Run({"scontrol", "release", Job(submitted.out, "join job ")});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (ReadBytes(dir_ / "f_%02d.png.run" / "outcome").empty()) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the join never ran";
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(ReadBytes(dir_ / "f_%02d.png.run" / "outcome").rfind("failed", 0), 0u);
  EXPECT_NE(ReadBytes(dir_ / "f_%02d.png.run" / "logs" / "chunk-0.log").find("has changed"),
            std::string::npos);
  // The command itself refuses it too.
  const Outcome again = Lmxfire(seq);
  EXPECT_EQ(again.status, 2);
  EXPECT_NE(again.out.find("run.txt describes another render"), std::string::npos) << again.out;
  EXPECT_TRUE(fs::is_empty(dir_ / "other"));
}

// "Complete" is said of an output only while it holds what the join made: one replaced by
// another render, or removed, is rendered again by the same command; two commands on one run
// at once do not both render it.
TEST_F(FarmCluster, CompleteMeansTheOutputOnDiskIsTheJoinedOne) {
  ASSERT_EQ(Lmxfire(Clip({"-j", "1", "-o", "ref.gif"})).status, 0);
  const std::vector<std::string> farm = Clip({"-o", "v.gif", "--slurm", "--chunks", "2", "--wait"});
  ASSERT_EQ(Lmxfire(farm).status, 0);
  ASSERT_EQ(Lmxfire(Clip({"--text", "ICE", "-j", "1", "-o", "v.gif"})).status, 0);
  const Outcome replaced = Lmxfire(farm);
  ASSERT_EQ(replaced.status, 0) << replaced.out;
  EXPECT_EQ(replaced.out.find("already complete"), std::string::npos) << replaced.out;
  EXPECT_EQ(ReadBytes(dir_ / "v.gif"), ReadBytes(dir_ / "ref.gif"));
  fs::remove(dir_ / "v.gif");
  const Outcome removed = Lmxfire(farm);
  ASSERT_EQ(removed.status, 0) << removed.out;
  EXPECT_EQ(ReadBytes(dir_ / "v.gif"), ReadBytes(dir_ / "ref.gif"));
  EXPECT_NE(Lmxfire(farm).out.find("already complete"), std::string::npos);

  // Two at once: one renders, the other waits its turn or says who renders.
  const std::vector<std::string> both = Clip({"-o", "w.gif", "--slurm", "--chunks", "2", "--wait"});
  Outcome second;
  std::thread other([&] { second = Lmxfire(both); });
  const Outcome first = Lmxfire(both);
  other.join();
  for (const Outcome* o : {&first, static_cast<const Outcome*>(&second)}) {
    EXPECT_TRUE(o->status == 0 ||
                (o->status == 1 && o->out.find("being rendered by jobs") != std::string::npos))
        << o->out;
  }
  EXPECT_TRUE(first.status == 0 || second.status == 0);
  EXPECT_EQ(ReadBytes(dir_ / "w.gif"), ReadBytes(dir_ / "ref.gif"));
  EXPECT_NE(Lmxfire(both).out.find("already complete"), std::string::npos);
  // --clean removes the run directory and nothing else.
  std::vector<std::string> clean = both;
  clean.push_back("--clean");
  EXPECT_EQ(Lmxfire(clean).status, 0);
  EXPECT_FALSE(fs::exists(dir_ / "w.gif.run"));
  EXPECT_TRUE(fs::exists(dir_ / "w.gif"));
}

TEST(FarmRun, AForgedPartIsRefusedBeforeItsSizeIsAllocated) {
  std::string pattern = (fs::temp_directory_path() / "lmx-farm-part-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  lmx::cli::FarmRun run;
  std::string error;
  ASSERT_TRUE(run.Prepare((dir / "x.gif").string(), {"render"}, {{0, 0}},
                          lmx::cli::OutputKind::kGif, &error))
      << error;
  // A 2 KB part whose size field says 4 GB.
  std::string part(2048, '\0');
  const int32_t header[5] = {0x5058'4D4C, 0, 16, 16, 32};
  const uint64_t size = 0xFFFF'FFFFu;
  std::memcpy(part.data(), header, sizeof header);
  std::memcpy(part.data() + sizeof header, &size, sizeof size);
  std::ofstream(dir / "x.gif.run" / "parts" / "000000000.part", std::ios::binary) << part;
  lmx::cli::EncodedFrame frame;
  EXPECT_FALSE(run.ReadPart(0, 16, 16, &frame, &error));
  EXPECT_EQ(frame.bytes.capacity(), 0u) << "allocated for a forged size";
  fs::remove_all(dir);
}

TEST(FarmRun, TemporariesAKilledTaskLeftAreRemovedAndNothingElse) {
  std::string pattern = (fs::temp_directory_path() / "lmx-farm-temp-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());
  lmx::cli::FarmRun run;
  std::string error;
  ASSERT_TRUE(run.Prepare((dir / "x.gif").string(), {"render"}, {{0, 3}},
                          lmx::cli::OutputKind::kGif, &error))
      << error;
  const fs::path runDir = dir / "x.gif.run";
  const fs::path left[] = {runDir / "parts" / ".000000001.part~0123456789ab",
                           runDir / "sums" / ".000000001.sum~0123456789ab",
                           runDir / ".run.txt~0123456789ab"};
  const fs::path kept[] = {runDir / "parts" / "000000002.part", runDir / "notes~0123456789ab",
                           dir / ".x.gif.run~0123456789ab"};
  for (const fs::path& p : left) std::ofstream(p) << "x";
  for (const fs::path& p : kept) std::ofstream(p) << "x";
  run.RemoveTemporaries();
  for (const fs::path& p : left) EXPECT_FALSE(fs::exists(p)) << p;
  for (const fs::path& p : kept) EXPECT_TRUE(fs::exists(p)) << p;
  fs::remove_all(dir);
}

}  // namespace
