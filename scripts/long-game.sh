#!/usr/bin/env bash
# Watches a long game: runs the release server unattended on a quick-start
# profile at speed 10, saves the game at intervals, and then prints what
# each empire did between the saves (corvane_game_report), with the count
# of script exceptions and AI complaints in the server's log.
#
#   scripts/long-game.sh [WALL_MINUTES] [PROFILE] [INTERVAL_MINUTES]
#
# WALL_MINUTES (default 20) is how long the server runs, PROFILE (default
# "default") the profile of "Game Data/quickstart.xml" ("+quickstart"), and
# INTERVAL_MINUTES (default 4, at most a third of the run) the wall time
# between saves; the last save is made at the end. Minutes may have
# decimals. The server runs in a network namespace of its own (only
# loopback) with a user folder in a temporary folder, which is removed
# afterwards unless KEEP=1 is set (its path is printed). With LOAD=FILE the
# server starts from that saved game instead (copied into the user folder,
# "+map <name>.qvs"; PROFILE is then not used), and the report begins with
# FILE itself, so the first interval runs from the save to the first save
# of the loaded game. The release build is configured when missing and its
# targets brought up to date first.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

wall_minutes=${1:-20}
profile=${2:-default}
interval_minutes=${3:-}

seconds_of() { awk -v m="$1" 'BEGIN { if (m !~ /^[0-9]*\.?[0-9]+$/ || m <= 0) exit 1; printf "%d", m * 60 + 0.5 }'; }
wall=$(seconds_of "$wall_minutes") || { echo "long-game.sh: WALL_MINUTES must be a positive number: $wall_minutes" >&2; exit 2; }
if [ -n "$interval_minutes" ]; then
  interval=$(seconds_of "$interval_minutes") || {
    echo "long-game.sh: INTERVAL_MINUTES must be a positive number: $interval_minutes" >&2; exit 2; }
else
  interval=240
  [ $((wall / 3)) -lt "$interval" ] && interval=$((wall / 3))
fi
[ "$interval" -ge 1 ] || interval=1

# 1. The server and the report, built as scripts/run.sh builds them.
export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-$(command -v ccache || true)}
export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-$(command -v ccache || true)}
build_log=$(mktemp "${TMPDIR:-/tmp}/corvane_long_game_build.XXXXXX")
if ! { [ -f build/release/build.ninja ] || cmake --preset release; } >"$build_log" 2>&1 ||
   ! cmake --build --preset release --target corvane corvane_game_report corvane_data >>"$build_log" 2>&1; then
  cat "$build_log" >&2
  rm -f "$build_log"
  echo "long-game.sh: the release build failed" >&2
  exit 1
fi
rm -f "$build_log"
server=$root/build/release/corvane
report=$root/build/release/corvane_game_report

# 2. A user folder of its own, and the server's standard input on a pipe.
work=$(mktemp -d "${TMPDIR:-/tmp}/corvane_long_game.XXXXXX")
export XDG_DATA_HOME=$work/data
mkdir -p "$XDG_DATA_HOME"
saves=$XDG_DATA_HOME/Corvane/Saves
output=$work/server.out
mkfifo "$work/stdin"
game=(+quickstart "$profile")
if [ -n "${LOAD:-}" ]; then
  if [ ! -f "$LOAD" ]; then
    echo "long-game.sh: LOAD names no saved game: $LOAD" >&2
    rm -rf "$work"
    exit 2
  fi
  mkdir -p "$saves"
  cp "$LOAD" "$saves/loaded.qvs"
  game=(+map loaded.qvs)
fi

server_pid=
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  if [ "${KEEP:-0}" = 1 ]; then
    echo "long-game.sh: kept $work" >&2
  else
    rm -rf "$work"
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A private network: as root a network namespace alone, else one inside a
# user namespace; loopback is brought up in it. The shell execs the server,
# so that server_pid is the server's.
if unshare --net true 2>/dev/null; then
  isolate=(unshare --net)
elif unshare --user --map-root-user --net true 2>/dev/null; then
  isolate=(unshare --user --map-root-user --net)
else
  echo "long-game.sh: cannot make a private network namespace (unshare --net)" >&2
  exit 1
fi
"${isolate[@]}" bash -c '
  if command -v ip >/dev/null; then ip link set lo up; fi
  exec "$@"' long-game "$server" "${game[@]}" -verbose <"$work/stdin" >"$output" 2>&1 &
server_pid=$!
exec 3>"$work/stdin"

say() { printf '%s\n' "$1" >&3; }
waited() {  # waited SECONDS PATTERN: true once the server's output holds it
  local until=$((SECONDS + $1))
  while [ $SECONDS -lt $until ]; do
    grep -q -- "$2" "$output" 2>/dev/null && return 0
    kill -0 "$server_pid" 2>/dev/null || return 1
    sleep 1
  done
  return 1
}

