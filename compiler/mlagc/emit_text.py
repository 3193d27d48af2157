"""Text form and parser of a value type."""

from .common import fill, member, self_param


def _read_statement(model, t, name, type_name, mode):
    """The statement that reads attribute `name` at (pos, end)."""
    trait = model.trait(type_name)
    field = member(name)
    if mode == "attr":
        return '%s = ::Vor::deserializeAttr(pos, end, %s, "%s");' % (field, field, name)
    if mode == "lowBits":
        read = "::Vor::sequenceToValue(pos, end, static_cast<S64 const*>(nullptr))"
        return "::Vor::readNamed(name, [&] { %s = static_cast<%s>(%s); });" % (field, trait.cpp, read)
    return "::Vor::readNamed(name, [&] { %s = %s; });" % (field, trait.parse)


def emit(model, t, out):
    if t.kind != "value":
        return
    decl, src = out.decl, out.source
    value = self_param(t)
    decl.emit("""
        ::Vor::String8 valueToStrep($value$ value);
        std::ostream& operator<<(std::ostream& os, $value$ value);
        $name$ sequenceToValue(::Vor::TextPos& pos, ::Vor::TextPos const& end, $name$ const*);
    """, value=value, name=t.name)
    decl.blank()

    attrs = {a.name: a for a in t.attrs}
    if t.text != "hook":
        unused = t.text == "empty"
        src.line("::Vor::String8 valueToStrep(%s%s) {" % (value, "" if unused else " value"))
        with src.indent():
            if unused:
                src.line("return ::Vor::String8();")
            elif t.text == "bare":
                (name, type_name), = t.stored
                src.line("return %s;" % fill(model.trait(type_name).text, "value.%s()" % name))
            else:
                src.line("::Vor::String8 text(\"Value('%s', ** {\");" % t.qualified)
                for i, (name, type_name) in enumerate(t.stored):
                    src.line('text += "%s\'%s\': ";' % (", " if i else "", name))
                    src.line("text += %s;" % fill(model.trait(type_name).text, "value.%s()" % name))
                src.line('text += "})";')
                src.line("return text;")
        src.line("}")
        src.blank()
    src.emit("""
        std::ostream& operator<<(std::ostream& os, $value$ value) { return os << valueToStrep(value); }

        $name$ sequenceToValue(::Vor::TextPos& pos, ::Vor::TextPos const& end, $name$ const*) { return $name$(pos, end); }
    """, value=value, name=t.name)
    src.blank()

    if t.text == "hook":
        return
    src.line("%s::%s(::Vor::String8::IteratorConst& pos, ::Vor::String8::IteratorConst const& end) {" % (t.name, t.name))
    with src.indent():
        if t.text == "bare":
            (name, type_name), = t.stored
            trait = model.trait(type_name)
            src.line('%s = ::Vor::deserializeAttr(pos, end, %s(), "%s");' % (member(name), trait.cpp, name))
        else:
            src.emit("""
                ::Vor::ValueTextReader reader(pos, end, " '$qualified$'", "$short$");
                ::Vor::String8 name;
                while (reader.nextAttribute(&name)) {
            """, qualified=t.qualified, short=t.name)
            with src.indent():
                first = True
                for name, type_name in t.stored:
                    a = attrs.get(name)
                    if a is None:
                        continue
                    src.line('%sif (name == "%s") {' % ("" if first else "} else ", name))
                    with src.indent():
                        src.line(_read_statement(model, t, name, type_name, a.parse))
                    first = False
                if first:
                    src.line("reader.throwNoSuchAttribute(name);")
                else:
                    src.line("} else {")
                    with src.indent():
                        src.line("reader.throwNoSuchAttribute(name);")
                    src.line("}")
            src.line("}")
    src.line("}")
    src.blank()
