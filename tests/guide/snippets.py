"""Writes the code blocks of a Markdown guide to files, so that tests compile them.

  python3 snippets.py GUIDE OUTDIR

Each ```cpp block becomes OUTDIR/snippet-N.cpp (N counts the C++ blocks from 1) and the one
```cmake block OUTDIR/CMakeLists.txt. A file is rewritten only when its content changes.
"""

import os
import re
import sys

_FENCE = re.compile(r"^```(\w*)\s*$")


def blocks(text):
    """(language, code) for each fenced block, in order."""
    out, language, lines = [], None, []
    for number, line in enumerate(text.splitlines(), 1):
        fence = _FENCE.match(line)
        if language is None:
            if fence:
                language, lines = fence.group(1), []
        elif fence and not fence.group(1):
            out.append((language, "\n".join(lines) + "\n"))
            language = None
        else:
            lines.append(line)
    if language is not None:
        raise SystemExit("a code block is not closed")
    return out


def write(path, content):
    if os.path.exists(path):
        with open(path, encoding="utf-8") as f:
            if f.read() == content:
                return
    with open(path, "w", encoding="utf-8") as f:
        f.write(content)


def main(guide, outdir):
    with open(guide, encoding="utf-8") as f:
        found = blocks(f.read())
    cpp = [code for language, code in found if language == "cpp"]
    cmake = [code for language, code in found if language == "cmake"]
    if len(cmake) != 1:
        raise SystemExit("%s: %d cmake blocks, not one" % (guide, len(cmake)))
    os.makedirs(outdir, exist_ok=True)
    for n, code in enumerate(cpp, 1):
        write(os.path.join(outdir, "snippet-%d.cpp" % n), "// From %s: do not edit.\n%s" % (os.path.basename(guide), code))
    write(os.path.join(outdir, "CMakeLists.txt"), cmake[0])
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
