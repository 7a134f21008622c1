// Runs a program as a user would, in a process of its own with a registry and home inside a
// fresh temporary directory; standard output and error go to files there.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace lmx::testing {

std::string ReadText(const std::string& path);
// The names in a folder (none for a missing one), sorted.
std::vector<std::string> ListDir(const std::string& path);

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
  long maxRssKb = 0;    // the program's peak resident memory
  bool killed = false;  // ran past its time limit and was killed
};

struct Invocation {
  Invocation(std::vector<std::string> args = {}, std::map<std::string, std::string> env = {},
             std::string cwd = {}, rlim_t fileSizeLimit = RLIM_INFINITY)
      : args(std::move(args)),
        env(std::move(env)),
        cwd(std::move(cwd)),
        fileSizeLimit(fileSizeLimit) {}

  std::vector<std::string> args;
  // Set for this run only; an empty value removes the variable.
  std::map<std::string, std::string> env;
  std::string cwd;                       // empty: the test's own
  rlim_t fileSizeLimit = RLIM_INFINITY;  // as a disk that fills up
  std::string program;                   // empty: the runner's; a bare name is found in PATH
  // Standard error into the output's file, interleaved as written (Outcome::err stays empty).
  bool errorsToOutput = false;
  // The files its output and errors go to, in the runner's folder: `outputs`.out and .err
  // (empty: stdout and stderr), so that runs at once each keep theirs.
  std::string outputs;
  // Past this the program is killed (0: no limit), so a stalled one fails its test in time.
  std::chrono::seconds timeLimit{0};
};

class CommandRunner {
 public:
  explicit CommandRunner(std::string program);
  ~CommandRunner();
  CommandRunner(const CommandRunner&) = delete;
  CommandRunner& operator=(const CommandRunner&) = delete;

  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }
  std::string Registry() const { return Path("registry.reg"); }

  // Starts the program; Wait collects its status and what it wrote.
  pid_t Start(const Invocation& run);
  pid_t Start(const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}) {
    return Start(Invocation{args, env});
  }
  Outcome Wait(pid_t pid);
  Outcome Run(const Invocation& run) { return Wait(Start(run)); }
  Outcome Run(const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}) {
    return Run(Invocation{args, env});
  }

  // The run with a pseudo-terminal as its standard output and error: the exit status and
  // what the terminal received.
  std::pair<int, std::string> RunOnTerminal(const Invocation& run, int columns = 0);

 private:
  [[noreturn]] void Exec(const Invocation& run) const;

  struct Started {
    std::string out, err;  // empty err: into out
    std::chrono::seconds timeLimit{0};
  };

  std::string program_;
  std::string dir_;
  std::mutex startedMutex_;  // runs may be started and waited for on several threads
  std::map<pid_t, Started> started_;
};

}  // namespace lmx::testing
