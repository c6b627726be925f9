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
  # Programs that fix their own run counts cut them to one or a few.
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

for program in "${programs[@]}"; do
  name=$(basename "$program")
  if [ "$mode" = "--smoke" ]; then
    echo "== $name (smoke run)"
    # Every benchmark runs a few iterations; a crash or error fails the run.
    LSAN_OPTIONS=$(leak_options "$name") \
      timeout 300 "$program" --benchmark_min_time=0.01 --benchmark_color=false >"$tree/$name.smoke.txt" 2>&1 ||
      { cat "$tree/$name.smoke.txt"; echo "$name failed its smoke run" >&2; exit 1; }
    if grep -q "ERROR OCCURRED" "$tree/$name.smoke.txt"; then
      grep "ERROR OCCURRED" "$tree/$name.smoke.txt" >&2; exit 1
    fi
    continue
  fi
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
# (root only; it says why when it skips). The smoke run draws a few frames of
# each scene at all cores; the full run also takes the engine's process to
# 2 cores and writes bench/results/latency_e2e.md itself.
if [ "$latency" = 1 ]; then
  runner=$tree/bench/latency_e2e
  if [ ! -x "$runner" ]; then
    echo "== latency_e2e: not built in this configuration (no engine or codec target)"
  else
    arguments=()
    [ "$mode" = --smoke ] && arguments=(--smoke)
    echo "== latency_e2e${arguments:+ (smoke run)}"
    status=0
    if [ "$mode" = --smoke ]; then
      timeout 120 "$runner" "${arguments[@]}" >"$tree/latency_e2e.smoke.txt" 2>&1 || status=$?
      log=$tree/latency_e2e.smoke.txt
    else
      timeout 1800 "$runner" 2>&1 | tee "$tree/latency_e2e.txt" || status=$?
      log=$tree/latency_e2e.txt
    fi
    if [ "$status" = 77 ]; then
      echo "latency_e2e skipped: $(grep -m1 SKIPPED "$log" || echo 'the private hosts cannot be made here')"
    elif [ "$status" != 0 ]; then
      [ "$mode" = --smoke ] && cat "$log"
      echo "latency_e2e failed ($status)" >&2
      exit 1
    fi
  fi
fi
