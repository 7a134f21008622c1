#include "platform/worker_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <new>
#include <thread>

#include "platform/thread_host.h"

namespace lmx {

namespace {

// What the workers are called in the system's thread lists.
constexpr char kWorkerName[] = "lmxfire-worker";

// How long a thread with nothing to do (a worker between jobs, the caller waiting for the
// workers still on its job) looks out before it sleeps: long enough to bridge the gap from one
// stage of a frame to the next and the uneven ends of a job's pieces, short enough that a host
// whose own threads want the cores (a decoder's frame threads) loses little to a thread that
// only waits. Offering the core meanwhile (a yield) was tried: in ffmpeg the filter then lost
// more frames a second to its workers' wake-ups than the decoder gained.
constexpr std::chrono::microseconds kSpin{50};

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Whether ready() came true while looking out.
template <typename Ready>
bool SpinFor(Ready ready) {
  const auto until = std::chrono::steady_clock::now() + kSpin;
  for (int32_t i = 1;; ++i) {
    if (ready()) return true;
    Relax();
    if (i % 32 == 0 && std::chrono::steady_clock::now() >= until) return false;
  }
}

// Sleeping on an atomic word until it is no longer `seen`, and waking the one sleeper. The
// standard library's atomic wait is a futex on Linux; mingw's (GCC 12, without a futex) can
// lose a notify_one, leaving a worker asleep on a job it was rung for, so there a mutex and a
// condition variable do it. The waker changes the word before it wakes.
struct Sleeper {
#ifdef _WIN32
  std::mutex mutex;
  std::condition_variable changed;

  template <typename T>
  void Sleep(const std::atomic<T>& word, T seen) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return word.load() != seen; });
  }
  template <typename T>
  void Wake(std::atomic<T>&) {
    // Taking the lock orders the change before a sleeper's look at the word, or after its sleep.
    { std::lock_guard<std::mutex> lock(mutex); }
    changed.notify_one();
  }
#else
  template <typename T>
  void Sleep(std::atomic<T>& word, T seen) {
    word.wait(seen);
  }
  template <typename T>
  void Wake(std::atomic<T>& word) {
    word.notify_one();
  }
#endif
};

// A word one thread waits on for a change and another changes. The waiter says when it goes
// to sleep, and the one that changes the word wakes it only then, so a hand-off between two
// threads that are awake costs no system call. Each side writes its own flag before it reads
// the other's (sequentially consistent), so at least one of them sees the other.
struct alignas(64) Bell {
  std::atomic<uint32_t> word{0};
  std::atomic<bool> asleep{false};
  Sleeper sleeper;

  void Ring() {
    word.fetch_add(1);
    if (asleep.load()) sleeper.Wake(word);
  }

  // The word's value once it is no longer `seen`.
  uint32_t Await(uint32_t seen) {
    if (SpinFor([&] { return word.load(std::memory_order_relaxed) != seen; })) {
      return word.load();
    }
    for (;;) {
      asleep.store(true);
      uint32_t now = word.load();
      if (now == seen) {
        sleeper.Sleep(word, seen);
        now = word.load();
      }
      asleep.store(false);
      if (now != seen) return now;
    }
  }
};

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
    if (participants <= 1 || !busy.owns_lock() || !Start(Threads() - 1)) {
      function(context, 0, count, 0);
      return;
    }
    const auto helpers = static_cast<int32_t>(participants - 1);
    Job job{function, context, count, chunk, chunks, helpers};
    job_.store(&job);
    // Only the workers the job can use are woken; the others sleep on.
    for (int32_t i = 0; i < helpers; ++i) bells_[i].Ring();
    job.Work(0);
    // Every piece has been taken. A worker that has not come for the job yet is not waited
    // for: it finds the job withdrawn. Those that came are. A worker counts itself in before
    // it looks at the job, and the job is withdrawn before the count is read, so one of the
    // two sees the other.
    job_.store(nullptr);
    AwaitIdle();
  }

  void Stop() {
    std::lock_guard<std::mutex> busy(*busy_);
    StopHoldingBusy();
  }

  // In a forked child only the forking thread exists: everything starts afresh.
  void ForgetAfterFork() {
    new (mutex_) std::mutex;
    new (busy_) std::mutex;
    started_ = 0;
    stopping_.store(false);
    job_.store(nullptr);
    active_.store(0);
    callerAsleep_.store(false);
    for (Bell& bell : bells_) bell.asleep.store(false);
    threads_.store(0);
  }

  static Pool& Instance();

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
            std::thread([this, i, from = bells_[i].word.load()] { Loop(i, from); });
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
    }
    stopping_.store(true);
    for (int32_t i = 0; i < started_; ++i) bells_[i].Ring();
    for (int32_t i = 0; i < started_; ++i) {
      Thread(i)->join();
      Thread(i)->~thread();
    }
    std::lock_guard<std::mutex> lock(*mutex_);
    started_ = 0;
    stopping_.store(false);
  }

  // `seen` is the bell's value when the thread was made: a job rung before the thread first
  // runs is still its own.
  void Loop(int32_t index, uint32_t seen) {
    thread_host::NameThisThread(kWorkerName);
    for (;;) {
      seen = bells_[index].Await(seen);
      if (stopping_.load()) return;
      active_.fetch_add(1);
      Job* job = job_.load();
      if (job != nullptr && index < job->helpers) job->Work(index + 1);
      // The caller may be asleep waiting for the last one out.
      if (active_.fetch_sub(1) == 1 && callerAsleep_.load()) callerSleeper_.Wake(active_);
    }
  }

  // Until no worker is on the withdrawn job, as Bell waits.
  void AwaitIdle() {
    // Sequentially consistent reads: the count must not be read before the job is withdrawn.
    if (SpinFor([&] { return active_.load() == 0; })) return;
    for (;;) {
      callerAsleep_.store(true);
      int32_t now = active_.load();
      if (now != 0) {
        callerSleeper_.Sleep(active_, now);
        now = active_.load();
      }
      callerAsleep_.store(false);
      if (now == 0) return;
    }
  }

  alignas(std::mutex) unsigned char mutexStorage_[sizeof(std::mutex)];
  alignas(std::mutex) unsigned char busyStorage_[sizeof(std::mutex)];
  std::mutex* mutex_ = new (mutexStorage_) std::mutex;  // guards started_
  std::mutex* busy_ = new (busyStorage_) std::mutex;    // held by the one caller with a job
  alignas(std::thread) unsigned char threadStorage_[kMaxThreads][sizeof(std::thread)];
  Bell bells_[kMaxThreads];
  int32_t started_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<Job*> job_{nullptr};
  alignas(64) std::atomic<int32_t> active_{0};  // workers between coming for a job and leaving it
  Sleeper callerSleeper_;
  std::atomic<bool> callerAsleep_{false};
  alignas(64) std::atomic<int32_t> threads_{0};
  std::atomic<int32_t> override_{0};
};

// Destroyed when the library is unloaded (or the program ends): the workers are joined then.
Pool g_pool;

Pool& Pool::Instance() { return g_pool; }

}  // namespace

int32_t ThreadCount() { return g_pool.Threads(); }

void SetThreadCount(int32_t threads) { g_pool.SetOverride(threads); }

void StopWorkerThreads() { g_pool.Stop(); }

int32_t RunningWorkerThreads() { return g_pool.Running(); }

namespace detail {

void RunChunks(int64_t count, int64_t chunk, int32_t slots, ChunkFunction function, void* context) {
  g_pool.Run(count, chunk, slots, function, context);
}

}  // namespace detail

}  // namespace lmx
