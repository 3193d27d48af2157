"""Command line of the model compiler.

  python3 -m mlagc model MODEL --root SRC --out OUT      write a model file's headers and sources
  python3 -m mlagc units UNITS MODEL... --root SRC --out OUT
                                                        write the units' registration and start-up
  python3 -m mlagc outputs (model MODEL | units UNITS MODEL...) --root SRC
                                                        list what the command would write
"""

import argparse
import sys

from . import layout, model, units
from .parser import ModelError


def main(argv=None):
    parser = argparse.ArgumentParser(prog="mlagc")
    parser.add_argument("command", choices=("model", "units", "outputs"))
    parser.add_argument("paths", nargs="+")
    parser.add_argument("--root", required=True, help="source root the model paths are relative to")
    parser.add_argument("--out", help="directory of the generated files")
    args = parser.parse_args(argv)

    command, paths = args.command, list(args.paths)
    listing = command == "outputs"
    if listing:
        command = paths.pop(0)
    try:
        if command == "model":
            m = model.load(paths[0], args.root)
            files = layout.render_model(m)
        elif command == "units":
            scope = model.Scope.of([model.load(p, args.root) for p in paths[1:]])
            us = units.load(paths[0], args.root, scope.types)
            files = layout.render_units(us, scope, paths[0])
        else:
            parser.error("unknown command %s" % command)
    except ModelError as e:
        for error in e.errors:
            print(error, file=sys.stderr)
        return 1
    if listing:
        print(";".join(sorted(files)))
        return 0
    if not args.out:
        parser.error("--out is required")
    layout.write(files, args.out)
    return 0


if __name__ == "__main__":
    sys.exit(main())
