"""Attribute-log form of a value type: its writer and its reading constructor."""

from .common import fill, member
from .printer import code

# The writer takes the value where it lies, whatever way the type is passed elsewhere: a full send
# writes every element of a collection, and a copy of each would cost its fields' copies.
_WRITER = ("::Vor::Ptr<::Vor::NboAttrLog::Out> const& operator<<(::Vor::Ptr<::Vor::NboAttrLog::Out> const& out, "
           "$value$ const& value)")


def emit(model, t, out):
    if t.kind != "value" or not t.wire:
        return
    decl, src = out.decl, out.source
    writer = code(_WRITER, value=t.name)
    decl.emit("$writer$;", writer=writer)
    decl.blank()

    with src.scope("$writer$ {", "}", writer=writer):
        for name, type_name in t.stored:
            src.emit("$write$;", write=fill(model.trait(type_name).wire_write, code("value.$name$()", name=name)))
        src.emit("return out;")
    src.blank()

    # The fields are read in declaration order, which is the order of the member initialisers.
    src.emit("$name$::$name$(::Vor::NboAttrLog::In* in, ::Vor::StreamBogon)", name=t.name)
    with src.indent(2):
        last = len(t.stored) - 1
        for i, (name, type_name) in enumerate(t.stored):
            src.emit("$lead$$field$($read$)$end$", lead="  " if i else ": ", field=member(name),
                     read=model.trait(type_name).wire_read, end=" {}" if i == last else ",")
    src.blank()
