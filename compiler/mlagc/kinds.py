"""The attribute kinds of value types, as one table: what an attribute of each kind is, and the
templates its emitters print for it. Emitters read a row; they do not test the kind.

Each template column names the holes its templates may use; the emitter of a column gives all of
them for every attribute (see printer.Column).
"""

import dataclasses
from typing import Optional

from .printer import Column

# The comment above the attribute's members (emit_types): the path of a derived attribute.
COMMENT = Column("path")
# Its declarations in the value class (emit_types).
ACCESSORS = Column("cpp", "ref", "name", "member", "param", "derived", "static", "const", "params")
# Its definition in the source file, if any (emit_types): `value` is a constant's C++ value.
DEFINITION = Column("cpp", "type", "name", "value")
# Its case of the reflective attributeOp (emit_reflect): `type` is the value class, `target` the
# function called, `argReads` the lines reading the function's arguments.
REFLECT = Column("name", "member", "type", "descriptor", "target", "callArgs", "argReads")
# Its record in the unit's registration (emit_units): `var` holds the type's descriptor, `args` the
# function's arguments.
REGISTRATION = Column("var", "name", "descriptor", "id", "record", "args")


@dataclasses.dataclass(frozen=True)
class ValueKind:
    comment: str               # how the attribute's comment names the kind
    record: str                # registration record kind (Vor/Registration.h)
    stored: bool               # a member of the value
    settable: bool             # has a setter
    constructor: bool          # a constructor argument
    function: bool             # computed by a function (model function, key function, computed)
    accessors: str
    reflect: str
    registration: str
    definition: Optional[str] = None

    def __post_init__(self):
        COMMENT.check(self.comment)
        ACCESSORS.check(self.accessors)
        REFLECT.check(self.reflect)
        REGISTRATION.check(self.registration)
        if self.definition:
            DEFINITION.check(self.definition)


_GETTER = "$cpp$$ref$ $name$() const { return $member$; }"
_GETTER_SETTER = """
    $cpp$$ref$ $name$() const { return $member$; }
    void $name$Is($param$ $name$) { $member$ = $name$; }
"""
_FUNCTION = "$static$$cpp$ $name$($params$)$const$;"

_GET_MEMBER = 'return ::Vor::ValueOps::get(op, operand, "$name$", $descriptor$, val_.$member$, isConst_);'
_GET_SET_MEMBER = 'return ::Vor::ValueOps::getSet(op, operand, value, "$name$", $descriptor$, val_.$member$, isConst_);'
_GET_CALL = 'return ::Vor::ValueOps::get(op, operand, "$name$", $descriptor$, val_.$name$(), isConst_);'
_CALL_WITH_ARGS = """
    {
      ::Vor::GenericIf::ArgList args(op, operand, "$name$");
      $argReads$
      args.finish("$name$");
      return ::Vor::wrap($descriptor$, $target$($callArgs$), isConst_);
    }
"""

_ATTR = 'report.attr($var$, "$name$", $descriptor$, nullptr, ::Vor::Registration::$record$, $id$);'
_MODEL_FUNCTION = 'report.modelFunction($var$, "$name$", $descriptor$, $id$, {$args$});'

VALUE_KINDS = {
    "arg": ValueKind(
        comment="constructor argument", record="constructorArgument",
        stored=True, settable=False, constructor=True, function=False,
        accessors=_GETTER, reflect=_GET_MEMBER, registration=_ATTR),
    "argSettable": ValueKind(
        comment="constructor argument, settable", record="settableConstructorArgument",
        stored=True, settable=True, constructor=True, function=False,
        accessors=_GETTER_SETTER, reflect=_GET_SET_MEMBER, registration=_ATTR),
    "settable": ValueKind(
        comment="settable", record="settableValueAttribute",
        stored=True, settable=True, constructor=False, function=False,
        accessors=_GETTER_SETTER, reflect=_GET_SET_MEMBER, registration=_ATTR),
    "derived": ValueKind(
        comment="derived from $path$", record="derivedAttribute",
        stored=False, settable=False, constructor=False, function=False,
        accessors="$cpp$ $name$() const { return $derived$; }", reflect=_GET_CALL, registration=_ATTR),
    "constant": ValueKind(
        comment="constant", record="constant",
        stored=False, settable=False, constructor=False, function=False,
        accessors="static $cpp$ $name$();",
        reflect='return ::Vor::ValueOps::get(op, operand, "$name$", $descriptor$, $type$::$name$(), isConst_);',
        registration=_ATTR, definition="$cpp$ $type$::$name$() { return $value$; }"),
    "function": ValueKind(
        comment="model function", record="modelFunction",
        stored=False, settable=False, constructor=False, function=True,
        accessors=_FUNCTION, reflect=_CALL_WITH_ARGS, registration=_MODEL_FUNCTION),
    "keyFunction": ValueKind(
        comment="key function", record="keyFunction",
        stored=False, settable=False, constructor=False, function=True,
        accessors=_FUNCTION, reflect=_CALL_WITH_ARGS, registration=_ATTR),
    "computed": ValueKind(
        comment="computed", record="computedAttribute",
        stored=False, settable=False, constructor=False, function=True,
        accessors=_FUNCTION, reflect=_GET_CALL, registration=_ATTR),
}
