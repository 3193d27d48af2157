"""Entities in the model: their records, how an entity line is read, what validation refuses, and
what is derived once the model is whole (the kind of each attribute, its dirty bit, its place
among the collections, its slot among the attribute descriptors).

    entity NAME unit=UNIT [factory=FUNCTION] [key=PARAMETER] [base=ENTITY] [nestedIn=OWNER] [strictName]
                          [wrapAbsentChild]
      ID NAME : TYPE KIND [initial=VALUE] [key=TYPE | key=NAME:TYPE] [virtual] [remountChildren]
                          [defaultCollection] [iterateFromNext] [inPieces] [validPtr]

KIND is one word of entity_kinds.WORDS, `ctorParam settable` (a constructor parameter that stays
settable: no key, and of no type that goes in pieces), or constant=VALUE. initial= and constant=
are written in their type's literal form (a quoted text for a text or a name, an enumerator for an
enumeration, inf or -inf for a double). A value collection with key=NAME:TYPE
files each value under its own member NAME; `virtual` makes a collection's members virtual, and a
settable attribute's setter. `defaultCollection` on a collection of children names it its owner's
default collection in the registration.
Children keyed as key=name:Name are keyed by their own name (the child has no key parameter).
An entity nestedIn=OWNER is a class inside OWNER (an entity of the same file and namespace,
declared before it), reported inside its owner's type scope. `strictName` makes the list
constructor refuse a first element that is not a name with the type error "name", as it refuses a
missing one. `remountChildren` on a collection of children: a remount of the owner remounts each
child's agent too, with the owner's output, so the children send their attributes again.
`iterateFromNext` on a collection of children: a reflective iterator asked to start at a key that
is absent starts at the next child in the collection's order (otherwise at the end).
`validPtr` on a collection of children: its creator (find or make) returns a `Vor::ValidPtr`.
`wrapAbsentChild`: a reflective get or delete of a child that is absent (of a collection of
children, or a single child) answers a wrapper of no entity, of the child's type; otherwise none.
An entity base=ENTITY derives from a model entity declared before it (in its file or an imported
one): it is made from its name and its base's constructor parameters (then its own), and numbers
its attributes from 386.
`inPieces` on a value collection of texts keyed by texts: each value goes out in pieces, its key
whole in each. A type with a factory may hold children of its own type (a tree of one type): its
framework key stands right after the first collection that holds it.
A type held as children has a framework key (fwkKey); a derived type shares its base's, or has one
of its own where no base has one. A collection of children of a type of another model file is
refused unless a collection of that type's own file holds it too: its header is made there.
"""

import dataclasses
import re
from typing import Optional

from . import entity_kinds, framework, traits
from .parser import Line, ModelError, read_attr_id, read_options, split_typed

_ENTITY_OPTIONS = ("unit", "factory", "key", "base", "nestedIn")
_ENTITY_FLAGS = ("strictName", "wrapAbsentChild")
_ATTR_OPTIONS = ("key", "initial", "constant")
_ATTR_FLAGS = ("virtual", "remountChildren", "defaultCollection", "iterateFromNext", "inPieces", "validPtr")
# The key name of children keyed by their own name, and its type.
NAME_KEY = "name"
NAME_KEY_TYPE = "Name"


@dataclasses.dataclass(frozen=True)
class EntityAttr:
    id: int
    name: str
    type: str
    kind: str                          # a kind of entity_kinds.KINDS (settable is resolved to scalar or text)
    loc: object
    key_type: Optional[str] = None     # collections: the key's type
    key_name: Optional[str] = None     # children: the name of the children's key; a collection
                                       # keyed by a member of its values: that member
    virtual: bool = False              # a collection whose members are virtual, or a virtual setter
    remount_children: bool = False     # children: the owner's remount remounts their agents with its output
    default_collection: bool = False   # children: the owner's default collection
    iterate_from_next: bool = False    # children: an iterator at an absent key starts at the next child
    valid_ptr: bool = False            # children: the creator returns a Vor::ValidPtr
    initial: Optional[str] = None
    constant: Optional[str] = None
    comment: tuple = ()                # the model file's comment lines above it
    # Derived once the model is whole.
    bit: int = -1                      # the dirty bit; -1 when not sent
    slot: int = 0                      # among the type's attribute descriptors
    flow_index: int = -1               # a collection's place among the type's collections

    @property
    def row(self):
        return entity_kinds.KINDS[self.kind]

    @property
    def record(self):
        """The record kind of its registration, as its options select it."""
        if self.virtual and self.row.virtual_record:
            return self.row.virtual_record
        if self.default_collection:
            return self.row.default_record
        return self.row.record


