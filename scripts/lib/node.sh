# Sourced by the scripts that run the browser tests. They run with one Node.js on every machine,
# the npm registry's node-linux-<arch> package of the version below, kept in the project's cache
# and put first on the PATH: whatever Node.js a machine brings (Debian 12's is 18, others have
# 20 or 22) reads the test runner's arguments and runs the suite its own way, so a suite that
# passes on one Node.js can fail on another.

tarnwick_node_version=22.24.0
tarnwick_node_home="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/node-$tarnwick_node_version"

# Succeeds when the node on the PATH is the pinned one.
tarnwick_node_is_pinned() {
  [ "$(node --version 2>/dev/null)" = "v$tarnwick_node_version" ]
}

# Puts the pinned Node.js first on the PATH, when it has been fetched.
tarnwick_use_node() {
  if [ -x "$tarnwick_node_home/bin/node" ]; then
    export PATH="$tarnwick_node_home/bin:$PATH"
  fi
}

# Fetches the pinned Node.js into the cache unless it is there, with the machine's npm (any
# version can fetch a package). npm checks the package against the registry's integrity hash
# as it fetches it.
tarnwick_fetch_node() {
  tarnwick_use_node
  tarnwick_node_is_pinned && return 0
  local arch
  case "$(uname -m)" in
    x86_64) arch=x64 ;;
    aarch64) arch=arm64 ;;
    *) echo "install-deps: no Node.js package for $(uname -m) on the npm registry" >&2; return 1 ;;
  esac
  echo "Fetching Node.js $tarnwick_node_version into $tarnwick_node_home"
  local download
  download="$(mktemp -d)"
  (cd "$download" && npm pack --silent "node-linux-$arch@$tarnwick_node_version" >/dev/null) || {
    rm -rf "$download"
    echo "install-deps: npm pack node-linux-$arch@$tarnwick_node_version failed" >&2
    return 1
  }
  mkdir -p "$tarnwick_node_home.partial"
  tar -xzf "$download"/node-linux-*.tgz -C "$tarnwick_node_home.partial" --strip-components=1
  rm -rf "$download" "$tarnwick_node_home"
  # Moved into place whole, so a half-unpacked folder never passes for Node.js.
  mv "$tarnwick_node_home.partial" "$tarnwick_node_home"
  tarnwick_use_node
}
