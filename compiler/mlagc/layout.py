"""Decides the generated files: one header and one source per `header` of a model file, one source
per unit, and the header of the registration functions. Files are rewritten only when their content
changes, so a build after an unchanged compile recompiles nothing."""

import os

from . import emit_entity, emit_enums, emit_reflect, emit_text, emit_types, emit_units, emit_wire
from .common import Sections
from .printer import Printer, code

# Facets in the order their sections appear. A new facet is a new module added here.
FACETS = (emit_enums, emit_types, emit_text, emit_wire, emit_reflect, emit_entity)

_FRAME_INCLUDES = ("Vor/EnumFrame.h", "Vor/NboAttrLog.h", "Vor/Text.h", "Vor/ValueFrame.h", "Vor/VorType.h")


# Between the types' API and what the framework needs of them.
_FRAMEWORK_LINE = """
    // ----------------------------------------------------------------------------------------------
    // The framework's part of the types above: their reflective interfaces, descriptors,
    // attribute-log agents and flow-outs, the enumerations' tables and the values' in-line
    // attribute-log codecs.
"""


def _source_of(header):
    """The source file beside a generated header: `x/Name.h` -> `x/Name.cpp`."""
    return code("$stem$.cpp", stem=header[:-len(".h")])


def model_outputs(model):
    out = []
    for header in model.headers:
        out.append(header)
        out.append(_source_of(header))
    return out


def unit_outputs(units):
    return ["units/Registration.h"] + [code("units/$unit$.cpp", unit=u.name) for u in units]


def _namespaced(printer, chunks):
    """Writes (namespace, printer) chunks, opening and closing namespaces as they change."""
    current = None
    for namespace, body in chunks:
        if body.empty():
            continue
        if namespace != current:
            if current:
                printer.emit("}  // namespace $ns$", ns=current)
                printer.blank()
            printer.emit("namespace $ns$ {", ns=namespace)
            printer.blank()
            current = namespace
        printer.extend(body)
        printer.blank()
    if current:
        printer.emit("}  // namespace $ns$", ns=current)


def _banner(printer, model_path):
    printer.emit("// Generated from $path$ by mlagc: do not edit.", path=model_path)


def _include(printer, header):
    """`<system>` headers as they stand, the others quoted."""
    printer.emit("#include $header$" if header.startswith("<") else '#include "$header$"', header=header)


def render_model(model):
    files = {}
    for header in model.headers:
        types = [t for t in model.types if t.header == header]
        chunks_h, chunks_f, chunks_c, includes, source_includes = [], [], [], set(_FRAME_INCLUDES), set()
        for t in types:
            sections = Sections()
            for facet in FACETS:
                facet.emit(model, t, sections)
            chunks_h.append((t.namespace, sections.decl))
            chunks_f.append((t.namespace, sections.framework))
            chunks_c.append((t.namespace, sections.source))
            includes |= sections.includes
            source_includes |= sections.source_includes
        includes.discard(header)
        h = Printer()
        _banner(h, model.path)
        h.emit("""
            #pragma once

            #include <ostream>

        """)
        for inc in sorted(includes):
            _include(h, inc)
        h.blank()
        _namespaced(h, chunks_h)
        if any(not body.empty() for _, body in chunks_f):
            h.blank()
            h.emit(_FRAMEWORK_LINE)
            h.blank()
            _namespaced(h, chunks_f)
        files[header] = h.text()

        c = Printer()
        _banner(c, model.path)
        _include(c, header)
        c.blank()
        for inc in sorted(i for i in source_includes if i.startswith("<")):
            _include(c, inc)
        for inc in sorted(i for i in source_includes if not i.startswith("<")):
            _include(c, inc)
        c.blank()
        _namespaced(c, chunks_c)
        files[_source_of(header)] = c.text()
    return files


def render_units(units, scope, path):
    files = {"units/Registration.h": emit_units.emit_registration_header(units, path)}
    for u in units:
        headers = {t.header for t in scope.types if t.unit == u.name}
        files[code("units/$unit$.cpp", unit=u.name)] = emit_units.emit_unit(u, scope, path, headers)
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
    deps = []
    for dep in dependencies:
        dep = _make_escaped(os.path.abspath(dep))
        if dep not in deps:
            deps.append(dep)
    p = Printer()
    p.emit("$target$:$more$", target=_make_escaped(os.path.abspath(target)), more=" \\" if deps else "")
    with p.indent():
        for i, dep in enumerate(deps):
            p.emit("$dep$$more$", dep=dep, more=" \\" if i < len(deps) - 1 else "")
    os.makedirs(os.path.dirname(os.path.abspath(path)), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(p.text())
