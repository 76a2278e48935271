// The main of every benchmark program: Google Benchmark's own, except that a
// run in which a benchmark reported an error (SkipWithError: a set-up that
// failed, or a check of its result that did not hold) ends with status 1
// and lists those benchmarks and their errors on standard error. Otherwise a
// broken set-up would print one line among the figures and exit 0, and the
// smoke runs in CTest would pass while the benchmark timed nothing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Passes everything to the reporter the command line chose and keeps the
// benchmarks that reported an error.
class ErrorCheckingReporter : public benchmark::BenchmarkReporter {
 public:
  explicit ErrorCheckingReporter(benchmark::BenchmarkReporter* shown) : shown_(shown) {}

  bool ReportContext(const Context& context) override {
    shown_->SetOutputStream(&GetOutputStream());
    shown_->SetErrorStream(&GetErrorStream());
    return shown_->ReportContext(context);
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.error_occurred)
        failed_.push_back(run.benchmark_name() + ": " + run.error_message);
    shown_->ReportRuns(runs);
  }
  void Finalize() override { shown_->Finalize(); }

  const std::vector<std::string>& failed() const { return failed_; }

 private:
  benchmark::BenchmarkReporter* shown_;
  std::vector<std::string> failed_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  ErrorCheckingReporter reporter(benchmark::CreateDefaultDisplayReporter());
  const size_t ran = benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (!reporter.failed().empty()) {
    std::fprintf(stderr, "%zu benchmark run(s) failed:\n", reporter.failed().size());
    for (const std::string& line : reporter.failed())
      std::fprintf(stderr, "  %s\n", line.c_str());
    return 1;
  }
  if (ran == 0) {
    std::fprintf(stderr, "no benchmark matched \"%s\"\n", benchmark::GetBenchmarkFilter().c_str());
    return 1;
  }
  return 0;
}
