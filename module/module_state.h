// Module-wide state of the plug-in: its instance handle and the server's lock count.
#pragma once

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

}  // namespace lmx
