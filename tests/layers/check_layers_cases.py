#!/usr/bin/env python3
"""Cases of the layer check: each plants one include in a small tree and expects the check to
pass, or to fail naming the file, the line and both layers."""
import os
import subprocess
import sys
import tempfile

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check-layers.py")
FILES = ["runtime/Value.h", "runtime/sim/SimAds.h", "core/Board.h", "shell/base/Env.h", "coins/Wallet.h",
         "ads/AdShell.h", "services/Uid.h", "shell/Home.h", "app/Demo.h", "tools/Progress.h", "tests/Fixture.h"]

# (file, include line, expected fault text or None when the include is allowed)
CASES = [
    ("core/Board.cpp", '#include "runtime/Value.h"', None),
    ("shell/base/Env.cpp", '#include "core/Board.h"', None),
    ("ads/AdShell.cpp", '#include "coins/Wallet.h"', None),
    ("shell/Home.cpp", '#include "services/Uid.h"', None),
    ("app/main.cpp", '#include "runtime/sim/SimAds.h"', None),
    ("runtime/Host.cpp", '#include "runtime/sim/SimAds.h"', None),
    ("runtime/Render.cpp", "#include <SDL.h>", None),
    ("tools/gen.cpp", '#include "core/Board.h"', None),
    ("tools/gen.cpp", '#include "Progress.h"', None),
    ("tests/a_test.cpp", '#include "shell/Home.h"', None),
    ("runtime/Loop.cpp", '#include "core/Board.h"', "runtime includes core/Board.h of core, a layer above"),
    ("core/Board.cpp", '#include "shell/base/Env.h"', "core includes shell/base/Env.h of shell/base"),
    ("shell/base/Env.cpp", '#include "ads/AdShell.h"', "shell/base includes ads/AdShell.h of ads"),
    ("ads/AdShell.cpp", '#include "shell/Home.h"', "ads includes shell/Home.h of shell scenes"),
    ("shell/Home.cpp", '#include "app/Demo.h"', "shell scenes includes app/Demo.h of app"),
    ("services/Uid.cpp", '#include "tests/Fixture.h"', "services includes tests/Fixture.h of tests"),
    ("tools/gen.cpp", '#include "shell/base/Env.h"', "tools includes shell/base/Env.h of shell/base"),
    ("shell/Home.cpp", '#include "runtime/sim/SimAds.h"', "shell scenes includes runtime/sim/SimAds.h"),
    ("ads/AdShell.cpp", "#include <SDL2/SDL.h>", "ads includes <SDL2/SDL.h>"),
    ("core/Board.cpp", "  #  include <curl/curl.h>", "core includes <curl/curl.h>"),
    ("tools/gen.cpp", "#include <pugixml.hpp>", "tools includes <pugixml.hpp>"),
]


def run(source, line):
    with tempfile.TemporaryDirectory(prefix="layers-") as root:
        for f in FILES:
            os.makedirs(os.path.join(root, os.path.dirname(f)), exist_ok=True)
            open(os.path.join(root, f), "w").close()
        os.makedirs(os.path.join(root, os.path.dirname(source)), exist_ok=True)
        with open(os.path.join(root, source), "w") as f:
            f.write("// planted\n" + line + "\n")
        return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


def main():
    failures = []
    for source, line, fault in CASES:
        r = run(source, line)
        if fault is None and r.returncode != 0:
            failures.append(f"{source} with {line!r}: refused: {r.stdout.strip()}")
        elif fault is not None and (r.returncode == 0 or f"{source}:2: {fault}" not in r.stdout):
            failures.append(f"{source} with {line!r}: expected '{source}:2: {fault}', got {r.stdout.strip()!r}")
    for f in failures:
        print(f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
