"""Trait tables of field types: everything an emitter needs to know about a type, as data.

Each row gives C++ expressions; those of a value (`text`, `wire_write`) are templates with a hole
`$v$` for it, filled strictly (printer.Expr). Emitters read rows; they never test a type by name.
The builtins are listed here; the rows of platform and model types are made from their
declarations in the model files. A field type that is none of these is a validation error.
"""

import dataclasses
from typing import Optional

from .printer import Expr, code


@dataclasses.dataclass(frozen=True)
class Trait:
    cpp: str                 # C++ type
    default: str             # C++ expression of the default value
    descriptor: str          # expression of the type's descriptor
    text: Optional[Expr]     # text form of $v$
    parse: str               # reader expression at (pos, end)
    wire_write: Optional[Expr]  # statement writing $v$ to `out`
    wire_read: str           # expression reading one value from `in`
    ctor_string: str         # the type string of a constructor argument of this type
    by_ref: bool = True      # passed as `T const&`
    header: str = ""         # header to include
    is_enum: bool = False
    is_entity: bool = False
    setter_by_value: bool = False  # an entity's setter takes it by value even though it is passed by reference
    setter_by_ref: bool = False    # an entity's setter takes it by const reference even though it is passed by value
    fixed_size: int = 0            # bytes on the attribute log when fixed; 0 when the size varies
    text_pieces: bool = False      # an entity attribute of this type goes out in pieces
    instance: Optional[Expr] = None  # enumerations: the conversion of a number $n$, which refuses an undeclared one
    # The C++ of a value a model file writes for the type (initial=, constant=): $v$ is the model's
    # literal. A quoted one (`quoted_literal`) fills $v$ with a C++ string literal and $size$ with its
    # length in bytes, so that a NUL inside it is kept. None: the type has no literal form.
    literal: Optional[Expr] = None
    quoted_literal: bool = False
    # Values the model writes by a name, and what fills $v$ for each: a double's infinities, an
    # enumeration's enumerators.
    literal_names: tuple = ()
    names_only: bool = False       # its values are written by their names alone (an enumeration)
    # Whether $a$ and $b$ hold the same bits, for a type whose `==` takes two of its values for one (a
    # double's two zeros, and a value that holds a double); None where `==` tells every two apart.
    identical: Optional[Expr] = None


def _parse(reader_ns, cpp):
    return code("$ns$::sequenceToValue(pos, end, static_cast<$cpp$ const*>(nullptr))", ns=reader_ns, cpp=cpp)


def _builtin(cpp, name, default, text, writer, reader, ctor_string=None, by_ref=False, fixed_size=0,
             literal_names=()):
    return Trait(
        literal=Expr("$v$"),
        literal_names=literal_names,
        cpp=cpp,
        default=default,
        descriptor=code("::Vor::Builtin<$name$>::_fwkType()", name=name),
        text=Expr(text),
        parse=_parse("::Vor", cpp),
        wire_write=Expr(code("out->$writer$($$v$$)", writer=writer)),
        wire_read=code("in->$reader$()", reader=reader),
        ctor_string=ctor_string or name,
        by_ref=by_ref,
        fixed_size=fixed_size,
    )


# A double's bits: its two zeros compare equal.
_SAME_BITS = Expr("::Vor::sameBits($a$, $b$)")

# A double's infinities, as a model writes them.
_INFINITIES = (("inf", "::std::numeric_limits<double>::infinity()"),
               ("-inf", "-::std::numeric_limits<double>::infinity()"))

BUILTINS = {
    "bool": _builtin("bool", "bool", "false", "::Vor::valueToStrep($v$)", "writeBool", "nextBool", fixed_size=1),
    "U8": _builtin("U8", "U8", "0", "::Vor::valueToStrep(U64($v$))", "writeU8", "nextU8", fixed_size=1),
    "U16": _builtin("U16", "U16", "0", "::Vor::valueToStrep(U64($v$))", "writeU16", "nextU16", fixed_size=2),
    "U32": _builtin("U32", "U32", "0", "::Vor::valueToStrep(U64($v$))", "writeU32", "nextU32", fixed_size=4),
    "U64": dataclasses.replace(
        _builtin("U64", "U64", "0", "::Vor::valueToStrep(U64($v$))", "writeU64", "nextU64", fixed_size=8),
        setter_by_ref=True),
    "double": dataclasses.replace(
        _builtin("double", "double", "0.0", "::Vor::valueToStrep($v$)", "writeSeconds", "nextSeconds",
                 fixed_size=8, literal_names=_INFINITIES),
        identical=_SAME_BITS),
    "Seconds": dataclasses.replace(
        _builtin("::Vor::Seconds", "double", "0.0", "::Vor::valueToStrep($v$)", "writeSeconds", "nextSeconds",
                 ctor_string="Vor::Seconds", fixed_size=8, literal_names=_INFINITIES),
        identical=_SAME_BITS),
    "String8": dataclasses.replace(
        _builtin("::Vor::String8", "::Vor::String8", "", "::Vor::valueToStrep($v$)", "writeString", "nextString",
                 ctor_string="Vor::String", by_ref=True),
        setter_by_value=True, text_pieces=True, literal=Expr("::Vor::String8($v$, $size$)"),
        quoted_literal=True),
    "Name": Trait(cpp="::Vor::Name", default="", descriptor="::Vor::Name::_fwkType()",
                  text=Expr("::Vor::valueToStrep($v$)"),
                  parse=_parse("::Vor", "::Vor::Name"),
                  wire_write=Expr("out->writeString($v$.string())"), wire_read="::Vor::Name(in->nextString())",
                  ctor_string="Vor::Name", literal=Expr("::Vor::Name(::Vor::String8($v$, $size$))"),
                  quoted_literal=True),
}

