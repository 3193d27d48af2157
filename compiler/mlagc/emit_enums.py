"""An enumeration with all its facets: conversions, text form, reader, wrapper and descriptor.

The behaviour lives in the runtime's EnumOps, EnumGenericIf and EnumDescriptor; what is generated
is the enumeration's table and the named functions that forward to them.
"""

from .common import accessor_body, descriptor_slot, location
from .printer import code


def emit(model, t, out):
    if t.kind != "enum":
        return
    decl, frame, src = out.decl, out.framework, out.source
    name = t.name
    info = code("$name$_vorInfo", name=name)
    out.includes.add("Vor/EnumFrame.h")
    with decl.scope("""
        // $loc$: enum $name$
        enum $name$ : U32 {""", "};", loc=location(t), name=name):
        for enumerator, value in t.enumerators:
            decl.emit("$enumerator$ = $value$,", enumerator=enumerator, value=value)
    decl.blank()
    decl.emit("""
        class $name$_GenericIf_;
        class $name$__Type;

        $name$ $name$Instance(U32 value);
        $name$ $name$Instance(::Vor::String8 const& name);
        ::Vor::String8 stringValue($name$ value);
        std::ostream& operator<<(std::ostream& os, $name$ value);
        ::Vor::String8 valueToStrep($name$ value);
        $name$ sequenceToValue(::Vor::TextPos& pos, ::Vor::TextPos const& end, $name$ const*);
        $name$__Type* _fwkType_$name$();
    """, name=name)
    decl.blank()

    frame.emit("""
        // The table the enumeration's runtime operations work on.
        struct $info$ {
          using Enum = $name$;
          static constexpr char const* shortName = "$name$";
          static constexpr ::Vor::EnumEntry entries[] = {
    """, name=name, info=info)
    with frame.indent(2):
        for enumerator, value in t.enumerators:
            frame.emit('{"$enumerator$", $value$},', enumerator=enumerator, value=value)
    frame.emit("""
          };
          static ::Vor::VorType* fwkType();
        };
        // Names the table of the enumeration for the runtime's templates (never called).
        $info$ vorEnumInfo($name$);

        class $name$_GenericIf_ : public ::Vor::EnumGenericIf<$info$, $name$_GenericIf_> {
         public:
          using EnumGenericIf::EnumGenericIf;
        };

        class $name$__Type : public ::Vor::EnumDescriptor<$info$, $name$_GenericIf_> {
    """, name=name, info=info)
    if t.unit == "none":
        frame.emit(" public:")
        with frame.indent():
            frame.emit("""
                // No unit reports it: it is made with its kind flags.
                $name$__Type() : EnumDescriptor(kValue | kEnumType | kGenericIfSupport) {}
            """, name=name)
    frame.emit("};")
    frame.blank()

    src.emit("""
        $name$ $name$Instance(U32 value) { return ::Vor::EnumOps<$info$>::instance(value); }
        $name$ $name$Instance(::Vor::String8 const& name) { return ::Vor::EnumOps<$info$>::instance(name); }
        ::Vor::String8 stringValue($name$ value) { return ::Vor::EnumOps<$info$>::stringValue(value); }
        std::ostream& operator<<(std::ostream& os, $name$ value) { return os << stringValue(value); }
        ::Vor::String8 valueToStrep($name$ value) { return ::Vor::EnumOps<$info$>::valueToStrep(value); }

        $name$ sequenceToValue(::Vor::TextPos& pos, ::Vor::TextPos const& end, $name$ const*) {
          return ::Vor::EnumOps<$info$>::sequenceToValue(pos, end);
        }

        ::Vor::VorType* $info$::fwkType() { return _fwkType_$name$(); }

        namespace {
        $name$__Type* $slot$ = nullptr;
        }  // namespace

        $name$__Type* _fwkType_$name$() { return $accessor$; }
    """, name=name, info=info, slot=descriptor_slot(t), accessor=accessor_body(t))
    src.blank()
    if t.unit != "none":
        out.source_includes.add("units/Registration.h")
