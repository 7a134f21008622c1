#include "platform/registry_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>

namespace lmx::registry {

namespace {

// Process-wide rather than per thread: the calls are serialised anyway, and thread-local storage
// in this library is kept to what it has (the modules a host loads need the rest).
std::mutex g_problemLock;
std::string g_problem;

std::string Reason() { return std::strerror(errno); }

std::string DirectoryOf(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool MakeDirectories(const std::string& dir) {
  struct stat info;
  if (stat(dir.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
  std::string parent = DirectoryOf(dir);
  if (parent != dir && !MakeDirectories(parent)) return false;
  return mkdir(dir.c_str(), 0755) == 0 || errno == EEXIST;
}

// The path with its last component's links followed, so the file is replaced where it lies
// and the link stays a link. Links in the directories above need nothing: a rename within the
// directory works through them. A dangling link names where the file is to be created.
std::string ResolveLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::string target(static_cast<size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
    ssize_t n = readlink(path.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) return path;
    target.resize(static_cast<size_t>(n));
    path = target.front() == '/' ? target : DirectoryOf(path) + "/" + target;
  }
  return path;  // a loop: the calls on it report ELOOP
}

struct Identity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t seconds = 0;
  int64_t nanoseconds = 0;

  static Identity Of(const struct stat& info) {
    return {true,        info.st_dev, info.st_ino, info.st_size, info.st_mtim.tv_sec,
            info.st_mtim.tv_nsec};
  }
  bool operator==(const Identity&) const = default;
};

// Every writer replaces the file by renaming a new one over it, so a change always shows as a
// new inode; the size and time catch an editor that rewrites the file in place.
struct Cache {
  bool valid = false;
  std::string path;
  Identity identity;
  std::unique_ptr<Store> store;
};
Cache g_cache;

std::atomic<bool> g_failWrites{false};

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t put = write(fd, text.data() + done, text.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<size_t>(put);
  }
  return true;
}

// Reads at most kMaxFileSize + 1 bytes, so a file that grows while read is still bounded.
LONG ReadBounded(int fd, const std::string& path, std::string* text) {
  char chunk[16384];
  while (true) {
    ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      SetProblem("cannot read " + path + ": " + Reason());
      return ERROR_CANTREAD;
    }
    if (got == 0) return ERROR_SUCCESS;
    text->append(chunk, static_cast<size_t>(got));
    if (static_cast<int64_t>(text->size()) > kMaxFileSize) {
      SetProblem(path + " is larger than 32 MB, too large for a registry");
      return ERROR_BADDB;
    }
  }
}

LONG CheckRegular(const struct stat& info, const std::string& path) {
  if (!S_ISREG(info.st_mode)) {
    SetProblem(path + " is not a regular file");
    return ERROR_ACCESS_DENIED;
  }
  if (info.st_size > kMaxFileSize) {
    SetProblem(path + " is larger than 32 MB, too large for a registry");
    return ERROR_BADDB;
  }
  return ERROR_SUCCESS;
}

}  // namespace

void ClearProblem() {
  std::lock_guard<std::mutex> lock(g_problemLock);
  g_problem.clear();
}
void SetProblem(std::string text) {
  std::lock_guard<std::mutex> lock(g_problemLock);
  g_problem = std::move(text);
}

FileSession::FileSession(const std::string& path) : path_(ResolveLinks(path)) {}

FileSession::~FileSession() {
  if (lockFd_ >= 0) close(lockFd_);
}

void FileSession::LockForWriting() {
  if (lockFd_ >= 0) return;
  // Nothing is created beside what will be refused anyway (a device in /dev, say).
  struct stat info;
  if (lstat(path_.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) return;
  if (!MakeDirectories(DirectoryOf(path_))) return;
  lockFd_ = open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lockFd_ < 0) return;
  while (flock(lockFd_, LOCK_EX) != 0) {
    if (errno != EINTR) {
      close(lockFd_);
      lockFd_ = -1;
      return;
    }
  }
}

