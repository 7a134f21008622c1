#include "cli/farm_run.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/output_file.h"
#include "lmx_version.h"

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

// Options that only say where and how fast a render runs, with whether each takes a value.
struct RunOption {
  const char* name;
  bool takesValue;
};
constexpr RunOption kRunOptions[] = {
    {"--slurm", false},       {"--wait", false},     {"--requeue", false}, {"--chunks", true},
    {"--chunk-frames", true}, {"--partition", true}, {"--sbatch", true},   {"-j", true},
    {"--jobs", true},         {"--progress", false}, {"--quiet", false},   {"-q", false},
};

const RunOption* FindRunOption(const std::string& arg, bool* inlineValue) {
  const size_t eq = arg.find('=');
  const std::string name =
      arg.rfind("--", 0) == 0 && eq != std::string::npos ? arg.substr(0, eq) : arg;
  *inlineValue = name.size() != arg.size();
  for (const RunOption& o : kRunOptions) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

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

const char* KindName(OutputKind kind) {
  switch (kind) {
    case OutputKind::kGif:
      return "gif";
    case OutputKind::kAnimatedPng:
      return "apng";
    case OutputKind::kVideo:
      return "video";
    case OutputKind::kSequence:
      break;
  }
  return "sequence";
}

bool ParseKind(const std::string& name, OutputKind* kind) {
  for (OutputKind k :
       {OutputKind::kGif, OutputKind::kAnimatedPng, OutputKind::kVideo, OutputKind::kSequence}) {
    if (name == KindName(k)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

std::string FrameNumber(int32_t frame) {
  char name[16];
  std::snprintf(name, sizeof name, "%09d", frame);
  return name;
}

// A small file written whole under a temporary name and renamed into place.
bool WriteWhole(const std::string& path, const std::string& text, std::string* error) {
  host::OutputFile file;
  if (!file.Open(path, error)) return false;
  if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size()) {
    *error = "cannot write " + path;
    return false;
  }
  return file.Commit(error);
}

bool WriteSum(const std::string& sumPath, const std::string& file, std::string* error) {
  const std::optional<FileSum> sum = SumOfFile(file);
  if (!sum) {
    *error = "cannot read back " + file;
    return false;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%llu %08x\n", static_cast<unsigned long long>(sum->size),
                sum->crc);
  return WriteWhole(sumPath, text, error);
}

// Sequence frames go to their own names, the frames of a one-file output to parts; each gets
// its checksum file once it is in place.
class ChunkFrames final : public FrameReceiver {
 public:
  explicit ChunkFrames(const FarmRun& run) : run_(run) {}
  OutputKind kind() const override { return run_.kind(); }
  bool Add(const EncodedFrame& frame, std::string* error) override {
    const std::string path = run_.FramePath(frame.frame);
    host::OutputFile file;
    if (!file.Open(path, error)) return false;
    bool ok = true;
    if (run_.kind() != OutputKind::kSequence) {
      const int32_t header[4] = {static_cast<int32_t>(kPartMagic), frame.frame, frame.width,
                                 frame.height};
      const int32_t depth = frame.bitsPerPixel;
      const uint64_t size = frame.bytes.size();
      ok = std::fwrite(header, sizeof header, 1, file.stream()) == 1 &&
           std::fwrite(&depth, sizeof depth, 1, file.stream()) == 1 &&
           std::fwrite(&size, sizeof size, 1, file.stream()) == 1;
    }
    ok = ok && std::fwrite(frame.bytes.data(), 1, frame.bytes.size(), file.stream()) ==
                   frame.bytes.size();
    if (!ok) {
      *error = "cannot write " + path;
      return false;
    }
    return file.Commit(error) && WriteSum(run_.SumPath(frame.frame), path, error);
  }

 private:
  const FarmRun& run_;
};

}  // namespace

std::vector<FrameRange> SplitFrames(int32_t first, int32_t last, int32_t chunks) {
  const int64_t total = int64_t{last} - first + 1;
  std::vector<FrameRange> ranges;
  if (total <= 0) return ranges;
  const int64_t n = std::clamp<int64_t>(chunks, 1, total);
  int64_t start = first;
  for (int64_t i = 0; i < n; ++i) {
    const int64_t length = total / n + (i < total % n ? 1 : 0);
    ranges.push_back({static_cast<int32_t>(start), static_cast<int32_t>(start + length - 1)});
    start += length;
  }
  return ranges;
}

std::vector<FrameRange> SplitFramesBy(int32_t first, int32_t last, int32_t framesPerChunk) {
  std::vector<FrameRange> ranges;
  const int64_t step = std::max<int32_t>(framesPerChunk, 1);
  for (int64_t start = first; start <= last; start += step) {
    ranges.push_back({static_cast<int32_t>(start),
                      static_cast<int32_t>(std::min<int64_t>(start + step - 1, last))});
  }
  return ranges;
}

std::vector<FrameRange> JoinRanges(const std::vector<int32_t>& frames) {
  std::vector<FrameRange> ranges;
  for (int32_t f : frames) {
    if (!ranges.empty() && int64_t{ranges.back().last} + 1 == f) {
      ranges.back().last = f;
    } else {
      ranges.push_back({f, f});
    }
  }
  return ranges;
}

std::string FormatRanges(const std::vector<FrameRange>& ranges) {
  std::string out;
  for (const FrameRange& r : ranges) {
    if (!out.empty()) out += ", ";
    out += r.first == r.last ? std::to_string(r.first)
                             : std::to_string(r.first) + "-" + std::to_string(r.last);
  }
  return out;
}

std::vector<std::string> RenderDefiningArguments(const std::vector<std::string>& args) {
  std::vector<std::string> kept;
  for (size_t i = 0; i < args.size(); ++i) {
    bool inlineValue = false;
    const RunOption* option = FindRunOption(args[i], &inlineValue);
    if (!option && args[i].size() > 2 && args[i].rfind("-j", 0) == 0 && args[i][2] != '-') {
      continue;  // -jN
    }
    if (!option) {
      kept.push_back(args[i]);
      continue;
    }
    if (option->takesValue && !inlineValue) ++i;
  }
  return kept;
}

std::optional<FileSum> SumOfFile(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  FileSum sum;
  uLong crc = crc32(0L, Z_NULL, 0);
  std::vector<unsigned char> buffer(1 << 16);
  size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
    crc = crc32(crc, buffer.data(), static_cast<uInt>(n));
    sum.size += n;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) return std::nullopt;
  sum.crc = static_cast<uint32_t>(crc);
  return sum;
}

std::string FarmRun::DirectoryFor(const std::string& output) {
  const fs::path out(output);
  return (out.parent_path() / (out.filename().string() + ".run")).string();
}

bool FarmRun::Prepare(const std::string& output, const std::vector<std::string>& renderArgs,
                      const std::vector<FrameRange>& chunks, OutputKind kind, std::string* error) {
  const std::string dir = DirectoryFor(output);
  std::string loadError;
  if (PathExists(fs::path(dir) / kDescriptionName)) {
    FarmRun existing;
    if (!existing.Load(dir, &loadError)) {
      *error = loadError;
      return false;
    }
    if (existing.args_ != renderArgs) {
      *error = dir + " belongs to another render of " + output +
               "; remove it, or render into another output";
      return false;
    }
    *this = existing;
    return true;
  }
  dir_ = dir;
  output_ = output;
  args_ = renderArgs;
  chunks_ = chunks;
  kind_ = kind;
  std::error_code ec;
  for (const char* sub : {"", "/sums", "/parts", "/logs"}) {
    fs::create_directories(dir_ + sub, ec);
    if (ec) {
      *error = "cannot create " + dir_ + sub + ": " + ec.message();
      return false;
    }
  }
  return true;
}

bool FarmRun::Load(const std::string& directory, std::string* error) {
  std::ifstream in(fs::path(directory) / kDescriptionName);
  if (!in) {
    *error = "no render is described in " + directory;
    return false;
  }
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

std::string FarmRun::FramePath(int32_t frame) const {
  if (kind_ == OutputKind::kSequence) return SequenceFileName(output_, frame);
  return dir_ + "/parts/" + FrameNumber(frame) + ".part";
}

std::string FarmRun::SumPath(int32_t frame) const {
  return dir_ + "/sums/" + FrameNumber(frame) + ".sum";
}

bool FarmRun::FrameDone(int32_t frame) const {
  std::ifstream in(SumPath(frame));
  unsigned long long size = 0;
  std::string crcText;
  if (!(in >> size >> crcText)) return false;
  const std::optional<FileSum> sum = SumOfFile(FramePath(frame));
  return sum && sum->size == size &&
         sum->crc == static_cast<uint32_t>(std::strtoul(crcText.c_str(), nullptr, 16));
}

std::vector<int32_t> FarmRun::MissingFrames(const FrameRange& range) const {
  std::vector<int32_t> missing;
  for (int32_t f = range.first; f <= range.last; ++f) {
    if (!FrameDone(f)) missing.push_back(f);
  }
  return missing;
}

int64_t FarmRun::FramesDone() const {
  // Counting checksum files is enough for progress; FrameDone verifies them.
  std::error_code ec;
  int64_t n = 0;
  for (const auto& entry : fs::directory_iterator(dir_ + "/sums", ec)) {
    if (entry.path().extension() == ".sum") ++n;
  }
  return n;
}

std::unique_ptr<FrameReceiver> FarmRun::ChunkReceiver() const {
  return std::make_unique<ChunkFrames>(*this);
}

bool FarmRun::ReadPart(int32_t frame, EncodedFrame* out, std::string* error) const {
  const std::string path = FramePath(frame);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    *error = "cannot open " + path;
    return false;
  }
  int32_t header[5];
  uint64_t size = 0;
  bool ok = std::fread(header, sizeof header, 1, f) == 1 &&
            std::fread(&size, sizeof size, 1, f) == 1 &&
            header[0] == static_cast<int32_t>(kPartMagic) && header[1] == frame &&
            size < (uint64_t{1} << 32);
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
  text << "version: " << LMX_VERSION_TEXT << "\n";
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
  return WriteWhole(dir_ + "/" + kDescriptionName, text.str(), error);
}

std::string FarmRun::Outcome() const {
  std::ifstream in(fs::path(dir_) / kOutcomeName);
  std::string line;
  std::getline(in, line);
  return line;
}

void FarmRun::RecordOutcome(const std::string& outcome) const {
  std::string ignored;
  if (outcome.empty()) {
    std::error_code ec;
    fs::remove(fs::path(dir_) / kOutcomeName, ec);
    return;
  }
  WriteWhole(dir_ + "/" + kOutcomeName, outcome + "\n", &ignored);
}

bool FarmRun::WriteScripts(std::string* error) const {
  const struct {
    std::string path;
    const char* text;
  } scripts[] = {
      {TaskScript(),
       "#!/bin/sh\n# One chunk of an lmxfire render: $1 is the lmxfire program, $2 the run "
       "directory.\nexec \"$1\" farm-task \"$2\" \"$SLURM_ARRAY_TASK_ID\"\n"},
      {JoinScript(),
       "#!/bin/sh\n# Checks every frame of an lmxfire render and assembles its output: $1 is "
       "the lmxfire program, $2 the run directory.\nexec \"$1\" farm-join \"$2\"\n"},
  };
  for (const auto& s : scripts) {
    if (!WriteWhole(s.path, s.text, error)) return false;
    if (chmod(s.path.c_str(), 0755) != 0) {
      *error = "cannot make " + s.path + " executable";
      return false;
    }
  }
  return true;
}

}  // namespace lmx::cli
