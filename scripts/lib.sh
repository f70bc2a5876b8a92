# Shared by scripts/run and scripts/test: package installation and the build.
# shellcheck shell=bash
set -euo pipefail
LUMRA_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
LUMRA_BUILD="${LUMRA_BUILD:-$LUMRA_ROOT/build}"

lumra_install_packages() {
  local wanted missing=()
  wanted=$(grep -v -E '^\s*(#|$)' "$LUMRA_ROOT/scripts/packages.txt")
  for p in $wanted; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "Installing missing packages: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

lumra_build() {
  local type="${1:-Release}"
  shift || true
  local launcher=()
  # A compiler cache, where one is installed, makes rebuilds of unchanged files free.
  command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  cmake -S "$LUMRA_ROOT" -B "$LUMRA_BUILD" -G Ninja -DCMAKE_BUILD_TYPE="$type" "${launcher[@]}" "$@"
  cmake --build "$LUMRA_BUILD" --parallel "${LUMRA_JOBS:-$(nproc)}"
}

# Runs a program (Lumra) to its end and answers with its status. A quit
# signal sent to this script (kill, the session ending, Ctrl+C) is passed on
# to the program, which quits as its menu does (the open sheet saved), and the
# script waits for that before its own exit steps run: a shell that died
# first would leave the program running without its server.
lumra_run_app() {
  local pid status=0 sig
  # The signals are caught before the program starts: one that came between
  # its start and the traps (a quit right after it showed) ended this shell
  # alone. One that comes before the program's pid is known waits for it.
  LUMRA_APP_PID=
  LUMRA_PENDING_SIGNAL=
  for sig in TERM INT HUP; do
    # shellcheck disable=SC2064 # the signal's name is fixed now
    trap "lumra_forward_signal $sig" "$sig"
  done
  "$@" &
  pid=$!
  LUMRA_APP_PID=$pid
  if [[ -n "$LUMRA_PENDING_SIGNAL" ]]; then
    kill -"$LUMRA_PENDING_SIGNAL" "$pid" 2> /dev/null || true
  fi
  # A forwarded signal ends a wait early (status above 128) while the
  # program is still quitting: wait again until it is gone.
  while kill -0 "$pid" 2> /dev/null; do
    wait "$pid" && status=0 || status=$?
  done
  # Ended between the interrupted wait and the check: its status is still
  # there to be read once.
  if ((status > 128)); then
    wait "$pid" 2> /dev/null && status=0 || { sig=$?; ((sig == 127)) || status=$sig; }
  fi
  trap - TERM INT HUP
  LUMRA_APP_PID=
  return "$status"
}

# Passes a quit signal on to the program lumra_run_app runs, or keeps it for
# the program when it has not started yet.
lumra_forward_signal() {
  if [[ -n "${LUMRA_APP_PID:-}" ]]; then
    kill -"$1" "$LUMRA_APP_PID" 2> /dev/null || true
  else
    LUMRA_PENDING_SIGNAL=$1
  fi
}
