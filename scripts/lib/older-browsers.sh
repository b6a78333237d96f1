# shellcheck shell=bash
# Sourced by the scripts that fetch and run the browser tests. Besides the Chromium and Firefox
# ESR that Debian 12 installs with its security updates, the browser tests run on the ones a
# Debian 12 without those updates has: the releases in bookworm's main archive. They are
# unpacked side by side under the project's cache, never installed, so that the machine's own
# browsers stay as they are; they use the libraries that the installed browsers brought.

tarnwick_older_browsers_home="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/browsers"
tarnwick_older_firefox_package=firefox-esr=140.12.0esr-1~deb12u1
tarnwick_older_chromium_packages=(chromium=150.0.7871.100-1~deb12u1 chromium-common=150.0.7871.100-1~deb12u1)
tarnwick_older_firefox="$tarnwick_older_browsers_home/firefox-esr-140.12.0esr-1~deb12u1/usr/lib/firefox-esr/firefox-esr"
tarnwick_older_chromium="$tarnwick_older_browsers_home/chromium-150.0.7871.100-1~deb12u1/usr/lib/chromium/chromium"

# Downloads the packages "NAME=VERSION ..." with apt-get and unpacks them all into the folder
# that holds `program`, unless that program is there. apt-get update is run once when the
# package lists do not have them (yet).
tarnwick_fetch_browser() {
  local program="$1"
  shift
  [ -x "$program" ] && return 0
  local folder="${program%/usr/lib/*}"
  echo "Fetching $* into $folder"
  local download
  download="$(mktemp -d)"
  # apt-get fetches as its own user where it may write to the folder.
  chmod 0777 "$download"
  local output sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  if ! output="$(cd "$download" && apt-get download "$@" 2>&1)"; then
    "${sudo_cmd[@]}" apt-get update -qq
    if ! output="$(cd "$download" && apt-get download "$@" 2>&1)"; then
      rm -rf "$download"
      echo "install-deps: apt-get download $* failed (are they still in the Debian archive?):" >&2
      echo "$output" >&2
      return 1
    fi
  fi
  rm -rf "$folder.partial"
  mkdir -p "$folder.partial"
  local package
  for package in "$download"/*.deb; do
    dpkg-deb -x "$package" "$folder.partial"
  done
  rm -rf "$download" "$folder"
  # Moved into place whole, so a half-unpacked folder never passes for the browser.
  mv "$folder.partial" "$folder"
}

tarnwick_fetch_older_browsers() {
  tarnwick_fetch_browser "$tarnwick_older_firefox" "$tarnwick_older_firefox_package"
  tarnwick_fetch_browser "$tarnwick_older_chromium" "${tarnwick_older_chromium_packages[@]}"
}
