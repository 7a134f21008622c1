// Output files on POSIX: mkstemp beside the target, links followed, rename over it.
#include "console/output_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "console/output_file_system.h"

namespace lmx::host {

namespace {

std::string Reason(int error) { return std::strerror(error); }

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The last component's links followed, so the file is replaced where it lies.
std::string ResolveLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : PATH_MAX) + 1, '\0');
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
    target.resize(static_cast<size_t>(n));
    path = target.front() == '/' ? target : DirectoryOf(path) + "/" + target;
  }
  return path;  // a loop: creating the temporary beside it reports nothing wrong, the rename ELOOP
}

// "." + as much of the name as fits + "~XXXXXX": hidden, and never longer than the longest name
// the directory takes. Cut on a UTF-8 character boundary.
std::string TemporaryPattern(const std::string& target) {
  const std::string dir = DirectoryOf(target);
  long limit = pathconf(dir.c_str(), _PC_NAME_MAX);
  if (limit <= 0) limit = NAME_MAX;
  const std::string suffix = "~XXXXXX";
  std::string base = BaseOf(target);
  const size_t room = static_cast<size_t>(limit) - 1 - suffix.size();
  if (base.size() > room) {
    size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0) == 0x80) --cut;
    base.resize(cut);
  }
  const std::string prefix = target.find('/') == std::string::npos ? "" : dir + "/";
  return prefix + "." + base + suffix;
}

// Removes the temporaries of `target` that an earlier run left when it was killed: a writer
// holds a lock on its temporary while it writes, so one nobody holds is left over. Each
// directory is read once a process, so the frames of a long sequence cost one listing.
void RemoveLeftTemporaries(const std::string& target) {
  static std::mutex lock;
  static std::map<std::string, std::map<std::string, std::vector<std::string>>> listed;
  const std::string pattern = TemporaryPattern(target);
  const size_t slash = pattern.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : pattern.substr(0, slash);
  const std::string stem = pattern.substr(slash + 1, pattern.size() - slash - 1 - 6);  // ".NAME~"
  std::vector<std::string> names;
  {
    std::lock_guard<std::mutex> hold(lock);
    auto found = listed.find(dir);
    if (found == listed.end()) {
      found = listed.emplace(dir, std::map<std::string, std::vector<std::string>>()).first;
      if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
          const std::string name = e->d_name;
          const size_t tilde = name.rfind('~');
          if (name.size() < 8 || name[0] != '.' || tilde == std::string::npos ||
              name.size() - tilde != 7) {
            continue;
          }
          found->second[name.substr(0, tilde + 1)].push_back(name);
        }
        closedir(d);
      }
    }
    auto own = found->second.find(stem);
    if (own == found->second.end()) return;
    names.swap(own->second);
    found->second.erase(own);
  }
  for (const std::string& name : names) {
    const std::string path = dir + "/" + name;
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 &&
        info.st_uid == geteuid() && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      unlink(path.c_str());
    }
    close(fd);
  }
}

bool CopyInto(int from, int to) {
  char chunk[65536];
  while (true) {
    ssize_t got = read(from, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    for (ssize_t done = 0; done < got;) {
      ssize_t put = write(to, chunk + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) return false;
      done += put;
    }
  }
}

}  // namespace

bool CheckOutput(const std::string& path, const OutputRules& rules, std::string* error) {
  if (path.empty()) {
    *error = "empty output file name";
    return false;
  }
  const std::string target = ResolveLinks(path);
  struct stat info;
  if (lstat(target.c_str(), &info) != 0) {
    // A new file: its directory must take it.
    if (errno == ENOENT && access(DirectoryOf(target).c_str(), W_OK | X_OK) == 0) return true;
    *error = "cannot write " + path + ": " + Reason(errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    *error = "cannot write " + path + ": not a regular file";
    return false;
  }
  // The mode is read as well as access(), so that root too leaves a read-only file alone.
  if (!rules.replaceReadOnly && ((info.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)) {
    *error = path + " is read-only; --overwrite (-y) replaces it";
    return false;
  }
  return true;
}

namespace output_system {

std::string Target(const std::string& path) { return ResolveLinks(path); }

FILE* CreateTemporary(const std::string& path, const std::string& target, std::string* name,
                      std::string* error) {
  RemoveLeftTemporaries(target);
  std::string pattern = TemporaryPattern(target);
  int fd = mkstemp(pattern.data());
  if (fd < 0) {
    *error = "cannot create " + path + ": " + Reason(errno);
    return nullptr;
  }
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  // Held while the file is written, so another run can tell it from one left over.
  flock(fd, LOCK_EX | LOCK_NB);
  FILE* stream = fdopen(fd, "wb");
  if (!stream) {
    *error = "cannot write " + path + ": " + Reason(errno);
    close(fd);
    unlink(pattern.c_str());
    return nullptr;
  }
  *name = pattern;
  return stream;
}

bool CloseTemporary(FILE* stream, const std::string& target, std::string* reason) {
  const int fd = fileno(stream);
  // Temporary files are created 0600; the finished file gets the mode of the one it replaces,
  // or the usual permissions.
  struct stat old;
  const bool replacing = stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  mode_t mask = umask(0);
  umask(mask);
  const mode_t mode = replacing ? (old.st_mode & 07777) : (0666 & ~mask);
  errno = 0;
  bool ok = std::fflush(stream) == 0 && !std::ferror(stream);
  ok = ok && fchmod(fd, mode) == 0;
  if (ok && replacing && geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0)) {
    ok = fchown(fd, old.st_uid, old.st_gid) == 0;
  }
  ok = ok && fsync(fd) == 0;
  int savedErrno = errno;
  ok = (std::fclose(stream) == 0) && ok;
  if (savedErrno == 0) savedErrno = errno;
  if (!ok) *reason = Reason(savedErrno ? savedErrno : EIO);
  return ok;
}

bool PutInPlace(const std::string& temporary, const std::string& target, std::string* reason) {
  struct stat old;
  bool done = false;
  if (lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && old.st_nlink > 1) {
    // Other names share this file: replace its content, not the name, so they all see it.
    int from = open(temporary.c_str(), O_RDONLY | O_CLOEXEC);
    int to = from >= 0 ? open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC) : -1;
    if (to >= 0) {
      done = CopyInto(from, to) && fsync(to) == 0;
      done = close(to) == 0 && done;
      if (!done) {
        const int why = errno;
        close(from);
        *reason = Reason(why ? why : EIO);
        return false;
      }
      unlink(temporary.c_str());
    }
    if (from >= 0) close(from);
  }
  if (!done && std::rename(temporary.c_str(), target.c_str()) != 0) {
    *reason = Reason(errno);
    return false;
  }
  return true;
}

void RemoveTemporary(const std::string& name) { unlink(name.c_str()); }

}  // namespace output_system

}  // namespace lmx::host
