// Files written under a temporary name beside the target and renamed over it only when
// complete, so a failed or interrupted write never leaves a partial file behind.
#pragma once

#include <cstdio>
#include <string>

namespace lmx::host {

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // removes the temporary unless committed

  bool Open(const std::string& path, std::string* error);
  FILE* stream() const { return stream_; }
  // Flushes, syncs and renames over the target.
  bool Commit(std::string* error);
  // Removes the temporary now.
  void Discard();

 private:
  std::string path_;
  std::string temporary_;
  FILE* stream_ = nullptr;
};

}  // namespace lmx::host
