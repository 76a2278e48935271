// How long a test waits on an event (a child's message, a line printed, a
// thread's pass) before it takes the process or thread it waits on for hung.
//
// A busy machine only slows the event down: the slowest whole tests take a
// few minutes under the sanitizers on crowded cores, and any one event a small
// part of that. So the limit is far beyond any wait that ends, and is never
// the reason a sound test fails. It is still well inside the CTest limit
// (cmake/Corvane.cmake) for a test that spent minutes before it hung, so that
// the test itself says what it waited for.
#pragma once

#include <chrono>

namespace hanglimit {

constexpr std::chrono::minutes kHangLimit{5};

// What a failure says of the limit.
constexpr char kHangLimitText[] = "5 minutes";

}  // namespace hanglimit
