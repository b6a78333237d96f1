#!/usr/bin/env python3
"""Checks that the layout's dependencies point one way.

- plugin/ is the composition root: nothing in log/, server/, replay/ or widepath/ includes from
  it;
- log/ and replay/ include nothing from server/, and server/ nothing from replay/; widepath/, a
  unit of its own that the stand-in host uses too, includes nothing of the product, and log/ and
  server/ nothing of it;
- text/ holds helpers that everyone may use, and includes from none of them;
- only the server's own files see websocketpp or asio: its chief header WsServer.h does not, and
  no other product source includes them, not even through another header (checked with the
  compiler's own list of included files);
- of our stand-in SDK, product code sees only the host's declarations, the headers that a real
  host's SDK has too, and those declarations include nothing else of it: the stand-in's extras
  (the backend a host program installs) exist only here, and a plugin that used them would not
  build against the real host (checked directly and with the compiler's lists);
- the stand-in host's rooms build on one another one way: the console, the drawing and the
  Windows texts on none of the others (the console on the Windows texts only), HTTP on the
  Windows texts, the settings window on the console and the drawing, the game on those and the
  settings window, the plugin loading on those and HTTP, and the program on all.
- the replay feature's rooms build on one another one way: the common pieces on none of the
  others, the protocol and the cache on the common pieces, the download on those three, the
  screen on the download and the common pieces, and the requests, at the top of replay/, on all;
  a room never includes the requests. What a room keeps to itself (the cache's jobs, the
  tokenizer, a download's own figures, the notices) no other file of the product includes: each
  room is used through its face;
- each room's list names only rooms above it in the list, so that no two rooms build on each
  other, however many steps apart.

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
    "log": ("plugin/", "server/", "replay/", "widepath/"),
    "server": ("plugin/", "replay/", "widepath/"),
    "replay": ("plugin/", "server/"),
    "widepath": ("plugin/", "server/", "replay/", "log/"),
    "text": ("plugin/", "server/", "replay/", "log/", "widepath/"),
}
NETWORK_LIBRARIES = ("websocketpp/", "asio/", "asio.hpp")
PRODUCT_FOLDERS = ("plugin", "log", "server", "replay", "widepath", "text")
# Of the stand-in host's rooms, which others each may include from.
HOST_ROOMS = {
    "wintext": (),
    "console": ("wintext",),
    "drawing": (),
    "http": ("wintext",),
    "settings": ("console", "drawing"),
    "game": ("console", "drawing", "settings", "wintext"),
    "plugins": ("console", "drawing", "game", "http", "settings", "wintext"),
    "program": ("console", "drawing", "game", "http", "plugins", "settings", "wintext"),
}
HOST_INCLUDE = re.compile(r"^host/([^/]+)/")
# Of the replay feature's rooms, from the bottom up, which others each may include from; the
# requests at the top of replay/ may include from all.
REPLAY_ROOMS = {
    "common": (),
    "protocol": ("common",),
    "cache": ("common",),
    "download": ("common", "protocol", "cache"),
    "screen": ("common", "download"),
}
# Of each room, the headers that the rest of the product may include: its face. None: all of it.
REPLAY_FACES = {
    "common": None,
    "protocol": {"RequestReport.h", "ViewerProtocol.h"},
    "cache": {"CacheContents.h", "CacheListing.h", "CacheUpkeep.h", "ReplayCache.h"},
    "download": {"DiskRoom.h", "DownloadAddress.h", "FinishedDownload.h", "PartialDownload.h",
                 "ReplaySite.h", "RunningDownloads.h"},
    "screen": {"GameScreen.h"},
}
REPLAY_INCLUDE = re.compile(r"^replay/(?:([^/]+)/)?([^/]+)$")
# The stand-in SDK's include folder, and of it the host's declarations.
SDK_INCLUDE = ROOT / "host" / "sdk" / "include"
HOST_DECLARATIONS = {
    "pluginsdk.h",
    "ostrel/CVarManagerWrapper.h",
    "ostrel/CanvasWrapper.h",
    "ostrel/GameWrapper.h",
    "ostrel/HttpWrapper.h",
    "ostrel/ImageWrapper.h",
    "ostrel/OstrelPlugin.h",
    "ostrel/SdkExport.h",
    "ostrel/WrapperStructs.h",
}


def is_stand_in_extra(included):
    """Whether an include names a header of the stand-in SDK beyond the host's declarations."""
    return included not in HOST_DECLARATIONS and (SDK_INCLUDE / included).is_file()


