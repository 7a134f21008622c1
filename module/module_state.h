// Module-wide state of the plug-in: its instance handle and the server's lock count.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/wintypes.h"

namespace lmx {

// The handle the module's string table is registered under; null until the module starts.
HINSTANCE ModuleInstance();
void SetModuleInstance(HINSTANCE instance);

// The lock count that keeps the module loaded (live objects and LockServer). Interlocked, since
// a host may ask DllCanUnloadNow from any thread. Each returns the new count.
LONG ModuleLock();
LONG ModuleUnlock();
LONG ModuleLockCount();

// The frame position the last burn recorded, 0 when the module is loaded. Module-wide: an
// entry point without a clip renders with whatever the last burn of any render object left
// here. The render entry points hand it to the pipelines, which read no global.
extern int32_t burnFrameIndex;
extern int32_t burnFrameCount;

// Guards the module-wide state that a burn reads and writes (the frame position, the noise
// tables, the error reporter's host context): hosts such as MLT burn with several effect
// objects on several threads at once, and each burn must see only its own frame. Recursive,
// since a host's callbacks inside a burn may start another on the same thread.
std::recursive_mutex& ModuleStateMutex();

}  // namespace lmx
