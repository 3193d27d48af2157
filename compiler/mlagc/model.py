"""The typed model: frozen records built from the parsed lines, validated as a whole.

Every error is reported with its location, all of them at once; nothing is emitted when there is one.
"""

import dataclasses
import os
from typing import Optional

from . import entities, framework, traits
from .kinds import VALUE_KINDS
from .parser import Line, ModelError, Word, parse, read_attr_id, read_options, split_typed

# Attribute kinds of value types, by the word that declares them.
_KIND_WORDS = ("arg", "settable", "derived", "constant", "function", "keyFunction", "computed")
_PARSE_MODES = ("seq", "attr", "lowBits")
_TEXT_FORMS = ("general", "bare", "empty", "hook")
_VALUE_FLAGS = ("key", "byValue", "noWire", "noGenericIfIs", "constCloneSelf")
_VALUE_OPTIONS = ("unit", "text", "strRep", "valueAttribute", "base", "baseAttributeOp")
_ATTR_FLAGS = ("arg", "settable", "function", "keyFunction", "computed", "static", "hook")
_ATTR_OPTIONS = ("derived", "constant", "parse", "default", "reflectVia")
# Platform declarations: the flags and the options of each kind.
_PLATFORM_KINDS = {
    "value": (("byRef",), ("header", "fixedSize")),
    "entity": ((), ("header",)),
    "base": ((), ("header",)),
}


@dataclasses.dataclass(frozen=True)
class FunctionArg:
    name: str
    type: str
    loc: object


@dataclasses.dataclass(frozen=True)
class Attr:
    id: int
    name: str
    type: str
    kind: str                  # arg, argSettable, settable, derived, constant, function, keyFunction, computed
    loc: object
    derived: tuple = ()        # path of attribute names for a derived attribute
    constant: object = None    # bytes or int for a constant
    parse: str = "seq"
    default: Optional[str] = None
    static: bool = False
    hook: bool = False
    args: tuple = ()
    reflect_via: Optional[str] = None
    comment: tuple = ()        # the model file's comment lines above it

    @property
    def kind_row(self):
        """The row of the attribute's kind in the table of value-attribute kinds."""
        return VALUE_KINDS[self.kind]

    @property
    def stored(self):
        return self.kind_row.stored

    @property
    def settable(self):
        return self.kind_row.settable

    @property
    def is_function(self):
        return self.kind_row.function

    @property
    def record_kind(self):
        return self.kind_row.record


@dataclasses.dataclass(frozen=True)
class Field:
    """A stored member that no attribute of the type's own level names."""
    name: str
    type: str
    loc: object


@dataclasses.dataclass(frozen=True)
class CtorArg:
    name: str
    type: str
    init: str       # the field it initialises
    loc: object


class _Qualified:
    """A type of a model: named within its namespace."""

    @property
    def qualified(self):
        return "%s::%s" % (self.namespace, self.name)


@dataclasses.dataclass(frozen=True)
class ValueType(_Qualified):
    name: str
    namespace: str
    unit: str
    header: str
    loc: object
    attrs: tuple
    fields: tuple = ()
    ctor_args: tuple = ()       # ctorArg lines; attribute arguments are found on the attrs
    key: bool = False
    by_value: bool = False
    wire: bool = True
    generic_if_is: bool = True
    text: str = "general"
    str_rep: Optional[str] = None
    value_attribute: Optional[str] = None
    base: Optional[str] = None
    base_attribute_op: bool = False
    const_clone_self: bool = False  # the wrapper's const clone is the wrapper itself

    kind = "value"

    @property
    def stored(self):
        """Stored members in declaration order: (name, type)."""
        out = []
        for item in self.members_in_order:
            if isinstance(item, Field):
                out.append((item.name, item.type))
            elif isinstance(item, Attr) and item.stored:
                out.append((item.name, item.type))
        return out

    @property
    def members_in_order(self):
        return sorted(list(self.attrs) + list(self.fields), key=lambda m: (m.loc.line, m.loc.col))

    @property
    def constructor(self):
        """Constructor arguments in declaration order: (name, type, field)."""
        items = [(a.loc, a.name, a.type, a.name) for a in self.attrs if a.kind_row.constructor]
        items += [(c.loc, c.name, c.type, c.init) for c in self.ctor_args]
        return [(n, t, f) for _, n, t, f in sorted(items, key=lambda i: (i[0].line, i[0].col))]


