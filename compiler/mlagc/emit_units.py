"""Per source unit: its registration function and its start-up."""

from .common import accessor_call, cpp_string
from . import framework, traits
from .printer import Printer


def _var(qualified):
    return qualified.replace("::", "_")


def _namespace_of(t):
    return t.namespace.split("::")


def emit_registration_header(units, path):
    p = Printer()
    p.line("// Generated from %s by mlagc: do not edit." % path)
    p.line("// The registration functions of the library's source units.")
    p.line("#pragma once")
    p.blank()
    for u in units:
        if u.registration:
            p.line("void %s();" % u.registration)
    return p.text()


def emit_unit(unit, scope, path, headers):
    by_name = {t.qualified: t for t in scope.types}
    unit_types = [by_name[q] for q in unit.report]
    p = Printer()
    p.line("// Generated from %s by mlagc: do not edit." % path)
    p.line("// Unit %s: registration and start-up." % unit.name)
    p.blank()
    p.line("#include <iostream>")
    p.blank()
    p.line('#include "Vor/Registration.h"')
    for h in sorted(headers):
        p.line('#include "%s"' % h)
    p.line('#include "units/Registration.h"')
    p.blank()
    if unit.after:
        ns, fn = unit.after.rsplit("::", 1)
        p.line("namespace %s {" % ns)
        p.line("void %s();" % fn)
        p.line("}  // namespace %s" % ns)
        p.blank()
    if unit.registration:
        _emit_registration(p, unit, unit_types, scope)
    _emit_startup(p, unit, by_name)
    return p.text()


def _emit_registration(p, unit, unit_types, scope):
    guard = "vor%sRegistered" % unit.name
    p.emit("""
        namespace {
        // Set once the unit has reported; never cleared.
        bool $guard$ = false;
        }  // namespace

        void $fn$() {
          if ($guard$) return;
          ::Vor::Ptr<::Vor::IntrospectionReactor> const reactor = ::Vor::IntrospectionReactor::global();
          if (!reactor->ready()) return;
          $guard$ = true;
    """, guard=guard, fn=unit.registration)
    with p.indent():
        p.blank()
        p.line("// The unit's descriptors and their bases, in byte order of the qualified names.")
        fetch = {t.qualified: accessor_call(t) for t in unit_types}
        entities = {t.qualified for t in unit_types if t.kind == "entity"}
        for t in unit_types:
            if t.kind == "value" and t.base:
                fetch[t.base] = scope.base_trait(t.base).descriptor
        if entities:
            fetch["Vor::Entity"] = "::Vor::Entity::_fwkType()"
            entities.add("Vor::Entity")
        for qualified in sorted(fetch):
            p.line("auto* const %s = %s;" % (_var(qualified), fetch[qualified]))
            if qualified in entities:
                p.line("::Vor::Registration::Report::forcePointerAccess<::%s>();" % qualified)
        p.blank()
        p.line("::Vor::Registration::Report report(reactor.ptr());")
        open_ns = []
        for t in unit_types:
            target = _namespace_of(t)
            while open_ns and open_ns != target[:len(open_ns)]:
                p.line("report.scopeExit();  // namespace %s" % "::".join(open_ns))
                open_ns.pop()
            while len(open_ns) < len(target):
                open_ns.append(target[len(open_ns)])
                p.line('report.nameSpace("%s");' % open_ns[-1])
            p.blank()
            _emit_type(p, t, scope)
        while open_ns:
            p.line("report.scopeExit();  // namespace %s" % "::".join(open_ns))
            open_ns.pop()
    p.line("}")
    p.blank()


