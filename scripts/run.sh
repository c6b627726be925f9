#!/usr/bin/env bash
# Sets up the machine, builds the application and starts it, never on this
# machine's own network: as root inside a private network namespace ("PC")
# joined by a veth pair to a second one ("projector") and to nothing else;
# otherwise in an unprivileged user namespace with loopback only. A private
# PulseAudio server and (without a usable local display) a private Xvfb run
# on the PC side. Every process started here is ended at exit: the
# application first with SIGTERM, so its exit sequence runs.
#
#   ./scripts/run.sh [--projector] [--profile DIR] [--verbose] [--check]
#
# --projector  also start a projector peer in the projector namespace
# --profile    keep the application's profile (HOME, XDG folders) in DIR
#              (default: a throw-away one under out/run-profile)
# --check      start, wait for the window, end with SIGTERM, and check the
#              exit code and that nothing of the run is left (used by CI);
#              with --projector, first check that the peer answers a search
#
# LUMORA_RUN_BUILD_DIR=DIR uses an already configured build tree (the test
# script passes its sanitizer tree): no set-up, no configure step.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

projector=0 check=0 verbose=0 profile=""
while [ $# -gt 0 ]; do
  case "$1" in
    --projector) projector=1 ;;
    --check) check=1 ;;
    --verbose) verbose=1 ;;
    --profile) profile=$2; shift ;;
    *) echo "usage: $0 [--projector] [--profile DIR] [--verbose] [--check]" >&2; exit 2 ;;
  esac
  shift
done

# The application loads the engine library at run time (it is no link
# dependency of the runner), so both are built.
if [ -n "${LUMORA_RUN_BUILD_DIR:-}" ]; then
  build=$(cd "$LUMORA_RUN_BUILD_DIR" && pwd)
  cmake --build "$build" -j "${LUMORA_JOBS:-$(nproc)}" --target lumora_runner KDL_ZEVI > /dev/null
else
  build="$here/build/app"
  if [ "${LUMORA_RUN_SKIP_SETUP:-0}" != 1 ]; then "$here/scripts/setup.sh"; fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_BENCH=OFF > /dev/null
  cmake --build "$build" -j "${LUMORA_JOBS:-$(nproc)}" --target lumora_runner KDL_ZEVI
fi
app="$build/Lumora.app/Contents/MacOS/Corvane Lumora"
engine="$build/Lumora.app/Contents/Frameworks/KDL_ZEVI.framework/KDL_ZEVI"
[ -x "$app" ] || { echo "run.sh: $app was not built" >&2; exit 1; }
[ -f "$engine" ] || { echo "run.sh: the engine library $engine was not built" >&2; exit 1; }

mkdir -p out
tag="lumora$$"
pc_ns="${tag}pc" pj_ns="${tag}pj"
pids=() netns=() app_pid="" left_in_ns=0

