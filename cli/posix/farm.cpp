#include "cli/farm.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "cli/commands.h"
#include "cli/cores.h"
#include "cli/farm_run.h"
#include "cli/frame_sink.h"
#include "cli/messages.h"
#include "cli/render_plan.h"
#include "cli/render_workers.h"
#include "cli/scene.h"
#include "host/interrupt.h"

extern char** environ;

namespace lmx::cli {

namespace fs = std::filesystem;

namespace {

// Runs a program (found on PATH) with its arguments, never through a shell; its standard
// output is returned in *out. The exit status, or -1 when it could not be started.
int RunProgram(const std::vector<std::string>& argv, std::string* out) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return -1;
  }
  char buffer[4096];
  ssize_t n;
  while ((n = read(fds[0], buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    out->append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

std::string ThisProgram() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string("lmxfire") : self.string();
}

// The options of the run's own command line, parsed again as the task sees them.
bool ParseRun(const FarmRun& run, CommandLine* line, OutputKind* kind, std::string* error) {
  if (!ParseCommandLine(run.renderArgs(), line, error)) return false;
  if (line->command != Command::kRender) {
    *error = "the run in " + run.directory() + " does not describe a render";
    return false;
  }
  return ClassifyOutput(line->render.output, kind, error);
}

// Renders the given ranges of the clip into `receiver`, with the cores this process has.
int RenderRanges(const CommandLine& line, RenderOptions o, OutputKind kind,
                 const std::vector<FrameRange>& ranges, FrameReceiver* receiver) {
  std::string error;
  // A task has the cores Slurm gave it: one worker each, one thread a worker.
  if (const char* cpus = std::getenv("SLURM_CPUS_ON_NODE")) {
    o.jobs = std::max(1, std::atoi(cpus));
    setenv("LMXFIRE_THREADS", "1", 0);
  }
  // A chunk writes parts, not the video: no encoder works beside its render.
  if (o.jobs == 0) o.jobs = ProcessCores();
  if (!PlanRender(kind, &o, &error)) {
    Say(error);
    return kExitUsage;
  }
  o.renderCores = 0;
  o.renderApart = false;
  if (!PlanRenderMemory(kind, &o, &error)) {
    Say(error);
    return kExitUsage;
  }
  host::RenderSource scene;
  if (!BuildScene(o, &scene, &error)) {
    Say(error);
    return kExitUsage;
  }
  ShareCores(o);
  host::InstallInterruptHandler();
  Runtime runtime;
  int status = kExitOk;
  if (!EnsureRegistered(line.module, &status)) return status;
  host::ProgressDisplay display(o.progress);
  for (const FrameRange& r : ranges) {
    o.first = r.first;
    o.last = r.last;
    status = o.jobs > 1 ? RenderInProcesses(o, scene, receiver, &display)
                        : RenderHere(o, scene, receiver, &display);
    if (status != kExitOk) return status;
    if (host::Interrupted()) return Stopped();
  }
  return kExitOk;
}

std::vector<FrameRange> PlanChunks(const RenderOptions& o) {
  const ClusterOptions& c = o.cluster;
  if (c.chunkFrames > 0) return SplitFramesBy(o.first, o.last, c.chunkFrames);
  return SplitFrames(o.first, o.last, c.chunks > 0 ? c.chunks : 8);
}

// Submits one job; its id, or empty with the message said.
std::string Submit(std::vector<std::string> argv) {
  std::string out;
  const int status = RunProgram(argv, &out);
  const std::string id = Trimmed(out.substr(0, out.find(';')));
  if (status != 0 || id.empty()) {
    Say(status < 0 ? "cannot run sbatch: is Slurm installed here?"
                   : "sbatch refused the job (exit " + std::to_string(status) + ")");
    return {};
  }
  return id;
}

bool JobsQueued(const std::string& ids) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    std::string out;
    const int status = RunProgram({"squeue", "--noheader", "--format=%i", "--jobs=" + ids}, &out);
    if (status == 0) return !Trimmed(out).empty();
    if (status < 0) return false;  // no Slurm here: nothing of it can be queued
    // squeue refuses ids that have left the queue altogether.
    if (status == 1 && out.empty()) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return false;
}

int WaitForRun(const FarmRun& run, const std::string& shownOutput, const std::string& ids,
               int64_t total) {
  const bool terminal = isatty(STDERR_FILENO) == 1;
  int64_t shown = -1;
  while (JobsQueued(ids)) {
    if (host::Interrupted()) {
      Say("stopped waiting; the render goes on in jobs " + ids + " (scancel " + ids +
          " stops it; rerun the command to wait again)");
      return Stopped();
    }
    const int64_t done = run.FramesDone();
    if (done != shown) {
      std::fprintf(
          stderr,
          terminal ? "\rlmxfire: %lld of %lld frames done" : "lmxfire: %lld of %lld frames done\n",
          static_cast<long long>(done), static_cast<long long>(total));
      std::fflush(stderr);
      shown = done;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  if (terminal && shown >= 0) std::fputc('\n', stderr);
  const std::string outcome = run.Outcome();
  if (outcome.rfind("complete", 0) == 0) {
    std::printf("%s complete\n", shownOutput.c_str());
    return kExitOk;
  }
  Say(outcome.empty()
          ? "the render's jobs ended without joining its output; see " + run.LogDirectory()
          : outcome);
  return kExitEffectFailed;
}

// A job name that Slurm takes as it is, whatever the output is called.
std::string JobName(const std::string& output) {
  std::string name = "lmxfire-";
  for (char c : fs::path(output).filename().string()) {
    name +=
        std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_' ? c : '_';
  }
  return name;
}

std::vector<std::string> Annotated(std::vector<std::string> states,
                                   const std::vector<size_t>& submitted, const std::string& job) {
  for (size_t i : submitted) states[i] += ", submitted as job " + job + "_" + std::to_string(i);
  return states;
}

// A joined run whose output still holds what the join made has nothing left to do. One whose
// one-file output has changed or gone is rendered again from the start, its parts being gone.
bool AlreadyComplete(const FarmRun& run, const std::string& shownOutput) {
  if (run.OutputVerified()) {
    std::printf("%s is already complete\n", shownOutput.c_str());
    return true;
  }
  if (run.Outcome().rfind("complete", 0) == 0 && !FormatOf(run.kind()).farmKeepsOutputFiles) {
    std::fprintf(stderr,
                 "lmxfire: %s is not the output joined in %s any more; rendering it again\n",
                 shownOutput.c_str(), run.directory().c_str());
    run.ForgetFrames();
    run.RecordOutcome("");
  }
  return false;
}

// Whether jobs submitted earlier for the run are still queued: then another command is
// rendering it, and a second submission would render the same frames at once.
bool RunBusy(const FarmRun& run, const std::string& shownOutput) {
  const std::string ids = run.Jobs();
  if (ids.empty() || !JobsQueued(ids)) return false;
  Say(shownOutput + " is being rendered by jobs " + ids + " already; wait for them (or scancel " +
      ids + ") and run the command again");
  return true;
}

// The run's lock for a command that changes it, once no jobs of it are queued (asked before
// the lock too, so a command does not wait for a render that goes on for hours). Temporaries
// that tasks killed before left are removed: no task writes while the lock is held.
bool TakeRun(const FarmRun& run, const std::string& shownOutput, RunLock* lock) {
  if (RunBusy(run, shownOutput)) return false;
  std::string error;
  if (!lock->Take(run.directory(), true, "waiting for another command on " + run.directory(),
                  &error)) {
    Say(error);
    return false;
  }
  if (RunBusy(run, shownOutput)) return false;
  run.RemoveTemporaries();
  return true;
}

std::string AbsolutePath(const std::string& path) {
  std::error_code ec;
  const fs::path made = fs::absolute(path, ec);
  return ec ? path : made.string();
}

// The run as the command line describes it; false with the reason said.
bool PrepareRun(const CommandLine& line, const RenderOptions& o, OutputKind kind, FarmRun* run) {
  std::string error;
  if (!run->Prepare(AbsolutePath(o.output), RenderDefiningArguments(line), PlanChunks(o), kind,
                    &error)) {
    Say(error);
    return false;
  }
  return true;
}

// A run loaded by a job: refused unless its description is still the one submitted.
bool LoadSubmitted(const std::string& directory, const std::string& digest, FarmRun* run,
                   CommandLine* line, OutputKind* kind) {
  std::string error;
  if (!run->Load(directory, &error)) {
    Say(error);
    return false;
  }
  if (run->Digest() != digest) {
    Say(directory +
        "/run.txt has changed since the render was submitted; its jobs refuse it "
        "(rerun the command that submitted it)");
    return false;
  }
  if (!ParseRun(*run, line, kind, &error)) {
    Say(error);
    return false;
  }
  return true;
}

// Verifies every frame of the run and assembles a one-file output; the caller holds the lock.
int JoinRun(const FarmRun& run, const CommandLine& line, OutputKind kind) {
  std::string error;
  const std::vector<std::string> states = run.ChunkStates();
  std::vector<FrameRange> failed;
  for (size_t i = 0; i < run.chunks().size(); ++i) {
    if (states[i] != "complete") failed.push_back(run.chunks()[i]);
  }
  if (!failed.empty()) {
    const std::string outcome = "failed: frames " + FormatRanges(failed) +
                                " are not complete; rerun the same command to render them";
    run.WriteDescription(states, outcome, &error);
    run.RecordOutcome(outcome);
    Say(outcome);
    return kExitEffectFailed;
  }
  if (kind != OutputKind::kSequence) {
    RenderOptions o = line.render;
    o.first = run.chunks().front().first;
    o.last = run.chunks().back().last;
    if (!PlanRender(kind, &o, &error)) {
      Say(error);
      return kExitUsage;
    }
    FrameSink sink(o, kind);
    bool ok = sink.Open(&error);
    for (int32_t f = o.first; ok && f <= o.last; ++f) {
      EncodedFrame frame;
      ok = run.ReadPart(f, o.width, o.height, &frame, &error) && sink.Add(frame, &error);
    }
    ok = ok && sink.Commit(&error);
    if (!ok) {
      const std::string outcome = "failed: " + error;
      run.RecordOutcome(outcome);
      Say(error);
      return kExitEffectFailed;
    }
  }
  run.WriteDescription(states, "", &error);
  if (!run.RecordComplete(&error)) {
    Say(error);
    return kExitEffectFailed;
  }
  if (kind != OutputKind::kSequence) run.RemoveParts();
  return kExitOk;
}

// `--slurm --clean`: the output's run directory removed, unless its jobs are still queued.
int CleanRun(const RenderOptions& o) {
  const std::string dir = FarmRun::DirectoryFor(AbsolutePath(o.output));
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(dir, ec))) {
    std::printf("%s has no run directory\n", o.output.c_str());
    return kExitOk;
  }
  std::string error;
  RunLock lock;
  FarmRun run;
  if (run.Load(dir, &error) && !TakeRun(run, o.output, &lock)) return kExitEffectFailed;
  // remove_all removes links, never what they name.
  fs::remove_all(dir, ec);
  if (ec) {
    Say("cannot remove " + dir + ": " + ec.message());
    return kExitEffectFailed;
  }
  std::printf("removed %s\n", dir.c_str());
  return kExitOk;
}

}  // namespace

int RunOnCluster(const CommandLine& line, const RenderOptions& o, OutputKind kind) {
  if (o.cluster.clean) return CleanRun(o);
  std::string error;
  FarmRun run;
  if (!PrepareRun(line, o, kind, &run)) return kExitUsage;
  int64_t total = 0;
  std::string arrayJob, joinJob;
  std::vector<size_t> todo;
  {
    RunLock lock;
    if (!TakeRun(run, o.output, &lock)) return kExitEffectFailed;
    if (AlreadyComplete(run, o.output)) return kExitOk;
    run.set_requeue(o.cluster.requeue);
    if (!run.WriteScripts(&error)) {
      Say(error);
      return kExitEffectFailed;
    }
    for (size_t i = 0; i < run.chunks().size(); ++i) {
      if (!run.MissingFrames(run.chunks()[i]).empty()) todo.push_back(i);
    }
    for (const FrameRange& r : run.chunks()) total += r.last - r.first + 1;
    std::string array;
    for (size_t i : todo) {
      if (!array.empty()) array += ',';
      array += std::to_string(i);
    }

    const std::string program = ThisProgram();
    const std::string digest = run.Digest();
    // The jobs write their own logs (without following links); Slurm's file patterns would
    // read '%' and '\' in the output's name as its own.
    std::vector<std::string> common = {"sbatch", "--parsable", "--output=/dev/null",
                                       "--error=/dev/null"};
    if (!o.cluster.partition.empty()) common.push_back("--partition=" + o.cluster.partition);
    common.insert(common.end(), o.cluster.sbatch.begin(), o.cluster.sbatch.end());
    const std::string name = JobName(o.output);

    std::string dependency;
    if (!todo.empty()) {
      std::vector<std::string> argv = common;
      argv.insert(argv.begin() + 2, {"--job-name=" + name, "--array=" + array});
      if (o.cluster.requeue) argv.insert(argv.begin() + 2, "--requeue");
      argv.insert(argv.end(), {run.TaskScript(), program, run.directory(), digest});
      arrayJob = Submit(argv);
      if (arrayJob.empty()) return kExitEffectFailed;
      run.RecordJobs(arrayJob);
      // afterany, so the join also runs after a failed chunk and names what is missing.
      dependency = "--dependency=afterany:" + arrayJob;
    }
    run.RecordOutcome("");
    if (!run.WriteDescription(Annotated(run.ChunkStates(), todo, arrayJob), "", &error)) {
      Say(error);
      return kExitEffectFailed;
    }
    std::vector<std::string> join = common;
    join.insert(join.begin() + 2, "--job-name=" + name + "-join");
    if (!dependency.empty()) join.insert(join.begin() + 2, dependency);
    join.insert(join.end(), {run.JoinScript(), program, run.directory(), digest});
    joinJob = Submit(join);
    if (joinJob.empty()) return kExitEffectFailed;
    run.RecordJobs(arrayJob.empty() ? joinJob : arrayJob + "," + joinJob);
  }

  if (todo.empty()) {
    std::printf("every frame is already rendered; join job %s\n", joinJob.c_str());
  } else {
    std::printf("frames %s in job array %s (%zu chunks), join job %s\n",
                FormatRanges([&] {
                  std::vector<FrameRange> r;
                  for (size_t i : todo) r.push_back(run.chunks()[i]);
                  return r;
                }())
                    .c_str(),
                arrayJob.c_str(), todo.size(), joinJob.c_str());
  }
  std::fflush(stdout);
  if (!o.cluster.wait) return kExitOk;
  host::InstallInterruptHandler();
  return WaitForRun(run, o.output, arrayJob.empty() ? joinJob : arrayJob + "," + joinJob, total);
}

int ResumeHere(const CommandLine& line, const RenderOptions& o, OutputKind kind, bool* handled) {
  *handled = false;
  FarmRun run;
  std::string error;
  const std::string output = AbsolutePath(o.output);
  if (!PathExists(FarmRun::DirectoryFor(output)) ||
      !run.Load(FarmRun::DirectoryFor(output), &error) || run.output() != output ||
      run.renderArgs() != RenderDefiningArguments(line)) {
    return kExitOk;
  }
  *handled = true;
  // The same checks as a submission: the description is compared with this command line.
  if (!PrepareRun(line, o, kind, &run)) return kExitUsage;
  RunLock lock;
  if (!TakeRun(run, o.output, &lock)) return kExitEffectFailed;
  if (AlreadyComplete(run, o.output)) return kExitOk;
  std::vector<int32_t> missing;
  for (const FrameRange& r : run.chunks()) {
    for (int32_t f : run.MissingFrames(r)) missing.push_back(f);
  }
  if (!missing.empty()) {
    std::fprintf(stderr, "lmxfire: resuming the render in %s: frames %s\n", run.directory().c_str(),
                 FormatRanges(JoinRanges(missing)).c_str());
    std::unique_ptr<FrameReceiver> receiver = run.ChunkReceiver();
    const int status = RenderRanges(line, o, kind, JoinRanges(missing), receiver.get());
    if (status != kExitOk) return status;
  }
  return JoinRun(run, line, kind);
}

int RunFarmTask(const std::string& directory, int index, const std::string& digest) {
  FarmRun run;
  CommandLine line;
  OutputKind kind;
  std::string error;
  if (!run.Load(directory, &error)) {
    Say(error);
    return kExitUsage;
  }
  // Before anything else is read, so that even a refusal is in the chunk's log.
  if (!run.RedirectToLog("chunk-" + std::to_string(index) + ".log", &error)) {
    Say(error);
    return kExitEffectFailed;
  }
  if (!LoadSubmitted(directory, digest, &run, &line, &kind)) return kExitUsage;
  if (index < 0 || static_cast<size_t>(index) >= run.chunks().size()) {
    Say("the run in " + directory + " has no chunk " + std::to_string(index));
    return kExitUsage;
  }
  // The chunks render together; a submission or a join waits for them, and they for it.
  RunLock lock;
  if (!lock.Take(directory, false, "", &error)) {
    Say(error);
    return kExitEffectFailed;
  }
  const FrameRange chunk = run.chunks()[static_cast<size_t>(index)];
  const std::vector<int32_t> missing = run.MissingFrames(chunk);
  std::fprintf(stderr, "lmxfire: chunk %d, frames %d-%d: %zu to render\n", index, chunk.first,
               chunk.last, missing.size());
  std::unique_ptr<FrameReceiver> receiver = run.ChunkReceiver();
  const int status =
      missing.empty() ? kExitOk
                      : RenderRanges(line, line.render, kind, JoinRanges(missing), receiver.get());
  if (status != kExitOk && run.requeue()) {
    const char* restarts = std::getenv("SLURM_RESTART_COUNT");
    const char* job = std::getenv("SLURM_ARRAY_JOB_ID");
    const char* task = std::getenv("SLURM_ARRAY_TASK_ID");
    if (job && task && (!restarts || std::atoi(restarts) == 0)) {
      std::string ignored;
      std::fprintf(stderr, "lmxfire: chunk %d failed; requeued once\n", index);
      std::fflush(stderr);
      RunProgram({"scontrol", "requeue", std::string(job) + "_" + task}, &ignored);
    }
  }
  return status;
}

int RunFarmJoin(const std::string& directory, const std::string& digest) {
  FarmRun run;
  CommandLine line;
  OutputKind kind;
  std::string error;
  if (!run.Load(directory, &error)) {
    Say(error);
    return kExitUsage;
  }
  if (!run.RedirectToLog("join.log", &error)) {
    Say(error);
    return kExitEffectFailed;
  }
  if (!LoadSubmitted(directory, digest, &run, &line, &kind)) {
    run.RecordOutcome("failed: " + directory +
                      "/run.txt has changed since the render was submitted");
    return kExitUsage;
  }
  RunLock lock;
  if (!lock.Take(directory, true, "", &error)) {
    Say(error);
    return kExitEffectFailed;
  }
  return JoinRun(run, line, kind);
}

}  // namespace lmx::cli
