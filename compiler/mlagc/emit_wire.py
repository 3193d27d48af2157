"""Attribute-log form of a value type: its writer and its reading constructor."""

from .common import fill, member, self_param


def emit(model, t, out):
    if t.kind != "value" or not t.wire:
        return
    decl, src = out.decl, out.source
    value = self_param(t)
    decl.line("::Vor::Ptr<::Vor::NboAttrLog::Out> const& operator<<(::Vor::Ptr<::Vor::NboAttrLog::Out> const& out, %s value);"
              % value)
    decl.blank()

    src.line("::Vor::Ptr<::Vor::NboAttrLog::Out> const& operator<<(::Vor::Ptr<::Vor::NboAttrLog::Out> const& out, %s value) {"
             % value)
    with src.indent():
        for name, type_name in t.stored:
            src.line("%s;" % fill(model.trait(type_name).wire_write, "value.%s()" % name))
        src.line("return out;")
    src.line("}")
    src.blank()

    # The fields are read in declaration order, which is the order of the member initialisers.
    inits = ["%s(%s)" % (member(name), model.trait(type_name).wire_read) for name, type_name in t.stored]
    src.line("%s::%s(::Vor::NboAttrLog::In* in, ::Vor::StreamBogon)" % (t.name, t.name))
    with src.indent(2):
        for i, init in enumerate(inits):
            last = i == len(inits) - 1
            src.line("%s%s%s" % (": " if i == 0 else "  ", init, " {}" if last else ","))
    src.blank()
