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
    decl = out.framework
    writer = code(_WRITER, value=t.name)
    # Both stay in the header: a full send writes, and its receiver reads, one value an element,
    # with its writer and reader in line.
    with decl.scope("inline $writer$ {", "}", writer=writer):
        for name, type_name in t.stored:
            decl.emit("$write$;", write=fill(model.trait(type_name).wire_write, code("value.$name$()", name=name)))
        decl.emit("return out;")
    decl.blank()

    # The fields are read in declaration order, which is the order of the member initialisers.
    decl.emit("inline $name$::$name$(::Vor::NboAttrLog::In* in, ::Vor::StreamBogon)", name=t.name)
    with decl.indent(2):
        last = len(t.stored) - 1
        for i, (name, type_name) in enumerate(t.stored):
            decl.emit("$lead$$field$($read$)$end$", lead="  " if i else ": ", field=member(name),
                      read=model.trait(type_name).wire_read, end=" {}" if i == last else ",")
    decl.blank()
