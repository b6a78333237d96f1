#!/usr/bin/env bash
# Installs what is missing, builds the project in its normal, address+undefined and thread
# sanitizer configurations and for 64-bit Windows, and runs every test in each (the Windows
# ones under Wine), then the fuzz targets for a bounded time (TARNWICK_FUZZ_SECONDS each,
# default 20), the local site's and the browser tests (those that launch a browser on the older
# browsers of Debian 12 too), and checks the layout and the format.
# Exits non-zero if anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

echo "== format: every C++ file as .clang-format lays it out"
scripts/check-format.sh

# One after the other, never beside each other: the suites of each bind the plugin's port.
presets=(${TARNWICK_TEST_PRESETS:-default asan tsan windows})
for preset in "${presets[@]}"; do
  echo "== ${preset}: configure and build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  echo "== ${preset}: tests"
  # Tests that need the plugin's real port take a lock for it; the rest run side by side.
  # The windows preset runs a failed test once more: now and then Wine fails to start a test
  # program at all, with no output, within a few hundredths of a second (seen once in a few
  # hundred starts). A test that fails twice still fails.
  ctest --preset "$preset" -j "$(nproc)"
done

echo "== layout: dependencies point one way, only the server sees the network library"
scripts/check-layout.py "build/${presets[0]}"

echo "== fuzzing: each target for ${TARNWICK_FUZZ_SECONDS:-20} s"
scripts/fuzz.sh "${TARNWICK_FUZZ_SECONDS:-20}"

# After ctest, never beside it: both need the plugin's port.
# The site kit's test packs it, type-checks its typed example against the packed module (tsc
# --noEmit, TypeScript pinned by e2e/package-lock.json) and runs the demo page on it.
echo "== end to end: local site, stand-in host, headless Chromium and Firefox ESR, the site kit's package and types"
e2e/run.sh "build/${presets[0]}"

# The files that launch a browser once more, on Debian 12's Firefox ESR and Chromium without
# their security updates, which install-deps.sh unpacked beside the installed ones.
# shellcheck source=scripts/lib/older-browsers.sh
. scripts/lib/older-browsers.sh
echo "== end to end on the older browsers: $("$tarnwick_older_firefox" --version), $("$tarnwick_older_chromium" --version)"
TARNWICK_FIREFOX="$tarnwick_older_firefox" TARNWICK_CHROMIUM="$tarnwick_older_chromium" \
  e2e/run.sh "build/${presets[0]}" --browser-files

echo "== local replay site"
python3 -m unittest discover -s website/tests