@dataclasses.dataclass(frozen=True)
class EnumType(_Qualified):
    name: str
    namespace: str
    unit: str
    header: str
    loc: object
    enumerators: tuple  # (name, value)

    kind = "enum"


@dataclasses.dataclass(frozen=True)
class PlatformType:
    """A type of the platform layer: hand-written C++ that model files name, declared in a model file."""
    kind: str                  # value, entity or base
    qualified: str
    header: str
    loc: object
    by_ref: bool = False       # values: passed as `T const&`
    fixed_size: int = 0        # values: bytes on the attribute log when fixed; 0 when the size varies


@dataclasses.dataclass(frozen=True)
class Model:
    path: str
    types: tuple          # types declared in this file, in declaration order
    imported: tuple       # types of imported model files
    headers: tuple        # output header names in order of first appearance
    platform: tuple = ()             # platform types declared in this file
    imported_platform: tuple = ()    # platform types of imported model files
    sources: tuple = ()              # the model files read: this one and those it imports, transitively

    def all_types(self):
        return tuple(self.imported) + tuple(self.types)

    def all_platform(self):
        return tuple(self.imported_platform) + tuple(self.platform)

    def trait(self, type_name):
        return trait_of(type_name, self.all_types(), self.all_platform())

    def base_trait(self, type_name):
        return base_trait_of(type_name, self.all_types(), self.all_platform())


@dataclasses.dataclass(frozen=True)
class Scope:
    """The types of several model files and their platform types, as the units' registration sees them."""
    types: tuple
    platform: tuple

    @staticmethod
    def of(models):
        """Every type the models declare or import, once each."""
        types = {t.qualified: t for m in models for t in m.all_types()}
        platform = {p.qualified: p for m in models for p in m.all_platform()}
        return Scope(tuple(types.values()), tuple(platform.values()))

    def trait(self, type_name):
        return trait_of(type_name, self.types, self.platform)

    def base_trait(self, type_name):
        return base_trait_of(type_name, self.types, self.platform)


def header_path(model_path, header):
    return "%s/%s.h" % (os.path.dirname(model_path), header)


def trait_of(type_name, types, platform, _within=()):
    """The trait of a field type: a builtin, a platform type or a model type; None when unknown."""
    if type_name in traits.BUILTINS:
        return traits.BUILTINS[type_name]
    for p in platform:
        if p.qualified == type_name:
            return traits.platform_trait(p)
    for t in types:
        if t.qualified == type_name:
            if t.kind == "entity":
                return traits.model_entity(t.qualified, t.header)
            if t.kind == "enum":
                return traits.model_enum(t.qualified, t.header, tuple(name for name, _ in t.enumerators))
            return traits.model_value(t.qualified, t.header, by_ref=not t.by_value,
                                      identical=_holds_identical(t, types, platform, _within))
    return None


def _holds_identical(t, types, platform, within):
    """Whether a value type stores a field whose `==` takes two values for one (a double), in a value
    of its own perhaps. A value met again inside itself is not looked into again."""
    if t.qualified in within:
        return False
    for _, type_name in t.stored:
        field = trait_of(type_name, types, platform, within + (t.qualified,))
        if field and field.identical:
            return True
    return False


def base_trait_of(type_name, types, platform):
    """What a value type needs of its base (descriptor, header): a platform base or a model type."""
    for p in platform:
        if p.qualified == type_name and p.kind == "base":
            return traits.platform_base(p)
    if any(t.qualified == type_name for t in types):
        return trait_of(type_name, types, platform)
    return None


