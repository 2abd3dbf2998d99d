#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Drives the window by keyboard under Orca, the screen reader, and checks what Orca says. No
# standard tool does this: a widget test sees only Qt's side of accessibility, while what a
# blind user hears is decided by Orca (which events it follows, what it reads, what it drops),
# so Orca itself must run, headless, with everything it talks to private to this run.
# Usage: scripts/check-orca.sh [--in-root SUITE | PROGRAM [LOGDIR]]
#   PROGRAM  the built tesilka; default build/debug/tesilka, built first with what it needs
#   LOGDIR   where Orca's debug log, speech-dispatcher's log and the window's output go
#            (default: a folder beside PROGRAM, orca-check/)
#   --in-root SUITE  in a fresh minimal root of that Debian release (as root), built there
# Installs what it needs: orca, speech-dispatcher with espeak-ng, xdotool, openbox, Xvfb,
# dbus-daemon, the Czech locale. It refuses to start while any Orca runs on the machine: Orca's
# launcher would find it, and one Orca's --replace kills the others.
set -euo pipefail

here=$(dirname "$(realpath "$0")")
if [ "${1:-}" = --in-root ]; then
    "$here/install-deps.sh" mmdebstrap
    exec "$here/test-debian.sh" --tree "${2:?--in-root needs a suite}" scripts/check-orca.sh
fi
if [ -z "${TESILKA_ORCA_INSIDE:-}" ]; then
    launcher=${CMAKE_CXX_COMPILER_LAUNCHER:-}
    "$here/install-deps.sh" orca speech-dispatcher speech-dispatcher-espeak-ng libao4 xdotool \
        openbox dbus-daemon dbus-bin at-spi2-core ${launcher:+"${launcher##*/}"}
fi
if [ $# -eq 0 ]; then
    (cd "$here/.." && cmake --preset debug >/dev/null &&
        cmake --build --preset debug -j"$(nproc)" --target tesilka)
    set -- "$here/../build/debug/tesilka"
fi
program=$(realpath "$1")
logdir=$(realpath -m "${2:-$(dirname "$program")/orca-check}")

if [ -z "${TESILKA_ORCA_INSIDE:-}" ]; then
    if pgrep -x orca >/dev/null; then
        echo "check-orca: another Orca runs on this machine (pgrep -x orca); not starting beside it" >&2
        exit 2
    fi
    rm -rf "$logdir"
    mkdir -p "$logdir"
    # A home, runtime folder and settings of its own: nothing of the machine's user is read or
    # written, and the speech server started here is found by this Orca only.
    home=$(mktemp -d /tmp/tesilka-orca.XXXXXX)
    trap 'rm -rf "$home"' EXIT
    mkdir -p "$home/run" "$home/config/speech-dispatcher"
    chmod 700 "$home/run"
    # Sound goes nowhere: the default output waits for a sound server that is not there, and
    # Orca's start waits with it.
    echo 'default_driver=null' >"$home/.libao"
    sed -e '/^ *AudioOutputMethod/d' -e '/^ *LogLevel/d' -e '/^ *LogDir/d' \
        /etc/speech-dispatcher/speechd.conf >"$home/config/speech-dispatcher/speechd.conf"
    cat >>"$home/config/speech-dispatcher/speechd.conf" <<CONF
AudioOutputMethod "libao"
LogLevel 5
LogDir "$logdir/speech-dispatcher"
CONF
    mkdir -p "$logdir/speech-dispatcher"
    start=$SECONDS
    status=0
    # Debian's own Python, which has Orca's modules, whatever else the PATH offers.
    env -i PATH="/usr/sbin:/usr/bin:/sbin:/bin" HOME="$home" XDG_RUNTIME_DIR="$home/run" \
        XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
        LANG=cs_CZ.UTF-8 LC_ALL=cs_CZ.UTF-8 GSETTINGS_BACKEND=memory NO_AT_BRIDGE=0 \
        TESILKA_ORCA_INSIDE=1 \
        xvfb-run -a -s "-screen 0 1024x768x24" \
        dbus-run-session -- "$0" "$program" "$logdir" || status=$?
    echo "check-orca: $((SECONDS - start)) s; logs in $logdir"
    exit $status
fi

# Inside: a virtual display and a session bus of this run's own.
pids=()
# Orca does not always end on SIGTERM (once in ten runs it kept running): what is still there
# after 5 seconds is killed.
stop_all() {
    local i pid alive
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
    for _ in $(seq 1 50); do
        alive=0
        for pid in "${pids[@]}"; do ! kill -0 "$pid" 2>/dev/null || alive=1; done
        [ $alive -eq 1 ] || break
        sleep 0.1
    done
    for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
trap stop_all EXIT

# The AT-SPI bus, started now rather than on the first client's call.
dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress \
    >/dev/null
# A window manager, so that the focus comes back to the window after a dialog.
openbox --sm-disable >"$logdir/openbox.log" 2>&1 &
pids+=($!)

# Orca's debug log, line by line, so that it can be read while Orca runs.
/usr/bin/python3 -u - --debug-file="$logdir/orca-debug.log" >"$logdir/orca.out" 2>&1 <<'PY' &
import builtins, runpy, sys
target = sys.argv[1].split("=", 1)[1]
real_open = builtins.open
def line_buffered(file, mode="r", *args, **kwargs):
    if file == target and "w" in mode:
        return real_open(file, mode, buffering=1)
    return real_open(file, mode, *args, **kwargs)
builtins.open = line_buffered
sys.argv = ["orca", "--debug-file=" + target]
runpy.run_path("/usr/bin/orca", run_name="__main__")
PY
pids+=($!)

# Orca is ready when it has said its welcome.
for _ in $(seq 1 300); do
    grep -q "SPEECH OUTPUT" "$logdir/orca-debug.log" 2>/dev/null && break
    kill -0 "${pids[-1]}" 2>/dev/null || break
    sleep 0.1
done
grep -qs "SPEECH OUTPUT" "$logdir/orca-debug.log" || { echo "check-orca: Orca did not start"; \
    cat "$logdir/orca.out"; exit 1; }

cd "$logdir"
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb "$program" >"$logdir/tesilka.out" 2>&1 &
pids+=($!)
/usr/bin/python3 "$here/orca-steps.py" "$logdir/orca-debug.log" "$logdir"
