#!/usr/bin/env bash
# Sets up the machine, builds the server and starts it on the bundled data.
# Arguments are passed to the server (for example: -verbose +map spiral).
# Only the server and its data links are built: the test programs and
# benchmarks of the same build folder wait for `cmake --build --preset
# release`.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
cmake --preset release
cmake --build --preset release --target corvane corvane_data
exec ./build/release/corvane "$@"
