// The effect's own pseudo-random generator: one state per thread, seeded by the pipelines,
// drawn from only by the flame field generator. Not the C library's rand.
#pragma once

#include <cstdint>

namespace lmx {

void SeedRandom(uint32_t seed);
// state = state * 214013 + 2531011 (mod 2^32); returns (state >> 16) & 0x7FFF.
int32_t NextRandom();
// The same step on a state the caller holds, for loops that keep it in a register; a sweep
// that takes the thread's state this way hands it back with SeedRandom.
inline int32_t NextRandomFrom(uint32_t* state) {
  *state = *state * 214013u + 2531011u;
  return static_cast<int32_t>((*state >> 16) & 0x7FFF);
}
// The state the next draw starts from; SeedRandom(RandomState()) resumes the sequence there.
uint32_t RandomState();

}  // namespace lmx
