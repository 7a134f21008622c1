#include "imaging/parallel.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "imaging/thread_host.h"

namespace lmx {

namespace {

// What the workers are called in the system's thread lists.
constexpr char kWorkerName[] = "lmxfire-worker";

// How long a worker that finished a job looks out for the next before it sleeps, and how
// many times the caller looks for the last worker to leave before it sleeps.
constexpr std::chrono::microseconds kWorkerSpin{50};
constexpr int kCallerSpins = 4000;

struct Job {
  detail::ChunkFunction function;
  void* context;
  int64_t count;
  int64_t chunk;
  int64_t chunks;
  int32_t helpers;  // workers with an index below this take part
  std::atomic<int64_t> next{0};

  void Work(int32_t slot) {
    for (;;) {
      const int64_t piece = next.fetch_add(1, std::memory_order_relaxed);
      if (piece >= chunks) return;
      const int64_t begin = piece * chunk;
      const int64_t end = count - begin < chunk ? count : begin + chunk;
      function(context, begin, end, slot);
    }
  }
};

int32_t ThreadsFromEnvironment() {
  const char* text = std::getenv("LMXFIRE_THREADS");
  long value = 0;
  if (text != nullptr && *text != '\0') {
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    if (*end != '\0' || value < 0) value = 0;
  }
  if (value == 0) {
    // The cores this process may run on, which a pinned or confined process has fewer of.
    value = thread_host::UsableCores();
    if (value == 0) value = static_cast<long>(std::thread::hardware_concurrency());
  }
  if (value < 1) value = 1;
  return static_cast<int32_t>(value > kMaxThreads ? kMaxThreads : value);
}

// The threads live in raw storage: a forked child has none of them and just forgets the
// objects, which must not be destroyed there.
class Pool {
 public:
  ~Pool() { Stop(); }

  int32_t Threads() {
    int32_t threads = threads_.load(std::memory_order_relaxed);
    if (threads == 0) {
      threads = override_.load(std::memory_order_relaxed);
      if (threads == 0) threads = ThreadsFromEnvironment();
      threads_.store(threads, std::memory_order_relaxed);
    }
    return threads;
  }

  void SetOverride(int32_t threads) {
    Stop();
    override_.store(threads < 0 ? 0 : (threads > kMaxThreads ? kMaxThreads : threads));
    threads_.store(0);
  }

  int32_t Running() {
    std::lock_guard<std::mutex> lock(*mutex_);
    return started_;
  }

  void Run(int64_t count, int64_t chunk, int32_t slots, detail::ChunkFunction function,
           void* context) {
    const int64_t chunks = (count + chunk - 1) / chunk;
    int64_t participants = Threads();
    if (slots < participants) participants = slots;
    if (chunks < participants) participants = chunks;
    std::unique_lock<std::mutex> busy(*busy_, std::try_to_lock);
    if (participants <= 1 || !busy.owns_lock()) {
      function(context, 0, count, 0);
      return;
    }
    if (!Start(Threads() - 1)) {
      function(context, 0, count, 0);
      return;
    }
    Job job{function, context, count, chunk, chunks, static_cast<int32_t>(participants - 1)};
    {
      std::lock_guard<std::mutex> lock(*mutex_);
      job_.store(&job);
      generation_.fetch_add(1);
    }
    wake_->notify_all();
    job.Work(0);
    // Every piece has been taken. A worker that has not come for the job yet is not waited
    // for: it finds the job withdrawn. Those that came are. A worker counts itself in before
    // it looks at the job, and the job is withdrawn before the count is read, so one of the
    // two sees the other.
    job_.store(nullptr);
    for (int spin = 0; active_.load() != 0; ++spin) {
      if (spin < kCallerSpins) {
        Relax();
        continue;
      }
      std::unique_lock<std::mutex> lock(*mutex_);
      done_->wait(lock, [this] { return active_.load() == 0; });
      break;
    }
  }

  void Stop() {
    std::lock_guard<std::mutex> busy(*busy_);
    StopHoldingBusy();
  }

  // In a forked child only the forking thread exists: everything starts afresh.
  void ForgetAfterFork() {
    new (mutex_) std::mutex;
    new (busy_) std::mutex;
    new (wake_) std::condition_variable;
    new (done_) std::condition_variable;
    started_ = 0;
    stopping_.store(false);
    job_.store(nullptr);
    active_.store(0);
    threads_.store(0);
  }

 private:
  std::thread* Thread(int32_t i) { return reinterpret_cast<std::thread*>(threadStorage_[i]); }

  // With the busy lock held.
  bool Start(int32_t workers) {
    if (started_ == workers) return true;
    if (started_ != 0) StopHoldingBusy();
    static std::once_flag forkHandler;
    std::call_once(forkHandler,
                   [] { thread_host::OnForkChild([] { Instance().ForgetAfterFork(); }); });
    for (int32_t i = 0; i < workers; ++i) {
      // Thread creation can fail when the process is out of resources: fewer workers then.
      try {
        new (threadStorage_[i])
            std::thread([this, i, from = generation_.load()] { Loop(i, from); });
      } catch (...) {
        break;
      }
      std::lock_guard<std::mutex> lock(*mutex_);
      started_ = i + 1;
    }
    if (started_ != workers) {
      StopHoldingBusy();
      return false;
    }
    return true;
  }