def _attr(line, errors):
    words = line.words
    attr_id = read_attr_id(words[0], errors)
    if attr_id is None:
        return None
    rest = Line(words[1:], line.loc)
    typed = split_typed(rest, errors, "ID")
    if not typed:
        return None
    name, type_name, extra = typed
    flags, options = read_options(extra, _ATTR_FLAGS, _ATTR_OPTIONS, errors)
    kinds = [k for k in ("function", "keyFunction", "computed") if k in flags]
    kinds += [k for k in ("derived", "constant") if k in options]
    if "arg" in flags:
        kinds.append("argSettable" if "settable" in flags else "arg")
    elif "settable" in flags:
        kinds.append("settable")
    if len(kinds) != 1:
        errors.append(words[1].loc.error("attribute '%s' needs exactly one kind (one of %s)" %
                                         (name, ", ".join(_KIND_WORDS))))
        return None
    kind = kinds[0]
    parse_mode = options.get("parse", ("seq", None))[0]
    if parse_mode not in _PARSE_MODES:
        errors.append(options["parse"][1].error("unknown parse mode '%s'" % parse_mode))
    constant = None
    if "constant" in options:
        value, loc = options["constant"]
        if isinstance(value, bytes):
            constant = value
        else:
            try:
                constant = int(value, 0)
            except ValueError:
                errors.append(loc.error("a constant is a number or a quoted string"))
    args = []
    for child in line.children:
        typed = split_typed(child, errors, "argument")
        if typed:
            if typed[2]:
                errors.append(typed[2][0].loc.error("unexpected '%s'" % typed[2][0].text))
            args.append(FunctionArg(typed[0], typed[1], child.loc))
    if args and kind != "function":
        errors.append(line.children[0].loc.error("only a model function takes arguments"))
    return Attr(
        id=attr_id, name=name, type=type_name, kind=kind, loc=words[1].loc,
        derived=tuple(options["derived"][0].split(".")) if "derived" in options else (),
        constant=constant, parse=parse_mode,
        default=options.get("default", (None,))[0],
        static="static" in flags, hook="hook" in flags, args=tuple(args),
        reflect_via=options.get("reflectVia", (None,))[0], comment=line.comment,
    )


def _value(line, namespace, header, errors):
    if len(line.words) < 2:
        errors.append(line.loc.error("expected 'value NAME'"))
        return None
    flags, options = read_options(line.words[2:], _VALUE_FLAGS, _VALUE_OPTIONS, errors)
    attrs, fields, ctor_args = [], [], []
    for child in line.children:
        if child.head == "field":
            typed = split_typed(Line(child.words[1:], child.loc), errors, "field")
            if typed:
                fields.append(Field(typed[0], typed[1], child.words[1].loc))
        elif child.head == "ctorArg":
            typed = split_typed(Line(child.words[1:], child.loc), errors, "ctorArg")
            if typed:
                _, opts = read_options(typed[2], (), ("init",), errors)
                ctor_args.append(CtorArg(typed[0], typed[1], opts.get("init", (typed[0],))[0], child.words[1].loc))
        else:
            attr = _attr(child, errors)
            if attr:
                attrs.append(attr)
    if "unit" not in options:
        errors.append(line.loc.error("value '%s' names no unit" % line.words[1].text))
    text = options.get("text", ("general", None))
    if text[0] not in _TEXT_FORMS:
        errors.append(text[1].error("unknown text form '%s'" % text[0]))
    return ValueType(
        name=line.words[1].text, namespace=namespace, unit=options.get("unit", ("",))[0], header=header,
        loc=line.words[1].loc, attrs=tuple(attrs), fields=tuple(fields), ctor_args=tuple(ctor_args),
        key="key" in flags, by_value="byValue" in flags, wire="noWire" not in flags,
        generic_if_is="noGenericIfIs" not in flags, text=text[0],
        str_rep=options.get("strRep", (None,))[0],
        value_attribute=options.get("valueAttribute", (None,))[0],
        base=options.get("base", (None,))[0],
        base_attribute_op=options.get("baseAttributeOp", (None,))[0] == "hook",
        const_clone_self="constCloneSelf" in flags,
    )


def _enum(line, namespace, header, errors):
    flags, options = read_options(line.words[2:], (), ("unit",), errors)
    enumerators = []
    for child in line.children:
        if len(child.words) != 2:
            errors.append(child.loc.error("expected 'NAME VALUE'"))
            continue
        try:
            enumerators.append((child.words[0].text, int(child.words[1].text, 0)))
        except ValueError:
            errors.append(child.words[1].loc.error("expected a number"))
    if "unit" not in options:
        errors.append(line.loc.error("enum '%s' names no unit" % line.words[1].text))
    return EnumType(line.words[1].text, namespace, options.get("unit", ("",))[0], header, line.words[1].loc,
                    tuple(enumerators))


