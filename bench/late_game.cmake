# The bundled data (the default map and profiles), the tests' hand-moved
# engine clock, and the folder that keeps the played games (late_game.h).
target_compile_definitions(bench_late_game PRIVATE CORVANE_DATA_DIR="${PROJECT_SOURCE_DIR}/data"
                           CORVANE_BENCH_FIXTURES="${PROJECT_BINARY_DIR}/bench-fixtures")
target_include_directories(bench_late_game PRIVATE "${PROJECT_SOURCE_DIR}/tests")