@dataclasses.dataclass(frozen=True)
class EntityType:
    name: str
    namespace: str
    unit: str
    header: str
    loc: object
    attrs: tuple
    factory: Optional[str] = None      # the exported factory of a root entity
    key: Optional[str] = None          # the constructor parameter that is the entity's key; its name is empty
    base: Optional[str] = None         # the model entity it derives from
    outer: Optional[str] = None        # the entity (of the same namespace) whose class it is nested in
    strict_name: bool = False          # the list constructor takes only a name as its first element
    wrap_absent_child: bool = False    # a reflective get or delete of an absent child: a wrapper of none
    # Derived once the model is whole.
    inherited_params: tuple = ()       # the base's constructor parameters, in its constructor's order
    bits: int = 1                      # dirty bits of a flow-out: isNondestructing, the base's, the own
    collections: int = 0               # collections of the type, the base's included
    fwk_key_after: Optional[str] = None  # the first collection holding the type itself, which fwkKey follows

    kind = "entity"

    @property
    def scoped(self):
        """The name within its namespace: the outer class's name first for a nested type."""
        return "%s::%s" % (self.outer, self.name) if self.outer else self.name

    @property
    def qualified(self):
        return "%s::%s" % (self.namespace, self.scoped)

    @property
    def named(self):
        """Made from a name (not from a key parameter)."""
        return self.key is None

    @property
    def key_attr(self):
        for a in self.attrs:
            if a.name == self.key:
                return a
        return None

    @property
    def own_params(self):
        """The constructor parameters the type declares itself."""
        return [a for a in self.attrs if a.row.ctor_param]

    @property
    def ctor_params(self):
        """The constructor parameters in the order the constructor takes them: the key first, then
        the base's, then the type's own."""
        key = self.key_attr
        return ([key] if key else []) + list(self.inherited_params) + [a for a in self.own_params if a is not key]

    @property
    def other_params(self):
        """The constructor parameters besides the key (or the name)."""
        key = self.key_attr
        return [a for a in self.ctor_params if a is not key]

    @property
    def first_id(self):
        return framework.FIRST_DERIVED_ENTITY_ATTR if self.base else framework.FIRST_ENTITY_ATTR


def parse_entity(line, namespace, header, errors):
    flags, options = read_options(line.words[2:], _ENTITY_FLAGS, _ENTITY_OPTIONS, errors)
    attrs = [a for a in (_attr(child, errors) for child in line.children) if a]
    if "unit" not in options:
        errors.append(line.loc.error("entity '%s' names no unit" % line.words[1].text))
    return EntityType(line.words[1].text, namespace, options.get("unit", ("",))[0], header, line.words[1].loc,
                      tuple(attrs), factory=options.get("factory", (None,))[0],
                      key=options.get("key", (None,))[0], base=options.get("base", (None,))[0],
                      outer=options.get("nestedIn", (None,))[0], strict_name="strictName" in flags,
                      wrap_absent_child="wrapAbsentChild" in flags)


