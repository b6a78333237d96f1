#!/usr/bin/env bash
# Installs what is missing, builds the plugin and the stand-in host, starts the local replay
# site and the host with the plugin loaded, and prints the address to open in a browser.
# Ctrl-C (or "quit" in the host's console) stops both.
#
# Settings, from the environment:
#   TARNWICK_SITE_PORT     port of the local replay site (default 8443)
#   TARNWICK_SITE_OPTIONS  extra options of the site (default "--slow --rate 2097152", so that
#                          a 10 MB replay takes about five seconds and the progress bar shows)
#   TARNWICK_DATA_DIR      the host's data folder (default ~/.local/share/tarnwick-standin-host)
#   TARNWICK_STATE_DIR     the site's certificate folder (default ~/.local/share/tarnwick-replay-site)
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target standin_host TarnwickReplayPlayer

port="${TARNWICK_SITE_PORT:-8443}"
data_dir="${TARNWICK_DATA_DIR:-$HOME/.local/share/tarnwick-standin-host}"
state_dir="${TARNWICK_STATE_DIR:-$HOME/.local/share/tarnwick-replay-site}"
read -r -a site_options <<< "${TARNWICK_SITE_OPTIONS:---slow --rate 2097152}"

# The plugin draws its progress bar with this picture from the host's data folder.
install -D -m 644 assets/progress_bar.png "$data_dir/tarnwick/progress_bar.png"

site_log="$(mktemp)"
python3 website/replay_site.py --port "$port" --state-dir "$state_dir" "${site_options[@]}" >"$site_log" 2>&1 &
site_pid=$!
trap 'kill "$site_pid" 2>/dev/null; wait "$site_pid" 2>/dev/null; rm -f "$site_log"' EXIT

for _ in $(seq 100); do
  grep -q '^Replay site ready' "$site_log" && break
  if ! kill -0 "$site_pid" 2>/dev/null; then
    cat "$site_log" >&2
    exit 1
  fi
  sleep 0.1
done
ready="$(grep -m1 '^Replay site ready' "$site_log")" || { echo "The replay site did not start:" >&2; cat "$site_log" >&2; exit 1; }
certificate="${ready##*(certificate: }"
certificate="${certificate%)}"

cat <<MESSAGE

  Open https://localhost:$port/ in a browser on this machine.
  (The site's certificate is self-signed: accept it once, or trust $certificate.)

  Type "help" for the host's commands; Ctrl-C or "quit" stops everything.

MESSAGE

build/default/host/program/standin-host --data-dir "$data_dir" \
  --set "tarnwick_replay_player_site=localhost:$port" --ca-file "$certificate"
