"""Names and snippets that several emitters share."""

import dataclasses
from typing import Set

from .printer import Printer, code


@dataclasses.dataclass
class Sections:
    """What emitters write for one output header and its source file. The header gives every type's
    API first (`decl`), and the framework's classes, tables and in-line codecs after a marked line
    (`framework`)."""
    decl: Printer = dataclasses.field(default_factory=Printer)       # header, inside the namespace
    framework: Printer = dataclasses.field(default_factory=Printer)  # header, below the marked line
    source: Printer = dataclasses.field(default_factory=Printer)   # source, inside the namespace
    includes: Set[str] = dataclasses.field(default_factory=set)    # headers the header needs
    source_includes: Set[str] = dataclasses.field(default_factory=set)


def param(trait):
    return code("$cpp$ const&", cpp=trait.cpp) if trait.by_ref else trait.cpp


def self_param(t):
    """How the type itself is passed: by reference, or by value where the model says so."""
    return t.name if t.by_value else code("$name$ const&", name=t.name)


def member(name):
    return code("$name$_", name=name)


def fill(expression, value):
    """A trait's expression of a value (`text`, `wire_write`) for `value`."""
    return expression.fill(v=value)


def cpp_string(data):
    """A C++ string literal for `data` (str or bytes), with octal escapes for other bytes."""
    if isinstance(data, str):
        data = data.encode()
    out = []
    for b in data:
        c = chr(b)
        if c in '"\\':
            out.append("\\" + c)
        elif 0x20 <= b < 0x7F:
            out.append(c)
        else:
            out.append("\\%03o" % b)
    return code('"$body$"', body="".join(out))


def literal(trait, value):
    """The C++ of a value a model file writes (initial=, constant=) through its type's literal: a
    quoted text (bytes) as a C++ string literal with its length, so that a NUL inside it stays; a
    value the type names (a double's inf) by what its name stands for."""
    if isinstance(value, bytes):
        return trait.literal.fill(v=cpp_string(value), size=len(value))
    return trait.literal.fill(v=dict(trait.literal_names).get(value, value))


def location(t_or_attr):
    loc = t_or_attr.loc
    return code("$path$:$line$", path=loc.path, line=loc.line)


def model_comment(a):
    """The comment lines the model file gives above an attribute, as C++ comment lines."""
    return [("// " + text).rstrip() for text in a.comment]


def registration_function(unit):
    return code("vorInit$unit$", unit=unit)


def descriptor_slot(t):
    """The variable that holds a type's descriptor: a nested type's carries its owner's name too."""
    return code("vor$name$Type", name=getattr(t, "scoped", t.name).replace("::", ""))


def accessor_call(t):
    """The call of a type's descriptor accessor."""
    if t.kind == "enum":
        return code("::$ns$::_fwkType_$name$()", ns=t.namespace, name=t.name)
    return code("::$qualified$::_fwkType()", qualified=t.qualified)


def accessor_body(t):
    """The call that makes and returns a type's one descriptor."""
    if t.unit == "none":
        return code('::Vor::namedDescriptorAccessor($slot$, "$name$")', slot=descriptor_slot(t), name=t.qualified)
    return code("::Vor::descriptorAccessor($slot$, &::$registration$)", slot=descriptor_slot(t),
                registration=registration_function(t.unit))
