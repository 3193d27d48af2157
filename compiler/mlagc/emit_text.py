"""Text form and parser of a value type."""

from .common import fill, member, self_param
from .printer import code


def _read_statement(model, t, name, type_name, mode):
    """The statement that reads attribute `name` at (pos, end)."""
    trait = model.trait(type_name)
    field = member(name)
    if mode == "attr":
        return code('$field$ = ::Vor::deserializeAttr(pos, end, $field$, "$name$");', field=field, name=name)
    if mode == "lowBits":
        return code("::Vor::readNamed(name, [&] { $field$ = static_cast<$cpp$>("
                    "::Vor::sequenceToValue(pos, end, static_cast<S64 const*>(nullptr))); });",
                    field=field, cpp=trait.cpp)
    return code("::Vor::readNamed(name, [&] { $field$ = $parse$; });", field=field, parse=trait.parse)


def _text_of(model, name, type_name):
    """The text form of stored field `name` of `value`."""
    return fill(model.trait(type_name).text, code("value.$name$()", name=name))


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
    if t.text == "empty":
        src.emit("""
            ::Vor::String8 valueToStrep($value$) {
              return ::Vor::String8();
            }
        """, value=value)
        src.blank()
    elif t.text == "bare":
        (name, type_name), = t.stored
        src.emit("""
            ::Vor::String8 valueToStrep($value$ value) {
              return $text$;
            }
        """, value=value, text=_text_of(model, name, type_name))
        src.blank()
    elif t.text == "general":
        with src.scope("::Vor::String8 valueToStrep($value$ value) {", "}", value=value):
            src.emit("""::Vor::String8 text("Value('$qualified$', ** {");""", qualified=t.qualified)
            for i, (name, type_name) in enumerate(t.stored):
                src.emit("""
                    text += "$comma$'$name$': ";
                    text += $text$;
                """, comma=", " if i else "", name=name, text=_text_of(model, name, type_name))
            src.emit("""
                text += "})";
                return text;
            """)
        src.blank()
    src.emit("""
        std::ostream& operator<<(std::ostream& os, $value$ value) { return os << valueToStrep(value); }

        $name$ sequenceToValue(::Vor::TextPos& pos, ::Vor::TextPos const& end, $name$ const*) { return $name$(pos, end); }
    """, value=value, name=t.name)
    src.blank()

    if t.text == "hook":
        return
    with src.scope("$name$::$name$(::Vor::String8::IteratorConst& pos, ::Vor::String8::IteratorConst const& end) {",
                   "}", name=t.name):
        if t.text == "bare":
            (name, type_name), = t.stored
            src.emit('$field$ = ::Vor::deserializeAttr(pos, end, $cpp$(), "$name$");', field=member(name),
                     cpp=model.trait(type_name).cpp, name=name)
        else:
            src.emit("""
                ::Vor::ValueTextReader reader(pos, end, " '$qualified$'", "$short$");
                ::Vor::String8 name;
            """, qualified=t.qualified, short=t.name)
            with src.scope("while (reader.nextAttribute(&name)) {", "}"):
                read = [(name, type_name) for name, type_name in t.stored if name in attrs]
                for i, (name, type_name) in enumerate(read):
                    src.emit('$otherwise$if (name == "$name$") {', otherwise="} else " if i else "", name=name)
                    with src.indent():
                        src.emit("$read$", read=_read_statement(model, t, name, type_name, attrs[name].parse))
                if read:
                    with src.scope("} else {", "}"):
                        src.emit("reader.throwNoSuchAttribute(name);")
                else:
                    src.emit("reader.throwNoSuchAttribute(name);")
    src.blank()
