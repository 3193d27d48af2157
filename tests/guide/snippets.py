"""Writes the code blocks of a Markdown guide to files, so that tests compile and run them.

  python3 snippets.py GUIDE OUTDIR     write them
  python3 snippets.py --list GUIDE     name the files it would write, ';'-separated

A block opens with ``` and its info string, and closes with ``` alone. Each ```cpp block becomes
snippet-N.cpp (N counts the C++ blocks from 1); the one ```cmake block CMakeLists.txt; the one
```sh pkg-config block pkg-config.sh. Any other block is an error, so that none goes untested. A
file is rewritten only when its content changes.
"""

import os
import sys

_KINDS = {"cpp": None, "cmake": "CMakeLists.txt", "sh pkg-config": "pkg-config.sh"}


def blocks(guide):
    """(info string, code) for each fenced block, in order."""
    with open(guide, encoding="utf-8") as f:
        lines = f.read().splitlines()
    out, info, code = [], None, []
    for number, line in enumerate(lines, 1):
        if info is None:
            if line.startswith("```"):
                info, code, opened = line[3:].strip(), [], number
                if info not in _KINDS:
                    raise SystemExit("%s:%d: a code block of kind %r, which no test takes" % (guide, number, info))
        elif line.rstrip() == "```":
            out.append((info, "\n".join(code) + "\n"))
            info = None
        else:
            code.append(line)
    if info is not None:
        raise SystemExit("%s:%d: a code block that is not closed" % (guide, opened))
    return out


def files(guide):
    """File name -> content."""
    out, count = {}, 0
    name = os.path.basename(guide)
    for info, code in blocks(guide):
        if info == "cpp":
            count += 1
            out["snippet-%d.cpp" % count] = "// From %s: do not edit.\n%s" % (name, code)
        elif _KINDS[info] in out:
            raise SystemExit("%s: more than one %r block" % (guide, info))
        else:
            out[_KINDS[info]] = code
    for info, path in _KINDS.items():
        if path and path not in out:
            raise SystemExit("%s: no %r block" % (guide, info))
    return out


def write(path, content):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def main(argv):
    if len(argv) == 2 and argv[0] == "--list":
        print(";".join(sorted(files(argv[1]))))
        return 0
    if len(argv) != 2:
        raise SystemExit(__doc__)
    guide, outdir = argv
    os.makedirs(outdir, exist_ok=True)
    for path, content in files(guide).items():
        write(os.path.join(outdir, path), content)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
