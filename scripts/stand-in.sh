# Starting and stopping the stand-in server for scripts/run (sourced after lib.sh).
# shellcheck shell=bash

# Starts build/server/lumra-server with its data in
# ${LUMRA_SERVER_DATA:-$XDG_DATA_HOME/lumra-server}, on ${LUMRA_SERVER_PORT:-7443}
# (a free port when that one is taken), and exports LUMRA_SERVER and
# LUMRA_SERVER_CA for the application. Does nothing when the server is not
# built or LUMRA_SERVER already points elsewhere. The server stops when the
# calling script exits.
lumra_start_stand_in() {
  local bin="$LUMRA_BUILD/server/lumra-server"
  [ -x "$bin" ] || return 0
  [ -z "${LUMRA_SERVER:-}" ] || return 0
  local data="${LUMRA_SERVER_DATA:-${XDG_DATA_HOME:-$HOME/.local/share}/lumra-server}"
  local log port line i
  log="$(mktemp "${TMPDIR:-/tmp}/lumra-server.XXXXXX")"
  for port in "${LUMRA_SERVER_PORT:-7443}" 0; do
    : > "$log"
    "$bin" --port "$port" --data "$data" > >(tee -a "$log") 2>&1 &
    LUMRA_SERVER_PID=$!
    line=""
    for i in $(seq 100); do
      line=$(grep -m1 '^listening on https://' "$log" || true)
      [ -n "$line" ] && break
      kill -0 "$LUMRA_SERVER_PID" 2>/dev/null || break
      sleep 0.1
    done
    if [ -n "$line" ]; then
      export LUMRA_SERVER="${line#listening on https://}"
      export LUMRA_SERVER_CA="$data/ca.pem"
      trap lumra_stop_stand_in EXIT
      echo "Stand-in server at https://$LUMRA_SERVER; sign-in codes go to $data/outbox/ (and are printed here)."
      rm -f "$log"
      return 0
    fi
    kill "$LUMRA_SERVER_PID" 2>/dev/null || true
    wait "$LUMRA_SERVER_PID" 2>/dev/null || true
  done
  rm -f "$log"
  echo "The stand-in server did not start (see above); starting Lumra without it." >&2
  return 0
}

lumra_stop_stand_in() {
  if [ -n "${LUMRA_SERVER_PID:-}" ]; then
    kill "$LUMRA_SERVER_PID" 2>/dev/null || true
    wait "$LUMRA_SERVER_PID" 2>/dev/null || true
  fi
}
