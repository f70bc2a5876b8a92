# Starting, sharing and stopping the stand-in server for scripts/run (sourced
# after lib.sh).
# shellcheck shell=bash
#
# Several Lumras (each with its own XDG_DATA_HOME) may use one stand-in: the
# first ./scripts/run starts it, a later one given its LUMRA_SERVER uses it,
# and it keeps running until the last of them has quit. Each script holds a
# shared lock on the server's lock file while its Lumra runs; the script that
# started the server stops it once it can take that lock alone: at once, or
# through a small waiter it leaves behind while others still use the server.
# Locks, logs and each server's CA file name live in a private folder of the
# user (/tmp/lumra-<uid>, beside the application's own temporary files).

# The private folder, made when missing; fails when another user holds the name.
lumra_stand_in_dir() {
  local dir
  dir="${TMPDIR:-/tmp}/lumra-$(id -u)"
  mkdir -p "$dir" 2> /dev/null || true
  if [ -d "$dir" ] && [ ! -L "$dir" ] && [ -O "$dir" ]; then
    chmod 700 "$dir"
    echo "$dir"
    return 0
  fi
  echo "lumra: $dir belongs to another user; no stand-in server is started." >&2
  return 1
}

# Splits host:port (an IPv6 host in brackets) into LUMRA_SI_HOST and
# LUMRA_SI_PORT and names its lock and log files by LUMRA_SI_KEY.
lumra_split_address() {
  LUMRA_SI_PORT="${1##*:}"
  LUMRA_SI_HOST="${1%:*}"
  LUMRA_SI_HOST="${LUMRA_SI_HOST#[}"
  LUMRA_SI_HOST="${LUMRA_SI_HOST%]}"
  LUMRA_SI_KEY="${LUMRA_SI_HOST//[^A-Za-z0-9.]/_}-$LUMRA_SI_PORT"
  [[ "$LUMRA_SI_PORT" =~ ^[0-9]+$ ]] && [ -n "$LUMRA_SI_HOST" ] && [ "$LUMRA_SI_HOST" != "$1" ]
}

# Something accepts connections at host port.
lumra_answers() {
  timeout 2 bash -c 'exec 3<> "/dev/tcp/$1/$2"' _ "$1" "$2" 2> /dev/null
}

lumra_is_loopback() {
  case "$1" in
    127.0.0.1 | localhost | ::1) return 0 ;;
    *) return 1 ;;
  esac
}

# This script's shared lock on the server of LUMRA_SI_KEY, held until the
# script ends (and by the Lumra it starts).
lumra_hold_stand_in() {
  exec {LUMRA_SI_LOCK_FD}>> "$LUMRA_SI_DIR/stand-in-$LUMRA_SI_KEY.lock"
  # Waits only while the waiter of the server's last user is stopping it.
  flock -s "$LUMRA_SI_LOCK_FD"
}

lumra_release_stand_in() {
  if [ -n "${LUMRA_SI_LOCK_FD:-}" ]; then
    exec {LUMRA_SI_LOCK_FD}>&-
    LUMRA_SI_LOCK_FD=""
  fi
  if [ -n "${LUMRA_SI_TAIL_PID:-}" ]; then
    # Waited for: until the follower has closed the copy of the lock it was
    # forked with (on a busy machine it may not yet have), the lock looks
    # shared, and the server would outlive the run that started it.
    kill "$LUMRA_SI_TAIL_PID" 2> /dev/null || true
    wait "$LUMRA_SI_TAIL_PID" 2> /dev/null || true
    LUMRA_SI_TAIL_PID=""
  fi
}

# Shows the server's output (the sign-in codes) in this terminal while this
# script runs; from the start of the log, or (from) only what comes next.
lumra_follow_stand_in_log() {
  local log="$LUMRA_SI_DIR/stand-in-$LUMRA_SI_KEY.log" from="$1"
  [ -f "$log" ] || return 0
  # Without the lock: the follower must not keep the server alive.
  (
    [ -z "${LUMRA_SI_LOCK_FD:-}" ] || exec {LUMRA_SI_LOCK_FD}>&-
    exec tail -n "$from" -F --pid=$$ "$log" 2> /dev/null
  ) &
  LUMRA_SI_TAIL_PID=$!
}

# Starts the server on port (0: a free one) with its data in data. On success
# sets LUMRA_SI_PID, exports LUMRA_SERVER and LUMRA_SERVER_CA, and its output
# goes to the log named by the address.
lumra_launch_stand_in() {
  local bin="$1" port="$2" data="$3" log line i
  mkdir -p "$data"
  log="$(mktemp "$LUMRA_SI_DIR/stand-in.XXXXXX")"
  # A session of its own, so Ctrl+C in this terminal, or closing it, never
  # reaches a server that other Lumras may still use; its output goes to a
  # file, never to a terminal that may close under it.
  setsid "$bin" --port "$port" --data "$data" > "$log" 2>&1 < /dev/null &
  LUMRA_SI_PID=$!
  line=""
  for i in $(seq 100); do
    line=$(grep -m1 '^listening on https://' "$log" || true)
    [ -n "$line" ] && break
    kill -0 "$LUMRA_SI_PID" 2> /dev/null || break
    sleep 0.1
  done
  if [ -z "$line" ]; then
    cat "$log" >&2
    kill "$LUMRA_SI_PID" 2> /dev/null || true
    wait "$LUMRA_SI_PID" 2> /dev/null || true
    rm -f "$log"
    LUMRA_SI_PID=""
    return 1
  fi
  export LUMRA_SERVER="${line#listening on https://}"
  export LUMRA_SERVER_CA="$data/ca.pem"
  lumra_split_address "$LUMRA_SERVER"
  mv -f "$log" "$LUMRA_SI_DIR/stand-in-$LUMRA_SI_KEY.log"
  echo "$LUMRA_SERVER_CA" > "$LUMRA_SI_DIR/stand-in-$LUMRA_SI_KEY.ca"
}