def _platform(line, errors):
    """`platform KIND TYPE header=PATH options...`"""
    words = line.words
    if len(words) < 3 or any("=" in w.text for w in words[1:3]):
        errors.append(line.loc.error("expected 'platform KIND TYPE header=PATH'"))
        return None
    kind, qualified = words[1], words[2]
    if kind.text not in _PLATFORM_KINDS:
        errors.append(kind.loc.error("unknown platform kind '%s' (one of %s)" % (kind.text, ", ".join(_PLATFORM_KINDS))))
        return None
    flags, options = read_options(words[3:], *_PLATFORM_KINDS[kind.text], errors)
    if "::" not in qualified.text:
        errors.append(qualified.loc.error("platform type '%s' needs its namespace (NAMESPACE::NAME)" % qualified.text))
    if "header" not in options:
        errors.append(qualified.loc.error("platform type '%s' names no header" % qualified.text))
    fixed_size = 0
    if "fixedSize" in options:
        value, loc = options["fixedSize"]
        if isinstance(value, str) and value.isdigit() and int(value) > 0:
            fixed_size = int(value)
        else:
            errors.append(loc.error("fixedSize is a number of bytes"))
    if line.children:
        errors.append(line.children[0].loc.error("a platform declaration has no lines below it"))
    return PlatformType(kind=kind.text, qualified=qualified.text, header=options.get("header", ("",))[0],
                        loc=qualified.loc, by_ref="byRef" in flags, fixed_size=fixed_size)


def _substituted(line, values, used):
    """A copy of `line` and the lines below it, each word that is a parameter (or an option whose
    value is one) replaced by the parameter's value; a word that is a parameter takes its value's
    location too."""
    words = []
    for w in line.words:
        text, loc = w.text, w.loc
        if not w.quoted:
            key, eq, value = text.partition("=")
            if text in values:
                used.add(text)
                text, loc = values[text].text, values[text].loc
            elif eq and value in values:
                used.add(value)
                text = key + "=" + values[value].text
        words.append(Word(text, loc, w.quoted))
    return Line(words, line.loc, [_substituted(c, values, used) for c in line.children])


def _pattern(line, errors):
    """`pattern NAME PARAMETER...` holds one declaration and `entry VALUE...` lines below it: the
    declaration stands once per entry, each word that is a parameter replaced by the entry's value."""
    words = line.words
    if len(words) < 3 or any(w.quoted or "=" in w.text for w in words[1:]):
        errors.append(line.loc.error("expected 'pattern NAME PARAMETER...'"))
        return []
    name, params = words[1].text, [w.text for w in words[2:]]
    for i, p in enumerate(params):
        if p in params[:i]:
            errors.append(words[2 + i].loc.error("parameter '%s' of pattern '%s' named twice" % (p, name)))
    declarations = [c for c in line.children if c.head != "entry"]
    entries = [c for c in line.children if c.head == "entry"]
    if len(declarations) != 1:
        errors.append(line.loc.error("pattern '%s' holds one declaration, not %d" % (name, len(declarations))))
        return []
    if not entries:
        errors.append(line.loc.error("pattern '%s' has no entry" % name))
    out, used = [], set()
    for entry in entries:
        values = entry.words[1:]
        if entry.children:
            errors.append(entry.children[0].loc.error("an entry has no lines below it"))
        if len(values) != len(params) or any(v.quoted or "=" in v.text for v in values):
            errors.append(entry.loc.error("an entry of pattern '%s' gives one word for each of its %d parameters (%s)" %
                                          (name, len(params), " ".join(params))))
            continue
        out.append(_substituted(declarations[0], dict(zip(params, values)), used))
    for i, p in enumerate(params):
        if entries and p not in used:
            errors.append(words[2 + i].loc.error("parameter '%s' of pattern '%s' is not used" % (p, name)))
    return out