def _attr(line, errors):
    words = line.words
    attr_id = read_attr_id(words[0], errors)
    if attr_id is None:
        return None
    typed = split_typed(Line(words[1:], line.loc), errors, "ID")
    if not typed:
        return None
    name, type_name, extra = typed
    flags, options = read_options(extra, entity_kinds.WORDS + _ATTR_FLAGS, _ATTR_OPTIONS, errors)
    marked_virtual = "virtual" in flags
    remount_children = "remountChildren" in flags
    default_collection = "defaultCollection" in flags
    iterate_from_next = "iterateFromNext" in flags
    valid_ptr = "validPtr" in flags
    in_pieces = "inPieces" in flags
    for option in _ATTR_FLAGS:
        flags.discard(option)
    combined = entity_kinds.COMBINED.get(frozenset(flags))
    kinds = ([combined] if combined else sorted(flags)) + (["constant"] if "constant" in options else [])
    if len(kinds) != 1:
        errors.append(words[1].loc.error("attribute '%s' needs exactly one kind (one of %s, constant)" %
                                         (name, ", ".join(entity_kinds.WORDS))))
        return None
    kind = kinds[0]
    key_type = key_name = None
    if entity_kinds.KINDS[kind].keyed:
        if "key" not in options:
            errors.append(words[1].loc.error("collection '%s' names no key" % name))
        else:
            value, loc = options["key"]
            if entity_kinds.KINDS[kind].named_key:
                key_name, _, key_type = value.partition(":")
                if not key_type:
                    errors.append(loc.error("children are keyed as key=NAME:TYPE"))
            elif re.match(r"^\w*:(?!:)", value) and entity_kinds.KINDS[kind].member_keyed:
                key_name, _, key_type = value.partition(":")
                kind = entity_kinds.KINDS[kind].member_keyed
                if not key_name or not key_type:
                    errors.append(loc.error("a collection keyed by a member of its values is keyed as key=MEMBER:TYPE"))
            else:
                key_type = value
    elif "key" in options:
        errors.append(options["key"][1].error("only a collection has a key"))
    if in_pieces and entity_kinds.KINDS[kind].in_pieces:
        kind = entity_kinds.KINDS[kind].in_pieces
    elif in_pieces:
        errors.append(words[1].loc.error("values in pieces are those of a collection keyed by key=TYPE, not those of '%s'" %
                                         name))
    if "initial" in options and not entity_kinds.KINDS[kind].initial:
        errors.append(options["initial"][1].error("'%s' takes no initial value" % name))
    if marked_virtual and not entity_kinds.KINDS[kind].may_be_virtual:
        errors.append(words[1].loc.error("only a settable attribute's setter or a value collection's members can be "
                                         "virtual, not '%s'" % name))
    if remount_children and not entity_kinds.KINDS[kind].remountable:
        errors.append(words[1].loc.error("only a collection of children remounts children, not '%s'" % name))
    if default_collection and not entity_kinds.KINDS[kind].default_record:
        errors.append(words[1].loc.error("only a collection of children can be its owner's default collection, not "
                                         "'%s'" % name))
    if iterate_from_next and not entity_kinds.KINDS[kind].seekable:
        errors.append(words[1].loc.error("only a collection of children iterates from the next child, not '%s'" % name))
    if valid_ptr and not entity_kinds.KINDS[kind].seekable:
        errors.append(words[1].loc.error("only a collection of children has a creator that returns a ValidPtr, not '%s'" %
                                         name))
    return EntityAttr(id=attr_id, name=name, type=type_name, kind=kind, loc=words[1].loc,
                      key_type=key_type, key_name=key_name, virtual=marked_virtual, remount_children=remount_children,
                      default_collection=default_collection, iterate_from_next=iterate_from_next, valid_ptr=valid_ptr,
                      initial=options.get("initial", (None,))[0],
                      constant=options.get("constant", (None,))[0], comment=line.comment)


