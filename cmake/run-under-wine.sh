#!/usr/bin/env bash
# Runs a program of the Windows build under wine, in a wine prefix of its own
# inside the build tree. CTest uses it as the cross-compiling emulator, so
# `ctest` in the Windows build folder runs the .exe files.
#
#   run-under-wine.sh --prefix <dir> [--arch win32|win64] [--] <program.exe> [arguments...]
#   run-under-wine.sh --prefix <dir> [--arch win32|win64] --start-server | --stop-server
#
# win32 (the default) makes a 32-bit prefix, as a 32-bit Windows host has;
# win64 one that runs 64-bit programs.
#
# The prefix is created on first use. The wine server and wine's background
# programs are always started here, detached from the caller's output (a test
# program that started them would leave CTest waiting on its pipes until the
# server ends): --start-server starts a server that stays until
# --stop-server; a run without one starts a server that ends by itself ten
# seconds after the last program.
set -euo pipefail

prefix=""
arch=win32
action=run
while [ $# -gt 0 ]; do
  case $1 in
    --prefix) prefix=$2; shift 2 ;;
    --arch) arch=$2; shift 2 ;;
    --start-server) action=start; shift ;;
    --stop-server) action=stop; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ -z "$prefix" ]; then
  echo "$0: --prefix <dir> is required" >&2
  exit 2
fi

prefix=$(realpath -m "$prefix")
export WINEPREFIX=$prefix
# wine wants a home folder; CI may run without one.
export HOME=${HOME:-$prefix}
case $arch in
  win32 | win64) ;;
  *) echo "$0: --arch is win32 or win64, not '$arch'" >&2; exit 2 ;;
esac
export WINEARCH=$arch
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installer dialogs while the prefix is created, and no
# desktop menu entries.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml,winemenubuilder.exe=}

# Debian's wine runs 64-bit programs through its wine64 loader.
if ! command -v wine >/dev/null || ! command -v wineserver >/dev/null ||
  { [ "$arch" = win64 ] && [ ! -x /usr/lib/wine/wine64 ]; }; then
  echo "$0: wine for $arch is not installed (bash tools/install-windows-deps.sh)" >&2
  exit 127
fi

# Starts a wine server for the prefix unless one runs ($1: its persistence
# option), detached from the caller's output. In a new server session wineboot
# then starts wine's own background programs (services, device drivers) with
# no output either: started by a test program they would inherit its standard
# error and hold CTest's pipe open until the server ends.
ensure_server() {
  exec 7>"$prefix.server.lock"
  flock 7
  if wineserver "$1" </dev/null >/dev/null 2>&1; then
    wineboot </dev/null >/dev/null 2>&1 || true
  fi
  flock -u 7
  exec 7>&-
}

# Wine shows windows on an X server, and the window suites need one: a prefix gets an
# Xvfb of its own (when Xvfb is installed), started before the prefix's wine server,
# whose desktop keeps the display it started with, and stopped with --stop-server.
# Without it windows cannot be made and the window suites skip.
ensure_display() {
  mkdir -p "$(dirname "$prefix")"
  exec 6>"$prefix.display.lock"
  flock 6
  start_display
  flock -u 6
  exec 6>&-
}

start_display() {
  local number="" pid=""
  if [ -f "$prefix.display" ]; then read -r number pid <"$prefix.display" || true; fi
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    export DISPLAY=":$number"
    return
  fi
  command -v Xvfb >/dev/null || return 0
  rm -f "$prefix.displayfd"
  # -displayfd: the server picks a free display and writes its number once it is ready.
  setsid Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    </dev/null >/dev/null 2>&1 3>"$prefix.displayfd" &
  pid=$!
  for _ in $(seq 300); do
    number=$(tr -dc 0-9 <"$prefix.displayfd" 2>/dev/null || true)
    [ -n "$number" ] && break
    sleep 0.1
  done
  if [ -z "$number" ]; then
    kill "$pid" 2>/dev/null || true
    return 0
  fi
  echo "$number $pid" >"$prefix.display"
  export DISPLAY=":$number"
}

stop_display() {
  local number="" pid=""
  if [ -f "$prefix.display" ]; then read -r number pid <"$prefix.display" || true; fi
  if [ -n "$pid" ]; then kill "$pid" 2>/dev/null || true; fi
  rm -f "$prefix.display" "$prefix.displayfd"
}

ensure_prefix() {
  if [ -f "$prefix/.zorvelt-ready" ]; then return; fi
  mkdir -p "$(dirname "$prefix")"
  exec 8>"$prefix.lock"
  flock 8
  if [ ! -f "$prefix/.zorvelt-ready" ]; then
    rm -rf "$prefix"
    wineserver -p5 </dev/null >/dev/null 2>&1 || true
    wineboot --init </dev/null >"$prefix.init.log" 2>&1 || {
      cat "$prefix.init.log" >&2
      exit 1
    }
    # wineboot returns before the prefix is fully written; wait until the
    # server (and with it every program of the set-up) has ended.
    wineserver -w
    touch "$prefix/.zorvelt-ready"
  fi
  flock -u 8
  exec 8>&-
}

case $action in
  start)
    ensure_display
    ensure_prefix
    ensure_server -p
    ;;
  stop)
    wineserver -k 2>/dev/null || true
    wineserver -w 2>/dev/null || true
    stop_display
    ;;
  run)
    if [ $# -eq 0 ]; then
      echo "$0: no program to run" >&2
      exit 2
    fi
    ensure_display
    ensure_prefix
    ensure_server -p10
    # Two failures of wine itself are run again, up to three attempts:
    # - 32-bit wine 8 now and then dies of SIGSEGV inside its own ntdll while a
    #   process ends (a wine-internal thread takes a signal as it exits, after the
    #   program has returned; roughly one run in a thousand when several run at
    #   once). A crash of the program itself is a Windows exception and ends it
    #   with an exit code, not a signal.
    # - Now and then, with many programs starting at once, wine fails to create
    #   the process at all, falls back to its shell launcher and that fails too
    #   ("ShellExecuteEx failed"): the program never ran.
    # wine's launcher reports the second case on standard output, so both streams go
    # to files first and are passed on, each to its own, after each attempt.
    output=$(mktemp)
    errors=$(mktemp)
    trap 'rm -f "$output" "$errors"' EXIT
    for attempt in 1 2 3; do
      status=0
      wine "$@" >"$output" 2>"$errors" || status=$?
      cat "$output"
      cat "$errors" >&2
      if [ $status -eq $((128 + 11)) ]; then
        echo "run-under-wine: wine crashed (SIGSEGV) while ending the process; attempt $attempt of 3" >&2
      elif [ $status -ne 0 ] && grep -q "ShellExecuteEx failed" "$output" "$errors"; then
        echo "run-under-wine: wine could not start the program (status $status); attempt $attempt of 3" >&2
      else
        exit $status
      fi
    done
    rm -f "$output" "$errors"
    trap - EXIT SEGV
    if [ $status -eq $((128 + 11)) ]; then kill -SEGV $$; fi
    exit $status
    ;;
esac
