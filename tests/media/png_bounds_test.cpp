// Hostile PNG files: a few bytes that declare gigabytes, in a chunk's length or in the
// picture's size. Each is refused with its reason before the memory is spent, measured in a
// child process; pictures that really are that compressible still read.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "media/png/png_codec.h"

namespace lmx::host {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

void PutU32(Bytes* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

// A chunk whose length field says `declared` while `data` follows (a short file when less).
void Chunk(Bytes* out, const char* type, const Bytes& data, uint32_t declared) {
  PutU32(out, declared);
  const size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  if (declared == data.size()) {
    PutU32(out, static_cast<uint32_t>(crc32(0, out->data() + start, static_cast<uInt>(4 + data.size()))));
  }
}
void Chunk(Bytes* out, const char* type, const Bytes& data) {
  Chunk(out, type, data, static_cast<uint32_t>(data.size()));
}

Bytes Header(uint32_t width, uint32_t height, uint8_t colourType) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  PutU32(&ihdr, width);
  PutU32(&ihdr, height);
  ihdr.insert(ihdr.end(), {8, colourType, 0, 0, 0});
  Chunk(&out, "IHDR", ihdr);
  return out;
}

// Every row filtered with type 0 and all pixels zero, compressed as hard as zlib can.
Bytes ZeroPixels(uint32_t width, uint32_t height, uint32_t channels) {
  Bytes raw(static_cast<size_t>(height) * (1 + width * channels), 0);
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  Bytes packed(size);
  EXPECT_EQ(compress2(packed.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9), Z_OK);
  packed.resize(size);
  return packed;
}

class PngBounds : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "lmx-png-bounds-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Save(const std::string& name, const Bytes& bytes) const {
    const std::string path = dir_ + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  struct Read {
    bool ok = false;
    std::string error;
    long growthKb = 0;  // peak resident memory of the read beyond what the process had
  };
  // In a child, so that the peak belongs to this read alone.
  static Read ReadInChild(const std::string& path) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
      close(fds[0]);
      rusage before{};
      getrusage(RUSAGE_SELF, &before);
      Picture picture;
      std::string error;
      const bool ok = ReadPngFile(path, &picture, &error);
      rusage after{};
      getrusage(RUSAGE_SELF, &after);
      std::string report = std::to_string(ok) + " " +
                           std::to_string(after.ru_maxrss - before.ru_maxrss) + " " + error;
      if (write(fds[1], report.data(), report.size()) < 0) _exit(2);
      _exit(0);
    }
    close(fds[1]);
    std::string report;
    char chunk[256];
    for (ssize_t n; (n = read(fds[0], chunk, sizeof chunk)) > 0;) report.append(chunk, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    Read r;
    size_t first = report.find(' '), second = report.find(' ', first + 1);
    if (first == std::string::npos || second == std::string::npos) return r;
    r.ok = report.substr(0, first) == "1";
    r.growthKb = std::stol(report.substr(first + 1, second - first - 1));
    r.error = report.substr(second + 1);
    return r;
  }

  std::string dir_;
};

TEST_F(PngBounds, FewBytesDeclaringGigabytesAreRefusedBeforeTheyCostMemory) {
  struct Case {
    const char* name;
    Bytes file;
    const char* reason;
  };
  std::vector<Case> cases;
  // 44 bytes: a header and a chunk that declares 2^31 - 1 bytes and holds three.
  for (const char* type : {"zTXt", "iCCP", "tEXt", "iTXt", "abCd"}) {
    Bytes file = Header(16, 16, 6);
    Chunk(&file, type, {'x', 'y', 'z'}, 0x7FFFFFFF);
    cases.push_back({type, file, ""});
  }
  EXPECT_EQ(cases[0].file.size(), 44u);
  // A picture of 16384 x 16384 RGBA (1 GB of pixels) in 69 bytes.
  {
    Bytes file = Header(16384, 16384, 6);
    Chunk(&file, "IDAT", ZeroPixels(1, 1, 4));
    Chunk(&file, "IEND", {});
    cases.push_back({"declared size", file, "declares 16384 x 16384 pixels, more than its"});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Read r = ReadInChild(Save(std::string(c.name) + ".png", c.file));
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("is not a readable PNG file"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find(c.reason), std::string::npos) << r.error;
    EXPECT_LT(r.growthKb, 64 * 1024);
  }
}

TEST_F(PngBounds, PicturesThatReallyAreThatCompressibleStillRead) {
  // Zero pixels compressed at zlib's best come closest to the deflate ratio the size check
  // allows; 2048 x 2048 grey and RGBA are 4 and 16 MB of pixels in a few kilobytes.
  for (uint8_t colourType : {uint8_t{0}, uint8_t{6}}) {
    SCOPED_TRACE(static_cast<int>(colourType));
    const uint32_t channels = colourType == 6 ? 4 : 1;
    Bytes file = Header(2048, 2048, colourType);
    Chunk(&file, "IDAT", ZeroPixels(2048, 2048, channels));
    Chunk(&file, "IEND", {});
    Picture picture;
    std::string error;
    ASSERT_TRUE(ReadPngFile(Save("zeros.png", file), &picture, &error)) << error;
    EXPECT_EQ(picture.width, 2048);
    EXPECT_EQ(picture.bitsPerPixel, static_cast<int32_t>(channels * 8));
  }
  // And a real text chunk of a few kilobytes is no trouble.
  Bytes file = Header(2, 2, 0);
  Bytes text(4000, 'a');
  text[7] = 0;  // keyword "aaaaaaa"
  Chunk(&file, "tEXt", text);
  Chunk(&file, "IDAT", ZeroPixels(2, 2, 1));
  Chunk(&file, "IEND", {});
  Picture picture;
  std::string error;
  EXPECT_TRUE(ReadPngFile(Save("text.png", file), &picture, &error)) << error;
}

}  // namespace
}  // namespace lmx::host
