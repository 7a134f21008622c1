#include "adapters/frei0r/band_crew.h"

#include <system_error>

namespace lmx::frei0r {

void BandCrew::Job::Work() {
  for (;;) {
    const int32_t piece = next.fetch_add(1, std::memory_order_relaxed);
    if (piece >= pieces) return;
    const int32_t begin = static_cast<int32_t>(static_cast<int64_t>(rows) * piece / pieces);
    const int32_t end = static_cast<int32_t>(static_cast<int64_t>(rows) * (piece + 1) / pieces);
    function(context, begin, end, piece);
  }
}

void BandCrew::Start(int32_t helpers) {
  for (int32_t i = 0; i < helpers; ++i) {
    try {
      threads_.emplace_back([this] { Loop(); });
    } catch (const std::system_error&) {
      break;
    }
  }
}

void BandCrew::RunPieces(int32_t rows, int32_t pieces, PieceFunction function, void* context) {
  if (pieces < 1) return;
  Job job{function, context, rows, pieces};
  if (threads_.empty() || pieces == 1) {
    job.Work();
    return;
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    job_ = &job;
    ++generation_;
  }
  wake_.notify_all();
  job.Work();
  // Every piece has been taken: the job is withdrawn, and only the threads that came for it
  // are waited for.
  std::unique_lock<std::mutex> lock(mutex_);
  job_ = nullptr;
  done_.wait(lock, [this] { return active_ == 0; });
}

void BandCrew::Loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  uint64_t seen = generation_;
  for (;;) {
    wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
    if (stopping_) return;
    seen = generation_;
    Job* job = job_;
    if (job == nullptr) continue;
    ++active_;
    lock.unlock();
    job->Work();
    lock.lock();
    if (--active_ == 0) done_.notify_one();
  }
}

void BandCrew::Stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

}  // namespace lmx::frei0r
