"""Per source unit: its registration function and its start-up."""

from .common import accessor_call, cpp_string
from . import entities, entity_kinds, framework, kinds
from .printer import Printer, code, code_list


def _var(qualified):
    """The local variable of a type's descriptor in the registration function."""
    return "_".join(qualified.split("::"))


def _namespace_of(t):
    return t.namespace.split("::")


def _banner(p, path):
    p.emit("// Generated from $path$ by mlagc: do not edit.", path=path)


def emit_registration_header(units, path):
    p = Printer()
    _banner(p, path)
    p.emit("""
        // The registration functions of the library's source units: the library's own, kept out of
        // its dynamic symbol table.
        #pragma once
    """)
    p.blank()
    for u in units:
        if u.registration:
            p.emit('[[gnu::visibility("hidden")]] void $fn$();', fn=u.registration)
    return p.text()


def emit_unit(unit, scope, path, headers):
    by_name = {t.qualified: t for t in scope.types}
    unit_types = [by_name[q] for q in unit.report]
    p = Printer()
    _banner(p, path)
    p.emit("""
        // Unit $unit$: registration and start-up.

        #include <iostream>

        #include "Vor/Registration.h"
    """, unit=unit.name)
    for h in sorted(headers):
        p.emit('#include "$header$"', header=h)
    p.emit('#include "units/Registration.h"')
    p.blank()
    if unit.after:
        ns, fn = unit.after.rsplit("::", 1)
        p.emit("""
            namespace $ns$ {
            void $fn$();
            }  // namespace $ns$
        """, ns=ns, fn=fn)
        p.blank()
    if unit.registration:
        _emit_registration(p, unit, unit_types, scope)
    _emit_startup(p, unit, by_name)
    return p.text()


def _emit_registration(p, unit, unit_types, scope):
    guard = code("vor$unit$Registered", unit=unit.name)
    p.emit("""
        namespace {
        // Set once the unit has reported; never cleared.
        bool $guard$ = false;
        }  // namespace

    """, guard=guard)
    with p.scope("void $fn$() {", "}", fn=unit.registration):
        p.emit("""
            if ($guard$) return;
            ::Vor::Ptr<::Vor::IntrospectionReactor> const reactor = ::Vor::IntrospectionReactor::global();
            if (!reactor->ready()) return;
            $guard$ = true;

            // The unit's descriptors and their bases, in byte order of the qualified names.
        """, guard=guard)
        fetch = {t.qualified: accessor_call(t) for t in unit_types}
        entity_names = {t.qualified for t in unit_types if t.kind == "entity"}
        for t in unit_types:
            if t.kind == "value" and t.base:
                fetch[t.base] = scope.base_trait(t.base).descriptor
            if t.kind == "entity" and t.base:
                fetch[t.base] = code("::$base$::_fwkType()", base=t.base)
                entity_names.add(t.base)
        if entity_names:
            fetch["Vor::Entity"] = "::Vor::Entity::_fwkType()"
            entity_names.add("Vor::Entity")
        for qualified in sorted(fetch):
            p.emit("auto* const $var$ = $fetch$;", var=_var(qualified), fetch=fetch[qualified])
            if qualified in entity_names:
                p.emit("::Vor::Registration::Report::forcePointerAccess<::$qualified$>();", qualified=qualified)
        p.blank()
        p.emit("::Vor::Registration::Report report(reactor.ptr());")
        open_ns = []
        for t in unit_types:
            # A nested type is reported inside its owner's scope (the owner's report takes it).
            if t.kind == "entity" and t.outer:
                continue
            target = _namespace_of(t)
            while open_ns and open_ns != target[:len(open_ns)]:
                p.emit("report.scopeExit();  // namespace $ns$", ns="::".join(open_ns))
                open_ns.pop()
            while len(open_ns) < len(target):
                open_ns.append(target[len(open_ns)])
                p.emit('report.nameSpace("$ns$");', ns=open_ns[-1])
            p.blank()
            _emit_type(p, t, scope, unit_types)
        while open_ns:
            p.emit("report.scopeExit();  // namespace $ns$", ns="::".join(open_ns))
            open_ns.pop()
    p.blank()