  void StopHoldingBusy() {
    {
      std::lock_guard<std::mutex> lock(*mutex_);
      if (started_ == 0) return;
      stopping_.store(true);
    }
    wake_->notify_all();
    for (int32_t i = 0; i < started_; ++i) {
      Thread(i)->join();
      Thread(i)->~thread();
    }
    std::lock_guard<std::mutex> lock(*mutex_);
    started_ = 0;
    stopping_.store(false);
  }

  // `seen` is the generation when the thread was made: work published before the thread
  // first runs is still its own. After a job the thread looks out for the next one for a
  // while before it sleeps: the stages of a frame come one after another, and a thread that
  // is still awake needs no waking.
  void Loop(int32_t index, uint64_t seen) {
    thread_host::NameThisThread(kWorkerName);
    for (;;) {
      if (!AwaitNews(seen)) {
        std::unique_lock<std::mutex> lock(*mutex_);
        wake_->wait(lock, [&] { return stopping_.load() || generation_.load() != seen; });
      }
      if (stopping_.load()) return;
      seen = generation_.load();
      active_.fetch_add(1);
      Job* job = job_.load();
      if (job != nullptr && index < job->helpers) job->Work(index + 1);
      if (active_.fetch_sub(1) == 1) {
        // The caller may be asleep waiting for the last one out.
        std::lock_guard<std::mutex> lock(*mutex_);
        done_->notify_one();
      }
    }
  }

  // Whether a new generation or the stop came while spinning for a short time.
  bool AwaitNews(uint64_t seen) {
    const auto until = std::chrono::steady_clock::now() + kWorkerSpin;
    for (int32_t i = 1;; ++i) {
      if (stopping_.load(std::memory_order_relaxed) ||
          generation_.load(std::memory_order_relaxed) != seen) {
        return true;
      }
      Relax();
      if (i % 64 == 0 && std::chrono::steady_clock::now() >= until) return false;
    }
  }

  static void Relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
  }

 public:
  static Pool& Instance();

 private:
  alignas(std::mutex) unsigned char mutexStorage_[sizeof(std::mutex)];
  alignas(std::mutex) unsigned char busyStorage_[sizeof(std::mutex)];
  alignas(std::condition_variable) unsigned char wakeStorage_[sizeof(std::condition_variable)];
  alignas(std::condition_variable) unsigned char doneStorage_[sizeof(std::condition_variable)];
  std::mutex* mutex_ = new (mutexStorage_) std::mutex;
  std::mutex* busy_ = new (busyStorage_) std::mutex;
  std::condition_variable* wake_ = new (wakeStorage_) std::condition_variable;
  std::condition_variable* done_ = new (doneStorage_) std::condition_variable;
  alignas(std::thread) unsigned char threadStorage_[kMaxThreads][sizeof(std::thread)];
  int32_t started_ = 0;
  // Changed under the mutex, so that sleeping threads miss no change; read without it by
  // threads that spin.
  std::atomic<bool> stopping_{false};
  std::atomic<uint64_t> generation_{0};
  std::atomic<Job*> job_{nullptr};
  std::atomic<int32_t> active_{0};  // workers between coming for a job and leaving it
  std::atomic<int32_t> threads_{0};
  std::atomic<int32_t> override_{0};
};

// Destroyed when the module is unloaded (or the program ends): the workers are joined then.
Pool g_pool;

Pool& Pool::Instance() { return g_pool; }

}  // namespace

int32_t ThreadCount() { return g_pool.Threads(); }

void SetThreadCount(int32_t threads) { g_pool.SetOverride(threads); }

void StopWorkerThreads() { g_pool.Stop(); }

int32_t RunningWorkerThreads() { return g_pool.Running(); }

void ParallelCopy(void* destination, const void* source, size_t bytes) {
  constexpr int64_t kPiece = 256 * 1024;
  ParallelChunks(
      static_cast<int64_t>(bytes), kPiece, kMaxThreads, [&](int64_t begin, int64_t end, int32_t) {
        std::memcpy(static_cast<uint8_t*>(destination) + begin,
                    static_cast<const uint8_t*>(source) + begin, static_cast<size_t>(end - begin));
      });
}

void ParallelFill(void* destination, uint8_t value, size_t bytes) {
  constexpr int64_t kPiece = 256 * 1024;
  ParallelChunks(static_cast<int64_t>(bytes), kPiece, kMaxThreads,
                 [&](int64_t begin, int64_t end, int32_t) {
                   std::memset(static_cast<uint8_t*>(destination) + begin, value,
                               static_cast<size_t>(end - begin));
                 });
}

namespace detail {

void RunChunks(int64_t count, int64_t chunk, int32_t slots, ChunkFunction function, void* context) {
  g_pool.Run(count, chunk, slots, function, context);
}

}  // namespace detail

}  // namespace lmx
