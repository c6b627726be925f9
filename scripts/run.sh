#!/usr/bin/env bash
# Sets up the machine, builds the application and starts it, never on this
# machine's own network: as root inside a private network namespace ("PC")
# joined by a veth pair to a second one ("projector") and to nothing else;
# otherwise in an unprivileged user namespace with loopback only. A private
# PulseAudio server, a private session bus and (without a usable local
# display) a private Xvfb run on the PC side. Every process started here is
# ended at exit: the application first with SIGTERM, so its exit sequence
# runs.
#
#   ./scripts/run.sh [--projector] [--profile DIR] [--screen WxH] [--out DIR]
#                    [--verbose] [--returning] [--check | --drive PROGRAM [ARGS...]]
#
# --projector  also start a projector peer in the projector namespace
# --returning  a profile without one has the first-run questions answered
#              (not resident, a save folder), as a second start has: the
#              main window comes first (always so with --check)
# --profile    keep the application's profile (HOME, XDG folders) in DIR
#              (default: a throw-away one under the output folder)
# --screen     the size of the private Xvfb's screen (default 1280x800);
#              always a private Xvfb then, even with a local display
# --out        the output folder: logs, profile, the peer's files (default out)
# --check      start, wait for the window, end with SIGTERM, and check the
#              exit code and that nothing of the run is left (used by CI);
#              with --projector, first check that the peer answers a search
# --drive      start everything as usual on a private Xvfb, with a fresh
#              profile, then run PROGRAM (the rest of the line) as a user
#              of the window; then ask the application to quit and end
#              everything; exit with PROGRAM's status (1 when it passed but
#              the application did not end cleanly), or 77 where the
#              namespaces cannot be made. PROGRAM sees
#              DISPLAY, PULSE_SERVER, HOME and the XDG folders of the run and
#                LUMORA_RUN_OUT           a fresh folder of its own for what
#                                         it keeps (under the output folder)
#                LUMORA_RUN_BUILD         the build tree
#                LUMORA_RUN_SCREEN        WxH of the screen
#                LUMORA_RUN_APP_PID       the application's process
#                LUMORA_RUN_APP_LOG       its log
#                LUMORA_RUN_PC_NAMESPACE, LUMORA_RUN_PJ_NAMESPACE
#              and with --projector
#                LUMORA_RUN_PEER_DIR      the projector peers' folder (reports,
#                                         command pipes, channel dumps)
#                LUMORA_RUN_PEER_NAME, LUMORA_RUN_PEER_CODE,
#                LUMORA_RUN_PEER_ADDRESS  as the projector printed them
#
# LUMORA_PYTHON names the interpreter of the peers (default python3).
# LUMORA_RUN_BUILD_DIR=DIR uses an already configured build tree (the test
# script passes its sanitizer tree): no set-up, no configure step;
# LUMORA_RUN_SKIP_BUILD=1 then also leaves out the build (a test of a tree
# built before).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
python=${LUMORA_PYTHON:-python3}

usage() {
  echo "usage: $0 [--projector] [--profile DIR] [--screen WxH] [--out DIR] [--verbose] [--returning]" \
       "[--check | --drive PROGRAM [ARGS...]]" >&2
  exit 2
}
projector=0 check=0 verbose=0 returning=0 profile="" screen="" out="$here/out" drive=()
while [ $# -gt 0 ]; do
  case "$1" in
    --projector) projector=1 ;;
    --check) check=1; returning=1 ;;
    --returning) returning=1 ;;
    --verbose) verbose=1 ;;
    --profile) [ $# -ge 2 ] || usage; profile=$2; shift ;;
    --screen) [ $# -ge 2 ] || usage; screen=$2; shift ;;
    --out) [ $# -ge 2 ] || usage; out=$2; shift ;;
    --drive) shift; [ $# -ge 1 ] || usage; drive=("$@"); break ;;
    *) usage ;;
  esac
  shift
done
if [ -n "$screen" ] && ! [[ $screen =~ ^[1-9][0-9]{2,4}x[1-9][0-9]{2,4}$ ]]; then
  echo "run.sh: --screen takes WIDTHxHEIGHT, e.g. 1920x1080 (got \"$screen\")" >&2
  exit 2