if [ -n "${LOAD:-}" ]; then
  echo "long-game.sh: the saved game $LOAD, $wall s of wall time at speed 10, a save every $interval s"
else
  echo "long-game.sh: profile '$profile', $wall s of wall time at speed 10, a save every $interval s"
fi
if ! waited 600 "Game loop start"; then
  echo "long-game.sh: the game did not start; the server said:" >&2
  tail -n 40 "$output" >&2
  exit 1
fi
say "set_speed_factor 10"
started=$SECONDS

# 3. Saves at intervals, and one at the end.
save_files=()
save_walls=()
if [ -n "${LOAD:-}" ]; then
  save_files+=("$saves/loaded.qvs")
  save_walls+=(0)
fi
save_at() {  # save_at N: asks for long-N and waits until it is written
  local name=long-$1
  # The frame profiler's readout of the second before the save goes to the
  # server's output (see the end).
  say "profile"
  say "save_game $name"
  local until=$((SECONDS + 300))
  while [ $SECONDS -lt $until ]; do
    if [ -f "$saves/$name.qvs" ]; then
      save_files+=("$saves/$name.qvs")
      save_walls+=("$((SECONDS - started))")
      echo "long-game.sh: saved $name after $((SECONDS - started)) s"
      return 0
    fi
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 1
  done
  echo "long-game.sh: the save $name was not written" >&2
  return 1
}
pause_until() {  # pause_until S: sleeps until S seconds after the start
  local left=$((started + $1 - SECONDS))
  if [ "$left" -gt 0 ]; then sleep "$left"; fi
}
n=0
while [ $(((n + 1) * interval)) -lt "$wall" ]; do
  pause_until $(((n + 1) * interval))
  n=$((n + 1))
  save_at "$n" || break
done
if kill -0 "$server_pid" 2>/dev/null; then
  pause_until "$wall"
  n=$((n + 1))
  save_at "$n" || true
fi
ran=$((SECONDS - started))

# 4. The end: end_game, then SIGTERM (a server goes on with a new game).
say "end_game"
kill -TERM "$server_pid" 2>/dev/null || true
status=0
wait "$server_pid" || status=$?
server_pid=
exec 3>&-
echo "long-game.sh: the server ran $ran s at speed 10 and ended with status $status"
echo

# 5. The report and the log.
if [ ${#save_files[@]} -ge 2 ]; then
  "$report" "${save_files[@]}" | tee "$work/report.txt" || echo "long-game.sh: the report failed" >&2
  # The speed the game kept: game seconds per wall second from the first
  # save to the last (the report gives each save's game time).
  first=${save_files[0]} last=${save_files[${#save_files[@]}-1]}
  game_of() { { grep -m1 -F "$1: " "$work/report.txt" || true; } | sed -n 's/.* game time \([0-9.]*\) s$/\1/p'; }
  g0=$(game_of "$first") g1=$(game_of "$last")
  w0=${save_walls[0]} w1=${save_walls[${#save_walls[@]}-1]}
  if [ -n "$g0" ] && [ -n "$g1" ] && [ "$w1" -gt "$w0" ]; then
    echo
    awk -v g0="$g0" -v g1="$g1" -v w0="$w0" -v w1="$w1" 'BEGIN {
      printf "game speed kept: %.0f game s in %d wall s between the first and the last save = %.2f (asked 10)\n",
             g1 - g0, w1 - w0, (g1 - g0) / (w1 - w0) }'
  fi
else
  echo "long-game.sh: fewer than two saves (${#save_files[@]}): no report" >&2
fi
echo
log=$XDG_DATA_HOME/Corvane/log.txt
[ -f "$log" ] || log=$output
echo "server log ($(basename "$log")):"
grep -m1 '^Seed:' "$log" || true
printf '  "Script Exception": %s lines\n' "$(grep -c 'Script Exception' "$log" || true)"
printf '  lines beginning "Empire AI:": %s\n' "$(grep -c '^Empire AI:' "$log" || true)"
grep -m5 -e 'Script Exception' -e '^Empire AI:' "$log" | sed 's/^/    /' || true
# The game's own frame timing: the readouts the "profile" command printed
# before each save, each over the second before it (a frame's work, without
# its idle sleep; the frame period at 75 frames a second is 13.3 ms).
timing=$(grep -e '^Profiling: Frame:' -e '^Profiling: Galaxy Update:' -e '^Profiling: Empire Ticks:' "$output" || true)
if [ -n "$timing" ]; then
  echo "  frame timing (the second before each save; budget 13.3 ms a frame):"
  printf '%s\n' "$timing" | sed 's/^Profiling: /    /'
else
  echo "  frame timing: the server printed no profiler readout"
fi
