# Sourced by the scripts that run the browser tests. playwright-core and the test runner's
# options need Node.js 20 or later; Debian 12's own is 18. Where the machine's Node.js is too
# old, a Node.js of the npm registry's node-linux-<arch> package is kept in the project's cache
# and put first on the PATH.

tarnwick_node_version=22.24.0
tarnwick_node_home="${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/node-$tarnwick_node_version"

# Succeeds when the node on the PATH is version 20 or later.
tarnwick_node_is_recent() {
  local major
  major="$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)"
  [ "$major" -ge 20 ]
}

# Puts the cached Node.js first on the PATH when the machine's own is too old.
tarnwick_use_node() {
  if ! tarnwick_node_is_recent && [ -x "$tarnwick_node_home/bin/node" ]; then
    export PATH="$tarnwick_node_home/bin:$PATH"
  fi
}

# Fetches the npm registry's Node.js into the cache when the machine's own is too old. npm
# checks the package against the registry's integrity hash as it fetches it.
tarnwick_fetch_node() {
  tarnwick_use_node
  tarnwick_node_is_recent && return 0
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
