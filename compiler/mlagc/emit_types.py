"""The value class: members, constructors, equality, ordering, constants and the accessor."""

from . import kinds
from .common import descriptor_slot, literal, location, member, model_comment, param, registration_function, self_param
from .printer import code, code_list


def _params(model, named_types):
    """A parameter list: (name, type name) pairs, each passed as its trait says."""
    return code_list("$type$ $name$", [dict(type=param(model.trait(ty)), name=n) for n, ty in named_types])


def _derived_expression(a):
    """The expression of a derived attribute: its source's member, then a call for each further step."""
    if not a.derived:
        return ""
    first, *steps = a.derived
    return code("$member$$steps$", member=member(first),
                steps=code_list(".$step$()", [dict(step=s) for s in steps], separator=""))


def _constant_value(model, a):
    """A constant's C++: a quoted one through its type's literal, a number as it stands."""
    if isinstance(a.constant, bytes):
        return literal(model.trait(a.type), a.constant)
    return "" if a.constant is None else str(a.constant)


def _accessor_values(model, a):
    """Every value an accessor template of the kinds table may name."""
    trait = model.trait(a.type)
    return dict(cpp=trait.cpp, ref=" const&" if trait.by_ref else "", name=a.name, member=member(a.name),
                param=param(trait), derived=_derived_expression(a), static="static " if a.static else "",
                const="" if a.static else " const", params=_params(model, [(x.name, x.type) for x in a.args]))


def default_of(model, attr_type, default):
    trait = model.trait(attr_type)
    if default is None:
        return trait.default
    if trait.is_enum:
        return code("$ns$::$enumerator$", ns=trait.cpp.rsplit("::", 1)[0], enumerator=default)
    return default


