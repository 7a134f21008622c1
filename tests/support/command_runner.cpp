/*
 * Runs programs as child processes in a controlled environment and collects their output and exit
 * status. Start sends a child's output to files and notes them under its pid; Wait takes that note
 * back, reaps the child and reads the files. RunOnTerminal does it all in one call through a
 * pseudo-terminal. Both routes end in Exec, which never returns.
 */
#include "tests/support/command_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace lmx::testing {

namespace {

// A child ended by a signal reports 128 plus its number, as shells do: SIGKILL gives 137.
int ExitStatus(int status) {
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

// A file that cannot be opened reads as an empty string.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sorted because readdir promises no order; a folder that cannot be opened gives an empty list.
std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

CommandRunner::CommandRunner(std::string program) : program_(std::move(program)) {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "lmx-command-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable string.
  dir_ = mkdtemp(pattern.data());
}

CommandRunner::~CommandRunner() { std::filesystem::remove_all(dir_); }

// In the child: the environment the test chose, then the program in place of the child.
void CommandRunner::Exec(const Invocation& run) const {
  // A program still running when the test ends goes with it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Start has already opened the output files, so their relative paths do not depend on this
  // change of folder.
  if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(127);
  setenv("LMX_REGISTRY", Registry().c_str(), 1);
  setenv("HOME", dir_.c_str(), 1);
  unsetenv("XDG_DATA_HOME");
  unsetenv("LMXFIRE_MEMORY_LIMIT");
  // Applied after the defaults so a test can override them; an empty value removes the variable.
  for (const auto& [name, value] : run.env) {
    if (value.empty())
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
  }
  if (run.fileSizeLimit != RLIM_INFINITY) {
    signal(SIGXFSZ, SIG_IGN);  // writes past the limit fail with EFBIG instead
    rlimit limit{run.fileSizeLimit, run.fileSizeLimit};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  std::string program = run.program.empty() ? program_ : run.program;
  // argv points into these strings, so the copy must not change once the pointers are taken.
  std::vector<std::string> copy = run.args;
  std::vector<char*> argv;
  argv.push_back(program.data());
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  execvp(program.c_str(), argv.data());
  // Reached only if execvp fails; _exit skips the exit handlers and stdio buffers inherited from
  // the test.
  _exit(127);
}

pid_t CommandRunner::Start(const Invocation& run) {
  Started files;
  files.out = run.outputs.empty() ? Path("stdout") : Path(run.outputs + ".out");
  files.err = run.errorsToOutput    ? std::string()
              : run.outputs.empty() ? Path("stderr")
                                    : Path(run.outputs + ".err");
  files.timeLimit = run.timeLimit;
  pid_t pid = fork();
  if (pid == 0) {
    int o = open(files.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Sharing one descriptor shares the file offset, so merged output and errors do not overwrite
    // each other.
    int e = files.err.empty() ? o : open(files.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(o, 1);
    dup2(e, 2);
    Exec(run);
  }
  if (pid > 0) {
    std::lock_guard<std::mutex> lock(startedMutex_);
    // Even a child that has already ended keeps its pid until Wait reaps it, so the entry cannot
    // be mistaken for another's.
    started_[pid] = files;
  }
  return pid;
}

Outcome CommandRunner::Wait(pid_t pid) {
  Started files{Path("stdout"), Path("stderr")};
  {
    std::lock_guard<std::mutex> lock(startedMutex_);
    auto it = started_.find(pid);
    if (it != started_.end()) {
      files = it->second;
      // Erased because the system may reuse the pid later.
      started_.erase(it);
    }
  }
  Outcome r;
  int status = 0;
  rusage usage{};
  if (files.timeLimit.count() == 0) {
    wait4(pid, &status, 0, &usage);
  } else {
    // The limit runs from this call, not from Start; a limit of zero waits without end.
    const auto deadline = std::chrono::steady_clock::now() + files.timeLimit;
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
      if (std::chrono::steady_clock::now() > deadline) {
        kill(pid, SIGKILL);
        // Reaps the killed child and fills in its status and usage.
        wait4(pid, &status, 0, &usage);
        r.killed = true;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  r.status = ExitStatus(status);
  r.maxRssKb = usage.ru_maxrss;
  r.out = ReadText(files.out);
  if (!files.err.empty()) r.err = ReadText(files.err);
  return r;
}

std::pair<int, std::string> CommandRunner::RunOnTerminal(const Invocation& run, int columns) {
  int master = -1;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = static_cast<unsigned short>(columns);
  pid_t pid = forkpty(&master, nullptr, nullptr, columns > 0 ? &size : nullptr);
  if (pid == 0) Exec(run);
  std::string seen;
  if (pid > 0) {
    char chunk[4096];
    // Reads until the terminal closes before waiting; a child blocked on a full terminal buffer
    // would otherwise never exit.
    for (;;) {
      const ssize_t got = read(master, chunk, sizeof chunk);
      if (got > 0) {
        seen.append(chunk, static_cast<size_t>(got));
      } else if (!(got < 0 && errno == EINTR)) {
        break;  // EIO once the program has closed the terminal
      }
    }
    close(master);
  }
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return {ExitStatus(status), seen};
}

}  // namespace lmx::testing
