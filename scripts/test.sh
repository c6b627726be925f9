#!/usr/bin/env bash
# Sets up the machine, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer and runs every test, and builds and runs the
# thread-meeting tests under ThreadSanitizer.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
"$here/scripts/setup.sh"
"$here/scripts/check_dependencies.sh"

jobs=$(nproc)
# Let the compiler cache serve clones in other folders too, and the test
# sources compiled with the shared precompiled header.
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=true CCACHE_SLOPPINESS=pch_defines,time_macros
# Proxies of the environment must never reach a test.
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY

# intercept_tls_get_addr=0: this compiler's sanitizer runtime can take a
# thread's dynamic TLS block for one with an old glibc header when the block
# happens to sit at a certain page offset; the leak check's tracer then reads
# a wrong range and dies at exit ("Tracer caught signal 11") without a report.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

# The AddressSanitizer tree is built with clang, which compiles it in about
# half the time GCC takes. GCC builds the ThreadSanitizer tree, whose thread
# tests clang 14's runtime makes unreliable, with warnings as errors too, so
# the code passes both compilers' checks (the benchmarks' Release tree of
# scripts/bench.sh is GCC's as well). Line tables are all the debug
# information a sanitizer report needs; full debug information would cost a
# fifth more compile time.
cmake -S . -B build/asan -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug \
  -DLUMORA_SANITIZE=address,undefined -DCMAKE_CXX_FLAGS_DEBUG="-gline-tables-only -O1" \
  -DCMAKE_C_FLAGS_DEBUG="-gline-tables-only -O1" -DLUMORA_BENCH=ON -DLUMORA_WERROR=ON
# The ThreadSanitizer tree compiles from here on, on whatever processor time
# the rest leaves: the AddressSanitizer build has gaps (links, steps that wait
# for others) and most tests of the suite below wait on peers, sockets and
# windows. It runs under the idle scheduling class, so it never takes a
# processor another step wants, and timing tests measure the test, not the
# build.
cmake -S . -B build/tsan -G Ninja -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DCMAKE_BUILD_TYPE=Debug \
  -DLUMORA_SANITIZE=thread -DLUMORA_TSAN_ONLY=ON -DCMAKE_CXX_FLAGS_DEBUG="-g1 -O1" -DCMAKE_C_FLAGS_DEBUG="-g1 -O1" \
  -DLUMORA_WERROR=ON >build/tsan-configure.log
tsan_log=build/tsan-build.log
# A session of its own, so that an early exit ends the whole build. Where
# the kernel shares processors between sessions first (autogroups), a new
# session would get as much as the rest together whatever its class: its
# group is given the least weight.
setsid sh -c 'echo 19 >/proc/self/autogroup 2>/dev/null || true; exec chrt --idle 0 "$@"' tsan-build \
  cmake --build build/tsan -j "$jobs" --target tsan_tests >"$tsan_log" 2>&1 &
tsan_build=$!
trap 'kill -- -"$tsan_build" 2>/dev/null || true' EXIT

cmake --build build/asan -j "$jobs"

# Tests that use the display run against a virtual X server of their own,
# which stays up between them: by default it resets itself whenever its last
# client leaves, and each test that opens the display would wait out a reset.
run_ctest() {
  xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" ctest --test-dir "$1" --output-on-failure "${@:2}"
}

# The run command on the sanitizer tree just built: the namespaces, the
# window under its own Xvfb, the projector peer's answer to a search, the
# exit through the exit sequence, nothing left behind. Namespaces need root.
if [ "$(id -u)" = 0 ]; then
  LUMORA_RUN_BUILD_DIR=build/asan LUMORA_JOBS="$jobs" "$here/scripts/run.sh" --check --projector
else
  echo "test.sh: run.sh --check skipped: network namespaces need root"
fi
# The benchmark programs, each run for a moment (from the sanitizer tree: a
# smoke run judges no figure).
LUMORA_BENCH_SMOKE_TREE=build/asan LUMORA_JOBS="$jobs" "$here/scripts/bench.sh" --smoke

status=0
asan_log=build/asan-tests.log
# One test more than there are processors: most tests spend their time
# waiting on peers, sockets, windows and time-outs, so as many tests as
# processors leave them idle much of the time (on two busy processors the
# suite took 24 minutes so, 14 with one test more).
run_ctest build/asan -j "$((jobs + 1))" 2>&1 | tee "$asan_log" || status=$?

echo "test.sh: waiting for the ThreadSanitizer tree's build"
if ! wait "$tsan_build"; then
  tail -n 100 "$tsan_log"
  echo "test.sh: the ThreadSanitizer tree did not build (whole log: $tsan_log)" >&2
  exit 1
fi
trap - EXIT
run_ctest build/tsan -L tsan -j "$jobs" || status=$?

# The full run's summary closes the output; then where the screenshot
# catalogue put its pictures, passed or failed.
echo "test.sh: the AddressSanitizer suite (whole output above and in $asan_log):"
sed -n '/tests passed/,$p' "$asan_log"
echo "test.sh: screenshot catalogue pictures: $here/build/asan/out/catalogue/<language>/"
exit "$status"
