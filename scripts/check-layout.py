#!/usr/bin/env python3
"""Checks that the layout's dependencies point one way.

- plugin/ is the composition root: nothing in log/, server/ or replay/ includes from it;
- text/ holds helpers that everyone may use, and includes from none of them;
- log/ and replay/ include nothing from server/, and server/ nothing from replay/;
- only the server's own files see websocketpp or asio: its chief header WsServer.h does not, and
  no other product source includes them, not even through another header (checked with the
  compiler's own list of included files).

Usage: scripts/check-layout.py [BUILD_DIR]   (default build/default; needs its
compile_commands.json for the compiler check)
"""
import json
import pathlib
import re
import shlex
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)
FORBIDDEN = {
    "log": ("plugin/", "server/", "replay/"),
    "server": ("plugin/", "replay/"),
    "replay": ("plugin/", "server/"),
    "text": ("plugin/", "server/", "replay/", "log/"),
}
NETWORK_LIBRARIES = ("websocketpp/", "asio/", "asio.hpp")
PRODUCT_FOLDERS = ("plugin", "log", "server", "replay", "text")


def direct_include_faults():
    faults = []
    for folder in PRODUCT_FOLDERS:
        for source in sorted((ROOT / folder).glob("*.[ch]*")):
            for included in INCLUDE.findall(source.read_text()):
                relative = source.relative_to(ROOT)
                if included.startswith(FORBIDDEN.get(folder, ())):
                    faults.append(f"{relative} includes {included}")
                network = included.startswith(NETWORK_LIBRARIES)
                if network and (folder != "server" or source.name == "WsServer.h"):
                    faults.append(f"{relative} includes the network library ({included})")
    return faults


def compiled_include_faults(build_dir):
    database = build_dir / "compile_commands.json"
    if not database.exists():
        return [f"{database} is missing: configure the build first"]
    faults = []
    for entry in json.loads(database.read_text()):
        source = pathlib.Path(entry["file"]).resolve()
        try:
            relative = source.relative_to(ROOT)
        except ValueError:
            continue
        if relative.parts[0] not in ("plugin", "log", "replay"):
            continue
        arguments = entry.get("arguments") or shlex.split(entry["command"])
        # Keep the compiler and its flags, drop the output; ask for the included files instead.
        kept = []
        skip = False
        for argument in arguments:
            if skip:
                skip = False
                continue
            if argument in ("-o", "-MF", "-MT", "-MQ"):
                skip = True
                continue
            if argument in ("-c", "-MD", "-MMD"):
                continue
            kept.append(argument)
        listing = subprocess.run(kept + ["-M", "-MF", "/dev/stdout"], cwd=entry["directory"],
                                 capture_output=True, text=True)
        if listing.returncode != 0:
            faults.append(f"{relative}: could not list its includes: {listing.stderr.strip()}")
            continue
        if "websocketpp/" in listing.stdout or "/asio/" in listing.stdout:
            faults.append(f"{relative} compiles with the network library's headers")
    return faults


def main():
    build_dir = ROOT / (sys.argv[1] if len(sys.argv) > 1 else "build/default")
    faults = direct_include_faults() + compiled_include_faults(build_dir)
    for fault in faults:
        print(f"check-layout: {fault}", file=sys.stderr)
    if faults:
        return 1
    print("check-layout: ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())