def validate(model, t):
    """Every entity the compiler could not generate is refused here, with its location."""
    errors = []
    ids, names = {}, set()
    declared = _entity_of(model, t.base) if t.base else None
    base = _base(model, t)
    if t.base and declared is None:
        errors.append(t.loc.error("base '%s' of '%s' is not a model entity" % (t.base, t.name)))
    elif declared is not None and declared.qualified == t.qualified:
        errors.append(t.loc.error("'%s' cannot derive from itself" % t.name))
    elif declared is not None and base is None:
        errors.append(t.loc.error("base '%s' of '%s' must be declared before it" % (t.base, t.name)))
    elif base is not None and base.key:
        errors.append(t.loc.error("base '%s' of '%s' is keyed by '%s'; a base is made from a name" %
                                  (t.base, t.name, base.key)))
    previous = t.first_id - 1
    for a in t.attrs:
        if a.id in ids:
            errors.append(a.loc.error("attribute id %d already used by '%s'" % (a.id, ids[a.id])))
        if a.name in names:
            errors.append(a.loc.error("attribute '%s' declared twice" % a.name))
        if a.name in framework.ENTITY_ATTRIBUTE_NAMES:
            errors.append(a.loc.error("attribute '%s' takes the name of an attribute the framework gives every entity" %
                                      a.name))
        if a.id != previous + 1:
            errors.append(a.loc.error("attribute '%s' has id %d; ids run from %d in declaration order" %
                                      (a.name, a.id, t.first_id)))
        previous = a.id
        ids[a.id] = a.name
        names.add(a.name)
        kind = a.row
        trait = model.trait(a.type)
        if trait is None:
            errors.append(a.loc.error("unknown type '%s'" % a.type))
        elif kind.holds_entity and not trait.is_entity:
            errors.append(a.loc.error("'%s' must name an entity type, not '%s'" % (a.name, a.type)))
        elif not kind.holds_entity and trait.is_entity:
            errors.append(a.loc.error("'%s' holds an entity: declare it as a reference" % a.name))
        elif kind.owns_child and _entity_of(model, a.type) is None:
            errors.append(a.loc.error("child '%s' must be a model entity, not '%s'" % (a.name, a.type)))
        if a.key_type:
            key_trait = model.trait(a.key_type)
            if key_trait is None:
                errors.append(a.loc.error("unknown key type '%s'" % a.key_type))
            elif key_trait.is_entity:
                errors.append(a.loc.error("key of '%s' must be a value, not the entity '%s'" % (a.name, a.key_type)))
        if kind.value_type and a.type != kind.value_type:
            errors.append(a.loc.error("a %s is a %s, not '%s'" % (kind.name, kind.value_type, a.type)))
        if kind.key_type and a.key_type and a.key_type != kind.key_type:
            errors.append(a.loc.error("a %s is keyed by %s, not '%s'" % (kind.name, kind.key_type, a.key_type)))
        if kind.key_in_value and trait is not None:
            errors.extend(_validate_key_member(model, a))
        if kind.name == "constant" and a.constant is None:
            errors.append(a.loc.error("constant '%s' has no value" % a.name))
        if trait is not None:
            errors.extend(validate_literal(a, trait, "initial", a.initial))
            errors.extend(validate_literal(a, trait, "constant", a.constant))
        if kind.mutable_param and trait is not None and trait.text_pieces:
            errors.append(a.loc.error("settable constructor parameter '%s' goes whole in its entity's announcements; "
                                      "a value of type '%s' goes in pieces" % (a.name, a.type)))
        if kind.needs_wire and trait is not None and not trait.is_entity and not _has_wire(model, a.type):
            errors.append(a.loc.error("'%s' has no attribute-log form; type '%s' is declared without one" %
                                      (a.name, a.type)))
        if kind.owns_child:
            errors.extend(_validate_child(model, t, a))
    if base is not None:
        for a in t.attrs:
            if any(b.name == a.name for b in _all_attrs(model, base)):
                errors.append(a.loc.error("attribute '%s' is already an attribute of the base '%s'" % (a.name, base.name)))
    # A type has one default collection, its bases' included.
    first = next((b for b in _all_attrs(model, base) if b.default_collection), None) if base is not None else None
    whose = "its base's " if first else ""
    for a in t.attrs:
        if a.default_collection and first is None:
            first = a
        elif a.default_collection:
            errors.append(a.loc.error("'%s' has one default collection, %s'%s' already" % (t.name, whose, first.name)))
    if t.key and t.key_attr is None:
        errors.append(t.loc.error("key '%s' is not an attribute of '%s'" % (t.key, t.name)))
    elif t.key and t.key_attr.row.mutable_param:
        errors.append(t.loc.error("key '%s' is settable; a key is a ctorParam, fixed once its entity is made" % t.key))
    elif t.key and not t.key_attr.row.ctor_param:
        errors.append(t.loc.error("key '%s' must be a ctorParam" % t.key))
    if t.factory and t.key:
        errors.append(t.loc.error("'%s' is made by its owner (key=%s); it cannot have a factory" % (t.name, t.key)))
    elif t.factory and (t.ctor_params or inherited_params(model, t)):
        errors.append(t.loc.error("'%s' has a factory, which makes it from a name alone; it cannot have constructor "
                                  "parameters" % t.name))
    if t.strict_name and not t.factory:
        errors.append(t.loc.error("'%s' has no list constructor (no factory) for strictName to apply to" % t.name))
    if t.wrap_absent_child and not any(a.row.owns_child for a in t.attrs):
        errors.append(t.loc.error("'%s' holds no child for wrapAbsentChild to apply to" % t.name))
    if t.outer:
        errors.extend(_validate_nested(model, t))
    return errors


