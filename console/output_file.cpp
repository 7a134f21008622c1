// What output files share on every platform: the set of temporaries alive, and staged sets.
#include "console/output_file.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "console/output_tracking.h"

namespace lmx::host {

namespace {

std::mutex g_liveLock;
std::set<std::string>& Live() {
  static std::set<std::string> live;
  return live;
}

}  // namespace

void TrackTemporary(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_liveLock);
  Live().insert(name);
}

void UntrackTemporary(const std::string& name) {
  std::lock_guard<std::mutex> lock(g_liveLock);
  Live().erase(name);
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
