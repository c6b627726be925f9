#!/usr/bin/env bash
# Builds the libFuzzer programs (clang) and nothing else, then runs each one
# for a while from a copy of its seed folder.
#   scripts/fuzz.sh [--asan] [--seconds N] [program ...]
#     --asan       with AddressSanitizer and UndefinedBehaviorSanitizer
#                  (build/fuzz-asan instead of build/fuzz)
#     --seconds N  run time of each program (default 60; 0 builds only)
# Program names limit the run to those programs. Crashes are kept under
# <build>/findings/<program>/.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
build=build/fuzz
sanitize=
seconds=60
while [ $# -gt 0 ]; do
  case "$1" in
    --asan) build=build/fuzz-asan; sanitize=address,undefined; shift ;;
    --seconds) seconds=${2:?--seconds needs a number}; shift 2 ;;
    --) shift; break ;;
    -*) echo "unknown option: $1" >&2; exit 2 ;;
    *) break ;;
  esac
done
chosen=("$@")
jobs=${LUMORA_JOBS:-$(nproc)}
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=true
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DLUMORA_FUZZ=ON -DLUMORA_SANITIZE="$sanitize" -DLUMORA_BENCH=OFF >/dev/null
if [ ${#chosen[@]} -gt 0 ]; then
  cmake --build "$build" -j "$jobs" --target "${chosen[@]}"
else
  cmake --build "$build" -j "$jobs"
fi
[ "$seconds" -gt 0 ] || exit 0

failed=()
while read -r name corpus; do
  [ -n "$name" ] || continue
  if [ ${#chosen[@]} -gt 0 ] && [[ ! " ${chosen[*]} " =~ " $name " ]]; then continue; fi
  program=$(find "$build" -type f -name "$name" -perm -u+x | head -n 1)
  [ -n "$program" ] || { echo "$name was not built" >&2; failed+=("$name"); continue; }
  work="$build/corpus/$name"
  findings="$build/findings/$name"
  mkdir -p "$work" "$findings"
  # The seed folder in the tree is never written to.
  if [ -n "$corpus" ] && [ -d "$corpus" ]; then cp -r "$corpus"/. "$work"/; fi
  echo "== $name ($seconds s)"
  if ! "$program" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$findings/" "$work" >"$build/$name.log" 2>&1; then
    tail -n 30 "$build/$name.log"
    failed+=("$name")
  fi
done <"$build/fuzzers.txt"

if [ ${#failed[@]} -gt 0 ]; then
  echo "failed: ${failed[*]}" >&2
  exit 1
fi
echo "every fuzz program ran without a finding"
