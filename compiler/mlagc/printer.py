"""A strict code printer.

    p.emit('''
        bool $name$() const { return $field$; }
    ''', name='enabled', field='enabled_')

A template that starts with a line break is a block: the break is dropped and the block dedented
(a triple-quoted string, as above); a one-line template prints as it stands. `$name$` holes are
filled from the keyword arguments. A hole without a value, or a value without a hole, is an error,
so a template and its call cannot drift apart. `$$` prints a dollar sign. A value is a string or a
number; a hole that stands alone on its line may also take a list of lines, each printed with the
hole's indentation (none: the line goes).

A piece of a line (an argument list, a trait's expression) is made the same way: `code(template,
**values)` fills a one-line template, `code_list` fills one for each row and joins them, and `Expr`
keeps a template with holes, such as a trait's `out->writeU32($v$)`, to be filled later.

The templates of a table column (one per row) name different holes: a `Column` lists the holes its
templates may name, refuses a template that names another, and takes from the values an emitter
gives for the column (all of them, every time) those that one template names.
"""

import dataclasses
import re
import textwrap
from contextlib import contextmanager

_HOLE = re.compile(r"\$([A-Za-z_][A-Za-z0-9_]*)?\$")
_LONE_HOLE = re.compile(r"(\s*)\$([A-Za-z_][A-Za-z0-9_]*)\$")


class PrinterError(Exception):
    pass


def holes(template):
    """The names of a template's holes."""
    return {m.group(1) for m in _HOLE.finditer(template) if m.group(1)}


def _fill(template, values, used):
    def fill(match):
        name = match.group(1)
        if name is None:
            return "$"
        if name not in values:
            raise PrinterError("template hole $%s$ has no value" % name)
        value = values[name]
        if isinstance(value, bool) or not isinstance(value, (str, int)):
            raise PrinterError("value of $%s$ is no string or number: %r" % (name, value))
        used.add(name)
        return str(value)

    return _HOLE.sub(fill, template)


def _check_used(values, used):
    unused = set(values) - used
    if unused:
        raise PrinterError("values without a hole: %s" % ", ".join(sorted(unused)))


def code(template, **values):
    """A piece of one line: `template` with its holes filled."""
    used = set()
    text = _fill(template, values, used)
    _check_used(values, used)
    if "\n" in text:
        raise PrinterError("a piece of a line has no line break: %r" % text)
    return text


def code_list(template, rows, separator=", "):
    """`template` filled from each row (a dict of values), joined by `separator`."""
    return separator.join(code(template, **row) for row in rows)


@dataclasses.dataclass(frozen=True)
class Expr:
    """A one-line template kept for later, e.g. a trait's writer `out->writeU32($v$)`."""
    template: str

    def fill(self, **values):
        return code(self.template, **values)


class Column:
    """The holes that the templates of one table column may name."""

    def __init__(self, *names):
        self.names = frozenset(names)

    def check(self, template):
        unknown = holes(template) - self.names
        if unknown:
            raise PrinterError("template names holes its column has not: %s" % ", ".join(sorted(unknown)))
        return template

    def pick(self, template, values):
        """Of the column's values (every one of them), those that `template` names."""
        if set(values) != self.names:
            raise PrinterError("column values differ from its holes: %s" % ", ".join(sorted(set(values) ^ self.names)))
        return {name: values[name] for name in holes(self.check(template))}


class Printer:
    def __init__(self, indent_unit="  "):
        self._lines = []
        self._indent = 0
        self._unit = indent_unit

    def emit(self, template, **values):
        used = set()
        self._emit(template, values, used)
        _check_used(values, used)

    def _emit(self, template, values, used):
        text = template
        if text.startswith("\n"):
            text = textwrap.dedent(text[1:])
        if text.endswith("\n"):
            text = text[:-1]
        for line in text.split("\n"):
            lone = _LONE_HOLE.fullmatch(line)
            if lone and isinstance(values.get(lone.group(2)), list):
                used.add(lone.group(2))
                for item in values[lone.group(2)]:
                    self.line(lone.group(1) + code("$item$", item=item))
                continue
            for filled in _fill(line, values, used).split("\n"):
                self.line(filled)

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
        """`opening`, the body one level deeper, `closing`; the values fill holes of either."""
        used = set()
        self._emit(opening, values, used)
        _fill(closing, values, used)
        _check_used(values, used)
        with self.indent():
            yield
        self._emit(closing, values, set())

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
