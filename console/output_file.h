// Files written under a temporary name beside the target and put in its place only when
// complete, so a failed or interrupted write never leaves a partial file behind and never
// costs the file that was there.
//
// What is replaced keeps its mode (and, for root, its owner). A symbolic link is written
// through: the file it names is replaced and the link stays. A file with other hard links is
// rewritten in place once the new content is complete, so every link sees it. An existing
// output that is not a regular file is refused; so is a read-only one unless the rules allow
// it (as the command's --overwrite does). Temporary names are hidden, end in a short suffix
// and are cut to fit the file system's name limit, so any name that fits can be written. A
// writer locks its temporary while it writes; the next run of the same output removes the
// unlocked ones a killed run left.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace lmx::host {

struct OutputRules {
  bool replaceReadOnly = false;
};

// Whether `path` may be written under `rules`, before any work is spent on it.
bool CheckOutput(const std::string& path, const OutputRules& rules, std::string* error);

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // removes the temporary unless committed

  bool Open(const std::string& path, std::string* error) { return Open(path, {}, error); }
  bool Open(const std::string& path, const OutputRules& rules, std::string* error);
  FILE* stream() const { return stream_; }
  // Flushes, syncs and puts the file in place.
  bool Commit(std::string* error) { return Close(error) && Publish(error); }
  // The two halves of Commit: the complete file waits under its temporary name between them.
  bool Close(std::string* error);
  bool Publish(std::string* error);
  // Removes the temporary now.
  void Discard();

  const std::string& path() const { return path_; }

 private:
  std::string path_;    // as given, for messages
  std::string target_;  // the file itself, links followed
  std::string temporary_;
  OutputRules rules_;
  FILE* stream_ = nullptr;
};

// A set of files (the frames of a sequence) that are put in place together: each is written
// and closed under its temporary name, and only Commit, once every file is complete, renames
// them over their targets. A set that is dropped before leaves every old file as it was.
class StagedOutputs {
 public:
  explicit StagedOutputs(OutputRules rules = {}) : rules_(rules) {}
  StagedOutputs(const StagedOutputs&) = delete;
  StagedOutputs& operator=(const StagedOutputs&) = delete;
  ~StagedOutputs() { Discard(); }

  // Starts the next file; its stream is valid until Finish.
  FILE* Begin(const std::string& path, std::string* error);
  // Closes the file begun last; it waits for Commit.
  bool Finish(std::string* error);
  bool Commit(std::string* error);
  void Discard();

  const OutputRules& rules() const { return rules_; }

 private:
  OutputRules rules_;
  std::vector<std::unique_ptr<OutputFile>> files_;
  bool open_ = false;
};

// Removes the temporaries of every output still being written, for a process that is about
// to end without unwinding (a termination signal noted by the command). Not signal-safe:
// call it from the program's flow, not from a handler.
void RemoveTemporaryOutputs();

}  // namespace lmx::host
