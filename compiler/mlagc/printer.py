"""A strict code printer.

    p.emit('''
        bool $name$() const { return $field$; }
    ''', name='enabled', field='enabled_')

Templates are dedented; `$name$` holes are filled from the keyword arguments. A hole without a value,
or a value without a hole, is an error, so a template and its call cannot drift apart. `$$` prints a
dollar sign.
"""

import re
import textwrap
from contextlib import contextmanager

_HOLE = re.compile(r"\$([A-Za-z_][A-Za-z0-9_]*)?\$")


class PrinterError(Exception):
    pass


class Printer:
    def __init__(self, indent_unit="  "):
        self._lines = []
        self._indent = 0
        self._unit = indent_unit

    def emit(self, template, **values):
        text = textwrap.dedent(template)
        if text.startswith("\n"):
            text = text[1:]
        used = set()

        def fill(match):
            name = match.group(1)
            if name is None:
                return "$"
            if name not in values:
                raise PrinterError("template hole $%s$ has no value" % name)
            used.add(name)
            return str(values[name])

        text = _HOLE.sub(fill, text)
        unused = set(values) - used
        if unused:
            raise PrinterError("values without a hole: %s" % ", ".join(sorted(unused)))
        if text.endswith("\n"):
            text = text[:-1]
        for line in text.split("\n"):
            self.line(line)

    def line(self, text=""):
        if text.strip():
            self._lines.append(self._unit * self._indent + text.rstrip())
        else:
            self._lines.append("")

    def blank(self):
        if self._lines and self._lines[-1] != "":
            self._lines.append("")

    @contextmanager
    def indent(self, levels=1):
        self._indent += levels
        try:
            yield
        finally:
            self._indent -= levels

    @contextmanager
    def scope(self, opening, closing, **values):
        self.emit(opening, **values)
        with self.indent():
            yield
        self.emit(closing, **values)

    def extend(self, other):
        for line in other._lines:
            self.line(line)

    def empty(self):
        return not self._lines

    def text(self):
        lines = list(self._lines)
        while lines and lines[-1] == "":
            lines.pop()
        return "\n".join(lines) + "\n"
