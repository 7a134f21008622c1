#include "module/module_state.h"

#include <atomic>

#include "platform/memory.h"

namespace lmx {

int32_t burnFrameIndex = 0;
int32_t burnFrameCount = 0;

namespace {
std::atomic<HINSTANCE> g_instance{nullptr};
std::atomic<LONG> g_lockCount{0};
}  // namespace

HINSTANCE ModuleInstance() { return g_instance.load(); }
void SetModuleInstance(HINSTANCE instance) { g_instance.store(instance); }

LONG ModuleLock() { return g_lockCount.fetch_add(1) + 1; }
LONG ModuleUnlock() {
  const LONG count = g_lockCount.fetch_sub(1) - 1;
  // Nothing of the module's stays behind its last object, the seam's waiting blocks included.
  if (count == 0) ReleaseRecycledBlocks();
  return count;
}
LONG ModuleLockCount() { return g_lockCount.load(); }

// Built on first use, which the language makes thread-safe.
std::recursive_mutex& ModuleStateMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace lmx
