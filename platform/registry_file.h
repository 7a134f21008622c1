// The file the registry lives in: found through symbolic links, checked before use, read into
// a parsed copy that later calls share while the file stays unchanged, and replaced whole
// under the writers' lock.
#pragma once

#include <cstdint>
#include <string>

#include "platform/registry_format.h"

namespace lmx::registry {

// Anything larger is not a registry this system wrote; refusing it bounds what a read costs.
constexpr int64_t kMaxFileSize = int64_t{32} << 20;

// The reason RegistryLastProblem() reports.
void ClearProblem();
void SetProblem(std::string text);

// One use of the file. Uses of one process must not overlap (the calls serialise them).
class FileSession {
 public:
  // `path` as configured; a symbolic link is followed to the file it names.
  explicit FileSession(const std::string& path);
  FileSession(const FileSession&) = delete;
  FileSession& operator=(const FileSession&) = delete;
  ~FileSession();

  // Creates the file's directory and takes the writers' lock, so that the store read next is
  // the one the save replaces. When that fails the save tries again and reports.
  void LockForWriting();
  // The store as the file holds it; the parsed copy from an earlier use when the file is the
  // same (device, inode, size, modification time). Owned by the cache, valid until the next
  // session; changes made to it must be saved or dropped with Invalidate().
  LONG Load(Store** store);
  // Writes the loaded store back, keeping the file's mode and owner.
  LONG Save();
  // The loaded store differs from the file and must not be reused.
  void Invalidate();

  const std::string& path() const { return path_; }

 private:
  std::string path_;  // the file itself, links resolved
  int lockFd_ = -1;
};

}  // namespace lmx::registry
