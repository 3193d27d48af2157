"""Command line of the model compiler.

  python3 -m mlagc model MODEL --root SRC --out OUT [--depfile DEP]
                                                        write a model file's headers and sources
  python3 -m mlagc units UNITS MODEL... --root SRC --out OUT [--depfile DEP]
                                                        write the units' registration and start-up
  python3 -m mlagc outputs (model MODEL | units UNITS MODEL...) --root SRC
                                                        list what the command would write

--depfile writes a Makefile-style dependency file: the first output (in the order `outputs` lists
them) depends on every model file read, so that a build reruns the command when an imported model
file changes.
"""

import argparse
import os
import sys

from . import layout, model, units
from .parser import ModelError


def main(argv=None):
    parser = argparse.ArgumentParser(prog="mlagc")
    parser.add_argument("command", choices=("model", "units", "outputs"))
    parser.add_argument("paths", nargs="+")
    parser.add_argument("--root", required=True, help="source root the model paths are relative to")
    parser.add_argument("--out", help="directory of the generated files")
    parser.add_argument("--depfile", help="dependency file naming every model file read")
    args = parser.parse_args(argv)

    command, paths = args.command, list(args.paths)
    listing = command == "outputs"
    if listing:
        command = paths.pop(0)
    try:
        if command == "model":
            m = model.load(paths[0], args.root)
            files = layout.render_model(m)
            sources = m.sources
        elif command == "units":
            models = [model.load(p, args.root) for p in paths[1:]]
            scope = model.Scope.of(models)
            us = units.load(paths[0], args.root, scope.types)
            files = layout.render_units(us, scope, paths[0])
            sources = [paths[0]] + [s for m in models for s in m.sources]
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
    if args.depfile:
        layout.write_depfile(args.depfile, os.path.join(args.out, sorted(files)[0]),
                             [os.path.join(args.root, s) for s in sources])
    return 0


if __name__ == "__main__":
    sys.exit(main())
