# The bundled data (the default map, planet types, names) the saved game is made from.
target_compile_definitions(bench_saved_game PRIVATE CORVANE_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
# The played game's test map and the tests' hand-moved engine clock.
target_compile_definitions(bench_saved_game PRIVATE CORVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
target_include_directories(bench_saved_game PRIVATE "${PROJECT_SOURCE_DIR}/tests")
# The folder that keeps the late game once played (late_game.h).
target_compile_definitions(bench_saved_game PRIVATE CORVANE_BENCH_FIXTURES="${PROJECT_BINARY_DIR}/bench-fixtures")
