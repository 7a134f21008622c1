// The main of every benchmark program.
#pragma once

namespace lmx::bench {

// Runs the registered benchmarks as Google Benchmark's own main does; 1 for an argument it
// does not know.
int RunBenchmarks(int argc, char** argv);

}  // namespace lmx::bench
