"""The reflective facet of a value type: its wrapper `GenericIf_` and its descriptor `_Type`."""

from . import framework
from .common import member, param, self_param

_OP_ARGS = ("AttributeOp const& op, ::Vor::Ptr<::Vor::GenericIf const> const& operand, "
            "::Vor::Ptr<::Vor::GenericIf> const& value")


def _base_descriptor(model, t):
    return model.base_trait(t.base).descriptor if t.base else "nullptr"


def emit(model, t, out):
    if t.kind != "value":
        return
    decl, src = out.decl, out.source
    base = model.base_trait(t.base) if t.base else None
    if base and base.header not in ("", t.header):
        out.includes.add(base.header)
    wrapper_base = "::Vor::ValueGenericIf<%s, %s::GenericIf_%s>" % (
        t.name, t.name, ", %s" % t.name if t.by_value else "")
    decl.emit("""
        class $name$::GenericIf_ : public $base$ {
         public:
          using ValueGenericIf::ValueGenericIf;
    """, name=t.name, base=wrapper_base)
    with decl.indent():
        if t.generic_if_is:
            decl.line("static ::Vor::Ptr<GenericIf_> GenericIf_Is(%s value, bool isConst);" % self_param(t))
        decl.line("static ::Vor::Ptr<::Vor::GenericIf> genericIfListConstructor(::Vor::Ptr<::Vor::GenericIf const> const& args);")
        decl.line("::Vor::Ptr<::Vor::GenericIf> attributeOp(%s) override;" % _OP_ARGS)
        if t.str_rep:
            decl.line("::Vor::String8 strRep() const override;")
    if t.base_attribute_op:
        decl.blank()
        decl.line(" private:")
        with decl.indent():
            decl.line("// The attributes of the base levels.")
            decl.line("::Vor::Ptr<::Vor::GenericIf> vorBaseAttributeOp(%s);" % _OP_ARGS)
    decl.line("};")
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
    src.line("::Vor::Ptr<::Vor::GenericIf> %s::GenericIf_::genericIfListConstructor(::Vor::Ptr<::Vor::GenericIf const> const& args) {"
             % t.name)
    with src.indent():
        src.line("::Vor::GenericIf::ArgList list(args);")
        ctor = t.constructor
        if ctor:
            src.line("if (list.empty()) return %s(%s(), false);" % (make, t.name))
            for n, ty, _ in ctor:
                trait = model.trait(ty)
                src.line('auto const& %s = list.next<%s>("%s", %s);' % (n, trait.cpp, n, trait.descriptor))
        src.line('list.finish("%s");' % t.name)
        src.line("return %s(%s(%s), false);" % (make, t.name, ", ".join(n for n, _, _ in ctor)))
    src.line("}")
    src.blank()

    # attributeOp: the whole value, then each attribute by id.
    order = "key" if t.key else "none"
    src.line("::Vor::Ptr<::Vor::GenericIf> %s::GenericIf_::attributeOp(%s) {" % (t.name, _OP_ARGS))
    with src.indent():
        src.line("::Vor::ValueOps::checkWritable(op, isConst_);")
        src.line("switch (op.attributeId) {")
        with src.indent():
            src.line("case %d:" % framework.WHOLE_VALUE)
            src.line("  return ::Vor::ValueOps::wholeValue(*this, val_, isConst_, ::Vor::ValueOps::Order::%s, op, operand, value);"
                     % order)
            for a in sorted(t.attrs, key=lambda a: a.id):
                _emit_case(model, t, a, src)
            src.line("default:")
            fallback = "vorBaseAttributeOp" if t.base_attribute_op else "::Vor::GenericIf::attributeOp"
            src.line("  return %s(op, operand, value);" % fallback)
        src.line("}")
    src.line("}")
    src.blank()

    if t.str_rep:
        src.line("::Vor::String8 %s::GenericIf_::strRep() const { return %s::%s(val_); }" % (t.name, t.name, t.str_rep))
        src.blank()
    src.line('%s::_Type::_Type() : ValueTypeDescriptor(::Vor::Name("%s"), nullptr, %s, 0) {}' % (
        t.name, t.name, _base_descriptor(model, t)))
    src.blank()


def _emit_case(model, t, a, src):
    trait = model.trait(a.type)
    src.line("case %d:  // %s" % (a.id, a.name))
    with src.indent():
        if a.settable:
            src.line('return ::Vor::ValueOps::getSet(op, operand, value, "%s", %s, val_.%s, isConst_);' % (
                a.name, trait.descriptor, member(a.name)))
        elif a.stored:
            src.line('return ::Vor::ValueOps::get(op, operand, "%s", %s, val_.%s, isConst_);' % (
                a.name, trait.descriptor, member(a.name)))
        elif a.kind in ("derived", "constant", "computed"):
            getter = "%s::%s()" % (t.name, a.name) if a.kind == "constant" else "val_.%s()" % a.name
            src.line('return ::Vor::ValueOps::get(op, operand, "%s", %s, %s, isConst_);' % (
                a.name, trait.descriptor, getter))
        else:
            src.line("{")
            with src.indent():
                src.line('::Vor::GenericIf::ArgList args(op, operand, "%s");' % a.name)
                for x in a.args:
                    xt = model.trait(x.type)
                    src.line('auto const& %s = args.next<%s>("%s", %s);' % (x.name, xt.cpp, x.name, xt.descriptor))
                src.line('args.finish("%s");' % a.name)
                function = a.reflect_via or a.name
                call_args = ", ".join(x.name for x in a.args)
                target = "%s::%s" % (t.name, function) if a.static else "val_.%s" % function
                src.line("return ::Vor::wrap(%s, %s(%s), isConst_);" % (trait.descriptor, target, call_args))
            src.line("}")
