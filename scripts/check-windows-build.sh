#!/usr/bin/env bash
# Syntax-checks the plugin's sources for 64-bit Windows with MinGW-w64: against the real
# <windows.h> and the Windows branches of asio, websocketpp and our own code, so that what is
# built and tested here against the Win32 stand-in also compiles for the target.
# Usage: scripts/check-windows-build.sh [SOURCE...]   (paths relative to the project root;
# without arguments every source of the plugin library is checked)
set -euo pipefail

compiler=x86_64-w64-mingw32-g++-posix
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if ! command -v "$compiler" >/dev/null; then
  echo "check-windows-build: $compiler not found; install the Debian package g++-mingw-w64-x86-64-posix" >&2
  exit 2
fi

if [ "$#" -gt 0 ]; then
  sources=("$@")
else
  mapfile -t sources < <(cd "$root" && ls plugin/*.cpp replay/*.cpp server/*.cpp)
fi

# The header-only libraries come from Debian's /usr/include, which the cross compiler must not
# search as a whole (it holds glibc's headers): offer it only those libraries.
headers="$(mktemp -d)"
trap 'rm -rf "$headers"' EXIT
for library in asio asio.hpp websocketpp fmt imgui stb; do
  ln -s "/usr/include/$library" "$headers/$library"
done

failed=0
for source in "${sources[@]}"; do
  if (cd "$root" && "$compiler" -std=c++17 -fsyntax-only -Wall -Wextra -Werror \
        -DASIO_STANDALONE -D_WEBSOCKETPP_CPP11_STL_ -D_WEBSOCKETPP_CPP11_THREAD_ -D_WIN32_WINNT=0x0A00 -DFMT_HEADER_ONLY \
        -I "$root" -I "$root/host/sdk/include" -isystem "$headers" -isystem "$headers/imgui" \
        "$source"); then
    echo "check-windows-build: ok: $source"
  else
    echo "check-windows-build: FAILED: $source does not compile for Windows" >&2
    failed=1
  fi
done
exit "$failed"
