# The dispatcher runs over the tests' offline server session of the tiny
# test map (tests/net/net_fixture.h) and its made messages.
target_include_directories(bench_dispatch PRIVATE "${PROJECT_SOURCE_DIR}/tests" "${PROJECT_SOURCE_DIR}/tests/net")
if(NOT TARGET GTest::gtest)
  find_package(GTest REQUIRED)
endif()
target_link_libraries(bench_dispatch PRIVATE GTest::gtest)
target_compile_definitions(bench_dispatch PRIVATE CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
