#!/usr/bin/env bash
# Builds the benchmark programs in Release (no sanitizers) in build/bench.
#   scripts/bench.sh --smoke    runs each for a moment: it must run, no figure
#                               is judged (CI does this)
#   scripts/bench.sh            runs each in full and rewrites its ratio table
#                               in bench/results/<program>.md
# Program names after the mode (or alone) limit it to those programs.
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

cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_BENCH=ON -DLUMORA_SANITIZE= \
  -DLUMORA_WERROR=ON -DLUMORA_UNITY=OFF >/dev/null
if [ ${#chosen[@]} -gt 0 ]; then
  cmake --build build/bench -j "$jobs" --target "${chosen[@]}"
  programs=()
  for name in "${chosen[@]}"; do programs+=("build/bench/bench/$name"); done
else
  cmake --build build/bench -j "$jobs" --target benchmarks
  programs=(build/bench/bench/*_bench)
fi
[ -e "${programs[0]}" ] || { echo "no benchmark programs were built" >&2; exit 1; }

for program in "${programs[@]}"; do
  name=$(basename "$program")
  if [ "$mode" = "--smoke" ]; then
    echo "== $name (smoke run)"
    # Every benchmark runs a few iterations; a crash or error fails the run.
    timeout 300 "$program" --benchmark_min_time=0.01 --benchmark_color=false >"build/bench/$name.smoke.txt" 2>&1 ||
      { cat "build/bench/$name.smoke.txt"; echo "$name failed its smoke run" >&2; exit 1; }
    if grep -q "ERROR OCCURRED" "build/bench/$name.smoke.txt"; then
      grep "ERROR OCCURRED" "build/bench/$name.smoke.txt" >&2; exit 1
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
