// What the worker pool asks of the operating system: the cores this process may use, a name
// for a worker in the system's thread lists, and a call in a forked child. One implementation
// per system (thread_host.cpp here, win32/thread_host.cpp on Windows).
#pragma once

#include <cstdint>

namespace lmx::thread_host {

// The cores this process may run on (a pinned or confined process has fewer); 0 if unknown.
int32_t UsableCores();
// Names the calling thread.
void NameThisThread(const char* name);
// `child` runs in the child after a fork; systems without fork never call it.
void OnForkChild(void (*child)());

}  // namespace lmx::thread_host
