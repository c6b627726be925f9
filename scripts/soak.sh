#!/usr/bin/env bash
# The engine's soak against the hostile projector at length: the program of
# the ctest engine_soak_e2e, for a number of sessions instead of a time
# budget, with its figures (sessions, misbehaviours, ends per kind, time-out
# overshoot, wall time, peak RSS) written as a markdown table.
#
#   scripts/soak.sh [--sessions N] [--budget SECONDS] [--seed N] [--build DIR] [--report FILE]
#
# Defaults: 5000 sessions, no time budget (with one, the run stops starting
# sessions when it is spent and reports those it ran), the AddressSanitizer tree build/asan (built if
# engine_soak is missing), bench/results/engine_soak.md. Needs root (network
# namespaces); exits 77 where they cannot be made. A failing session stops
# the run and prints its seed for a replay with --seed N --sessions 1.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
sessions=5000
budget=0
seed=()
build=build/asan
report=bench/results/engine_soak.md
while [ $# -gt 0 ]; do
  case "$1" in
    --sessions) sessions=$2; shift 2 ;;
    --budget) budget=$2; shift 2 ;;
    --seed) seed=(--seed "$2"); shift 2 ;;
    --build) build=$2; shift 2 ;;
    --report) report=$2; shift 2 ;;
    *) sed -n '2,15p' "$0" >&2; exit 2 ;;
  esac
done
program="$build/tests/engine_soak"
[ -x "$program" ] || program=$(find "$build" -name engine_soak -type f -perm -u+x | head -n 1)
if [ -z "$program" ] || [ ! -x "$program" ]; then
  cmake --build "$build" --target engine_soak -j "${LUMORA_JOBS:-4}"
  program=$(find "$build" -name engine_soak -type f -perm -u+x | head -n 1)
fi
report=$(realpath -m "$report")
mkdir -p "$(dirname "$report")"
partial="$report.part"
# The command's limit of the harness and the peers' lifetime follow the
# length of the run (a session takes at most some 10 s).
limit=$((sessions * 12 + 600))
export LUMORA_E2E_LIMIT=$limit
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
python3 tests/e2e/e2e_harness.py --counter-mode --session-peer hostile_projector.py --peer-lifetime "$limit" -- \
  "$(realpath "$program")" --budget "$budget" --sessions "$sessions" "${seed[@]}" --report "$partial" || status=$?
if [ -s "$partial" ]; then
  {
    echo "# engine_soak"
    echo
    echo "Sessions through the engine's plain C functions against tests/peers/hostile_projector.py, one"
    echo "misbehaviour per session, keep-alive and reply time-outs shortened through the performance settings;"
    echo "run by scripts/soak.sh on $(basename "$build") ($(nproc) cores shared with other work), exit status $status."
    echo "Overshoot: how long after its time-out (or after the driver's own disconnect, for a session that stayed"
    echo "healthy) a session's end report came."
    echo
    cat "$partial"
  } >"$report"
  rm -f "$partial"
  echo "figures: $report"
fi
exit $status
