#include "platform/thread_host.h"

#include <pthread.h>
#include <sched.h>

namespace lmx::thread_host {

int32_t UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

void NameThisThread(const char* name) { pthread_setname_np(pthread_self(), name); }

void OnForkChild(void (*child)()) { pthread_atfork(nullptr, nullptr, child); }

}  // namespace lmx::thread_host
