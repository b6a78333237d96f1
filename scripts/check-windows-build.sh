#!/usr/bin/env bash
# Syntax-checks sources that use the Windows API against the real <windows.h> of MinGW-w64, so
# that code built and tested here against the Win32 stand-in also compiles for Windows.
# Usage: scripts/check-windows-build.sh [SOURCE...]   (paths relative to the project root;
# without arguments the sources listed below are checked)
set -euo pipefail

default_sources=(
  plugin/GameWindowActivation.cpp
)

compiler=x86_64-w64-mingw32-g++-posix
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if ! command -v "$compiler" >/dev/null; then
  echo "check-windows-build: $compiler not found; install the Debian package g++-mingw-w64-x86-64-posix" >&2
  exit 2
fi

if [ "$#" -gt 0 ]; then
  sources=("$@")
else
  sources=("${default_sources[@]}")
fi

failed=0
for source in "${sources[@]}"; do
  if (cd "$root" && "$compiler" -std=c++17 -fsyntax-only -Wall -Wextra -Werror \
        -I "$root" -I "$root/host/sdk/include" "$source"); then
    echo "check-windows-build: ok: $source"
  else
    echo "check-windows-build: FAILED: $source does not compile for Windows" >&2
    failed=1
  fi
done
exit "$failed"
