/*
 * Keeps the module's handle and lock count in atomics, so any thread may read them without the
 * state mutex.
 */
#include "module/module_state.h"

#include <atomic>

namespace lmx {

namespace {
std::atomic<HINSTANCE> g_instance{nullptr};
std::atomic<LONG> g_lockCount{0};
}  // namespace

HINSTANCE ModuleInstance() { return g_instance.load(); }
void SetModuleInstance(HINSTANCE instance) { g_instance.store(instance); }

// fetch_add returns the old value, hence the extra 1.
LONG ModuleLock() { return g_lockCount.fetch_add(1) + 1; }
LONG ModuleUnlock() { return g_lockCount.fetch_sub(1) - 1; }
LONG ModuleLockCount() { return g_lockCount.load(); }

// Built on first use, which the language makes thread-safe.
std::recursive_mutex& ModuleStateMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace lmx
