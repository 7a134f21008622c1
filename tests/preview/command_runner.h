// Runs the built lmxfire command as a user would, with a registry and home of its own inside a
// fresh temporary directory.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/png_codec.h"

namespace lmx::testing {

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Outcome {
  int status = -1;  // exit status, or 128 + signal
  std::string out;
  std::string err;
};

class CommandRunner {
 public:
  CommandRunner() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "lmx-preview-test-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  ~CommandRunner() { std::filesystem::remove_all(dir_); }

  const std::string& dir() const { return dir_; }
  std::string Path(const std::string& name) const { return dir_ + "/" + name; }

  // Starts the command; standard output and error go to files read by Wait.
  pid_t Start(const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}) {
    const std::string outFile = Path("stdout"), errFile = Path("stderr");
    pid_t pid = fork();
    if (pid == 0) {
      // A command still running when the test ends goes with it.
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      int o = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      dup2(o, 1);
      dup2(e, 2);
      setenv("LMX_REGISTRY", Path("registry.reg").c_str(), 1);
      setenv("HOME", dir_.c_str(), 1);
      unsetenv("XDG_DATA_HOME");
      for (const auto& [name, value] : env) {
        if (value.empty())
          unsetenv(name.c_str());
        else
          setenv(name.c_str(), value.c_str(), 1);
      }
      std::vector<char*> argv;
      std::string program = LMX_CLI_PROGRAM;
      argv.push_back(program.data());
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    return pid;
  }

  Outcome Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome r;
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = ReadText(Path("stdout"));
    r.err = ReadText(Path("stderr"));
    return r;
  }

  Outcome Run(const std::vector<std::string>& args,
              const std::map<std::string, std::string>& env = {}) {
    return Wait(Start(args, env));
  }

  host::Picture Load(const std::string& path) {
    host::Picture p;
    std::string error;
    EXPECT_TRUE(host::ReadPngFile(path, &p, &error)) << error;
    return p;
  }

 private:
  std::string dir_;
};

}  // namespace lmx::testing
