// A few threads of one filter instance that share its passes over a frame with the calling
// thread. Rows are cut into pieces taken one after another, so a thread the system is slow to
// run only does less: the caller waits for the threads that took a piece, never for one that
// has not come yet.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace lmx::frei0r {

class BandCrew {
 public:
  // Most pieces a frame is cut into; the results of a pass are kept per piece.
  static constexpr int32_t kMaxPieces = 32;

  BandCrew() = default;
  BandCrew(const BandCrew&) = delete;
  BandCrew& operator=(const BandCrew&) = delete;
  ~BandCrew() { Stop(); }

  // Starts `helpers` threads (fewer when the system gives no more); 0 runs every pass on the
  // calling thread.
  void Start(int32_t helpers);

  // Pieces [0, pieces) of rows [0, rows), piece p being rows [rows * p / pieces,
  // rows * (p + 1) / pieces): pass(begin, end, p) for each, on this thread and the crew's.
  template <typename Pass>
  void Run(int32_t rows, int32_t pieces, Pass&& pass) {
    auto call = [](void* context, int32_t begin, int32_t end, int32_t piece) {
      (*static_cast<Pass*>(context))(begin, end, piece);
    };
    RunPieces(rows, pieces, call, &pass);
  }

 private:
  using PieceFunction = void (*)(void* context, int32_t begin, int32_t end, int32_t piece);
  struct Job {
    PieceFunction function;
    void* context;
    int32_t rows;
    int32_t pieces;
    std::atomic<int32_t> next{0};
    void Work();
  };

  void RunPieces(int32_t rows, int32_t pieces, PieceFunction function, void* context);
  void Loop();
  void Stop();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable done_;
  Job* job_ = nullptr;  // under mutex_, as are the three below
  uint64_t generation_ = 0;
  int32_t active_ = 0;  // threads working on the job
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace lmx::frei0r
