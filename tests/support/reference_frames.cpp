/*
 * Finds the reference folders under the test data and parses what each one holds: the command-line
 * flags in args.txt and a few numbers in stages/info.json. The folder name is the key throughout:
 * ReferenceFrameNames lists the names and the readers turn them into paths.
 */
#include "tests/support/reference_frames.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "tests/support/png_file.h"

namespace lmx::testing {

namespace {

std::string VectorsDir() { return TestDataDir() + "/vectors"; }

// An unreadable file gives empty text, which the callers see as no arguments or as a failed
// search.
std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A number field of the "_info" object.
bool InfoNumber(const std::string& json, const std::string& key, int* value) {
  std::smatch m;
  // The pattern cannot cross a closing brace, so a field is found only if no `}` stands between
  // "_info" and it.
  std::regex re("\"_info\"[^}]*?\"" + key + "\"\\s*:\\s*(-?\\d+)");
  if (!std::regex_search(json, m, re)) return false;
  *value = std::stoi(m[1]);
  return true;
}

}  // namespace

std::vector<std::string> ReferenceFrameNames() {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code, a missing directory gives an empty range instead of an exception.
  for (const auto& entry : std::filesystem::directory_iterator(VectorsDir(), error)) {
    if (entry.is_directory()) names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified; sorting keeps the test order stable.
  std::sort(names.begin(), names.end());
  return names;
}

std::string ReferenceFramePath(const std::string& name, const std::string& file) {
  return VectorsDir() + "/" + name + "/" + file;
}

// "a-b.1" becomes "a_b_1", so folders must differ in more than punctuation to keep test names
// unique.
std::string ReferenceTestName(const std::string& name) {
  std::string result = name;
  for (char& c : result) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return result;
}

int ReferenceArgs::IntParam(const std::string& name, int fallback) const {
  // The first match wins here, whereas a repeated flag keeps its last value.
  for (const auto& [key, value] : params) {
    if (key == name) return std::stoi(value);
  }
  return fallback;
}

int ReferenceArgs::IntFlag(const std::string& flag, int fallback) const {
  auto it = flags.find(flag);
  return it == flags.end() ? fallback : std::stoi(it->second);
}

ReferenceArgs ReadReferenceArgs(const std::string& name) {
  ReferenceArgs args;
  std::istringstream in(ReadText(ReferenceFramePath(name, "args.txt")));
  std::string flag, value;
  // Reads pairs split at whitespace, so a value cannot contain spaces. "--param size=50" is stored
  // as the pair size and 50, split at the first equals sign.
  while (in >> flag >> value) {
    if (flag == "--param") {
      size_t eq = value.find('=');
      args.params.emplace_back(value.substr(0, eq), value.substr(eq + 1));
    } else {
      args.flags[flag] = value;
    }
  }
  return args;
}

bool ReadReferenceInfo(const std::string& name, ReferenceInfo* info) {
  const std::string json = ReadText(ReferenceFramePath(name, "stages/info.json"));
  std::smatch m;
  std::regex rect(
      R"("_info"[^}]*?"rect"\s*:\s*\[\s*(-?\d+)\s*,\s*(-?\d+)\s*,\s*(-?\d+)\s*,\s*(-?\d+))");
  if (!std::regex_search(json, m, rect)) return false;
  info->rect = {std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoi(m[4])};
  // Stops at the first missing number, so on false the info may already be partly filled.
  return InfoNumber(json, "reach", &info->reach) &&
         InfoNumber(json, "flickerPhase", &info->flickerPhase) &&
         InfoNumber(json, "wavePhase", &info->wavePhase);
}

}  // namespace lmx::testing