cleanup() {
  set +e
  if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
    kill -TERM "$app_pid"
    for _ in $(seq 350); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
    kill -0 "$app_pid" 2>/dev/null && kill -KILL "$app_pid"
  fi
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do
    for _ in $(seq 200); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null
  done
  # Anything still inside the namespaces was started by this run.
  for ns in "${netns[@]}"; do
    for pid in $(ip netns pids "$ns" 2>/dev/null); do left_in_ns=1; kill -KILL "$pid" 2>/dev/null; done
    ip netns delete "$ns" 2>/dev/null
  done
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Namespaces of earlier runs whose script is gone.
if [ "$(id -u)" = 0 ]; then
  for ns in $(ip netns list 2>/dev/null | awk '{print $1}' | grep -E '^lumora[0-9]+(pc|pj)$' || true); do
    owner=${ns#lumora}; owner=${owner%pc}; owner=${owner%pj}
    kill -0 "$owner" 2>/dev/null || ip netns delete "$ns" 2>/dev/null || true
  done
fi

# ---- Network: never the machine's own.
if [ "$(id -u)" = 0 ] && ip netns add "$pc_ns" 2>/dev/null; then
  netns+=("$pc_ns")
  ip netns add "$pj_ns"; netns+=("$pj_ns")
  ip link add "${tag}a" type veth peer name "${tag}b"
  ip link set "${tag}a" netns "$pc_ns"
  ip link set "${tag}b" netns "$pj_ns"
  ip -n "$pc_ns" link set lo up
  ip -n "$pj_ns" link set lo up
  ip -n "$pc_ns" addr add 192.0.2.1/24 broadcast 192.0.2.255 dev "${tag}a"
  ip -n "$pj_ns" addr add 192.0.2.20/24 broadcast 192.0.2.255 dev "${tag}b"
  ip -n "$pc_ns" link set "${tag}a" up
  ip -n "$pj_ns" link set "${tag}b" up
  in_pc=(ip netns exec "$pc_ns")
  in_pj=(ip netns exec "$pj_ns")
  echo "Network: namespace $pc_ns (192.0.2.1) joined to $pj_ns (192.0.2.20), nothing else"
elif unshare -rn true 2>/dev/null; then
  in_pc=(unshare -rn --)
  in_pj=()
  echo "Network: a user namespace with loopback only (the engine will find no network)"
  if [ "$projector" = 1 ]; then
    echo "run.sh: --projector needs two network namespaces (run as root); refused" >&2
    exit 1
  fi
else
  echo "run.sh: neither network namespaces (root) nor user namespaces are available;" >&2
  echo "        the application is not started on this machine's own network." >&2
  exit 1
fi

# ---- Profile: its own HOME, XDG folders and a 0700 runtime folder.
if [ -z "$profile" ]; then
  profile="$here/out/run-profile"
  rm -rf "$profile"
fi
mkdir -p "$profile/config" "$profile/data" "$profile/cache" "$profile/run"
chmod 700 "$profile/run"
export HOME="$profile" XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data"
export XDG_CACHE_HOME="$profile/cache" XDG_RUNTIME_DIR="$profile/run"
# The check is about the main window: its profile has the first-run
# questions answered (not resident, a save folder), as a second start has.
prefs="$XDG_CONFIG_HOME/com.corvane.projector.lumora/preferences.json"
if [ "$check" = 1 ] && [ ! -e "$prefs" ]; then
  mkdir -p "$(dirname "$prefs")" "$profile/saved"
  printf '{"LastCheckedPrivacyStatementVersion": 1, "LastResearchUsageSituationVersion": 1, "ResearchUsageSituation": 0, "ResidentApp": 0, "AnnotationFileFolderPath": "%s"}\n' \
    "$profile/saved" > "$prefs"
  chmod 600 "$prefs"
fi

# ---- Display: a local X server (":N", reached through its socket), else our own Xvfb.
own_display=0
case "${DISPLAY:-}" in
  :[0-9]*) [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] && xdpyinfo > /dev/null 2>&1 || own_display=1 ;;
  *) own_display=1 ;;
