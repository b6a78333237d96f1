#!/usr/bin/env bash
# Runs the end-to-end suite: the replay site, the stand-in host with the plugin and headless
# Chromium and Firefox ESR, against an existing build. Builds nothing. A Windows build
# (build/windows) runs its stand-in host under Wine, in the Wine prefix named by WINEPREFIX or
# else in a throwaway one under the temporary folder, never in ~/.wine.
# Usage: e2e/run.sh [BUILD_DIR [TEST_FILE... | --browser-files]]   (default build/default,
# relative to the project root; the test files, relative to e2e/, default to every
# tests/*.test.js, and --browser-files names those that launch a browser). TARNWICK_CHROMIUM and
# TARNWICK_FIREFOX name other browser programs than Debian's /usr/bin/chromium and
# /usr/bin/firefox-esr.
# Uses port 20452, as the plugin does: do not run it beside the C++ tests.
set -euo pipefail

# As root the suite runs in a mount namespace of its own, where tests mount small and read-only
# volumes over a cache folder: no mount outlives the run, however it ends.
if [ "$(id -u)" -eq 0 ] && [ -z "${TARNWICK_E2E_MOUNTS:-}" ] &&
  unshare --mount --propagation private true 2>/dev/null; then
  export TARNWICK_E2E_MOUNTS=private
  exec unshare --mount --propagation private "$0" "$@"
fi

e2e_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$e2e_dir/.." && pwd)"
build_dir="${1:-build/default}"
shift $(( $# > 0 ? 1 : 0 ))
case "$build_dir" in
  /*) ;;
  *) build_dir="$root/$build_dir" ;;
esac

if [ -f "$build_dir/bin/standin-host.exe" ]; then
  programs=("$build_dir/bin/standin-host.exe" "$build_dir/bin/TarnwickReplayPlayer.dll")
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ -z "${WINEPREFIX:-}" ]; then
    WINEPREFIX="$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-e2e-wine.XXXXXX")"
    export WINEPREFIX
    wine_prefix_script="$root/cmake/WinePrefix.cmake"
    trap 'cmake -DPREFIX="$WINEPREFIX" -DACTION=end -P "$wine_prefix_script" >/dev/null' EXIT
    cmake -DPREFIX="$WINEPREFIX" -DACTION=start -P "$wine_prefix_script" >/dev/null
  elif [ "${TARNWICK_E2E_MOUNTS:-}" = private ]; then
    # The given prefix's wineserver, which opens files for Wine's programs, started outside the
    # suite's mount namespace and sees none of its mounts.
    export TARNWICK_E2E_MOUNTS=outside-wineserver
  fi
else
  programs=("$build_dir/host/program/standin-host" "$build_dir/plugin/TarnwickReplayPlayer.so")
fi
for program in "${programs[@]}"; do
  if [ ! -f "$program" ]; then
    echo "e2e: $program is missing: build the project into $build_dir first" >&2
    exit 2
  fi
done

# shellcheck source=scripts/lib/node.sh
. "$root/scripts/lib/node.sh"
tarnwick_use_node
if ! tarnwick_node_is_pinned; then
  echo "e2e: the suite runs with Node.js $tarnwick_node_version, found $(node --version 2>/dev/null || echo none):" \
    "scripts/install-deps.sh fetches it" >&2
  exit 2
fi

cd "$e2e_dir"
npm ci --prefer-offline --no-audit --no-fund --loglevel=error >/dev/null

# One test file at a time: every file starts its own host, and they all need port 20452. The
# files are named one by one: Node.js 22 takes a folder argument for a module to load, where 20
# searched it for tests.
test_files=("$@")
[ ${#test_files[@]} -gt 0 ] || test_files=(tests/*.test.js)
if [ "${test_files[*]}" = --browser-files ]; then
  # A file launches a browser through the harness's launchBrowser, or startSystem's withBrowser.
  mapfile -t test_files < <(grep -l -E '\b(launchBrowser|withBrowser)\b' tests/*.test.js)
fi
TARNWICK_BUILD_DIR="$build_dir" node --test --test-concurrency=1 --test-timeout=90000 \
  --test-reporter=tap "${test_files[@]}"
