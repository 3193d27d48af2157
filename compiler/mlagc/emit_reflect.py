"""The reflective facet of a value type: its wrapper `GenericIf_` and its descriptor `_Type`."""

from . import framework, kinds
from .common import member, self_param
from .printer import code

_OP_ARGS = ("AttributeOp const& op, ::Vor::Ptr<::Vor::GenericIf const> const& operand, "
            "::Vor::Ptr<::Vor::GenericIf> const& value")


def _base_descriptor(model, t):
    return model.base_trait(t.base).descriptor if t.base else "nullptr"


def emit(model, t, out):
    if t.kind != "value":
        return
    decl, src = out.framework, out.source
    base = model.base_trait(t.base) if t.base else None
    if base and base.header not in ("", t.header):
        out.includes.add(base.header)
    decl.emit("""
        class $name$::GenericIf_ : public ::Vor::ValueGenericIf<$name$, $name$::GenericIf_$byValue$> {
         public:
          using ValueGenericIf::ValueGenericIf;
    """, name=t.name, byValue=code(", $name$", name=t.name) if t.by_value else "")
    with decl.indent():
        if t.generic_if_is:
            decl.emit("static ::Vor::Ptr<GenericIf_> GenericIf_Is($value$ value, bool isConst);", value=self_param(t))
        decl.emit("""
            static ::Vor::Ptr<::Vor::GenericIf> genericIfListConstructor(::Vor::Ptr<::Vor::GenericIf const> const& args);
            ::Vor::Ptr<::Vor::GenericIf> attributeOp($args$) override;
        """, args=_OP_ARGS)
        if t.str_rep:
            decl.emit("::Vor::String8 strRep() const override;")
        if t.const_clone_self:
            decl.emit("""
                // A const clone is the wrapper itself: nothing changes a const wrapper's value.
                using ValueGenericIf::clone;
                ::Vor::Ptr<::Vor::GenericIf const> clone() const override { return this; }
            """)
    if t.base_attribute_op:
        decl.blank()
        decl.emit(" private:")
        with decl.indent():
            decl.emit("""
                // The attributes of the base levels.
                ::Vor::Ptr<::Vor::GenericIf> vorBaseAttributeOp($args$);
            """, args=_OP_ARGS)
    decl.emit("};")
    decl.blank()
    decl.emit("""
        class $name$::_Type : public ::Vor::ValueTypeDescriptor<$name$, $name$::GenericIf_> {
         public:
          _Type();
        };
    """, name=t.name)
    decl.blank()

    make = "GenericIf_Is" if t.generic_if_is else "new GenericIf_"
    if t.generic_if_is:
        src.emit("""
            ::Vor::Ptr<$name$::GenericIf_> $name$::GenericIf_::GenericIf_Is($value$ value, bool isConst) {
              return new GenericIf_(value, isConst);
            }
        """, name=t.name, value=self_param(t))
        src.blank()

    # The list constructor: the constructor arguments by position.
    with src.scope("::Vor::Ptr<::Vor::GenericIf> $name$::GenericIf_::genericIfListConstructor("
                   "::Vor::Ptr<::Vor::GenericIf const> const& args) {", "}", name=t.name):
        src.emit("::Vor::GenericIf::ArgList list(args);")
        ctor = t.constructor
        if ctor:
            src.emit("if (list.empty()) return $make$($name$(), false);", make=make, name=t.name)
            for n, ty, _ in ctor:
                trait = model.trait(ty)
                src.emit('auto const& $name$ = list.next<$cpp$>("$name$", $descriptor$);', name=n, cpp=trait.cpp,
                         descriptor=trait.descriptor)
        src.emit("""
            list.finish("$name$");
            return $make$($name$($args$), false);
        """, name=t.name, make=make, args=", ".join(n for n, _, _ in ctor))
    src.blank()

    # attributeOp: the whole value, then each attribute by id.
    with src.scope("::Vor::Ptr<::Vor::GenericIf> $name$::GenericIf_::attributeOp($args$) {", "}",
                   name=t.name, args=_OP_ARGS):
        src.emit("::Vor::ValueOps::checkWritable(op, isConst_);")
        with src.scope("switch (op.attributeId) {", "}"):
            src.emit("""
                case $whole$:
                  return ::Vor::ValueOps::wholeValue(*this, val_, isConst_, ::Vor::ValueOps::Order::$order$, op, operand, value);
            """, whole=framework.WHOLE_VALUE, order="key" if t.key else "none")
            for a in sorted(t.attrs, key=lambda a: a.id):
                _emit_case(model, t, a, src)
            src.emit("""
                default:
                  return $fallback$(op, operand, value);
            """, fallback="vorBaseAttributeOp" if t.base_attribute_op else "::Vor::GenericIf::attributeOp")
    src.blank()

    if t.str_rep:
        src.emit("::Vor::String8 $name$::GenericIf_::strRep() const { return $name$::$strRep$(val_); }",
                 name=t.name, strRep=t.str_rep)
        src.blank()
    src.emit('$name$::_Type::_Type() : ValueTypeDescriptor(::Vor::Name("$name$"), nullptr, $base$, 0) {}',
             name=t.name, base=_base_descriptor(model, t))
    src.blank()


def _emit_case(model, t, a, src):
    trait = model.trait(a.type)
    function = a.reflect_via or a.name
    if a.static:
        target = code("$type$::$function$", type=t.name, function=function)
    else:
        target = code("val_.$function$", function=function)
    arg_reads = []
    for x in a.args:
        xt = model.trait(x.type)
        arg_reads.append(code('auto const& $name$ = args.next<$cpp$>("$name$", $descriptor$);', name=x.name,
                              cpp=xt.cpp, descriptor=xt.descriptor))
    values = dict(name=a.name, member=member(a.name), type=t.name, descriptor=trait.descriptor, target=target,
                  callArgs=", ".join(x.name for x in a.args), argReads=arg_reads)
    src.emit("case $id$:  // $name$", id=a.id, name=a.name)
    with src.indent():
        src.emit(a.kind_row.reflect, **kinds.REFLECT.pick(a.kind_row.reflect, values))
