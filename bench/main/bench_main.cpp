#include "bench/main/bench_main.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <sstream>
#include <string>

namespace lmx::bench {

namespace {

// Debian builds its libbenchmark without NDEBUG, so the library warns that it "was built as
// DEBUG" above every table. That concerns only the library's own checks, made around the
// measured loops; the code measured is ours, built as this line says.
class ContextReporter final : public benchmark::ConsoleReporter {
 public:
  explicit ContextReporter(OutputOptions options) : ConsoleReporter(options) {}

  bool ReportContext(const Context& context) override {
    std::ostringstream text;
    std::ostream& err = GetErrorStream();
    SetErrorStream(&text);
    const bool go = ConsoleReporter::ReportContext(context);
    SetErrorStream(&err);
    std::istringstream lines(text.str());
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("***WARNING*** Library was built as DEBUG", 0) == 0) continue;
      err << line << '\n';
    }
    err << "Benchmarks built as " << LMX_BENCH_BUILD_TYPE << '\n';
    return go;
  }
};

bool HasFlag(int argc, char** argv, const char* prefix) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], prefix, std::strlen(prefix)) == 0) return true;
  }
  return false;
}

}  // namespace

int RunBenchmarks(int argc, char** argv) {
  // The console table's own options as the library reads them; another display format is
  // the library's to print.
  const bool otherFormat = HasFlag(argc, argv, "--benchmark_format=") &&
                           !HasFlag(argc, argv, "--benchmark_format=console");
  const bool tabular = HasFlag(argc, argv, "--benchmark_counters_tabular=true");
  const bool colour = HasFlag(argc, argv, "--benchmark_color=true") ||
                      (!HasFlag(argc, argv, "--benchmark_color=false") && isatty(STDOUT_FILENO));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (otherFormat) {
    benchmark::RunSpecifiedBenchmarks();
  } else {
    int options = benchmark::ConsoleReporter::OO_None;
    if (colour) options |= benchmark::ConsoleReporter::OO_Color;
    if (tabular) options |= benchmark::ConsoleReporter::OO_Tabular;
    ContextReporter reporter(static_cast<benchmark::ConsoleReporter::OutputOptions>(options));
    benchmark::RunSpecifiedBenchmarks(&reporter);
  }
  benchmark::Shutdown();
  return 0;
}

}  // namespace lmx::bench