def rooms_out_of_order(rooms):
    """Rooms whose list names one that is not below them: two rooms that build on each other."""
    faults = []
    below = set()
    for room, others in rooms.items():
        faults += [f"{room} builds on {other}, which the layout lists above it or not at all"
                   for other in others if other not in below]
        below.add(room)
    return faults


def replay_faults(source, included):
    """What is wrong with a product source including a file of the replay feature."""
    match = REPLAY_INCLUDE.match(included)
    if not match:
        return []
    relative = source.relative_to(ROOT)
    parts = relative.parts
    # The requests stand at the top of replay/; a room's files one folder down.
    own = parts[1] if parts[0] == "replay" and len(parts) > 2 else None
    room, header = match[1], match[2]
    if room is None:
        return [f"{relative} includes {included}, the requests, which build on every room"] \
            if own else []
    if room not in REPLAY_ROOMS:
        return [f"{relative} includes {included}, of replay/{room}/, a room the layout check does "
                "not know"]
    if room == own:
        return []
    if own and room not in REPLAY_ROOMS[own]:
        return [f"{relative} includes {included}: replay/{own}/ does not build on replay/{room}/"]
    face = REPLAY_FACES[room]
    if face is not None and header not in face:
        return [f"{relative} includes {included}, which replay/{room}/ keeps to itself"]
    return []


def direct_include_faults():
    faults = rooms_out_of_order(HOST_ROOMS) + rooms_out_of_order(REPLAY_ROOMS)
    replay = ROOT / "replay"
    for room in sorted(path.name for path in replay.iterdir() if path.is_dir()):
        if room not in REPLAY_ROOMS:
            faults.append(f"replay/{room}/ is a room the layout check does not know")
    for folder in PRODUCT_FOLDERS:
        for source in sorted((ROOT / folder).rglob("*.[ch]*")):
            for included in INCLUDE.findall(source.read_text()):
                relative = source.relative_to(ROOT)
                if included.startswith(FORBIDDEN.get(folder, ())):
                    faults.append(f"{relative} includes {included}")
                network = included.startswith(NETWORK_LIBRARIES)
                if network and (folder != "server" or source.name == "WsServer.h"):
                    faults.append(f"{relative} includes the network library ({included})")
                if is_stand_in_extra(included):
                    faults.append(f"{relative} includes {included}, which is no host declaration")
                faults += replay_faults(source, included)
    host = ROOT / "host"
    for room in sorted(path.name for path in host.iterdir() if path.is_dir() and path.name != "sdk"):
        if room not in HOST_ROOMS:
            faults.append(f"host/{room}/ is a room the layout check does not know")
            continue
        for source in sorted((host / room).glob("*.[ch]*")):
            for included in INCLUDE.findall(source.read_text()):
                match = HOST_INCLUDE.match(included)
                if match and match[1] not in (room, "sdk") + HOST_ROOMS[room]:
                    faults.append(f"{source.relative_to(ROOT)} includes {included}")
    for declaration in sorted(HOST_DECLARATIONS):
        header = SDK_INCLUDE / declaration
        if not header.is_file():
            faults.append(f"host declaration {declaration} is missing")
            continue
        for included in INCLUDE.findall(header.read_text()):
            if is_stand_in_extra(included):
                faults.append(f"host declaration {declaration} includes {included}, which is "
                              "no host declaration")
    return faults


def listed_files(listing, directory):
    """The files of the compiler's make rule, resolved against the folder it ran in."""
    words = listing.replace("\\\n", " ").split()
    return [(pathlib.Path(directory) / word).resolve() for word in words if not word.endswith(":")]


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
        if relative.parts[0] not in PRODUCT_FOLDERS:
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
        network = "websocketpp/" in listing.stdout or "/asio/" in listing.stdout
        if network and relative.parts[0] != "server":
            faults.append(f"{relative} compiles with the network library's headers")
        for header in listed_files(listing.stdout, entry["directory"]):
            if header.is_relative_to(SDK_INCLUDE):
                declared = header.relative_to(SDK_INCLUDE).as_posix()
                if declared not in HOST_DECLARATIONS:
                    faults.append(f"{relative} compiles with {declared}, which is no host "
                                  "declaration")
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