def load(path, source_root, _seen=None):
    """Parses and validates one model file and the model files it imports."""
    _seen = set() if _seen is None else _seen
    full = os.path.join(source_root, path)
    with open(full, encoding="utf-8") as f:
        root = parse(f.read(), path)
    errors = []
    types, imported, headers, platform, imported_platform = [], [], [], [], []
    sources = [path]
    namespace, header = None, None
    for line in root.children:
        head = line.head
        if head == "import":
            target = line.words[1].text if len(line.words) == 2 else None
            if not target:
                errors.append(line.loc.error("expected 'import PATH'"))
            elif target not in _seen:
                _seen.add(target)
                try:
                    sub = load(target, source_root, _seen)
                    imported.extend(sub.all_types())
                    imported_platform.extend(sub.all_platform())
                    sources.extend(read for read in sub.sources if read not in sources)
                except ModelError as e:
                    errors.extend(e.errors)
        elif head in ("namespace", "header"):
            if len(line.words) != 2:
                errors.append(line.loc.error("expected '%s NAME'" % head))
                continue
            if head == "namespace":
                namespace = line.words[1].text
            else:
                header = header_path(path, line.words[1].text)
                headers.append(header)
        elif head == "platform":
            declared = _platform(line, errors)
            if declared:
                platform.append(declared)
        elif head in ("value", "enum", "entity", "pattern"):
            if namespace is None or header is None:
                errors.append(line.loc.error("a type needs a namespace and a header above it"))
                continue
            builds = {"value": _value, "enum": _enum, "entity": entities.parse_entity}
            for declared in _pattern(line, errors) if head == "pattern" else [line]:
                if declared.head not in builds:
                    errors.append(declared.loc.error("a pattern declares a type, not '%s'" % declared.head))
                    continue
                t = builds[declared.head](declared, namespace, header, errors)
                if t:
                    types.append(t)
        else:
            errors.append(line.loc.error("unknown declaration '%s'" % head))
    model = Model(path, tuple(types), tuple(imported), tuple(headers), tuple(platform), tuple(imported_platform),
                  tuple(sources))
    errors.extend(validate(model))
    if errors:
        raise ModelError(errors)
    # What an entity's attributes take from the whole model, derived once, in declaration order (a
    # base comes before the entities derived from it).
    derived = []
    for t in model.types:
        derived.append(entities.derive(model, t, derived) if t.kind == "entity" else t)
    return dataclasses.replace(model, types=tuple(derived))


def validate(model):
    errors = []
    seen = set()
    for p in model.platform:
        if p.qualified in seen:
            errors.append(p.loc.error("type '%s' declared twice" % p.qualified))
        seen.add(p.qualified)
    for t in model.types:
        if t.qualified in seen:
            errors.append(t.loc.error("type '%s' declared twice" % t.qualified))
        seen.add(t.qualified)
        if t.kind == "entity":
            errors.extend(entities.validate(model, t))
            continue
        if t.kind == "enum":
            names, values = set(), set()
            for name, value in t.enumerators:
                if name in names:
                    errors.append(t.loc.error("enumerator '%s' declared twice" % name))
                if value in values:
                    errors.append(t.loc.error("enumerator value %d declared twice" % value))
                names.add(name)
                values.add(value)
            continue
        ids, names = {}, {}
        for a in t.attrs:
            if a.id in ids:
                errors.append(a.loc.error("attribute id %d already used by '%s'" % (a.id, ids[a.id])))
            if a.name in names:
                errors.append(a.loc.error("attribute '%s' declared twice" % a.name))
            ids[a.id] = a.name
            names[a.name] = a
        for a in t.attrs:
            trait = model.trait(a.type)
            if trait is None:
                errors.append(a.loc.error("unknown type '%s'" % a.type))
            elif isinstance(a.constant, bytes):
                # A quoted constant is written through its type's literal, as an entity's is.
                errors.extend(entities.validate_literal(a, trait, "constant", a.constant))
            for arg in a.args:
                if model.trait(arg.type) is None and arg.type != t.qualified:
                    errors.append(arg.loc.error("unknown type '%s'" % arg.type))
            if a.derived:
                source = names.get(a.derived[0])
                if source is None or not source.stored:
                    errors.append(a.loc.error("'%s' is derived from '%s', which is no stored attribute" %
                                              (a.name, a.derived[0])))
            if a.kind == "constant" and a.constant is None:
                errors.append(a.loc.error("constant '%s' has no value" % a.name))
            if a.parse == "lowBits" and a.type not in ("U8", "U16", "U32", "U64"):
                errors.append(a.loc.error("parse=lowBits needs an unsigned integer, not '%s'" % a.type))
            if a.reflect_via and a.kind != "function":
                errors.append(a.loc.error("reflectVia only applies to a model function"))
        for f in t.fields:
            if model.trait(f.type) is None:
                errors.append(f.loc.error("unknown type '%s'" % f.type))
        stored_names = {n for n, _ in t.stored}
        for c in t.ctor_args:
            if c.init not in stored_names:
                errors.append(c.loc.error("ctorArg '%s' initialises '%s', which is not stored" % (c.name, c.init)))
        if t.value_attribute and t.value_attribute not in names:
            errors.append(t.loc.error("value attribute '%s' is not an attribute of '%s'" % (t.value_attribute, t.name)))
        if t.base and model.base_trait(t.base) is None:
            errors.append(t.loc.error("unknown base type '%s'" % t.base))
        if t.text == "bare" and len(t.stored) != 1:
            errors.append(t.loc.error("text=bare needs exactly one stored field"))
    return errors