fi
if [ "$check" = 1 ] && [ ${#drive[@]} -gt 0 ]; then
  echo "run.sh: --check and --drive are two different runs; give one" >&2
  exit 2
fi
# Skipped, not failed, where this machine cannot make the namespaces a
# driven run needs.
if [ ${#drive[@]} -gt 0 ] && [ "$(id -u)" != 0 ]; then
  echo "run.sh: SKIPPED: --drive needs network namespaces (run as root)"
  exit 77
fi

# The runner depends on everything the bundle holds (the engine and what it
# loads by name, the pictures, the script assets), so building it builds the
# whole bundle.
if [ -n "${LUMORA_RUN_BUILD_DIR:-}" ]; then
  build=$(cd "$LUMORA_RUN_BUILD_DIR" && pwd)
  if [ "${LUMORA_RUN_SKIP_BUILD:-0}" != 1 ]; then
    cmake --build "$build" -j "${LUMORA_JOBS:-$(nproc)}" --target lumora_runner > /dev/null
  fi
else
  build="$here/build/app"
  if [ "${LUMORA_RUN_SKIP_SETUP:-0}" != 1 ]; then "$here/scripts/setup.sh"; fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DLUMORA_BENCH=OFF > /dev/null
  cmake --build "$build" -j "${LUMORA_JOBS:-$(nproc)}" --target lumora_runner
fi
app="$build/Lumora.app/Contents/MacOS/Corvane Lumora"
engine="$build/Lumora.app/Contents/Frameworks/KDL_ZEVI.framework/KDL_ZEVI"
[ -x "$app" ] || { echo "run.sh: $app was not built" >&2; exit 1; }
[ -f "$engine" ] || { echo "run.sh: the engine library $engine was not built" >&2; exit 1; }

mkdir -p "$out"
out=$(cd "$out" && pwd)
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
elif [ ${#drive[@]} -gt 0 ]; then
  echo "run.sh: SKIPPED: --drive needs network namespaces, and ip netns add failed here"
  exit 77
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
  profile="$out/run-profile"
  rm -rf "$profile"
fi
mkdir -p "$profile/config" "$profile/data" "$profile/cache" "$profile/run"
chmod 700 "$profile/run"
export HOME="$profile" XDG_CONFIG_HOME="$profile/config" XDG_DATA_HOME="$profile/data"
export XDG_CACHE_HOME="$profile/cache" XDG_RUNTIME_DIR="$profile/run"
# The check is about the main window: its profile has the first-run
# questions answered (not resident, a save folder), as a second start has.
prefs="$XDG_CONFIG_HOME/com.corvane.projector.lumora/preferences.json"
if [ "$returning" = 1 ] && [ ! -e "$prefs" ]; then
  mkdir -p "$(dirname "$prefs")" "$profile/saved"
  printf '{"LastCheckedPrivacyStatementVersion": 1, "LastResearchUsageSituationVersion": 1, "ResearchUsageSituation": 0, "ResidentApp": 0, "AnnotationFileFolderPath": "%s"}\n' \
    "$profile/saved" > "$prefs"
  chmod 600 "$prefs"
fi

# ---- Display: a local X server (":N", reached through its socket), else our own Xvfb.
# A driven run, or one with a screen size of its own, never uses a local display.
own_display=0
case "${DISPLAY:-}" in
  :[0-9]*) [ -S "/tmp/.X11-unix/X${DISPLAY#:}" ] && xdpyinfo > /dev/null 2>&1 || own_display=1 ;;
  *) own_display=1 ;;
esac
{ [ -n "$screen" ] || [ ${#drive[@]} -gt 0 ]; } && own_display=1
if [ "$own_display" = 1 ]; then
  # A display number of its own, away from the low numbers other programs
  # take for granted; the server writes it back once it accepts connections,
  # and gives up when another server holds the number, so the next is tried.
  ready=0 number=""
  first=$((100 + $$ % 800))
  for n in $(seq "$first" $((first + 49))); do
    [ -e "/tmp/.X$n-lock" ] && continue
    rm -f "$out/run-xvfb.display"
    Xvfb ":$n" -displayfd 3 -screen 0 "${screen:-1280x800}x24" -nolisten tcp 3> "$out/run-xvfb.display" \
      > "$out/run-xvfb.log" 2>&1 &
    xvfb=$!
    # The window must not start before the server answers, however slow the machine.
    for _ in $(seq 600); do
      number=$(head -n 1 "$out/run-xvfb.display" 2>/dev/null || true)
      if [ "$number" = "$n" ] && DISPLAY=":$n" xdpyinfo > /dev/null 2>&1; then ready=1; break; fi
      kill -0 "$xvfb" 2>/dev/null || break
      sleep 0.1
    done
    if [ "$ready" = 1 ]; then pids+=("$xvfb"); break; fi
    if kill -0 "$xvfb" 2>/dev/null; then
      pids+=("$xvfb")
      echo "run.sh: the private Xvfb on :$n did not answer within 60 s" >&2; cat "$out/run-xvfb.log" >&2; exit 1
    fi
  done
  [ "$ready" = 1 ] || { echo "run.sh: no free display number for the private Xvfb" >&2; cat "$out/run-xvfb.log" >&2; exit 1; }
  export DISPLAY=":$number"
  echo "Display: private Xvfb $DISPLAY (${screen:-1280x800})"
fi
unset XAUTHORITY || true

# ---- Sound: a private PulseAudio server in the profile's runtime folder.
# No message bus: on the desktop's session bus the desktop's own sound server
# already holds the name this one would claim, and it would exit at start.
"${in_pc[@]}" env HOME="$HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" DBUS_SESSION_BUS_ADDRESS=disabled: pulseaudio -n --daemonize=no --exit-idle-time=-1 \
  --use-pid-file=no --disable-shm=yes -L "module-native-protocol-unix" -L "module-null-sink" \
  > "$out/run-pulseaudio.log" 2>&1 &
pulse_pid=$!
pids+=($pulse_pid)
export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
for _ in $(seq 100); do
  [ -S "$XDG_RUNTIME_DIR/pulse/native" ] || ! kill -0 "$pulse_pid" 2>/dev/null && break
  sleep 0.1
done
if ! kill -0 "$pulse_pid" 2>/dev/null || [ ! -S "$XDG_RUNTIME_DIR/pulse/native" ]; then
  echo "run.sh: the private sound server did not start, so no sound reaches the projector:" >&2
  tail -n 5 "$out/run-pulseaudio.log" >&2
fi

# ---- Session bus: a private one, so that no bus a library of the application
# would launch on demand (dbus-launch) outlives the run.
bus="$XDG_RUNTIME_DIR/bus"
"${in_pc[@]}" env HOME="$HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" dbus-daemon --session --nofork --nopidfile \
  --address="unix:path=$bus" > "$out/run-dbus.log" 2>&1 &
pids+=($!)
for _ in $(seq 300); do [ -S "$bus" ] && break; kill -0 "${pids[-1]}" 2>/dev/null || break; sleep 0.1; done
[ -S "$bus" ] || { echo "run.sh: the private session bus did not start:" >&2; cat "$out/run-dbus.log" >&2; exit 1; }
export DBUS_SESSION_BUS_ADDRESS="unix:path=$bus"

# ---- The projector peer: search, sessions and the web interface, in the
# projector namespace.
peer_line=""
if [ "$projector" = 1 ]; then
  rm -rf "$out/run-projector"
  mkdir -p "$out/run-projector"
  "$python" "$here/scripts/run_projector.py" "$pc_ns" "$pj_ns" "$out/run-projector" \
    > "$out/run-projector.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 600); do
    grep -q '^PROJECTOR-READY' "$out/run-projector.log" 2>/dev/null && break
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
  done
  if ! grep -q '^PROJECTOR-READY' "$out/run-projector.log" 2>/dev/null; then
    echo "run.sh: the projector peer did not start ($out/run-projector.log):" >&2
    tail -n 40 "$out/run-projector.log" >&2
    exit 1
  fi
  peer_line=$(grep '^Projector:' "$out/run-projector.log")
  echo "$peer_line"
fi

answered=0
if [ "$check" = 1 ] && [ "$projector" = 1 ]; then
  "${in_pc[@]}" "$python" "$here/scripts/run_projector.py" --search && answered=1
  echo "check: the projector peer answered a search: $answered"
fi

# Sanitizer builds: leaks are reported at exit, leaving aside the one
# allocation the message-bus library keeps for the life of the process; the
# X keyboard library of Qt's xcb platform reads past a string, which strict
# string checks would stop the run for. The leak check's tracer must not
# read dynamic TLS through the runtime's __tls_get_addr interceptor, which
# mistakes some blocks for an old glibc layout and crashes the tracer at exit.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=1:strict_string_checks=0:intercept_tls_get_addr=0"
export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$here/tests/app/qor_app/ui/lsan-x11.supp:print_suppressions=0:fast_unwind_on_malloc=0"

args=()
if [ "$verbose" = 1 ] || [ "$check" = 1 ] || [ ${#drive[@]} -gt 0 ]; then args+=(--verbose); fi
"${in_pc[@]}" env DISPLAY="$DISPLAY" HOME="$HOME" XDG_CONFIG_HOME="$XDG_CONFIG_HOME" XDG_DATA_HOME="$XDG_DATA_HOME" \
  XDG_CACHE_HOME="$XDG_CACHE_HOME" XDG_RUNTIME_DIR="$XDG_RUNTIME_DIR" PULSE_SERVER="$PULSE_SERVER" \
  DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS" ASAN_OPTIONS="$ASAN_OPTIONS" LSAN_OPTIONS="$LSAN_OPTIONS" \
  "$app" "${args[@]}" > >(tee "$out/run-app.log") 2>&1 &
app_pid=$!
echo "Application: pid $app_pid (log: $out/run-app.log)"

if [ ${#drive[@]} -gt 0 ]; then
  # The driving program works the window from outside, in this namespace.
  words() { sed -nE "s/.*$1 ([^ ,]+).*/\1/p" <<<"$peer_line"; }
  status=0
  rm -rf "$out/drive"
  mkdir -p "$out/drive"
  LUMORA_RUN_OUT="$out/drive" LUMORA_RUN_BUILD="$build" LUMORA_RUN_SCREEN="${screen:-1280x800}" \
  LUMORA_RUN_APP_PID="$app_pid" LUMORA_RUN_APP_LOG="$out/run-app.log" \
  LUMORA_RUN_PC_NAMESPACE="$pc_ns" LUMORA_RUN_PJ_NAMESPACE="$pj_ns" \
  LUMORA_RUN_PEER_DIR="$([ "$projector" = 1 ] && echo "$out/run-projector")" \
  LUMORA_RUN_PEER_NAME="$(words name)" LUMORA_RUN_PEER_CODE="$(words "connection code")" \
  LUMORA_RUN_PEER_ADDRESS="$(words address)" \
    "${drive[@]}" || status=$?
  echo "drive: ${drive[*]} ended with $status"
  # Then the application is asked to quit: its exit sequence must end it
  # cleanly, as after a person's session.
  ended=0
  kill -TERM "$app_pid" 2>/dev/null || true
  for _ in $(seq 350); do kill -0 "$app_pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$app_pid" 2>/dev/null; then
    kill -KILL "$app_pid" 2>/dev/null || true
    echo "drive: the application did not end within 35 s of the exit request"
    ended=1
  fi
  app_status=0
  wait "$app_pid" || app_status=$?
  app_pid=""
  echo "drive: the application ended with $app_status"
  if [ "$ended" = 1 ] || [ "$app_status" != 0 ] || ! grep -q "Exit sequence done" "$out/run-app.log"; then
    echo "drive: FAILED: the application did not end cleanly (log: $out/run-app.log)"
    tail -n 40 "$out/run-app.log"
    [ "$status" = 0 ] && status=1
  fi
  exit "$status"
fi

if [ "$check" = 1 ]; then
  shown=0
  for _ in $(seq 900); do
    if xwininfo -root -tree 2>/dev/null | grep -q '"Corvane Lumora"'; then shown=1; break; fi
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  [ "$shown" = 1 ] || xwininfo -root -tree 2>/dev/null | grep -v '"has no name"' | head -n 20
  if [ "$shown" = 1 ] && command -v import > /dev/null; then import -window root "$out/run-screenshot.png" 2>/dev/null || true; fi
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
  grep -q "Exit sequence done" "$out/run-app.log" || { echo "check: no \"Exit sequence done\" in the log"; ok=0; }
  if grep -q "libraryNotFound" "$out/run-app.log"; then echo "check: the engine library was not loaded"; ok=0; fi
  # A failure a user cannot see is logged as an error: a start with none is the
  # only clean start (a text read outside the window's language is one).
  if grep -q "^\[E\] " "$out/run-app.log"; then
    echo "check: the application logged errors:"; grep "^\[E\] " "$out/run-app.log" | head -n 10; ok=0
  fi
  if [ "$projector" = 1 ] && [ "$answered" = 0 ]; then ok=0; fi
  if [ "$ok" = 0 ]; then
    echo "check: FAILED (log: $out/run-app.log)"
    tail -n 40 "$out/run-app.log"
    exit 1
  fi
  echo "check: passed"
  exit 0
fi
wait "$app_pid"
