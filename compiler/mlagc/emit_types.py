"""The value class: members, constructors, equality, ordering, constants and the accessor."""

from .common import accessor_call, cpp_string, descriptor_slot, location, member, param, registration_function, self_param


def _kind_text(a):
    return {
        "arg": "constructor argument",
        "argSettable": "constructor argument, settable",
        "settable": "settable",
        "derived": "derived from %s" % ".".join(a.derived),
        "constant": "constant",
        "function": "model function",
        "keyFunction": "key function",
        "computed": "computed",
    }[a.kind]


def _function_signature(model, t, a):
    args = ", ".join("%s %s" % (param(_arg_trait(model, t, x)), x.name) for x in a.args)
    result = model.trait(a.type).cpp
    if a.static:
        return "static %s %s(%s);" % (result, a.name, args)
    return "%s %s(%s) const;" % (result, a.name, args)


def _arg_trait(model, t, arg):
    return model.trait(arg.type)


def _derived_expression(t, a):
    expression = member(a.derived[0])
    for step in a.derived[1:]:
        expression += ".%s()" % step
    return expression


def default_of(model, attr_type, default):
    trait = model.trait(attr_type)
    if default is None:
        return trait.default
    if trait.is_enum:
        return "%s::%s" % (trait.cpp.rsplit("::", 1)[0], default)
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
    ctor_params = ", ".join("%s %s" % (param(model.trait(ty)), n) for n, ty, _ in ctor)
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
            decl.line("%s%s(%s);" % ("explicit " if len(ctor) == 1 else "", t.name, ctor_params))
        if t.wire:
            decl.line("%s(::Vor::NboAttrLog::In* in, ::Vor::StreamBogon);" % t.name)
        decl.line("%s(::Vor::String8::IteratorConst& pos, ::Vor::String8::IteratorConst const& end);" % t.name)
        for a in t.attrs:
            decl.blank()
            decl.line("// %d %s: %s, %s (%s)" % (a.id, a.name, a.type, _kind_text(a), location(a)))
            trait = model.trait(a.type)
            if a.stored:
                ref = " const&" if trait.by_ref else ""
                decl.line("%s%s %s() const { return %s; }" % (trait.cpp, ref, a.name, member(a.name)))
                if a.settable:
                    decl.line("void %sIs(%s %s) { %s = %s; }" % (a.name, param(trait), a.name, member(a.name), a.name))
            elif a.kind == "derived":
                decl.line("%s %s() const { return %s; }" % (trait.cpp, a.name, _derived_expression(t, a)))
            elif a.kind == "constant":
                decl.line("static %s %s();" % (trait.cpp, a.name))
            else:
                decl.line(_function_signature(model, t, a))
        for f in t.fields:
            trait = model.trait(f.type)
            decl.blank()
            decl.line("// %s: %s, stored (%s)" % (f.name, f.type, location(f)))
            decl.line("%s const& %s() const { return %s; }" % (trait.cpp, f.name, member(f.name)))
        decl.blank()
        other = self_param(t)
        decl.line("bool operator==(%s other) const;" % other)
        decl.line("bool operator!=(%s other) const { return !(*this == other); }" % other)
        decl.line("bool operator!() const;")
        if t.key:
            decl.line("bool operator<(%s other) const;" % other)
            decl.line("bool operator<=(%s other) const { return !(other < *this); }" % other)
            decl.line("bool operator>(%s other) const { return !(*this <= other); }" % other)
            decl.line("bool operator>=(%s other) const { return !(*this < other); }" % other)
        decl.blank()
        decl.line("static _Type* _fwkType();")
        decl.line("::Vor::VorType const* fwkType() const;")
    decl.blank()
    decl.line(" private:")
    with decl.indent():
        for a in t.attrs:
            if a.reflect_via:
                decl.line("// Serves %s through the reflective interface." % a.name)
                args = ", ".join("%s %s" % (param(model.trait(x.type)), x.name) for x in a.args)
                decl.line("static %s %s(%s);" % (model.trait(a.type).cpp, a.reflect_via, args))
        for name, type_name in t.stored:
            initial = default_of(model, type_name, _attr_default(t, name))
            decl.line("%s %s%s;" % (model.trait(type_name).cpp, member(name), " = %s" % initial if initial else ""))
    decl.line("};")
    decl.blank()

    # Constructors.
    src.line("%s::%s() = default;" % (t.name, t.name))
    src.blank()
    if ctor:
        inits = ", ".join("%s(%s)" % (member(field), n) for n, _, field in ctor)
        src.line("%s::%s(%s) : %s {}" % (t.name, t.name, ctor_params, inits))
        src.blank()

    # Equality, in declaration order, stopping at the first difference.
    other = self_param(t)
    comparisons = [("%s == other.%s" % (member(n), member(n))) for n, _ in t.stored]
    if not comparisons:
        src.line("// A value without fields: every two are equal.")
        src.line("bool %s::operator==(%s) const { return true; }" % (t.name, other))
    else:
        src.line("bool %s::operator==(%s other) const {" % (t.name, other))
        with src.indent():
            src.line("return " + comparisons[0] + ("" if len(comparisons) > 1 else ";"))
            for i, c in enumerate(comparisons[1:], start=1):
                src.line("    && " + c + (";" if i == len(comparisons) - 1 else ""))
        src.line("}")
    src.emit("""

        bool $name$::operator!() const { return *this == $name$(); }
    """, name=t.name)
    src.blank()
    if t.key:
        src.line("bool %s::operator<(%s other) const {" % (t.name, other))
        with src.indent():
            stored = t.stored
            for n, _ in stored[:-1]:
                src.line("if (%s != other.%s) return %s < other.%s;" % (member(n), member(n), member(n), member(n)))
            last = member(stored[-1][0])
            src.line("return %s < other.%s;" % (last, last))
        src.line("}")
        src.blank()

    # Constants.
    for a in t.attrs:
        if a.kind != "constant":
            continue
        trait = model.trait(a.type)
        if isinstance(a.constant, bytes):
            value = "::Vor::String8(%s, %d)" % (cpp_string(a.constant), len(a.constant))
        else:
            value = str(a.constant)
        src.line("%s %s::%s() { return %s; }" % (trait.cpp, t.name, a.name, value))
        src.blank()

    # The descriptor accessor.
    src.emit("""
        namespace {
        $qualified$::_Type* $slot$ = nullptr;
        }  // namespace

        $name$::_Type* $name$::_fwkType() { return ::Vor::descriptorAccessor($slot$, &::$registration$); }

        ::Vor::VorType const* $name$::fwkType() const { return _fwkType(); }
    """, qualified="::" + t.qualified, slot=descriptor_slot(t), name=t.name,
             registration=registration_function(t.unit))
    src.blank()
    out.source_includes.add("units/Registration.h")


def _attr_default(t, name):
    for a in t.attrs:
        if a.name == name:
            return a.default
    return None


def accessor(t):
    return accessor_call(t)