esac
if [ "$own_display" = 1 ]; then
  for n in $(seq 90 140); do [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || break; done
  Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp > out/run-xvfb.log 2>&1 &
  pids+=($!)
  export DISPLAY=":$n"
  # The window must not start before the server answers, however slow the machine.
  ready=0
  for _ in $(seq 600); do xdpyinfo > /dev/null 2>&1 && { ready=1; break; }; sleep 0.1; done
  [ "$ready" = 1 ] || { echo "run.sh: the private Xvfb on $DISPLAY did not answer within 60 s" >&2; cat out/run-xvfb.log >&2; exit 1; }
  echo "Display: private Xvfb $DISPLAY"
fi
unset XAUTHORITY || true

# ---- Sound: a private PulseAudio server in the profile's runtime folder.
"${in_pc[@]}" env HOME="$HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no --disable-shm=yes -L "module-native-protocol-unix" -L "module-null-sink" \
  > out/run-pulseaudio.log 2>&1 &
pids+=($!)
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"

# ---- The projector peer: search, sessions and the web interface, in the
# projector namespace.
if [ "$projector" = 1 ]; then
  rm -rf out/run-projector
  mkdir -p out/run-projector
  python3 "$here/scripts/run_projector.py" "$pc_ns" "$pj_ns" "$here/out/run-projector" \
    > out/run-projector.log 2>&1 &
  pids+=($!)
  for _ in $(seq 600); do
    grep -q '^PROJECTOR-READY' out/run-projector.log 2>/dev/null && break
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^PROJECTOR-READY' out/run-projector.log 2>/dev/null; then
    echo "run.sh: the projector peer did not start (out/run-projector.log):" >&2
    tail -n 40 out/run-projector.log >&2
    exit 1
  fi
  grep '^Projector:' out/run-projector.log
fi

answered=0
if [ "$check" = 1 ] && [ "$projector" = 1 ]; then
  "${in_pc[@]}" python3 "$here/scripts/run_projector.py" --search && answered=1
  echo "check: the projector peer answered a search: $answered"
fi

# Sanitizer builds: a leak report at exit (a timer not yet fired when the
# loop ends) would change the exit code this run checks, and the X keyboard
# library of Qt's xcb platform reads past a string that strict string checks
# catch; leaks and strings are the test suite's business, not the run's.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0:strict_string_checks=0"

args=()
if [ "$verbose" = 1 ] || [ "$check" = 1 ]; then args+=(--verbose); fi
"${in_pc[@]}" env DISPLAY="$DISPLAY" HOME="$HOME" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" XDG_DATA_HOME="$XDG_DATA_HOME" \
  XDG_CACHE_HOME="$XDG_CACHE_HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" PULSE_SERVER="$PULSE_SERVER" \
  ASAN_OPTIONS="$ASAN_OPTIONS" \
  "$app" "${args[@]}" > >(tee out/run-app.log) 2>&1 &
app_pid=$!
echo "Application: pid $app_pid (log: out/run-app.log)"

if [ "$check" = 1 ]; then
  shown=0
  for _ in $(seq 900); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Corvane Lumora"'; then shown=1; break; fi
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ "$shown" = 1 ] || xwininfo -root -tree 2>/dev/null | grep -v '"has no name"' | head -n 20
  if [ "$shown" = 1 ] && command -v import > /dev/null; then import -window root out/run-screenshot.png 2>/dev/null || true; fi
  # The window is up: give the engine's start a moment before the exit request.
  [ "$shown" = 1 ] && sleep 1
  kill -TERM "$app_pid" 2>/dev/null || true
  status=0
  wait "$app_pid" || status=$?
  app_pid=""
  started=("${pids[@]}")
  cleanup
  trap - EXIT
  left=0
  for pid in "${started[@]}"; do kill -0 "$pid" 2>/dev/null && left=1; done
  ip netns list 2>/dev/null | grep -q "^$tag" && left=1
  [ "$left_in_ns" = 1 ] && left=1
  echo "check: window shown: $shown; exit code: $status; anything left: $left"
  ok=1
  { [ "$shown" = 1 ] && [ "$status" = 0 ] && [ "$left" = 0 ]; } || ok=0
  grep -q "Exit sequence done" out/run-app.log || { echo "check: no \"Exit sequence done\" in the log"; ok=0; }
  if grep -q "libraryNotFound" out/run-app.log; then echo "check: the engine library was not loaded"; ok=0; fi
  if [ "$projector" = 1 ] && [ "$answered" = 0 ]; then ok=0; fi
  if [ "$ok" = 0 ]; then
    echo "check: FAILED (log: out/run-app.log)"
    tail -n 40 out/run-app.log
    exit 1
  fi
  echo "check: passed"
  exit 0
fi
wait "$app_pid"
