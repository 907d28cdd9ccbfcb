#!/usr/bin/env python3
"""Fails when an #include runs against the layers of the source tree.

The layers, lowest first: runtime < core < shell/base < coins|ads|services < shell (scenes) < app.
A file may include its own layer and those below it. tools/ may use only runtime and core;
server/, tests/, bench/ and fuzz/ stand outside the layers. Within the layers and tools/, only
runtime/ includes SDL, curl or pugixml headers, and only runtime/ and the host (app/) include the
simulated native halves in runtime/sim/.

Usage: check-layers.py [ROOT]   (ROOT defaults to the repository holding this script)
"""
import os
import re
import sys

# Folder prefix -> (layer name, rank); the longest matching prefix wins.
LAYERS = [
    ("runtime/", "runtime", 0),
    ("core/", "core", 1),
    ("shell/base/", "shell/base", 2),
    ("coins/", "coins", 3),
    ("ads/", "ads", 3),
    ("services/", "services", 3),
    ("shell/", "shell scenes", 4),
    ("app/", "app", 5),
]
OUTSIDE = ("tools/", "server/", "tests/", "bench/", "fuzz/")
TOOLS_MAY_USE = ("runtime", "core")
SIM = "runtime/sim/"
THIRD_PARTY = re.compile(r"^(SDL2?/|SDL[_.]|curl/|pugixml|pugiconfig)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
SOURCE_EXT = (".h", ".hpp", ".cpp", ".cc", ".cxx", ".c", ".inl")


def layer_of(path):
    best = None
    for prefix, name, rank in LAYERS:
        if path.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, name, rank)
    return (best[1], best[2]) if best else None


def area_of(path):
    """The layer of a path, 'tools', an outside folder, or None for a path outside the tree."""
    if path.startswith("tools/"):
        return ("tools", None)
    for prefix in OUTSIDE:
        if path.startswith(prefix):
            return (prefix.rstrip("/"), None)
    return layer_of(path)


def resolve(root, source, target):
    """The tree path of a quoted include: from the root, else beside the including file."""
    if os.path.exists(os.path.join(root, target)):
        return os.path.normpath(target)
    beside = os.path.normpath(os.path.join(os.path.dirname(source), target))
    if os.path.exists(os.path.join(root, beside)):
        return beside
    return None


def violations(root, source, lines):
    here = area_of(source)
    if here is None or (here[1] is None and here[0] != "tools"):
        return
    for number, text in enumerate(lines, 1):
        m = INCLUDE.match(text)
        if not m:
            continue
        quote, target = m.groups()
        where = f"{source}:{number}"
        if quote == "<" or resolve(root, source, target) is None:
            if THIRD_PARTY.match(target) and not source.startswith("runtime/"):
                yield f"{where}: {here[0]} includes <{target}>: only runtime may use SDL, curl or pugixml"
            continue
        path = resolve(root, source, target)
        if path.startswith(SIM) and not (source.startswith("runtime/") or source.startswith("app/")):
            yield f"{where}: {here[0]} includes {path} of runtime/sim: only runtime and app may"
            continue
        there = area_of(path)
        if there is None:
            continue
        if here[0] == "tools":
            if there[0] not in TOOLS_MAY_USE and there[0] != "tools":
                yield f"{where}: tools includes {path} of {there[0]}: tools may use only runtime and core"
        elif there[1] is None:
            yield f"{where}: {here[0]} includes {path} of {there[0]}, which stands outside the layers"
        elif there[1] > here[1]:
            yield f"{where}: {here[0]} includes {path} of {there[0]}, a layer above it"


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), "..", ".."))
    found = []
    for top in [p for p, _, _ in LAYERS if p.count("/") == 1] + ["tools/"]:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith(SOURCE_EXT):
                    continue
                full = os.path.join(folder, name)
                source = os.path.relpath(full, root).replace(os.sep, "/")
                with open(full, encoding="utf-8", errors="replace") as f:
                    found.extend(violations(root, source, f.read().splitlines()))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) against the layers", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