# Starts the stand-in unless one answers at LUMRA_SERVER, and then uses that
# one. Without LUMRA_SERVER it starts on ${LUMRA_SERVER_PORT:-7443} (a free
# port when that one is taken), with LUMRA_SERVER set to a loopback address
# where nothing answers it starts there. Its data: ${LUMRA_SERVER_DATA}, else
# the folder of LUMRA_SERVER_CA when that is a stand-in's own, else
# $XDG_DATA_HOME/lumra-server. Exports LUMRA_SERVER and LUMRA_SERVER_CA (for a
# server another ./scripts/run started: when not set). Does nothing when the
# server is not built.
lumra_start_stand_in() {
  local bin="$LUMRA_BUILD/server/lumra-server"
  [ -x "$bin" ] || return 0
  LUMRA_SI_DIR="$(lumra_stand_in_dir)" || return 0
  local data="${LUMRA_SERVER_DATA:-}" ports=("${LUMRA_SERVER_PORT:-7443}" 0) port
  if [ -z "$data" ] && [ -n "${LUMRA_SERVER_CA:-}" ] && [ "$(basename "$LUMRA_SERVER_CA")" = ca.pem ] &&
    [ -f "$(dirname "$LUMRA_SERVER_CA")/ca-key.pem" ]; then
    data="$(dirname "$LUMRA_SERVER_CA")"
  fi
  data="${data:-${XDG_DATA_HOME:-$HOME/.local/share}/lumra-server}"

  if [ -n "${LUMRA_SERVER:-}" ]; then
    if ! lumra_split_address "$LUMRA_SERVER"; then
      echo "LUMRA_SERVER is not host:port ($LUMRA_SERVER); starting Lumra without a stand-in server." >&2
      return 0
    fi
    lumra_hold_stand_in
    if lumra_answers "$LUMRA_SI_HOST" "$LUMRA_SI_PORT"; then
      if [ -z "${LUMRA_SERVER_CA:-}" ] && [ -f "$LUMRA_SI_DIR/stand-in-$LUMRA_SI_KEY.ca" ]; then
        LUMRA_SERVER_CA="$(cat "$LUMRA_SI_DIR/stand-in-$LUMRA_SI_KEY.ca")"
        export LUMRA_SERVER_CA
      fi
      echo "Using the server at https://$LUMRA_SERVER; it keeps running when this Lumra quits."
      lumra_follow_stand_in_log 0
      return 0
    fi
    lumra_release_stand_in
    if ! lumra_is_loopback "$LUMRA_SI_HOST"; then
      echo "No server answers at $LUMRA_SERVER; starting Lumra without one." >&2
      return 0
    fi
    ports=("$LUMRA_SI_PORT")
  fi

  for port in "${ports[@]}"; do
    lumra_launch_stand_in "$bin" "$port" "$data" || continue
    lumra_hold_stand_in
    trap lumra_stop_stand_in EXIT
    echo "Stand-in server at https://$LUMRA_SERVER; sign-in codes go to $data/outbox/ (and are printed here)."
    echo "Its blog for publishing: https://$LUMRA_SERVER/blog (its user is in the README)."
    echo "A second Lumra can use it: LUMRA_SERVER=$LUMRA_SERVER LUMRA_SERVER_CA=$LUMRA_SERVER_CA" \
      "XDG_DATA_HOME=<another folder> ./scripts/run"
    lumra_follow_stand_in_log +1
    return 0
  done
  echo "The stand-in server did not start (see above); starting Lumra without it." >&2
  return 0
}

# At the exit of the script that started the server: stops it when no other
# ./scripts/run uses it, or else leaves a waiter that stops it after the last.
lumra_stop_stand_in() {
  [ -n "${LUMRA_SI_PID:-}" ] || return 0
  local base="$LUMRA_SI_DIR/stand-in-$LUMRA_SI_KEY" pid="$LUMRA_SI_PID" fd
  lumra_release_stand_in
  LUMRA_SI_PID=""
  exec {fd}>> "$base.lock"
  if flock -x -n "$fd"; then
    # Held while the server stops, so no new user takes it for a live one.
    kill "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    rm -f "$base.ca" "$base.log"
    exec {fd}>&-
    return 0
  fi
  exec {fd}>&-
  echo "The stand-in server at https://$LUMRA_SERVER keeps running for the other Lumra using it;" \
    "it stops when that one quits."
  setsid bash -c 'flock -x 9 || exit 0
    kill "$1" 2> /dev/null
    while kill -0 "$1" 2> /dev/null; do sleep 0.1; done
    rm -f "$2.ca" "$2.log"' _ "$pid" "$base" 9>> "$base.lock" < /dev/null > /dev/null 2>&1 &
}
