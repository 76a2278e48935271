# The bundled data (the default map) and the tests' hand-moved engine clock.
target_compile_definitions(bench_whole_game PRIVATE CORVANE_DATA_DIR="${PROJECT_SOURCE_DIR}/data")
target_include_directories(bench_whole_game PRIVATE "${PROJECT_SOURCE_DIR}/tests")
