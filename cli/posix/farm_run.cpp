#include "cli/farm_run.h"

#include <fcntl.h>
#include <nettle/sha2.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/output_file.h"
#include "lmx_version.h"
#include "platform/memory_limit.h"

namespace lmx::cli {

namespace fs = std::filesystem;

bool PathExists(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

namespace {

constexpr char kDescriptionName[] = "run.txt";
constexpr char kOutcomeName[] = "outcome";
constexpr uint32_t kPartMagic = 0x5058'4D4C;  // "LMXP"

std::string Escape(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string Unescape(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      out += text[++i] == 'n' ? '\n' : text[i];
    } else {
      out += text[i];
    }
  }
  return out;
}

// For people reading the description: the command as a shell would take it.
std::string ShellQuoted(const std::string& word) {
  if (!word.empty() && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                              "0123456789-_=./:,%+@") == std::string::npos) {
    return word;
  }
  std::string out = "'";
  for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

const char* KindName(OutputKind kind) { return FormatOf(kind).name; }

bool ParseKind(const std::string& name, OutputKind* kind) { return FormatNamed(name, kind); }

std::string FrameNumber(int32_t frame) {
  char name[16];
  std::snprintf(name, sizeof name, "%09d", frame);
  return name;
}

// The run directory is outside input: anyone who can write it may have planted links there.
// Its folders are opened without following a link, its files are read only when they are
// regular and singly linked, and written under a fresh name that is renamed into place, so a
// planted link or hard link is replaced, never written through.
class Folder {
 public:
  explicit Folder(const std::string& path) : path_(path) {
    fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  ~Folder() {
    if (fd_ >= 0) close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int fd_ = -1;
};

std::string RunFolder(const std::string& dir, const std::string& sub) {
  return sub.empty() ? dir : dir + "/" + sub;
}

// The run directory's folder `sub` ("" for itself), refused when it or the run directory is
// a link.
bool OpenFolder(const std::string& dir, const std::string& sub, std::unique_ptr<Folder>* out,
                std::string* error) {
  Folder top(dir);
  if (!top.ok()) {
    *error = dir + " is not a directory of this run (" + std::strerror(errno) + ")";
    return false;
  }
  auto folder = std::make_unique<Folder>(RunFolder(dir, sub));
  if (!folder->ok()) {
    *error = folder->path() + " is not a directory of this run (" + std::strerror(errno) + ")";
    return false;
  }
  *out = std::move(folder);
  return true;
}

// A file of the run opened for reading: -1 unless it is a regular file with one link.
int OpenRunFile(const Folder& folder, const std::string& name) {
  if (!folder.ok()) return -1;
  const int fd = openat(folder.fd(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    close(fd);
    return -1;
  }
  return fd;
}

std::string ReadRunFile(const std::string& dir, const std::string& sub, const std::string& name) {
  Folder folder(RunFolder(dir, sub));
  const int fd = OpenRunFile(folder, name);
  if (fd < 0) return {};
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = read(fd, buffer, sizeof buffer)) > 0 && text.size() < (1u << 20)) {
    text.append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return text;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

struct Piece {
  const void* data;
  size_t size;
};

// Writes the pieces as the file `name` of the run's folder `sub`.
bool WriteRunFile(const std::string& dir, const std::string& sub, const std::string& name,
                  std::initializer_list<Piece> pieces, mode_t mode, std::string* error) {
  std::unique_ptr<Folder> folder;
  if (!OpenFolder(dir, sub, &folder, error)) return false;
  const std::string where = folder->path() + "/" + name;
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    uint64_t random = 0;
    if (getrandom(&random, sizeof random, 0) != sizeof random) random ^= uint64_t(getpid()) << 20;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, "~%012llx",
                  static_cast<unsigned long long>(random) & 0xFFFF'FFFF'FFFFull);
    temporary = "." + name + suffix;
    fd = openat(folder->fd(), temporary.c_str(),
                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *error = "cannot write " + where + ": " + std::strerror(errno);
    return false;
  }
  bool ok = fchmod(fd, mode) == 0;
  for (const Piece& p : pieces) ok = ok && WriteAll(fd, p.data, p.size);
  const int writeErrno = errno;
  ok = ok && fdatasync(fd) == 0;
  ok = close(fd) == 0 && ok;
  if (ok && renameat(folder->fd(), temporary.c_str(), folder->fd(), name.c_str()) == 0) return true;
  *error = "cannot write " + where + ": " + std::strerror(ok ? errno : writeErrno);
  unlinkat(folder->fd(), temporary.c_str(), 0);
  return false;
}

bool WriteRunText(const std::string& dir, const std::string& name, const std::string& text,
                  std::string* error, mode_t mode = 0644) {
  return WriteRunFile(dir, "", name, {{text.data(), text.size()}}, mode, error);
}

std::optional<FileSum> SumOfDescriptor(int fd) {
  FileSum sum;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::vector<unsigned char> buffer(1 << 16);
  ssize_t n;
  while ((n = read(fd, buffer.data(), buffer.size())) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
    sum.size += static_cast<uint64_t>(n);
  }
  sum.crc = static_cast<uint32_t>(crc);
  return sum;
}

std::string SumLine(const FileSum& sum) {
  char text[64];
  std::snprintf(text, sizeof text, "%llu %08x", static_cast<unsigned long long>(sum.size), sum.crc);
  return text;
}

bool ParseSumLine(const std::string& text, FileSum* sum) {
  unsigned long long size = 0;
  unsigned crc = 0;
  if (std::sscanf(text.c_str(), "%llu %8x", &size, &crc) != 2) return false;
  sum->size = size;
  sum->crc = crc;
  return true;
}

// Sequence frames go to their own names, the frames of a one-file output to parts; each gets
// its checksum file once it is in place.
class ChunkFrames final : public FrameReceiver {
 public:
  explicit ChunkFrames(const FarmRun& run) : run_(run) {}
  OutputKind kind() const override { return run_.kind(); }
  bool TakesEncoderInput() const override { return false; }
  bool Add(const EncodedFrame& frame, std::string* error) override {
    const std::string path = run_.FramePath(frame.frame);
    const std::string name = FrameNumber(frame.frame);
    FileSum sum;
    if (!FormatOf(run_.kind()).farmKeepsOutputFiles) {
      const int32_t header[5] = {static_cast<int32_t>(kPartMagic), frame.frame, frame.width,
                                 frame.height, frame.bitsPerPixel};
      const uint64_t size = frame.bytes.size();
      if (!WriteRunFile(run_.directory(), "parts", name + ".part",
                        {{header, sizeof header},
                         {&size, sizeof size},
                         {frame.bytes.data(), frame.bytes.size()}},
                        0644, error)) {
        return false;
      }
      uLong crc = crc32(0L, Z_NULL, 0);
      crc = crc32(crc, reinterpret_cast<const Bytef*>(header), sizeof header);
      crc = crc32(crc, reinterpret_cast<const Bytef*>(&size), sizeof size);
      crc = crc32_z(crc, frame.bytes.data(), frame.bytes.size());
      sum = {sizeof header + sizeof size + frame.bytes.size(), static_cast<uint32_t>(crc)};
    } else {
      // A sequence's frames are the output itself, written as every output is.
      host::OutputFile file;
      if (!file.Open(path, error)) return false;
      if (std::fwrite(frame.bytes.data(), 1, frame.bytes.size(), file.stream()) !=
          frame.bytes.size()) {
        *error = "cannot write " + path;
        return false;
      }
      if (!file.Commit(error)) return false;
      const std::optional<FileSum> written = SumOfFile(path);
      if (!written) {
        *error = "cannot read back " + path;
        return false;
      }
      sum = *written;
    }
    const std::string line = SumLine(sum) + "\n";
    return WriteRunFile(run_.directory(), "sums", name + ".sum", {{line.data(), line.size()}}, 0644,
                        error);
  }

 private:
  const FarmRun& run_;
};

}  // namespace

RunLock::~RunLock() {
  if (fd_ >= 0) close(fd_);
}

bool RunLock::Take(const std::string& directory, bool exclusive, const std::string& busy,
                   std::string* error) {
  std::unique_ptr<Folder> folder;
  if (!OpenFolder(directory, "", &folder, error)) return false;
  fd_ =
      openat(folder->fd(), "lock", O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  struct stat info;
  if (fd_ < 0 || fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = "cannot lock " + directory +
             "/lock: " + (fd_ < 0 ? std::strerror(errno) : "it is not a regular file");
    return false;
  }
  const int mode = exclusive ? LOCK_EX : LOCK_SH;
  if (flock(fd_, mode | LOCK_NB) == 0) return true;
  if (!busy.empty()) std::fprintf(stderr, "lmxfire: %s\n", busy.c_str());
  while (flock(fd_, mode) != 0) {
    if (errno != EINTR) {
      *error = "cannot lock " + directory + "/lock: " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

std::optional<FileSum> SumOfFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat info;
  std::optional<FileSum> sum;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) sum = SumOfDescriptor(fd);
  close(fd);
  return sum;
}

std::string FarmRun::DirectoryFor(const std::string& output) {
  const fs::path out(output);
  return (out.parent_path() / (out.filename().string() + ".run")).string();
}

bool FarmRun::Prepare(const std::string& output, const std::vector<std::string>& renderArgs,
                      const std::vector<FrameRange>& chunks, OutputKind kind, std::string* error) {
  const std::string dir = DirectoryFor(output);
  const std::string description = dir + "/" + kDescriptionName;
  std::error_code ec;
  fs::create_directory(dir, ec);
  std::unique_ptr<Folder> top;
  if (!OpenFolder(dir, "", &top, error)) return false;
  FarmRun wanted;
  wanted.dir_ = dir;
  wanted.output_ = output;
  wanted.args_ = renderArgs;
  wanted.chunks_ = chunks;
  wanted.kind_ = kind;
  wanted.version_ = LMX_VERSION_TEXT;
  struct stat info;
  if (fstatat(top->fd(), kDescriptionName, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    FarmRun existing;
    std::string loadError;
    if (!existing.Load(dir, &loadError)) {
      *error = loadError + "; remove " + dir + " to start the render again";
      return false;
    }
    if (existing.version_ != wanted.version_) {
      *error = description + " was made by lmxfire " + existing.version_ + ", this is " +
               wanted.version_ + "; remove " + dir + " to render with this version";
      return false;
    }
    if (existing.output_ != output || existing.kind_ != kind || existing.args_ != renderArgs) {
      *error = description + " describes another render" +
               (existing.output_ != output ? " (of " + existing.output_ + ")" : std::string()) +
               "; remove " + dir + ", or render into another output";
      return false;
    }
    // The chunks may differ (they are the farm's own option) but must cover these frames.
    int64_t next = chunks.front().first;
    for (const FrameRange& r : existing.chunks_) next = r.first == next ? int64_t{r.last} + 1 : -1;
    if (next != int64_t{chunks.back().last} + 1) {
      *error = description + " cuts other frames into chunks; remove " + dir +
               " to start the render again";
      return false;
    }
    wanted.chunks_ = existing.chunks_;
    wanted.requeue_ = existing.requeue_;
  }
  for (const char* sub : {"sums", "parts", "logs"}) {
    if (mkdirat(top->fd(), sub, 0755) != 0 && errno != EEXIST) {
      *error = "cannot create " + dir + "/" + sub + ": " + std::strerror(errno);
      return false;
    }
    std::unique_ptr<Folder> folder;
    if (!OpenFolder(dir, sub, &folder, error)) return false;
  }
  *this = wanted;
  return true;
}

bool FarmRun::Load(const std::string& directory, std::string* error) {
  const std::string text = ReadRunFile(directory, "", kDescriptionName);
  if (text.empty()) {
    *error = "no render is described in " + directory;
    return false;
  }
  std::istringstream in(text);
  FarmRun run;
  run.dir_ = directory;
  std::string line;
  bool haveKind = false;
  while (std::getline(in, line)) {
    const size_t colon = line.find(": ");
    if (line.empty() || line[0] == '#' || colon == std::string::npos) continue;
    const std::string key = line.substr(0, colon), value = line.substr(colon + 2);
    if (key == "output") {
      run.output_ = Unescape(value);
    } else if (key == "version") {
      run.version_ = value;
    } else if (key == "kind") {
      haveKind = ParseKind(value, &run.kind_);
    } else if (key == "argument") {
      run.args_.push_back(Unescape(value));
    } else if (key == "requeue") {
      run.requeue_ = value == "yes";
    } else if (key.rfind("chunk ", 0) == 0) {
      FrameRange r;
      if (std::sscanf(value.c_str(), "%d-%d", &r.first, &r.last) == 2 && r.first <= r.last) {
        run.chunks_.push_back(r);
      }
    }
  }
  if (run.output_.empty() || !haveKind || run.chunks_.empty()) {
    *error = "the render described in " + directory + " cannot be read";
    return false;
  }
  *this = run;
  return true;
}

std::string FarmRun::Digest() const {
  std::ostringstream text;
  text << version_ << '\n' << output_ << '\n' << KindName(kind_) << '\n' << requeue_ << '\n';
  for (const std::string& a : args_) text << a.size() << ':' << a << '\n';
  for (const FrameRange& r : chunks_) text << r.first << '-' << r.last << '\n';
  const std::string bytes = text.str();
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_ctx sha;
  sha256_init(&sha);
  sha256_update(&sha, bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
  sha256_digest(&sha, sizeof digest, digest);
  std::string hex;
  for (uint8_t b : digest) {
    char pair[3];
    std::snprintf(pair, sizeof pair, "%02x", b);
    hex += pair;
  }
  return hex;
}

std::string FarmRun::FramePath(int32_t frame) const {
  if (FormatOf(kind_).farmKeepsOutputFiles) return SequenceFileName(output_, frame);
  return dir_ + "/parts/" + FrameNumber(frame) + ".part";
}

std::string FarmRun::SumPath(int32_t frame) const {
  return dir_ + "/sums/" + FrameNumber(frame) + ".sum";
}

bool FarmRun::FrameDone(int32_t frame) const {
  FileSum recorded;
  if (!ParseSumLine(ReadRunFile(dir_, "sums", FrameNumber(frame) + ".sum"), &recorded)) {
    return false;
  }
  std::optional<FileSum> sum;
  if (FormatOf(kind_).farmKeepsOutputFiles) {
    sum = SumOfFile(FramePath(frame));
  } else {
    Folder parts(dir_ + "/parts");
    const int fd = OpenRunFile(parts, FrameNumber(frame) + ".part");
    if (fd < 0) return false;
    sum = SumOfDescriptor(fd);
    close(fd);
  }
  return sum && *sum == recorded;
}

std::vector<int32_t> FarmRun::MissingFrames(const FrameRange& range) const {
  std::vector<int32_t> missing;
  for (int32_t f = range.first; f <= range.last; ++f) {
    if (!FrameDone(f)) missing.push_back(f);
  }
  return missing;
}

int64_t FarmRun::FramesDone() const {
  // Counting checksum files whose frame is there is enough for progress; FrameDone verifies.
  std::error_code ec;
  int64_t n = 0;
  for (const auto& entry : fs::directory_iterator(dir_ + "/sums", ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() != ".sum" || name[0] == '.') continue;
    const int32_t frame = std::atoi(name.c_str());
    if (PathExists(FramePath(frame))) ++n;
  }
  return n;
}

std::unique_ptr<FrameReceiver> FarmRun::ChunkReceiver() const {
  return std::make_unique<ChunkFrames>(*this);
}

bool FarmRun::ReadPart(int32_t frame, int32_t width, int32_t height, EncodedFrame* out,
                       std::string* error) const {
  const std::string path = FramePath(frame);
  Folder parts(dir_ + "/parts");
  const int fd = OpenRunFile(parts, FrameNumber(frame) + ".part");
  if (fd < 0) {
    *error = "cannot open " + path + " as a frame part of this render";
    return false;
  }
  std::FILE* f = fdopen(fd, "rb");
  if (!f) {
    close(fd);
    *error = "cannot open " + path;
    return false;
  }
  struct stat info;
  int32_t header[5];
  uint64_t size = 0;
  bool ok = fstat(fd, &info) == 0 && std::fread(header, sizeof header, 1, f) == 1 &&
            std::fread(&size, sizeof size, 1, f) == 1 &&
            header[0] == static_cast<int32_t>(kPartMagic) && header[1] == frame &&
            header[2] == width && header[3] == height && header[4] > 0 && header[4] <= 64;
  // A frame's bytes never pass its pixels at the widest depth (with room for an encoder's
  // own framing), nor the file that holds them, nor the memory limit: all checked before
  // anything is allocated.
  const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  const uint64_t headerBytes = sizeof header + sizeof size;
  ok = ok && size <= pixels * 8 + 65536 &&
       size + headerBytes == static_cast<uint64_t>(info.st_size) && size <= MemoryLimit();
  if (ok) {
    out->frame = header[1];
    out->width = header[2];
    out->height = header[3];
    out->bitsPerPixel = header[4];
    out->bytes.resize(size);
    ok = std::fread(out->bytes.data(), 1, size, f) == size;
  }
  std::fclose(f);
  if (!ok) *error = path + " is not a frame part of this render";
  return ok;
}

void FarmRun::RemoveParts() const {
  std::error_code ec;
  fs::remove_all(dir_ + "/parts", ec);
  ForgetFrames();
}

void FarmRun::ForgetFrames() const {
  std::error_code ec;
  fs::remove_all(dir_ + "/sums", ec);
  mkdir((dir_ + "/sums").c_str(), 0755);
}

void FarmRun::RemoveTemporaries() const {
  for (const char* sub : {"", "parts", "sums"}) {
    Folder folder(RunFolder(dir_, sub));
    if (!folder.ok()) continue;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder.path(), ec)) {
      const std::string name = entry.path().filename().string();
      // The names WriteRunFile makes: ".NAME~" and twelve hex digits.
      const size_t tilde = name.rfind('~');
      if (name[0] == '.' && tilde != std::string::npos && name.size() - tilde == 13) {
        unlinkat(folder.fd(), name.c_str(), 0);
      }
    }
  }
}

std::vector<std::string> FarmRun::ChunkStates() const {
  std::vector<std::string> states;
  for (const FrameRange& r : chunks_) {
    const size_t missing = MissingFrames(r).size();
    const size_t total = static_cast<size_t>(r.last - r.first + 1);
    if (missing == 0) {
      states.push_back("complete");
    } else if (missing == total) {
      states.push_back("waiting");
    } else {
      states.push_back("partial, " + std::to_string(total - missing) + " of " +
                       std::to_string(total) + " frames");
    }
  }
  return states;
}

bool FarmRun::WriteDescription(const std::vector<std::string>& states, const std::string& note,
                               std::string* error) const {
  std::ostringstream text;
  text << "# A render of lmxfire spread over a cluster. The chunks' states are as of the last\n"
          "# submission or join; rerun the same command to render what is missing.\n";
  text << "version: " << version_ << "\n";
  text << "command: lmxfire";
  for (const std::string& a : args_) text << ' ' << ShellQuoted(a);
  text << "\n";
  text << "output: " << Escape(output_) << "\n";
  text << "kind: " << KindName(kind_) << "\n";
  text << "requeue: " << (requeue_ ? "yes" : "no") << "\n";
  for (const std::string& a : args_) text << "argument: " << Escape(a) << "\n";
  for (size_t i = 0; i < chunks_.size(); ++i) {
    text << "chunk " << i << ": " << chunks_[i].first << "-" << chunks_[i].last;
    if (i < states.size()) text << " " << states[i];
    text << "\n";
  }
  if (!note.empty()) text << "note: " << Escape(note) << "\n";
  return WriteRunText(dir_, kDescriptionName, text.str(), error);
}

std::string FarmRun::Outcome() const {
  const std::string text = ReadRunFile(dir_, "", kOutcomeName);
  return text.substr(0, text.find('\n'));
}

void FarmRun::RecordOutcome(const std::string& outcome) const {
  std::string ignored;
  if (outcome.empty()) {
    std::error_code ec;
    fs::remove(fs::path(dir_) / kOutcomeName, ec);
    return;
  }
  WriteRunText(dir_, kOutcomeName, outcome + "\n", &ignored);
}

bool FarmRun::RecordComplete(std::string* error) const {
  std::string line = "complete";
  if (!FormatOf(kind_).farmKeepsOutputFiles) {
    const std::optional<FileSum> sum = SumOfFile(output_);
    if (!sum) {
      *error = "cannot read back " + output_;
      return false;
    }
    line += " " + SumLine(*sum);
  }
  return WriteRunText(dir_, kOutcomeName, line + "\n", error);
}

bool FarmRun::OutputVerified() const {
  const std::string outcome = Outcome();
  if (outcome.rfind("complete", 0) != 0) return false;
  if (FormatOf(kind_).farmKeepsOutputFiles) {
    for (const FrameRange& r : chunks_) {
      if (!MissingFrames(r).empty()) return false;
    }
    return true;
  }
  FileSum recorded;
  const std::optional<FileSum> sum = SumOfFile(output_);
  return outcome.size() > 9 && ParseSumLine(outcome.substr(9), &recorded) && sum &&
         *sum == recorded;
}

void FarmRun::RecordJobs(const std::string& ids) const {
  std::string ignored;
  WriteRunText(dir_, "jobs", ids + "\n", &ignored);
}

std::string FarmRun::Jobs() const {
  std::string ids = ReadRunFile(dir_, "", "jobs");
  ids = ids.substr(0, ids.find('\n'));
  // Only ids go on to squeue.
  if (ids.empty() || ids.find_first_not_of("0123456789_,") != std::string::npos) return {};
  return ids;
}

bool FarmRun::RedirectToLog(const std::string& name, std::string* error) const {
  std::unique_ptr<Folder> logs;
  if (!OpenFolder(dir_, "logs", &logs, error)) return false;
  const int fd = openat(logs->fd(), name.c_str(),
                        O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    *error = "cannot write " + logs->path() + "/" + name + ": " +
             (fd < 0 ? std::strerror(errno) : "it is not a file of this run");
    if (fd >= 0) close(fd);
    return false;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(fd, STDOUT_FILENO);
  dup2(fd, STDERR_FILENO);
  close(fd);
  return true;
}

bool FarmRun::WriteScripts(std::string* error) const {
  const struct {
    const char* name;
    const char* text;
  } scripts[] = {
      {"task.sh",
       "#!/bin/sh\n# One chunk of an lmxfire render: $1 is the lmxfire program, $2 the run "
       "directory, $3 the digest of its description.\n"
       "exec \"$1\" farm-task \"$2\" \"$SLURM_ARRAY_TASK_ID\" \"$3\"\n"},
      {"join.sh",
       "#!/bin/sh\n# Checks every frame of an lmxfire render and assembles its output: $1 is "
       "the lmxfire program, $2 the run directory, $3 the digest of its description.\n"
       "exec \"$1\" farm-join \"$2\" \"$3\"\n"},
  };
  for (const auto& s : scripts) {
    if (!WriteRunText(dir_, s.name, s.text, error, 0755)) return false;
  }
  return true;
}

}  // namespace lmx::cli