def validate_literal(a, trait, option, value):
    """A value the model writes for an attribute (initial=, constant=): its type must have a literal
    form, quoted for a text and unquoted for anything else; a value written by a name must be one the
    type names (an enumerator of an enumeration, a double's inf), and a name that some type gives a
    value of its own stands for no value of another."""
    if value is None:
        return []
    if trait.literal is None:
        return [a.loc.error("%s= of '%s': type '%s' has no literal form" % (option, a.name, a.type))]
    if isinstance(value, bytes) != trait.quoted_literal:
        form = "a quoted text" if trait.quoted_literal else "written without quotes"
        return [a.loc.error("%s= of '%s': a value of type '%s' is %s" % (option, a.name, a.type, form))]
    names = [n for n, _ in trait.literal_names]
    if value not in names and (trait.names_only or value in traits.LITERAL_NAMES):
        known = " (one of %s)" % ", ".join(names) if trait.names_only else ""
        return [a.loc.error("%s= of '%s': type '%s' has no value '%s'%s" % (option, a.name, a.type, value, known))]
    return []


def _validate_nested(model, t):
    """A nested type: its owner is an entity of the same file, namespace and header, declared before
    it and not nested itself; the nested type is no root of its own."""
    owner = None
    for x in model.types:
        if x is t:
            break
        if x.kind == "entity" and x.namespace == t.namespace and x.name == t.outer:
            owner = x
    if owner is None:
        return [t.loc.error("'%s' is nested in '%s', which is no entity of namespace '%s' declared before it in this "
                            "file" % (t.name, t.outer, t.namespace))]
    errors = []
    if owner.outer:
        errors.append(t.loc.error("'%s' is nested in '%s', which is nested itself" % (t.name, t.outer)))
    if owner.header != t.header:
        errors.append(t.loc.error("'%s' is nested in '%s' of another header" % (t.name, t.outer)))
    if t.factory:
        errors.append(t.loc.error("nested '%s' cannot have a factory" % t.name))
    if t.unit != owner.unit:
        errors.append(t.loc.error("nested '%s' belongs to unit '%s', its owner '%s' to '%s'" %
                                  (t.name, t.unit, owner.name, owner.unit)))
    return errors


