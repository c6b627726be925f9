#!/usr/bin/env bash
# Builds the benchmark programs in Release (no sanitizers) in build/bench.
#   scripts/bench.sh --smoke    runs each for a moment: it must run, no figure
#                               is judged (CI does this)
#   scripts/bench.sh            runs each in full and rewrites its ratio table
#                               in bench/results/<program>.md
# Program names after the mode (or alone) limit it to those programs.
# LUMORA_BENCH_SMOKE_TREE=<build dir> makes a smoke run use that tree, already
# configured with LUMORA_BENCH=ON (CI runs the programs from its sanitizer
# tree rather than compile a Release tree for a moment's run); figures come
# only from the Release tree.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
mode=full
if [ "${1:-}" = "--smoke" ]; then
  mode=--smoke
  # The programs register one case per benchmark family (the smallest, on
  # one thread) and cut the run counts they fix themselves to one or a few
  # (bench/SmokeRun.h).
  export LUMORA_BENCH_SMOKE=1
  shift
fi
chosen=("$@")
jobs=${LUMORA_JOBS:-$(nproc)}
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=true
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

tree=build/bench
if [ -n "${LUMORA_BENCH_SMOKE_TREE:-}" ]; then
  [ "$mode" = --smoke ] || { echo "bench.sh: LUMORA_BENCH_SMOKE_TREE is for smoke runs only" >&2; exit 2; }
  tree=$LUMORA_BENCH_SMOKE_TREE
  grep -q '^LUMORA_BENCH:BOOL=ON' "$tree/CMakeCache.txt" 2>/dev/null ||
    { echo "bench.sh: $tree is no build tree configured with LUMORA_BENCH=ON" >&2; exit 2; }
else
  cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_BENCH=ON -DLUMORA_SANITIZE= \
    -DLUMORA_WERROR=ON -DLUMORA_UNITY=OFF >/dev/null