def _emit_entity(p, t, scope, unit_types):
    var = _var(t.qualified)
    p.emit("report.type($var$, $base$, sizeof(::$qualified$), ::Vor::Registration::TypeKind::entity);",
           var=var, base=_var(t.base) if t.base else "Vor_Entity", qualified=t.qualified)
    if t.key_attr is None:
        p.emit('report.constructorArg($var$, "name", "Vor::Name");', var=var)
    for a in t.ctor_params:
        p.emit('report.constructorArg($var$, "$name$", "$type$");', var=var, name=a.name,
               type=scope.trait(a.type).ctor_string)
    p.emit("report.copyBaseAttributes($var$);", var=var)
    for nested in entities.nested_in(unit_types, t):
        with p.indent():
            _emit_type(p, nested, scope, unit_types)
    # A derived type's copy of its base's isNondestructing (and fwkKey) serves: it reports its own
    # attribute-log marker alone.
    if not t.base:
        p.emit("""
            report.attr($var$, "isNondestructing", ::Vor::Builtin<bool>::_fwkType(), nullptr, ::Vor::Registration::nondestructingFlag, $nondestructing$);
        """, var=var, nondestructing=framework.IS_NONDESTRUCTING)
    p.emit("""
        report.attr($var$, "vorHasAttrLogInterface", ::Vor::Builtin<bool>::_fwkType(), nullptr, ::Vor::Registration::attributeLogMarker, $marker$);
    """, var=var, marker=framework.HAS_ATTR_LOG_INTERFACE)
    for a in entities.with_fwk_key(t, scope.types):
        if a is None:
            # The key in the owner's collection: the key parameter, or the name.
            key_type = t.key_attr.type if t.key_attr is not None else entities.NAME_KEY_TYPE
            p.emit('report.attr($var$, "fwkKey", $descriptor$, nullptr, ::Vor::Registration::frameworkKey, $id$);',
                   var=var, descriptor=scope.trait(key_type).descriptor, id=framework.FWK_KEY)
            continue
        child = next((c for c in scope.types if c.qualified == a.type and c.kind == "entity"), None)
        args = ""
        if child is not None and a.row.owns_child:
            args = code_list('{"$name$", "$type$"}', [dict(name=name, type=scope.trait(type_name).ctor_string)
                                                      for name, type_name in entities.creation_params(child)])
        values = dict(var=var, name=a.name, descriptor=scope.trait(a.type).descriptor,
                      key=scope.trait(a.key_type).descriptor if a.key_type else "nullptr", keyName=a.key_name or "",
                      keyDescriptor=scope.trait(a.key_type).descriptor if a.key_type else "nullptr", id=a.id, args=args,
                      record=a.record)
        p.emit(a.row.registration, **entity_kinds.REGISTRATION.pick(a.row.registration, values))
        if a.default_collection:
            p.emit(a.row.default_step, **entity_kinds.REGISTRATION.pick(a.row.default_step, values))
    p.emit("report.scopeExit();")


def _emit_type(p, t, scope, unit_types):
    var = _var(t.qualified)
    p.emit("// $qualified$", qualified=t.qualified)
    if t.kind == "entity":
        _emit_entity(p, t, scope, unit_types)
        return
    if t.kind == "enum":
        p.emit("report.type($var$, nullptr, sizeof(::$qualified$), ::Vor::Registration::TypeKind::enumeration);",
               var=var, qualified=t.qualified)
        for enumerator, value in t.enumerators:
            p.emit('report.attr($var$, "$name$", $descriptor$, nullptr, ::Vor::Registration::enumerator, $value$);',
                   var=var, name=enumerator, descriptor=accessor_call(t), value=value)
        p.emit("""
            report.valueAttribute($var$);
            report.scopeExit();
        """, var=var)
        return
    p.emit("report.type($var$, $base$, sizeof(::$qualified$), ::Vor::Registration::TypeKind::value);", var=var,
           base=_var(t.base) if t.base else "nullptr", qualified=t.qualified)
    for name, type_name, _ in t.constructor:
        p.emit('report.constructorArg($var$, "$name$", "$type$");', var=var, name=name,
               type=scope.trait(type_name).ctor_string)
    if t.base:
        p.emit("report.copyBaseAttributes($var$);", var=var)
    for a in t.attrs:
        row = a.kind_row
        args = code_list('{"$name$", "$type$"}', [dict(name=x.name, type=scope.trait(x.type).ctor_string)
                                                  for x in a.args])
        p.emit(row.registration, **kinds.REGISTRATION.pick(row.registration, dict(
            var=var, name=a.name, descriptor=scope.trait(a.type).descriptor, id=a.id, record=row.record, args=args)))
    if t.value_attribute:
        p.emit("report.valueAttribute($var$);", var=var)
    p.emit("report.scopeExit();")


def _emit_startup(p, unit, by_name):
    p.emit("""
        namespace {

        // Names every type of the unit in the type tree, then gives the registration its last chance.
    """)
    with p.scope("struct StartUp {", "} const startUp;"):
        with p.scope("StartUp() {", "}"):
            for qualified in unit.names:
                t = by_name[qualified]
                p.emit('::Vor::VorType::typeNodeIs($descriptor$, ::Vor::Name("$qualified$"));',
                       descriptor=accessor_call(t), qualified=qualified)
                if t.kind == "entity":
                    for i, name in enumerate(entities.lookup_names(t, list(by_name.values()))):
                        p.emit('::$qualified$::vorAttrSlots[$i$] = ::Vor::Registration::lookUp($descriptor$, "$name$");',
                               qualified=qualified, i=i, descriptor=accessor_call(t), name=name)
            if unit.registration:
                p.emit("$fn$();", fn=unit.registration)
            if unit.after:
                p.emit("::$fn$();", fn=unit.after)
    p.blank()
    if unit.names:
        # Each name ends in a NUL, the last one too.
        names = "".join(code("$name$\0", name=q) for q in reversed(unit.names))
        p.emit("""
            // The qualified names of the unit's types, in the reverse of their naming order.
            [[gnu::section(".vor.type"), gnu::used]] char const vorTypeNames[] = $names$;
        """, names=cpp_string(names))
        p.blank()
    p.emit("}  // namespace")