LONG FileSession::Load(Store** store) {
  *store = nullptr;
  struct stat info;
  Identity identity;
  if (stat(path_.c_str(), &info) == 0) {
    LONG checked = CheckRegular(info, path_);
    if (checked != ERROR_SUCCESS) return checked;
    identity = Identity::Of(info);
  } else if (errno != ENOENT) {
    SetProblem("cannot read " + path_ + ": " + Reason());
    return ERROR_CANTREAD;
  }
  if (g_cache.valid && g_cache.path == path_ && g_cache.identity == identity) {
    *store = g_cache.store.get();
    return ERROR_SUCCESS;
  }
  g_cache.valid = false;
  auto fresh = std::make_unique<Store>();
  if (identity.exists) {
    // Non-blocking, so that a file swapped for a pipe since the check cannot hang the call.
    int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
      if (errno != ENOENT) {
        SetProblem("cannot read " + path_ + ": " + Reason());
        return ERROR_CANTREAD;
      }
      identity = Identity();
    } else {
      std::string text;
      LONG r = fstat(fd, &info) == 0 ? CheckRegular(info, path_) : ERROR_CANTREAD;
      identity = Identity::Of(info);
      if (r == ERROR_SUCCESS) r = ReadBounded(fd, path_, &text);
      close(fd);
      if (r != ERROR_SUCCESS) return r;
      if (!Parse(text, fresh.get())) {
        SetProblem(path_ + " is not a registry file");
        return ERROR_BADDB;
      }
    }
  }
  fresh->generation = NewGeneration();
  g_cache.store = std::move(fresh);
  g_cache.path = path_;
  g_cache.identity = identity;
  g_cache.valid = true;
  *store = g_cache.store.get();
  return ERROR_SUCCESS;
}

void FileSession::Invalidate() { g_cache.valid = false; }

// A temporary file in the same directory, flushed, then renamed over the old one: readers
// see the old file or the new one, never a part.
LONG FileSession::Save() {
  if (!g_cache.valid || g_cache.path != path_) return ERROR_INVALID_PARAMETER;
  // From here on the store in memory is ahead of the file until the rename succeeds.
  g_cache.valid = false;
  mode_t mode = 0644;
  struct stat old;
  const bool replacing = lstat(path_.c_str(), &old) == 0;
  if (replacing) {
    if (!S_ISREG(old.st_mode)) {
      SetProblem(path_ + " is not a regular file");
      return ERROR_ACCESS_DENIED;
    }
    // Write permission is checked from the mode as well, so that root, whom access() lets
    // write anything, still leaves a read-only registry alone.
    if ((old.st_mode & 0222) == 0 || access(path_.c_str(), W_OK) != 0) {
      SetProblem(path_ + " is read-only");
      return ERROR_ACCESS_DENIED;
    }
    mode = old.st_mode & 07777;
  }
  errno = 0;
  LockForWriting();
  if (lockFd_ < 0) {
    SetProblem("cannot write " + path_ + (errno ? std::string(": ") + Reason() : std::string()));
    return ERROR_CANTWRITE;
  }
  if (g_failWrites.load()) {
    SetProblem("cannot write " + path_ + ": writes are failing");
    return ERROR_CANTWRITE;
  }
  std::string text = Serialize(*g_cache.store);
  std::string temp = path_ + ".XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) {
    SetProblem("cannot write " + path_ + ": " + Reason());
    return ERROR_CANTWRITE;
  }
  bool ok = WriteAll(fd, text) && fchmod(fd, mode) == 0;
  // Only root can give the file back to its owner; anyone else writes it as their own.
  if (ok && replacing && geteuid() == 0 && (old.st_uid != 0 || old.st_gid != 0)) {
    ok = fchown(fd, old.st_uid, old.st_gid) == 0;
  }
  ok = ok && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (!ok || rename(temp.c_str(), path_.c_str()) != 0) {
    SetProblem("cannot write " + path_ + ": " + Reason());
    unlink(temp.c_str());
    return ERROR_CANTWRITE;
  }
  int dirFd = open(DirectoryOf(path_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    close(dirFd);
  }
  struct stat saved;
  if (stat(path_.c_str(), &saved) == 0) {
    g_cache.identity = Identity::Of(saved);
    g_cache.valid = true;
  }
  return ERROR_SUCCESS;
}

}  // namespace lmx::registry

std::string RegistryLastProblem() {
  std::lock_guard<std::mutex> lock(lmx::registry::g_problemLock);
  return lmx::registry::g_problem;
}

void registry_faults::FailWrites(bool fail) { lmx::registry::g_failWrites = fail; }