# The names that some builtin type gives a value of its own; no other type takes them.
LITERAL_NAMES = frozenset(n for t in BUILTINS.values() for n, _ in t.literal_names)

# Registered names of the built-in descriptors, as the registration tables show them.
REGISTERED_NAMES = {"Seconds": "double", "String8": "Vor::String8"}


def _platform_value(decl):
    # A platform value is made from what the model writes by its explicit constructor.
    return dataclasses.replace(model_value(decl.qualified, decl.header, by_ref=decl.by_ref),
                               fixed_size=decl.fixed_size, literal=Expr(code("::$t$($$v$$)", t=decl.qualified)))


def _enum(qualified, header, enumerators):
    ns, name = qualified.rsplit("::", 1)
    cpp = code("::$qualified$", qualified=qualified)
    instance = code("::$ns$::$name$Instance", ns=ns, name=name)
    return Trait(
        cpp=cpp,
        default=code("static_cast<$cpp$>(0)", cpp=cpp),
        descriptor=code("::$ns$::_fwkType_$name$()", ns=ns, name=name),
        text=Expr(code("::$ns$::valueToStrep($$v$$)", ns=ns)),
        parse=_parse(code("::$ns$", ns=ns), cpp),
        wire_write=Expr("out->writeS32(static_cast<S32>($v$))"),
        wire_read=code("$instance$(in->nextU32())", instance=instance),
        ctor_string=qualified,
        by_ref=False,
        header=header,
        is_enum=True,
        fixed_size=4,
        instance=Expr(code("$instance$($$n$$)", instance=instance)),
        literal=Expr(code("::$ns$::$$v$$", ns=ns)),
        literal_names=tuple((e, e) for e in enumerators),
        names_only=True,
    )


def _entity(qualified, header):
    """An entity is held and sent as a reference: it has no text form and no value on the log."""
    cpp = code("::$qualified$", qualified=qualified)
    return Trait(
        cpp=code("::Vor::Ptr<$cpp$>", cpp=cpp),
        default="",
        descriptor=code("$cpp$::_fwkType()", cpp=cpp),
        text=None,
        parse="",
        wire_write=None,
        wire_read="",
        ctor_string=qualified,
        header=header,
        is_entity=True,
    )


def model_entity(qualified, header):
    return _entity(qualified, header)


def model_value(qualified, header, by_ref=True, identical=False):
    """A model value type; `identical`: it holds a double (in a value of its own, perhaps), and has
    a comparison of its bits beside its `==`."""
    ns = qualified.rsplit("::", 1)[0]
    cpp = code("::$qualified$", qualified=qualified)
    return Trait(
        cpp=cpp,
        default="",
        descriptor=code("$cpp$::_fwkType()", cpp=cpp),
        text=Expr(code("::$ns$::valueToStrep($$v$$)", ns=ns)),
        parse=_parse(code("::$ns$", ns=ns), cpp),
        wire_write=Expr("out << $v$"),
        wire_read=code("$cpp$(in, ::Vor::StreamBogon())", cpp=cpp),
        ctor_string=qualified,
        by_ref=by_ref,
        header=header,
        identical=Expr("$a$.vorIdentical($b$)") if identical else None,
    )


def model_enum(qualified, header, enumerators):
    return _enum(qualified, header, enumerators)


# The rows of a platform declaration (platform/platform.model), by its kind. A base is no field type.
_PLATFORM_TRAITS = {
    "value": _platform_value,
    "entity": lambda decl: _entity(decl.qualified, decl.header),
}


def platform_trait(decl):
    make = _PLATFORM_TRAITS.get(decl.kind)
    return make(decl) if make else None


@dataclasses.dataclass(frozen=True)
class BaseTrait:
    """What a model value type needs of a platform base it extends."""
    descriptor: str
    header: str


def platform_base(decl):
    return BaseTrait(descriptor=code("::$qualified$::_fwkType()", qualified=decl.qualified), header=decl.header)
