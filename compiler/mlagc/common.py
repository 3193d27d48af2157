"""Names and snippets that several emitters share."""

import dataclasses
from typing import Set

from .printer import Printer


@dataclasses.dataclass
class Sections:
    """What emitters write for one output header and its source file."""
    decl: Printer = dataclasses.field(default_factory=Printer)     # header, inside the namespace
    source: Printer = dataclasses.field(default_factory=Printer)   # source, inside the namespace
    includes: Set[str] = dataclasses.field(default_factory=set)    # headers the header needs
    source_includes: Set[str] = dataclasses.field(default_factory=set)


def param(trait):
    return "%s const&" % trait.cpp if trait.by_ref else trait.cpp


def self_param(t):
    """How the type itself is passed: by reference, or by value where the model says so."""
    return t.name if t.by_value else "%s const&" % t.name


def member(name):
    return name + "_"


def fill(expression, value):
    return expression.replace("{v}", value)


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
    return '"%s"' % "".join(out)


def location(t_or_attr):
    loc = t_or_attr.loc
    return "%s:%d" % (loc.path, loc.line)


def registration_function(unit):
    return "vorInit" + unit


def descriptor_slot(t):
    return "vor%sType" % t.name


def accessor_call(t):
    if t.kind == "enum":
        return "::%s::_fwkType_%s()" % (t.namespace, t.name)
    return "::%s::_fwkType()" % t.qualified


def accessor_body(t):
    """The call that makes and returns a type's one descriptor."""
    if t.unit == "none":
        return '::Vor::namedDescriptorAccessor(%s, "%s")' % (descriptor_slot(t), t.qualified)
    return "::Vor::descriptorAccessor(%s, &::%s)" % (descriptor_slot(t), registration_function(t.unit))