fi
# latency_e2e (bench/latency_e2e.py) is no Google Benchmark program: it is
# run after the others, in its own way.
latency=0
programs=()
if [ ${#chosen[@]} -gt 0 ]; then
  cmake --build "$tree" -j "$jobs" --target "${chosen[@]}"
  for name in "${chosen[@]}"; do
    if [ "$name" = latency_e2e ]; then latency=1; else programs+=("$tree/bench/$name"); fi
  done
else
  cmake --build "$tree" -j "$jobs" --target benchmarks
  programs=("$tree"/bench/*_bench)
  latency=1
fi
if [ ${#programs[@]} -gt 0 ]; then
  [ -e "${programs[0]}" ] || { echo "no benchmark programs were built" >&2; exit 1; }
fi

# Under LeakSanitizer (a smoke run from a sanitizer tree), a program that
# drives the system's GStreamer stack has that stack's own leaks suppressed,
# as the tests of the same library have.
leak_options() {
  case "$1" in
    webrtc_bench)
      echo "${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/tests/webrtc/webrtc-lsan.supp:print_suppressions=0:fast_unwind_on_malloc=0" ;;
    *) echo "${LSAN_OPTIONS:-}" ;;
  esac
}

# A smoke run: the programs run $jobs at a time (much of their time waits on
# the servers and hosts they start), latency_e2e, the longest, first; each
# one's output goes to $tree/<name>.smoke.txt and is shown when it fails.
# Every case runs an iteration or a few; a crash, an error or a case that
# reports one fails the run. The limits only end a hang: from the sanitizer
# tree on two busy cores a program takes seconds, latency_e2e under a minute.
smoke_one() {
  local name=$1 limit=$2 started=$SECONDS status=0
  shift 2
  LSAN_OPTIONS=$(leak_options "$name") timeout "$limit" "$@" >"$tree/$name.smoke.txt" 2>&1 || status=$?
  if [ "$status" = 0 ] && grep -q "ERROR OCCURRED" "$tree/$name.smoke.txt"; then
    status=1
  fi
  echo "$status $((SECONDS - started))" >"$tree/$name.smoke.status"
}

if [ "$mode" = --smoke ]; then
  names=()
  running=0
  start_smoke() {
    if [ "$running" -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    names+=("$1")
    rm -f "$tree/$1.smoke.status"
    smoke_one "$@" &
    running=$((running + 1))
  }
  if [ "$latency" = 1 ]; then
    if [ -x "$tree/bench/latency_e2e" ]; then
      start_smoke latency_e2e 600 "$tree/bench/latency_e2e" --smoke
    else
      echo "== latency_e2e: not built in this configuration (no engine or codec target)"
    fi
  fi
  for program in "${programs[@]}"; do
    start_smoke "$(basename "$program")" 300 "$program" --benchmark_min_time=0.001 --benchmark_color=false
  done
  wait
  failed=()
  for name in "${names[@]}"; do
    status=1 seconds=?
    [ -e "$tree/$name.smoke.status" ] && read -r status seconds <"$tree/$name.smoke.status"
    if [ "$name" = latency_e2e ] && [ "$status" = 77 ]; then
      echo "== latency_e2e skipped: $(grep -m1 SKIPPED "$tree/$name.smoke.txt" || echo 'the private hosts cannot be made here')"
      continue
    fi
    echo "== $name (smoke run): $seconds s"
    if [ "$status" != 0 ]; then
      cat "$tree/$name.smoke.txt"
      grep "ERROR OCCURRED" "$tree/$name.smoke.txt" >&2 || true
      echo "$name failed its smoke run ($status)" >&2
      failed+=("$name")
    fi
  done
  [ ${#failed[@]} = 0 ] || exit 1
  exit 0
fi

for program in "${programs[@]}"; do
  name=$(basename "$program")
  echo "== $name"
  output=$(timeout 1800 "$program" --benchmark_color=false)
  mkdir -p bench/results
  {
    echo "# $name"
    echo
    echo "| date | machine | cores | load (1, 5, 15 min) |"
    echo "|---|---|---|---|"
    echo "| $(date -u +%Y-%m-%d) | $(uname -m), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ *//') | $(nproc) | $(cut -d' ' -f1-3 /proc/loadavg) |"
    echo
    echo "Ratios as the program prints them after its runs (no figure gates CI):"
    echo
    echo '```'
    # The ratio tables follow the benchmark rows; drop the rows themselves.
    # (the programs' own reporters colour their output: colours are dropped).
    sed 's/\x1b\[[0-9;]*m//g' <<<"$output" |
      grep -vE '^(Benchmark|-{5,}|Run on|CPU Caches|  L[0-9]|Load Average|\*\*\*WARNING)' |
      grep -vE '^[A-Za-z0-9_]+[/ ].*[0-9.]+ (ns|us|ms|s) +[0-9.]+ (ns|us|ms|s) +[0-9]+' | sed '/./,$!d'
    echo '```'
  } >"bench/results/$name.md"
  echo "wrote bench/results/$name.md"
done

# End-to-end latency through the real engine on private network namespaces
# (root only; it says why when it skips). It takes the engine's process to
# 2 cores as well as all cores and writes bench/results/latency_e2e.md itself.
if [ "$latency" = 1 ]; then
  runner=$tree/bench/latency_e2e
  if [ ! -x "$runner" ]; then
    echo "== latency_e2e: not built in this configuration (no engine or codec target)"
  else
    echo "== latency_e2e"
    status=0
    timeout 1800 "$runner" 2>&1 | tee "$tree/latency_e2e.txt" || status=$?
    if [ "$status" = 77 ]; then
      echo "latency_e2e skipped: $(grep -m1 SKIPPED "$tree/latency_e2e.txt" || echo 'the private hosts cannot be made here')"
    elif [ "$status" != 0 ]; then
      echo "latency_e2e failed ($status)" >&2
      exit 1
    fi
  fi
fi