def _emit_entity(p, t, scope):
    from .emit_entities import children_of

    var = _var(t.qualified)
    p.line("report.type(%s, Vor_Entity, sizeof(::%s), ::Vor::Registration::TypeKind::entity);" % (var, t.qualified))
    key = t.key_attr
    if key is not None:
        p.line('report.constructorArg(%s, "%s", "%s");' % (var, key.name, scope.trait(key.type).ctor_string))
    else:
        p.line('report.constructorArg(%s, "name", "Vor::Name");' % var)
    p.line("report.copyBaseAttributes(%s);" % var)
    p.line('report.attr(%s, "isNondestructing", ::Vor::Builtin<bool>::_fwkType(), nullptr, '
           '::Vor::Registration::nondestructingFlag, %d);' % (var, framework.IS_NONDESTRUCTING))
    p.line('report.attr(%s, "vorHasAttrLogInterface", ::Vor::Builtin<bool>::_fwkType(), nullptr, '
           '::Vor::Registration::attributeLogMarker, %d);' % (var, framework.HAS_ATTR_LOG_INTERFACE))
    kinds = {"settable": "entityAttribute", "reference": "entityReference", "collection": "valueCollection",
             "constant": "constant", "ctorParam": "constructorArgument"}
    for a in t.attrs:
        descriptor = scope.trait(a.type).descriptor
        if a.kind == "children":
            child = next(c for c in scope.types if c.qualified == a.type)
            child_key = child.key_attr
            args = '{"%s", "%s"}' % (child_key.name, scope.trait(child_key.type).ctor_string) if child_key else ""
            p.line('report.instantiatingCollection(%s, "%s", %s, %d, "%s", %s, {%s});' % (
                var, a.name, descriptor, a.id, a.key_name, scope.trait(a.key_type).descriptor, args))
            continue
        key = scope.trait(a.key_type).descriptor if a.key_type else "nullptr"
        p.line('report.attr(%s, "%s", %s, %s, ::Vor::Registration::%s, %d);' % (
            var, a.name, descriptor, key, kinds[a.kind], a.id))
    elements = children_of(scope.types, t)
    if t.qualified in elements:
        owner, collection = elements[t.qualified]
        p.line('report.attr(%s, "fwkKey", %s, nullptr, ::Vor::Registration::frameworkKey, %d);' % (
            var, scope.trait(collection.key_type).descriptor, framework.FWK_KEY))
    p.line("report.scopeExit();")


def _emit_type(p, t, scope):
    var = _var(t.qualified)
    p.line("// %s" % t.qualified)
    if t.kind == "entity":
        _emit_entity(p, t, scope)
        return
    if t.kind == "enum":
        p.line("report.type(%s, nullptr, sizeof(::%s), ::Vor::Registration::TypeKind::enumeration);" % (var, t.qualified))
        for enumerator, value in t.enumerators:
            p.line('report.attr(%s, "%s", %s, nullptr, ::Vor::Registration::enumerator, %d);' % (
                var, enumerator, accessor_call(t), value))
        p.line("report.valueAttribute(%s);" % var)
        p.line("report.scopeExit();")
        return
    base = _var(t.base) if t.base else "nullptr"
    p.line("report.type(%s, %s, sizeof(::%s), ::Vor::Registration::TypeKind::value);" % (var, base, t.qualified))
    for name, type_name, _ in t.constructor:
        trait = scope.trait(type_name)
        p.line('report.constructorArg(%s, "%s", "%s");' % (var, name, trait.ctor_string))
    if t.base:
        p.line("report.copyBaseAttributes(%s);" % var)
    for a in t.attrs:
        descriptor = scope.trait(a.type).descriptor
        kind = a.record_kind
        if traits.RECORD_PATHS[kind] == "attrIs":
            args = ", ".join('{"%s", "%s"}' % (x.name, scope.trait(x.type).ctor_string) for x in a.args)
            p.line('report.modelFunction(%s, "%s", %s, %d, {%s});' % (var, a.name, descriptor, a.id, args))
        else:
            p.line('report.attr(%s, "%s", %s, nullptr, ::Vor::Registration::%s, %d);' % (
                var, a.name, descriptor, kind, a.id))
    if t.value_attribute:
        p.line("report.valueAttribute(%s);" % var)
    p.line("report.scopeExit();")


def _emit_startup(p, unit, by_name):
    p.line("namespace {")
    p.blank()
    p.line("// Names every type of the unit in the type tree, then gives the registration its last chance.")
    p.line("struct StartUp {")
    with p.indent():
        p.line("StartUp() {")
        with p.indent():
            for qualified in unit.names:
                t = by_name[qualified]
                p.line('::Vor::VorType::typeNodeIs(%s, ::Vor::Name("%s"));' % (accessor_call(t), qualified))
                if t.kind == "entity":
                    from .emit_entities import lookup_names

                    for i, name in enumerate(lookup_names(t, list(by_name.values()))):
                        p.line('::%s::vorAttrSlots[%d] = ::Vor::Registration::lookUp(%s, "%s");' % (
                            qualified, i, accessor_call(t), name))
            if unit.registration:
                p.line("%s();" % unit.registration)
            if unit.after:
                p.line("::%s();" % unit.after)
        p.line("}")
    p.line("} const startUp;")
    p.blank()
    if unit.names:
        names = "".join(q + "\0" for q in reversed(unit.names))
        p.line("// The qualified names of the unit's types, in the reverse of their naming order.")
        p.line('[[gnu::section(".vor.type"), gnu::used]] char const vorTypeNames[] = %s;' % cpp_string(names))
        p.blank()
    p.line("}  // namespace")
