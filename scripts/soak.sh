#!/usr/bin/env bash
# The engine's soak against the hostile projector at length: the program of
# the ctest engine_soak_e2e, for a number of sessions instead of a time
# budget, with its figures (sessions, misbehaviours, ends per kind, time-out
# overshoot, wall time, peak RSS) written as a markdown table.
#
#   scripts/soak.sh [--sessions N] [--budget SECONDS] [--seed N] [--parallel K]
#                   [--build DIR] [--report FILE]
#
# Defaults: 5000 sessions, no time budget (with one, the run stops starting
# sessions when it is spent and reports those it ran), the AddressSanitizer tree build/asan (built if
# engine_soak is missing), bench/results/engine_soak.md. Needs root (network
# namespaces); exits 77 where they cannot be made. A failing session stops
# the run and prints its seed for a replay with --seed N --sessions 1.
# --parallel K runs K engines side by side, each with its own namespaces,
# projector and share of the sessions (seeds N, N+1, ...), and merges their
# figures: a session mostly waits out time-outs, so K runs cost little more
# wall time than one.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
sessions=5000
budget=0
seed=""
parallel=1
build=build/asan
report=bench/results/engine_soak.md
while [ $# -gt 0 ]; do
  case "$1" in
    --sessions) sessions=$2; shift 2 ;;
    --budget) budget=$2; shift 2 ;;
    --seed) seed=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --report) report=$2; shift 2 ;;
    --parallel) parallel=$2; shift 2 ;;
    *) sed -n '2,20p' "$0" >&2; exit 2 ;;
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
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
if [ "$parallel" -le 1 ]; then
  python3 tests/e2e/e2e_harness.py --counter-mode --session-peer hostile_projector.py --peer-lifetime "$limit" -- \
    "$(realpath "$program")" --budget "$budget" --sessions "$sessions" ${seed:+--seed "$seed"} --report "$partial" ||
    status=$?
else
  # Each run's first seed is printed in its log and in the merged figures.
  [ -n "$seed" ] || seed=$(( (RANDOM << 15 | RANDOM) & 0xFFFFFFFF ))
  parts=$(mktemp -d)
  started=$(date +%s%N)
  pids=()
  for ((i = 0; i < parallel; ++i)); do
    share=$(( sessions / parallel + (i < sessions % parallel ? 1 : 0) ))
    python3 tests/e2e/e2e_harness.py --counter-mode --session-peer hostile_projector.py --peer-lifetime "$limit" -- \
      "$(realpath "$program")" --budget "$budget" --sessions "$share" --seed $((seed + i)) \
      --report "$parts/part-$i.md" >"$parts/run-$i.log" 2>&1 &
    pids+=($!)
  done
  for ((i = 0; i < parallel; ++i)); do
    if ! wait "${pids[$i]}"; then
      status=1
      echo "run $i failed; its log:" >&2
      grep -E "FAILED|replay|ERROR|Sanitizer" "$parts/run-$i.log" >&2 || tail -n 40 "$parts/run-$i.log" >&2
    fi
  done
  wall=$(awk -v ns=$(( $(date +%s%N) - started )) 'BEGIN { printf "%.2f", ns / 1e9 }')
  shopt -s nullglob
  part_files=("$parts"/part-*.md)
  if [ ${#part_files[@]} -gt 0 ]; then
    python3 scripts/soak_merge.py "$wall" "${part_files[@]}" >"$partial" || status=1
  fi
  if [ "$status" -eq 0 ]; then rm -rf "$parts"; else echo "the runs' logs: $parts" >&2; fi
fi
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
