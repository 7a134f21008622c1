// What output files share on every platform: the states of a file, the set of temporaries
// alive, and staged sets. The system calls are each platform's (output_file_system.h).
#include "console/output_file.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "console/output_file_system.h"

namespace lmx::host {

namespace {

std::mutex g_liveLock;
std::set<std::string>& Live() {
  static std::set<std::string> live;
  return live;
}

void TrackTemporary(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_liveLock);
  Live().insert(name);
}

void UntrackTemporary(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_liveLock);
  Live().erase(name);
}

}  // namespace

OutputFile::~OutputFile() { Discard(); }

bool OutputFile::Open(const std::string& path, const OutputRules& rules, std::string* error) {
  Discard();
  if (!CheckOutput(path, rules, error)) return false;
  const std::string target = output_system::Target(path);
  std::string name;
  FILE* stream = output_system::CreateTemporary(path, target, &name, error);
  if (!stream) return false;
  stream_ = stream;
  path_ = path;
  target_ = target;
  temporary_ = name;
  rules_ = rules;
  TrackTemporary(temporary_);
  return true;
}

bool OutputFile::Close(std::string* error) {
  if (!stream_) {
    if (!temporary_.empty()) return true;  // closed already
    *error = "no output open";
    return false;
  }
  FILE* stream = stream_;
  stream_ = nullptr;
  std::string reason;
  if (output_system::CloseTemporary(stream, target_, &reason)) return true;
  *error = "cannot write " + path_ + ": " + reason;
  Discard();
  return false;
}

bool OutputFile::Publish(std::string* error) {
  if (stream_ || temporary_.empty()) {
    *error = "no output closed";
    return false;
  }
  std::string reason;
  if (!output_system::PutInPlace(temporary_, target_, &reason)) {
    *error = "cannot write " + path_ + ": " + reason;
    Discard();
    return false;
  }
  UntrackTemporary(temporary_);
  temporary_.clear();
  return true;
}

void OutputFile::Discard() {
  if (stream_) {
    std::fclose(stream_);
    stream_ = nullptr;
  }
  if (!temporary_.empty()) {
    output_system::RemoveTemporary(temporary_);
    UntrackTemporary(temporary_);
    temporary_.clear();
  }
}

FILE* StagedOutputs::Begin(const std::string& path, std::string* error) {
  if (open_ && !Finish(error)) return nullptr;
  auto file = std::make_unique<OutputFile>();
  if (!file->Open(path, rules_, error)) return nullptr;
  files_.push_back(std::move(file));
  open_ = true;
  return files_.back()->stream();
}

bool StagedOutputs::Finish(std::string* error) {
  if (!open_) {
    *error = "no output open";
    return false;
  }
  open_ = false;
  if (files_.back()->Close(error)) return true;
  files_.pop_back();
  return false;
}

bool StagedOutputs::Commit(std::string* error) {
  if (open_ && !Finish(error)) return false;
  // Nothing has replaced anything yet; the renames follow only once every file is complete.
  for (auto& file : files_) {
    if (!file->Publish(error)) return false;
  }
  files_.clear();
  return true;
}

void StagedOutputs::Discard() {
  files_.clear();
  open_ = false;
}

void RemoveTemporaryOutputs() {
  std::lock_guard<std::mutex> lock(g_liveLock);
  for (const std::string& name : Live()) std::remove(name.c_str());
  Live().clear();
}

}  // namespace lmx::host