def _validate_child(model, owner, a):
    """A collection of children, or a single child: what the child must offer its owner."""
    errors = []
    child = _entity_of(model, a.type)
    if child is None:
        return errors
    if a.row.keyed and not a.key_type:
        return errors  # the collection's key is refused already
    if a.row.keyed:
        if child.key is None and a.key_name == NAME_KEY:
            if a.key_type != NAME_KEY_TYPE:
                errors.append(a.loc.error("children '%s' keyed by their name have keys of type '%s', not '%s'" %
                                          (a.name, NAME_KEY_TYPE, a.key_type)))
        elif child.key_attr is None:
            errors.append(a.loc.error("children '%s' of type '%s' need a key: declare '%s' with key=%s" %
                                      (a.name, child.name, child.name, a.key_name)))
        elif child.key != a.key_name:
            errors.append(a.loc.error("children '%s' are keyed by '%s', but '%s' is keyed by '%s'" %
                                      (a.name, a.key_name, child.name, child.key)))
        elif child.key_attr.type != a.key_type:
            errors.append(a.loc.error("children '%s' have keys of type '%s', but the key '%s' of '%s' is a '%s'" %
                                      (a.name, a.key_type, child.key, child.name, child.key_attr.type)))
    elif not child.ctor_params:
        errors.append(a.loc.error("single child '%s' needs a type made from constructor parameters; '%s' has none" %
                                  (a.name, child.name)))
    elif child.key_attr is None:
        errors.append(a.loc.error("single child '%s' needs a type made from constructor parameters alone; '%s' takes a "
                                  "name: declare it with key=PARAMETER" % (a.name, child.name)))
    # Whether a type has a framework key of its own is decided where its header is made, from its
    # own model file and those it imports: a collection of another file adds no holder of its type.
    own_file = [x for x in model.all_types() if x.loc.path == child.loc.path]
    if a.row.keyed and child.loc.path != owner.loc.path and not children_of(own_file, child):
        errors.append(a.loc.error("children '%s' of type '%s': no collection of its own model file %s holds that "
                                  "type, so its header has no slot for its framework key" %
                                  (a.name, child.qualified, child.loc.path)))
    # A root may hold children of its own type: each child is a node of the root's tree.
    if child.factory and child.qualified != owner.qualified:
        errors.append(a.loc.error("'%s' is a root entity (factory=%s); it cannot be a child" % (child.name, child.factory)))
    return errors


def _validate_key_member(model, a):
    """A collection keyed by a member of its values: the values must hold that member, of the key's type."""
    value = next((v for v in model.all_types() if v.kind == "value" and v.qualified == a.type), None)
    if value is None:
        return [a.loc.error("'%s' is keyed by the member '%s' of its values, but '%s' is no model value type" %
                            (a.name, a.key_name, a.type))]
    member = next((m for m in value.attrs if m.name == a.key_name), None)
    if member is None or not member.stored:
        return [a.loc.error("'%s' is keyed by '%s', which is no stored attribute of '%s'" % (a.name, a.key_name, a.type))]
    if member.type != a.key_type:
        return [a.loc.error("'%s' is keyed by '%s', a '%s', not a '%s'" % (a.name, a.key_name, member.type, a.key_type))]
    return []


def _has_wire(model, type_name):
    """Whether a value type has an attribute-log form: every type but a model value declared without."""
    for t in model.all_types():
        if t.qualified == type_name and t.kind == "value":
            return t.wire
    return True


def _entity_of(model, qualified):
    return _entity_in(model.all_types(), qualified)


def _entity_in(types, qualified):
    """The model entity of that name among `types`; None for none (or no name)."""
    return next((x for x in types if x.kind == "entity" and x.qualified == qualified), None) if qualified else None


def _base(model, t):
    """The model entity `t` derives from, when it is declared before `t` (its class comes first, and the
    walks up the chain end)."""
    base = _entity_of(model, t.base) if t.base else None
    for x in model.all_types():
        if x is t:
            return None
        if x is base:
            return base
    return None


def inherited_params(model, t):
    """The constructor parameters `t` takes from its base, in the order the base's constructor takes
    them: a base is made from a name, then its own bases' parameters, then its own."""
    base = _base(model, t)
    return inherited_params(model, base) + base.own_params if base else []


def _all_attrs(model, t):
    base = _base(model, t)
    return (_all_attrs(model, base) if base else []) + list(t.attrs)


