// Windows: the process's affinity mask, and no fork.
#include "platform/thread_host.h"

#include "platform/wintypes.h"

namespace lmx::thread_host {

int32_t UsableCores() {
  DWORD_PTR process = 0, system = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return 0;
  int32_t cores = 0;
  for (; process != 0; process &= process - 1) ++cores;
  return cores;
}

void NameThisThread(const char*) {}

void OnForkChild(void (*)()) {}

}  // namespace lmx::thread_host
