// A render spread over the machines of a cluster, as it sits on the shared file system: the
// run directory beside the output holds the run's description, one checksum file a finished
// frame, the encoded frames of a one-file output (its parts), the job scripts and the logs.
//
// Every frame is written under a temporary name and renamed when complete, and its checksum
// file follows it, so a frame that has a checksum file matching its size and CRC is finished
// whatever was stopped around it. A rerun of the same render renders only the others.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/farm/plan.h"
#include "cli/options/options.h"
#include "cli/output/frame_sink.h"
#include "cli/output/output_name.h"

namespace lmx::cli {

// A lock on a run directory, held while a command changes the run: a submission or a join
// alone, the chunks' tasks together.
class RunLock {
 public:
  RunLock() = default;
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
  ~RunLock();
  // Waits for the lock; `busy` is said first when someone else holds it.
  bool Take(const std::string& directory, bool exclusive, const std::string& busy,
            std::string* error);

 private:
  int fd_ = -1;
};

class FarmRun {
 public:
  // The run directory of an output: "OUT.run" beside it ("f_%04d.png.run" for a pattern).
  static std::string DirectoryFor(const std::string& output);

  // A new run, or the one already described in the directory when it renders the same frames;
  // false with a message when the directory describes another render, or one made by another
  // version. `output` is absolute. What defines the render comes from the arguments given
  // here, never from the directory.
  bool Prepare(const std::string& output, const std::vector<std::string>& renderArgs,
               const std::vector<FrameRange>& chunks, OutputKind kind, std::string* error);
  // An existing run; false when its directory holds no readable description.
  bool Load(const std::string& directory, std::string* error);
  // A digest of what defines the run (version, output, kind, arguments, chunks): the jobs get
  // it from the submitting command and refuse a description that no longer matches it.
  std::string Digest() const;
  const std::string& version() const { return version_; }

  const std::string& directory() const { return dir_; }
  const std::string& output() const { return output_; }
  const std::vector<std::string>& renderArgs() const { return args_; }
  const std::vector<FrameRange>& chunks() const { return chunks_; }
  OutputKind kind() const { return kind_; }
  bool requeue() const { return requeue_; }
  void set_requeue(bool requeue) { requeue_ = requeue; }

  // Where frame f's finished file lies: its sequence file, or its part.
  std::string FramePath(int32_t frame) const;
  std::string SumPath(int32_t frame) const;
  // Whether frame f is finished: its file's size and CRC match its checksum file. A part or
  // checksum file that is a link, or has other hard links, does not count.
  bool FrameDone(int32_t frame) const;
  std::vector<int32_t> MissingFrames(const FrameRange& range) const;
  int64_t FramesDone() const;

  // The receiver of one chunk's frames: sequence files or parts, each with its checksum.
  std::unique_ptr<FrameReceiver> ChunkReceiver() const;
  // Reads frame f's part back (one-file outputs), refusing one whose size does not fit a frame
  // of width x height or the memory limit before anything is allocated for it.
  bool ReadPart(int32_t frame, int32_t width, int32_t height, EncodedFrame* out,
                std::string* error) const;
  // Removes the parts and their checksums once the output holds them.
  void RemoveParts() const;
  // Removes every checksum, for a one-file output that must be rendered again.
  void ForgetFrames() const;
  // Removes the hidden temporaries of the run's own files (parts, checksums, descriptions)
  // that a killed task left; for a command that holds the run's lock alone.
  void RemoveTemporaries() const;

  // The description beside the output: the command, the module's version, the parameters,
  // the ranges and their states ("waiting", "submitted as job J", "complete", "failed").
  bool WriteDescription(const std::vector<std::string>& states, const std::string& note,
                        std::string* error) const;
  // The state of every chunk from what is on disk.
  std::vector<std::string> ChunkStates() const;
  // The outcome recorded by the join: empty while none, else "complete" or "failed: ...".
  std::string Outcome() const;
  // An empty outcome clears it, for a run submitted again.
  void RecordOutcome(const std::string& outcome) const;
  // "complete", with the finished output's size and checksum for a one-file output.
  bool RecordComplete(std::string* error) const;
  // Whether the join recorded the run complete and the output still holds what it joined.
  bool OutputVerified() const;

  // The ids of the jobs last submitted for the run, and whether any is still queued.
  void RecordJobs(const std::string& ids) const;
  std::string Jobs() const;

  // Job scripts, written once: they take the program, the run directory and the run's digest
  // as arguments, so nothing a user typed ever becomes shell text.
  bool WriteScripts(std::string* error) const;
  std::string TaskScript() const { return dir_ + "/task.sh"; }
  std::string JoinScript() const { return dir_ + "/join.sh"; }
  std::string LogDirectory() const { return dir_ + "/logs"; }
  // Sends this process's output and errors to logs/NAME, opened without following links.
  bool RedirectToLog(const std::string& name, std::string* error) const;

 private:
  std::string dir_;
  std::string output_;
  std::vector<std::string> args_;
  std::vector<FrameRange> chunks_;
  OutputKind kind_ = OutputKind::kSequence;
  bool requeue_ = false;
  std::string version_;
};

// CRC-32 and size of a file; nullopt when it cannot be read.
struct FileSum {
  uint64_t size = 0;
  uint32_t crc = 0;
  bool operator==(const FileSum&) const = default;
};
std::optional<FileSum> SumOfFile(const std::string& path);

// Never throws: a name too long to exist does not exist.
bool PathExists(const std::filesystem::path& path);

}  // namespace lmx::cli