def derive(model, t, derived):
    """The entity with what is derived from the whole model filled in; `derived` holds the types of
    the model file derived before it."""
    base = None
    if t.base:
        base = next((b for b in list(model.imported) + list(derived) if b.kind == "entity" and b.qualified == t.base), None)
    bits = base.bits if base else 1
    collections = base.collections if base else 0
    # The framework key of its own follows the first collection that holds the type itself; the
    # slots of the attributes after it move up by one.
    fwk_key_after = None
    if reports_framework_key(t, model.all_types()):
        fwk_key_after = next((a.name for a in t.attrs if a.type == t.qualified and a.row.owns_child and a.row.keyed), None)
    lookups = agent_lookups(t)
    attrs = []
    key_passed = 0
    for index, a in enumerate(t.attrs):
        kind = a.kind
        if a.row.typed_kinds:
            kind = a.row.typed_kinds[1 if model.trait(a.type).text_pieces else 0]
        row = entity_kinds.KINDS[kind]
        bit = -1
        flow_index = -1
        if row.sent:
            bit = bits
            bits += 1
        if row.keyed:
            flow_index = collections
            collections += 1
        attrs.append(dataclasses.replace(a, kind=kind, bit=bit, flow_index=flow_index,
                                         slot=len(lookups) + index + key_passed))
        if a.name == fwk_key_after:
            key_passed = 1
    return dataclasses.replace(t, attrs=tuple(attrs), bits=bits, collections=collections,
                               inherited_params=tuple(inherited_params(model, t)), fwk_key_after=fwk_key_after)


def children_of(types, t):
    """The collections whose elements are entities of type `t`: (owner, attribute) pairs."""
    out = []
    for owner in types:
        if owner.kind != "entity":
            continue
        for a in owner.attrs:
            if a.type == t.qualified and entity_kinds.KINDS[a.kind].keyed and entity_kinds.KINDS[a.kind].owns_child:
                out.append((owner, a))
    return out


def nested_in(types, t):
    """The entity types nested in `t`, in the order given."""
    return [n for n in types if n.kind == "entity" and n.outer and n.namespace == t.namespace and n.outer == t.name]


def creation_params(child):
    """What a collection of `child`s makes a child from, in order: (name, type) pairs, the key first;
    a child keyed by its own name is made from the name."""
    params = [(NAME_KEY, NAME_KEY_TYPE)] if child.named else []
    return params + [(p.name, p.type) for p in child.ctor_params]


def agent_lookups(t):
    """The framework's attributes start-up looks up for the type's agent, before its own. A derived
    type's table holds its base's isNondestructing, which the base's slot keeps."""
    if t.base:
        return [n for n in framework.AGENT_LOOKUPS if n != "isNondestructing"]
    return list(framework.AGENT_LOOKUPS)


def _has_framework_key(t, types):
    """Whether entities of the type have a fwkKey: it or one of its bases is an element of a
    collection of children."""
    while t is not None:
        if children_of(types, t):
            return True
        t = _entity_in(types, t.base)
    return False


def reports_framework_key(t, types):
    """Whether the type reports and looks up fwkKey of its own: an element of a collection of
    children none of whose bases has one (where a base has, the derived type's copy of it serves)."""
    return bool(children_of(types, t)) and not _has_framework_key(_entity_in(types, t.base), types)


def with_fwk_key(t, types):
    """The type's attributes in registration order, with None where its framework key stands: right
    after the first collection holding the type itself, else last (for the element of another
    type's collection); nowhere when the type reports none."""
    out = []
    for a in t.attrs:
        out.append(a)
        if a.name == t.fwk_key_after:
            out.append(None)
    if t.fwk_key_after is None and reports_framework_key(t, types):
        out.append(None)
    return out


def lookup_names(t, types):
    """The attribute descriptors start-up keeps for the type's agent, in look-up order."""
    return agent_lookups(t) + ["fwkKey" if a is None else a.name for a in with_fwk_key(t, types)]


def check(errors):
    if errors:
        raise ModelError(errors)
