// The smoke run of a benchmark program (CORVANE_BENCH_SMOKE set, as CTest
// runs it, see support/smoke_run.cmake): every case once, only to show that
// its set-up works and its checks hold. Cases that fix their own iteration
// count or minimum time, or whose data is large, ask here.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace benchsmoke {

// True in the smoke run. Read when benchmarks register, before main.
inline bool active() {
  static const bool set = std::getenv("CORVANE_BENCH_SMOKE") != nullptr;
  return set;
}

// `count` in a measuring run, `brief` in the smoke run.
inline int scaled(int count, int brief) { return active() ? brief : count; }

// A fixed iteration count, one in the smoke run:
// BENCHMARK(f)->Apply(benchsmoke::iterations<3>).
template <int Count>
void iterations(benchmark::internal::Benchmark* b) {
  b->Iterations(active() ? 1 : Count);
}

// A minimum time, one iteration in the smoke run:
// BENCHMARK(f)->Apply(benchsmoke::minTime<2>).
template <int Seconds>
void minTime(benchmark::internal::Benchmark* b) {
  if (active())
    b->Iterations(1);
  else
    b->MinTime(Seconds);
}

}  // namespace benchsmoke
