# Runs one benchmark program briefly: cmake -DPROGRAM=<path> -DSCRATCH=<dir>
# -P smoke_run.cmake. Every case runs once (a minimum time of zero, and
# CORVANE_BENCH_SMOKE for the cases that set their own), in an empty folder
# that is also its TMPDIR; fails when the program fails or leaves anything
# in that folder.
#
# A benchmark program keeps what its set-ups made until it exits (each is
# made once and shared by its cases), so the leak check at exit is off;
# every other sanitizer check stays on. Leaks are the tests' business.
set(asan_options "detect_leaks=0")
if(DEFINED ENV{ASAN_OPTIONS} AND NOT "$ENV{ASAN_OPTIONS}" STREQUAL "")
  string(APPEND asan_options ":$ENV{ASAN_OPTIONS}")
endif()
file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(
  COMMAND "${CMAKE_COMMAND}" -E env "TMPDIR=${SCRATCH}" CORVANE_BENCH_SMOKE=1 "ASAN_OPTIONS=${asan_options}"
          "${PROGRAM}" --benchmark_min_time=0 --benchmark_color=false
  WORKING_DIRECTORY "${SCRATCH}"
  RESULT_VARIABLE status)
file(GLOB_RECURSE left LIST_DIRECTORIES true "${SCRATCH}/*")
file(REMOVE_RECURSE "${SCRATCH}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${status})")
endif()
if(left)
  message(FATAL_ERROR "${PROGRAM} left files behind in its temporary folder: ${left}")
endif()
