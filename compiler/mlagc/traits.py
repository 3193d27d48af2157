"""Trait tables of field types: everything an emitter needs to know about a type, as data.

Each row gives C expressions with `{v}` standing for the value. Emitters read rows; they never test
a type by name. The builtins are listed here; the rows of platform and model types are made from
their declarations in the model files. A field type that is none of these is a validation error.
"""

import dataclasses


@dataclasses.dataclass(frozen=True)
class Trait:
    cpp: str                 # C++ type
    default: str             # C++ expression of the default value
    descriptor: str          # expression of the type's descriptor
    text: str                # text form of {v}
    parse: str               # reader expression at (pos, end)
    wire_write: str          # statement writing {v} to `out`
    wire_read: str           # expression reading one value from `in`
    ctor_string: str         # the type string of a constructor argument of this type
    by_ref: bool = True      # passed as `T const&`
    header: str = ""         # header to include
    is_enum: bool = False
    is_entity: bool = False
    setter_by_value: bool = False  # an entity's setter takes it by value even though it is passed by reference
    fixed_size: int = 0            # bytes on the attribute log when fixed; 0 when the size varies
    text_pieces: bool = False      # an entity attribute of this type goes out in pieces
    instance: str = ""             # enumerations: the conversion of a number {n}, which refuses an undeclared one


def _builtin(cpp, name, default, text, writer, reader, ctor_string=None, by_ref=False, fixed_size=0):
    return Trait(
        cpp=cpp,
        default=default,
        descriptor="::Vor::Builtin<%s>::_fwkType()" % name,
        text=text,
        parse="::Vor::sequenceToValue(pos, end, static_cast<%s const*>(nullptr))" % cpp,
        wire_write="out->%s({v})" % writer,
        wire_read="in->%s()" % reader,
        ctor_string=ctor_string or name,
        by_ref=by_ref,
        fixed_size=fixed_size,
    )


BUILTINS = {
    "bool": _builtin("bool", "bool", "false", "::Vor::valueToStrep({v})", "writeBool", "nextBool", fixed_size=1),
    "U8": _builtin("U8", "U8", "0", "::Vor::valueToStrep(U64({v}))", "writeU8", "nextU8", fixed_size=1),
    "U16": _builtin("U16", "U16", "0", "::Vor::valueToStrep(U64({v}))", "writeU16", "nextU16", fixed_size=2),
    "U32": _builtin("U32", "U32", "0", "::Vor::valueToStrep(U64({v}))", "writeU32", "nextU32", fixed_size=4),
    "U64": _builtin("U64", "U64", "0", "::Vor::valueToStrep(U64({v}))", "writeU64", "nextU64", fixed_size=8),
    "double": _builtin("double", "double", "0.0", "::Vor::valueToStrep({v})", "writeSeconds", "nextSeconds",
                       fixed_size=8),
    "Seconds": _builtin("::Vor::Seconds", "double", "0.0", "::Vor::valueToStrep({v})", "writeSeconds",
                        "nextSeconds", ctor_string="Vor::Seconds", fixed_size=8),
    "String8": dataclasses.replace(
        _builtin("::Vor::String8", "::Vor::String8", "", "::Vor::valueToStrep({v})", "writeString", "nextString",
                 ctor_string="Vor::String", by_ref=True),
        setter_by_value=True, text_pieces=True),
    "Name": Trait(cpp="::Vor::Name", default="", descriptor="::Vor::Name::_fwkType()",
                  text="::Vor::valueToStrep({v})",
                  parse="::Vor::sequenceToValue(pos, end, static_cast<::Vor::Name const*>(nullptr))",
                  wire_write="out->writeString({v}.string())", wire_read="::Vor::Name(in->nextString())",
                  ctor_string="Vor::Name"),
}

# Registered names of the built-in descriptors, as the registration tables show them.
REGISTERED_NAMES = {"Seconds": "double", "String8": "Vor::String8"}


def _platform_value(decl):
    return dataclasses.replace(model_value(decl.qualified, decl.header, by_ref=decl.by_ref),
                               fixed_size=decl.fixed_size)


def _enum(qualified, header):
    ns, name = qualified.rsplit("::", 1)
    cpp = "::" + qualified
    return Trait(
        cpp=cpp,
        default="static_cast<%s>(0)" % cpp,
        descriptor="::%s::_fwkType_%s()" % (ns, name),
        text="::%s::valueToStrep({v})" % ns,
        parse="::%s::sequenceToValue(pos, end, static_cast<%s const*>(nullptr))" % (ns, cpp),
        wire_write="out->writeS32(static_cast<S32>({v}))",
        wire_read="::%s::%sInstance(in->nextU32())" % (ns, name),
        ctor_string=qualified,
        by_ref=False,
        header=header,
        is_enum=True,
        fixed_size=4,
        instance="::%s::%sInstance({n})" % (ns, name),
    )


def _entity(qualified, header):
    cpp = "::" + qualified
    return Trait(
        cpp="::Vor::Ptr<%s>" % cpp,
        default="",
        descriptor="%s::_fwkType()" % cpp,
        text="",
        parse="",
        wire_write="",
        wire_read="",
        ctor_string=qualified,
        header=header,
        is_entity=True,
    )


def model_entity(qualified, header):
    return _entity(qualified, header)


def model_value(qualified, header, by_ref=True):
    ns, name = qualified.rsplit("::", 1)
    cpp = "::" + qualified
    return Trait(
        cpp=cpp,
        default="",
        descriptor="%s::_fwkType()" % cpp,
        text="::%s::valueToStrep({v})" % ns,
        parse="::%s::sequenceToValue(pos, end, static_cast<%s const*>(nullptr))" % (ns, cpp),
        wire_write="out << {v}",
        wire_read="%s(in, ::Vor::StreamBogon())" % cpp,
        ctor_string=qualified,
        by_ref=by_ref,
        header=header,
    )


def model_enum(qualified, header):
    return _enum(qualified, header)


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
    return BaseTrait(descriptor="::%s::_fwkType()" % decl.qualified, header=decl.header)


# Registration record kinds, by the name of the runtime's constant that holds their flag pair and
# introspection flags (Vor/Registration.h), and the path that reports them: "def" is one
# defNoninstantiatingAttr call, "attrIs" the attribute path of model functions and collections.
RECORD_PATHS = {
    "constructorArgument": "def",
    "settableConstructorArgument": "def",
    "settableValueAttribute": "def",
    "constant": "def",
    "derivedAttribute": "def",
    "computedAttribute": "def",
    "keyFunction": "def",
    "modelFunction": "attrIs",
    "enumerator": "def",
}
