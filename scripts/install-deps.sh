#!/usr/bin/env bash
# Installs the Debian packages the project needs to build, test and run, and fetches the Node.js
# the browser tests run with, the older Chromium and Firefox ESR they run on as well (unpacked
# beside the installed ones, see scripts/lib/older-browsers.sh) and the Dear ImGui sources the
# Windows build compiles (see TARNWICK_IMGUI_SOURCES below). Idempotent, and quiet when nothing
# is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ccache
  libwebsocketpp-dev libasio-dev libfmt-dev libimgui-dev libstb-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang-14 libclang-rt-14-dev clang-format-14
  libcurl4-openssl-dev ca-certificates openssl
  # The Linux stand-in host's game window, and real input into it under Xvfb for the tests
  # (Xlib for the tests' close request).
  libsdl2-dev libx11-dev xdotool
  python3 chromium firefox-esr
  # Windows: the cross compiler, Wine to run what it builds (the command `wine` comes with the
  # package wine, which wine64 only recommends), Xvfb for Wine programs whose windows are to be
  # seen without a display, and apt-get source for the Dear ImGui sources.
  g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64
  wine wine64 xvfb xauth dpkg-dev
)

# Debian builds Dear ImGui for Linux only; the Windows build compiles the same release from
# Debian's source package, unpacked here. CMake looks in the same place
# (cmake/WindowsDependencies.cmake).
imgui_sources="${TARNWICK_IMGUI_SOURCES:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/imgui-src}"

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$package")
  fi
done
# The machine image may bring Node.js and npm of its own, which Debian's npm package conflicts
# with; only install them when the commands are missing.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# shellcheck source=scripts/lib/node.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/node.sh"
tarnwick_fetch_node

# shellcheck source=scripts/lib/older-browsers.sh
. "$(dirname "${BASH_SOURCE[0]}")/lib/older-browsers.sh"
tarnwick_fetch_older_browsers

[ -f "$imgui_sources/imgui.cpp" ] && exit 0

# apt-get source needs a deb-src entry for the release. It is made from the machine's own Debian
# entries for it (same mirror, components and key), so it works with whatever mirror is set.
codename="$(. /etc/os-release && echo "$VERSION_CODENAME")"
source_list=/etc/apt/sources.list.d/tarnwick-deb-src
# (grep reads to the end: with -q it could stop early and fail apt-cache on a broken pipe.)
if ! apt-cache showsrc imgui 2>/dev/null | grep '^Package: imgui$' >/dev/null; then
  if [ ! -f "$source_list.sources" ] && [ ! -f "$source_list.list" ]; then
    # deb822 files: each stanza of type deb whose suites include the release itself.
    stanzas="$(
      for file in /etc/apt/sources.list.d/*.sources; do
        if [ -f "$file" ]; then cat "$file"; echo; fi
      done | awk -v codename="$codename" '
        function flush() {
          if (types ~ /(^| )deb( |$)/ && (" " suites " ") ~ (" " codename " ")) {
            print "Types: deb-src"; print "URIs: " uris; print "Suites: " codename
            print "Components: " components
            if (signedBy != "") print "Signed-By: " signedBy
            print ""
          }
          types = uris = suites = components = signedBy = ""
        }
        /^[[:space:]]*$/ { flush(); next }
        /^Types:/ { sub(/^Types:[[:space:]]*/, ""); types = $0 }
        /^URIs:/ { sub(/^URIs:[[:space:]]*/, ""); uris = $0 }
        /^Suites:/ { sub(/^Suites:[[:space:]]*/, ""); suites = $0 }
        /^Components:/ { sub(/^Components:[[:space:]]*/, ""); components = $0 }
        /^Signed-By:/ { sub(/^Signed-By:[[:space:]]*/, ""); signedBy = $0 }
        END { flush() }'
    )"
    # One-line entries: "deb [options] URI SUITE COMPONENTS..." for the release itself.
    lines="$(
      for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        if [ -f "$file" ]; then cat "$file"; fi
      done | awk -v codename="$codename" '
          $1 == "deb" {
            suite = ($2 ~ /^\[/) ? $4 : $3
            if (suite == codename) { $1 = "deb-src"; print }
          }'
    )"
    if [ -z "$stanzas" ] && [ -z "$lines" ]; then
      echo "install-deps: no Debian entry for $codename in the apt sources to make a deb-src entry from" >&2
      exit 1
    fi
    if [ -n "$stanzas" ]; then
      echo "Adding deb-src entries for $codename: $source_list.sources"
      "${sudo_cmd[@]}" tee "$source_list.sources" <<<"$stanzas" >/dev/null
    fi
    if [ -n "$lines" ]; then
      echo "Adding deb-src entries for $codename: $source_list.list"
      "${sudo_cmd[@]}" tee "$source_list.list" <<<"$lines" >/dev/null
    fi
  fi
  "${sudo_cmd[@]}" apt-get update -qq
fi

echo "Fetching the Dear ImGui sources into $imgui_sources"
download="$(mktemp -d)"
trap 'rm -rf "$download"' EXIT
(cd "$download" && apt-get source -qq --download-only imgui >/dev/null 2>&1) || {
  echo "install-deps: apt-get source --download-only imgui failed" >&2
  exit 1
}
mkdir -p "$imgui_sources.partial"
tar -xf "$download"/imgui_*.orig.tar.* -C "$imgui_sources.partial" --strip-components=1
# Moved into place whole, so a half-unpacked folder never passes for the sources.
rm -rf "$imgui_sources"
mv "$imgui_sources.partial" "$imgui_sources"
