// What the whole-frame benchmarks share to wait for the galaxy processing
// threads: each thread's count of passes, and a bounded wait.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "universe/objects/galaxy.h"
#include "universe/objects/system_threads.h"

namespace benchpasses {

// Waits (bounded, without sleeping) until `done` holds.
template <class Done>
bool spinUntil(Done done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::yield();
  }
  return true;
}

// The passes each galaxy processing thread has made so far.
inline std::vector<uint64_t> passes() {
  std::vector<uint64_t> out;
  for (irr::u32 k = 0; k < galaxy->threads.size(); ++k)
    out.push_back(galaxy->threads[k]->passes.load());
  return out;
}

// Waits (bounded) until every galaxy processing thread runs.
inline bool allStarted() {
  return spinUntil([] {
    for (irr::u32 k = 0; k < galaxy->threads.size(); ++k)
      if (!galaxy->threads[k]->running.load())
        return false;
    return true;
  });
}

// Waits (bounded) until every thread has made a pass since `before`
// (what passes() gave).
inline bool passedSince(const std::vector<uint64_t>& before) {
  return spinUntil([&] {
    for (irr::u32 k = 0; k < galaxy->threads.size(); ++k)
      if (galaxy->threads[k]->passes.load() <= before[k])
        return false;
    return true;
  });
}

}  // namespace benchpasses
