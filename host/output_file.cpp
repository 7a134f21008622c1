#include "host/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace lmx::host {

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, std::string* error) {
  Discard();
  if (path.empty()) {
    *error = "empty output file name";
    return false;
  }
  // mkstemp only replaces the trailing X's, so the user's name is used literally.
  std::string pattern = path + ".tmp-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    *error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  stream_ = fdopen(fd, "wb");
  if (!stream_) {
    *error = "cannot write " + path + ": " + std::strerror(errno);
    close(fd);
    unlink(name.data());
    return false;
  }
  path_ = path;
  temporary_ = name.data();
  return true;
}

bool OutputFile::Commit(std::string* error) {
  if (!stream_) {
    *error = "no output open";
    return false;
  }
  bool ok = std::fflush(stream_) == 0 && !std::ferror(stream_) && fsync(fileno(stream_)) == 0;
  int savedErrno = errno;
  ok = (std::fclose(stream_) == 0) && ok;
  stream_ = nullptr;
  // Temporary files are created 0600; the finished file gets the usual permissions.
  mode_t mask = umask(0);
  umask(mask);
  if (ok) chmod(temporary_.c_str(), 0666 & ~mask);
  if (ok && std::rename(temporary_.c_str(), path_.c_str()) == 0) {
    temporary_.clear();
    return true;
  }
  if (ok) savedErrno = errno;
  *error = "cannot write " + path_ + ": " + std::strerror(savedErrno);
  unlink(temporary_.c_str());
  temporary_.clear();
  return false;
}

void OutputFile::Discard() {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    unlink(temporary_.c_str());
    temporary_.clear();
  }
}

}  // namespace lmx::host