def emit(model, t, out):
    if t.kind != "value":
        return
    decl, src = out.decl, out.source
    for a in t.attrs:
        for name in [a.type] + [x.type for x in a.args]:
            trait = model.trait(name)
            if trait and trait.header and name != t.qualified:
                out.includes.add(trait.header)
    for _, type_name in t.stored:
        if model.trait(type_name).header:
            out.includes.add(model.trait(type_name).header)

    ctor = t.constructor
    ctor_params = _params(model, [(n, ty) for n, ty, _ in ctor])
    decl.emit("""
        // $loc$: value $name$
        class $name$ {
         public:
          class GenericIf_;
          class _Type;

          $name$();
    """, loc=location(t), name=t.name)
    with decl.indent():
        if ctor:
            decl.emit("$explicit$$name$($params$);", explicit="explicit " if len(ctor) == 1 else "", name=t.name,
                      params=ctor_params)
        if t.wire:
            decl.emit("$name$(::Vor::NboAttrLog::In* in, ::Vor::StreamBogon);", name=t.name)
        decl.emit("$name$(::Vor::String8::IteratorConst& pos, ::Vor::String8::IteratorConst const& end);",
                  name=t.name)
        for a in t.attrs:
            decl.blank()
            row = a.kind_row
            decl.emit("// $id$ $name$: $type$, $kind$ ($loc$)", id=a.id, name=a.name, type=a.type,
                      kind=code(row.comment, **kinds.COMMENT.pick(row.comment, dict(path=".".join(a.derived)))),
                      loc=location(a))
            decl.emit("$lines$", lines=model_comment(a))
            decl.emit(row.accessors, **kinds.ACCESSORS.pick(row.accessors, _accessor_values(model, a)))
        for f in t.fields:
            decl.blank()
            decl.emit("""
                // $name$: $type$, stored ($loc$)
                $cpp$ const& $name$() const { return $member$; }
            """, name=f.name, type=f.type, loc=location(f), cpp=model.trait(f.type).cpp, member=member(f.name))
        decl.blank()
        decl.emit("""
            bool operator==($other$ other) const;
            bool operator!=($other$ other) const { return !(*this == other); }
            bool operator!() const;
        """, other=self_param(t))
        if model.trait(t.qualified).identical:
            decl.emit("""
                // Whether the two hold the same bits: equal, and each double with the sign of its zero,
                // which == takes for one value. A copy that receives a value takes it when they do not.
                bool vorIdentical($other$ other) const;
            """, other=self_param(t))
        if t.key:
            decl.emit("""
                bool operator<($other$ other) const;
                bool operator<=($other$ other) const { return !(other < *this); }
                bool operator>($other$ other) const { return !(*this <= other); }
                bool operator>=($other$ other) const { return !(*this < other); }
            """, other=self_param(t))
        decl.blank()
        decl.emit("""
            static _Type* _fwkType();
            ::Vor::VorType const* fwkType() const;
        """)
    decl.blank()
    decl.emit(" private:")
    with decl.indent():
        for a in t.attrs:
            if a.reflect_via:
                decl.emit("""
                    // Serves $name$ through the reflective interface.
                    static $cpp$ $via$($args$);
                """, name=a.name, cpp=model.trait(a.type).cpp, via=a.reflect_via,
                          args=_params(model, [(x.name, x.type) for x in a.args]))
        for name, type_name in t.stored:
            initial = default_of(model, type_name, _attr_default(t, name))
            decl.emit("$cpp$ $member$$initial$;", cpp=model.trait(type_name).cpp, member=member(name),
                      initial=code(" = $value$", value=initial) if initial else "")
    decl.emit("};")
    decl.blank()

    # Constructors.
    src.emit("$name$::$name$() = default;", name=t.name)
    src.blank()
    if ctor:
        src.emit("$name$::$name$($params$) : $inits$ {}", name=t.name, params=ctor_params,
                 inits=code_list("$field$($arg$)", [dict(field=member(field), arg=n) for n, _, field in ctor]))
        src.blank()

    # Equality, in declaration order, stopping at the first difference.
    other = self_param(t)
    if not t.stored:
        src.emit("""
            // A value without fields: every two are equal.
            bool $name$::operator==($other$) const { return true; }
        """, name=t.name, other=other)
    else:
        with src.scope("bool $name$::operator==($other$ other) const {", "}", name=t.name, other=other):
            last = len(t.stored) - 1
            for i, (n, _) in enumerate(t.stored):
                src.emit("$lead$$member$ == other.$member$$end$", lead="    && " if i else "return ",
                         member=member(n), end=";" if i == last else "")
    src.emit("""

        bool $name$::operator!() const { return *this == $name$(); }
    """, name=t.name)
    src.blank()
    if model.trait(t.qualified).identical:
        with src.scope("bool $name$::vorIdentical($other$ other) const {", "}", name=t.name, other=other):
            last = len(t.stored) - 1
            for i, (n, type_name) in enumerate(t.stored):
                same = model.trait(type_name).identical
                a, b = member(n), code("other.$member$", member=member(n))
                src.emit("$lead$$test$$end$", lead="    && " if i else "return ",
                         test=same.fill(a=a, b=b) if same else code("$a$ == $b$", a=a, b=b),
                         end=";" if i == last else "")
        src.blank()
    if t.key:
        with src.scope("bool $name$::operator<($other$ other) const {", "}", name=t.name, other=other):
            *earlier, (last, _) = t.stored
            for n, _ in earlier:
                src.emit("if ($member$ != other.$member$) return $member$ < other.$member$;", member=member(n))
            src.emit("return $member$ < other.$member$;", member=member(last))
        src.blank()

    # Definitions of the kinds that have one (constants).
    for a in t.attrs:
        definition = a.kind_row.definition
        if definition:
            src.emit(definition, **kinds.DEFINITION.pick(definition, dict(
                cpp=model.trait(a.type).cpp, type=t.name, name=a.name, value=_constant_value(model, a))))
            src.blank()

    # The descriptor accessor.
    src.emit("""
        namespace {
        $qualified$::_Type* $slot$ = nullptr;
        }  // namespace

        $name$::_Type* $name$::_fwkType() { return ::Vor::descriptorAccessor($slot$, &::$registration$); }

        ::Vor::VorType const* $name$::fwkType() const { return _fwkType(); }
    """, qualified=code("::$qualified$", qualified=t.qualified), slot=descriptor_slot(t), name=t.name,
             registration=registration_function(t.unit))
    src.blank()
    out.source_includes.add("units/Registration.h")


def _attr_default(t, name):
    for a in t.attrs:
        if a.name == name:
            return a.default
    return None
