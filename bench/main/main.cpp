/*
 * Hands the command line to RunBenchmarks and exits with its status.
 */
#include "bench/main/bench_main.h"

int main(int argc, char** argv) { return lmx::bench::RunBenchmarks(argc, argv); }
