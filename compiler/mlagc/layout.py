"""Decides the generated files: one header and one source per `header` of a model file, one source
per unit, and the header of the registration functions. Files are rewritten only when their content
changes, so a build after an unchanged compile recompiles nothing."""

import os

from . import emit_agents, emit_entities, emit_enums, emit_reflect, emit_text, emit_types, emit_units, emit_wire
from .common import Sections
from .printer import Printer

# Facets in the order their sections appear. A new facet is a new module added here.
FACETS = (emit_enums, emit_types, emit_text, emit_wire, emit_reflect, emit_entities, emit_agents)

_FRAME_INCLUDES = ("Vor/EnumFrame.h", "Vor/NboAttrLog.h", "Vor/Text.h", "Vor/ValueFrame.h", "Vor/VorType.h")


def model_outputs(model):
    out = []
    for header in model.headers:
        out.append(header)
        out.append(header[:-2] + ".cpp")
    return out


def unit_outputs(units):
    return ["units/Registration.h"] + ["units/%s.cpp" % u.name for u in units]


def _namespaced(printer, chunks):
    """Writes (namespace, printer) chunks, opening and closing namespaces as they change."""
    current = None
    for namespace, body in chunks:
        if body.empty():
            continue
        if namespace != current:
            if current:
                printer.line("}  // namespace %s" % current)
                printer.blank()
            printer.line("namespace %s {" % namespace)
            printer.blank()
            current = namespace
        printer.extend(body)
        printer.blank()
    if current:
        printer.line("}  // namespace %s" % current)


def render_model(model):
    files = {}
    for header in model.headers:
        types = [t for t in model.types if t.header == header]
        chunks_h, chunks_c, includes, source_includes = [], [], set(_FRAME_INCLUDES), set()
        for t in types:
            sections = Sections()
            for facet in FACETS:
                facet.emit(model, t, sections)
            chunks_h.append((t.namespace, sections.decl))
            chunks_c.append((t.namespace, sections.source))
            includes |= sections.includes
            source_includes |= sections.source_includes
        includes.discard(header)
        h = Printer()
        h.line("// Generated from %s by mlagc: do not edit." % model.path)
        h.line("#pragma once")
        h.blank()
        h.line("#include <ostream>")
        h.blank()
        for inc in sorted(includes):
            h.line('#include "%s"' % inc)
        h.blank()
        _namespaced(h, chunks_h)
        files[header] = h.text()

        c = Printer()
        c.line("// Generated from %s by mlagc: do not edit." % model.path)
        c.line('#include "%s"' % header)
        c.blank()
        for inc in sorted(i for i in source_includes if i.startswith("<")):
            c.line("#include %s" % inc)
        for inc in sorted(i for i in source_includes if not i.startswith("<")):
            c.line('#include "%s"' % inc)
        c.blank()
        _namespaced(c, chunks_c)
        files[header[:-2] + ".cpp"] = c.text()
    return files


def render_units(units, scope, path):
    files = {"units/Registration.h": emit_units.emit_registration_header(units, path)}
    for u in units:
        headers = {t.header for t in scope.types if t.unit == u.name}
        files["units/%s.cpp" % u.name] = emit_units.emit_unit(u, scope, path, headers)
    return files


def write(files, out_dir):
    for rel, text in files.items():
        target = os.path.join(out_dir, rel)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if os.path.exists(target):
            with open(target, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        with open(target, "w", encoding="utf-8") as f:
            f.write(text)


def _make_escaped(path):
    """A path as a Makefile-style dependency file spells it: spaces, '#' and '$' escaped."""
    return path.replace(" ", "\\ ").replace("#", "\\#").replace("$", "$$")


def write_depfile(path, target, dependencies):
    """A dependency file of `target` on `dependencies`, with absolute paths, one dependency a line."""
    lines = ["%s:" % _make_escaped(os.path.abspath(target))]
    seen = set()
    for dep in dependencies:
        dep = os.path.abspath(dep)
        if dep not in seen:
            seen.add(dep)
            lines.append("  %s" % _make_escaped(dep))
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(" \\\n".join(lines) + "\n")
