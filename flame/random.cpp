/*
 * Holds the per-thread generator state, which is 1 until the thread calls SeedRandom.
 */
#include "flame/random.h"

namespace lmx {

namespace {
thread_local uint32_t g_state = 1;
}

void SeedRandom(uint32_t seed) { g_state = seed; }

uint32_t RandomState() { return g_state; }

int32_t NextRandom() { return NextRandomFrom(&g_state); }

}  // namespace lmx
