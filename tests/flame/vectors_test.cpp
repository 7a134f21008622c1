// The reference frames, stage by stage: 01_prepared -> 02_flame through GenerateFlameField,
// 03_blurred -> 04_rippled through ApplyRipple.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "flame/flame_field.h"
#include "flame/random.h"
#include "flame/ripple.h"
#include "tests/support/png_file.h"

namespace {

using lmx::testing::PngImage;

std::string VectorsDir() {
  std::string dir = lmx::testing::TestDataDir() + "/vectors";
  if (std::filesystem::is_directory(dir)) return dir;
  return std::string(LMX_FLAME_TEST_DATA) + "/vectors";
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// `--param name=value` or `--name value` from args.txt.
int ArgValue(const std::string& args, const std::string& key, int fallback) {
  std::istringstream in(args);
  std::string word, previous;
  while (in >> word) {
    if (previous == "--param" && word.rfind(key + "=", 0) == 0) {
      return std::stoi(word.substr(key.size() + 1));
    }
    if (previous == "--" + key) return std::stoi(word);
    previous = word;
  }
  return fallback;
}

// A number field of the "_info" object of info.json.
int InfoValue(const std::string& json, const std::string& key) {
  size_t info = json.find("\"_info\"");
  size_t at = json.find("\"" + key + "\"", info);
  if (info == std::string::npos || at == std::string::npos) ADD_FAILURE() << "no " << key;
  size_t colon = json.find(':', at);
  return std::stoi(json.substr(colon + 1));
}

struct Plane {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bytes;
  lmx::ImageBuffer Buffer() { return lmx::MakePlaneDescriptor(0, width, height, bytes.data()); }
};

Plane ReadPlane(const std::string& path) {
  PngImage image;
  Plane plane;
  if (!lmx::testing::ReadPng(path, &image)) {
    ADD_FAILURE() << "cannot read " << path;
    return plane;
  }
  plane.width = image.width;
  plane.height = image.height;
  plane.bytes.resize(static_cast<size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      plane.bytes[static_cast<size_t>(y) * image.width + x] = image.Row(y)[x * image.channels];
    }
  }
  return plane;
}

// Count and first position of differing pixels, for a readable failure.
std::string Difference(const Plane& expected, const Plane& actual) {
  long count = 0;
  std::string first;
  for (int y = 0; y < expected.height; ++y) {
    for (int x = 0; x < expected.width; ++x) {
      size_t i = static_cast<size_t>(y) * expected.width + x;
      if (expected.bytes[i] != actual.bytes[i]) {
        if (count++ == 0) {
          first = " first at (" + std::to_string(x) + ", " + std::to_string(y) + "): expected " +
                  std::to_string(expected.bytes[i]) + ", got " + std::to_string(actual.bytes[i]);
        }
      }
    }
  }
  return count == 0 ? "" : std::to_string(count) + " pixels differ;" + first;
}

std::vector<std::string> Folders() {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(VectorsDir(), error)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class ReferenceFrame : public ::testing::TestWithParam<std::string> {
 protected:
  std::string Path(const std::string& file) const {
    return VectorsDir() + "/" + GetParam() + "/" + file;
  }
  std::string args_ = ReadText(Path("args.txt"));
  std::string info_ = ReadText(Path("stages/info.json"));
};

TEST_P(ReferenceFrame, FlameFieldStage) {
  Plane source = ReadPlane(Path("stages/01_prepared.png"));
  Plane expected = ReadPlane(Path("stages/02_flame.png"));
  ASSERT_EQ(source.width, expected.width);
  ASSERT_EQ(source.height, expected.height);
  Plane actual = source;
  lmx::ImageBuffer in = source.Buffer(), out = actual.Buffer();
  lmx::SeedRandom(static_cast<uint32_t>(ArgValue(args_, "seed", 1)));
  ASSERT_EQ(
      lmx::GenerateFlameField(&in, &out, ArgValue(args_, "direction", 90),
                              InfoValue(info_, "reach"), InfoValue(info_, "flickerPhase"), nullptr),
      S_OK);
  EXPECT_EQ(Difference(expected, actual), "");
}

TEST_P(ReferenceFrame, RippleStage) {
  Plane source = ReadPlane(Path("stages/03_blurred.png"));
  Plane expected = ReadPlane(Path("stages/04_rippled.png"));
  ASSERT_EQ(source.width, expected.width);
  ASSERT_EQ(source.height, expected.height);
  Plane actual = source;
  std::fill(actual.bytes.begin(), actual.bytes.end(), 0);
  lmx::ImageBuffer in = source.Buffer(), out = actual.Buffer();
  ASSERT_EQ(lmx::ApplyRipple(&in, &out, ArgValue(args_, "waveLength", 17),
                             ArgValue(args_, "amplitude", 60), ArgValue(args_, "rippleScale", 1), 1,
                             InfoValue(info_, "wavePhase"), ArgValue(args_, "quality", 3), nullptr),
            S_OK);
  EXPECT_EQ(Difference(expected, actual), "");
}

INSTANTIATE_TEST_SUITE_P(Vectors, ReferenceFrame, ::testing::ValuesIn(Folders()),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
