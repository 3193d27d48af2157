"""Entities: the class with its typed getters and setters, the observer interface with one handler
per attribute, the thin classes of the reflective facet, the descriptor and the attribute-log
agent, and the type's table, one row per attribute.

Everything an entity does beyond its typed members is in the runtime (Vor/Table.h, Vor/Entity.h,
Vor/Keyed.h, Vor/GenericIfEntity.h, Vor/AttrLog.h), driven by the table. What each kind of
attribute contributes is a row of entity_kinds.KINDS: this module only fills its templates.
"""

import textwrap

from .common import descriptor_slot, literal, location, model_comment, param, registration_function
from . import entities, entity_kinds
from .printer import code


def _cap(name):
    return name[0].upper() + name[1:]


def handler(a):
    return "on" + _cap(a.name)


def _entity_of(model, qualified):
    for t in model.all_types():
        if t.kind == "entity" and t.qualified == qualified:
            return t
    return None


def _constant_value(model, a):
    return literal(model.trait(a.type), a.constant)


def _initial(model, a):
    trait = model.trait(a.type)
    if a.initial is not None:
        return literal(trait, a.initial)
    return trait.default


def _setter_param(trait):
    if trait.setter_by_value:
        return trait.cpp
    if trait.setter_by_ref:
        return code("$cpp$ const&", cpp=trait.cpp)
    return param(trait)


def _ctor_params(model, t):
    """The constructor's parameters as declared: (declaration, name) pairs."""
    if t.key_attr is None:
        out = [("::Vor::Name const& name", "name")]
    else:
        out = []
    for a in t.ctor_params:
        out.append(("%s %s" % (param(model.trait(a.type)), a.name), a.name))
    return out


def _words(names):
    """`a`, `a and b`, `a, b and c`."""
    return names[0] if len(names) == 1 else ", ".join(names[:-1]) + " and " + names[-1]


def _comment_lines(text):
    return ["// " + line for line in textwrap.wrap(text, 96)]


def _creation_comments(a, child):
    """The comments of a child's creator and of its creation step: what the child is made from,
    and what happens when one is there already."""
    names = [n for n, _ in entities.creation_params(child)]
    made_from = "its constructor parameter%s %s" % ("s" if len(names) > 1 else "", _words(names))
    if not a.row.keyed:
        return (_comment_lines("The child made from %s: the one held when it was made with these, or a new one in "
                               "its place, the old one losing its parent (this raises no Vor::NameInUseException)."
                               % made_from),
                _comment_lines("The creation step alone, from %s: the child is not held and nobody hears of it."
                               % made_from))
    key = a.key_name
    others = child.other_params
    fixed = [p.name for p in others if not p.row.mutable_param]
    mutable = [p.name for p in others if p.row.mutable_param]
    text = "The child of that %s, made first from %s when there is none" % (key, made_from)
    text += "; one that is there takes the %s asked for." % _words(mutable) if mutable else "."
    if fixed:
        text += (" A child of that %s made with another %s raises Vor::NameInUseException and is left as it is."
                 % (key, " or ".join(fixed)))
    else:
        text += " It raises no Vor::NameInUseException: no other constructor parameter must match."
    return (_comment_lines(text),
            _comment_lines("The creation step alone, for an absent %s: the child made from %s, which nobody hears "
                           "of; a present %s keeps its child, returned as it is." % (key, made_from, key)))


def _context(model, t, a, index):
    """Every hole an attribute's templates may use."""
    trait = model.trait(a.type)
    ctx = {
        "owner": t.scoped,
        "name": a.name,
        "Name": _cap(a.name),
        "handler": handler(a),
        "member": a.name + "_",
        "id": a.id,
        "index": index,
        "bit": a.bit,
        "slot": a.slot,
        "flowIndex": a.flow_index,
        "rowKind": a.row.row_kind,
        "cpp": trait.cpp,
        "getRef": " const&" if trait.by_ref else "",
        "param": _setter_param(trait) if a.row.setter_form else param(trait),
        "initial": "",
        "value": "",
        "target": trait.cpp[len("::Vor::Ptr<"):-1] if trait.is_entity else "",
        "child": "",
        "made": "",
        "k": "",
        "kparam": "",
        "keyName": a.key_name or "",
        "cparams": "",
        "cargs": "",
        "cothers": "",
        "opsType": "",
        "virt": "virtual " if a.virtual else "",
        "keyMember": a.key_name if a.row.key_in_value else "",
        "remount": code("::Vor::ChildRemount::$how$", how="withOutput" if a.remount_children else "withoutOutput"),
        "absentKey": code("::Vor::AbsentKeyStart::$at$", at="atNext" if a.iterate_from_next else "atEnd"),
        "mutableParam": "true" if a.row.mutable_param else "false",
        "createComment": [],
        "newComment": [],
    }
    if a.row.initial:
        initial = _initial(model, a)
        ctx["initial"] = " = %s" % initial if initial else ""
    if a.kind == "constant":
        ctx["value"] = _constant_value(model, a)
    if a.key_type:
        key = model.trait(a.key_type)
        ctx["k"] = key.cpp
        ctx["kparam"] = param(key)
    if a.row.owns_child:
        child = _entity_of(model, a.type)
        ctx["child"] = "::" + a.type
        ctx["createComment"], ctx["newComment"] = _creation_comments(a, child)
        # What the creator returns: a counted pointer, or one that is never null.
        ctx["made"] = "::Vor::%s<::%s>" % ("ValidPtr" if a.valid_ptr else "Ptr", a.type)
        params = [(model.trait(type_name), name) for name, type_name in entities.creation_params(child)]
        ctx["cparams"] = ", ".join("%s %s" % (param(tr), n) for tr, n in params)
        ctx["cargs"] = ", ".join(n for _, n in params)
        others = [n for _, n in params[1:]] if a.row.keyed else []
        ctx["cothers"] = "".join(", " + n for n in others)
        types = "".join(", " + param(tr) for tr, _ in params)
        if a.row.keyed:
            ctx["opsType"] = "::Vor::ChildCollectionOps<%s, %s, %s, %s%s>" % (t.scoped, ctx["k"], ctx["child"], ctx["made"],
                                                                            types)
        else:
            ctx["opsType"] = "::Vor::SingleChildOps<%s, %s%s>" % (t.scoped, ctx["child"], types)
    elif a.row.key_in_value:
        ctx["opsType"] = "::Vor::MemberCollectionOps<%s, %s, %s, %s, %s, &%s::%s>" % (
            t.scoped, ctx["k"], ctx["cpp"], ctx["kparam"], ctx["param"], ctx["cpp"], a.key_name)
    elif a.row.keyed:
        ctx["opsType"] = "::Vor::ValueCollectionOps<%s, %s, %s, %s, %s>" % (
            t.scoped, ctx["k"], ctx["cpp"], ctx["kparam"], ctx["param"])
    return ctx


def _comment(a):
    return "// %d %s: %s, %s (%s)" % (a.id, a.name, a.type, a.row.text, location(a))


def emit(model, t, out):
    if t.kind != "entity":
        return
    out.includes.update(("<limits>", "Vor/AttrLog.h", "Vor/Entity.h", "Vor/GenericIfEntity.h", "Vor/Keyed.h",
                         "Vor/Table.h"))
    out.source_includes.update(("<utility>", "units/Registration.h"))
    for a in t.attrs:
        for type_name in (a.type, a.key_type):
            trait = model.trait(type_name) if type_name else None
            if trait and trait.header and type_name != t.qualified:
                out.includes.add(trait.header)
    base = _entity_of(model, t.base) if t.base else None
    if base is not None and base.header != t.header:
        out.includes.add(base.header)
    contexts = [(a, _context(model, t, a, i)) for i, a in enumerate(t.attrs)]
    # A nested type's class stands inside its owner's; its facets follow the owner's.
    if not t.outer:
        _emit_class(model, t, base, contexts, out.decl)
    _emit_observers(model, t, base, contexts, out.decl)
    _emit_facets_decl(model, t, base, contexts, out.framework)
    _emit_source(model, t, base, contexts, out.source)


def _fill(p, template, ctx):
    """Emits an attribute's template, with the holes it uses taken from its context."""
    if template:
        p.emit(template, **entity_kinds.ATTRIBUTE.pick(template, ctx))


def _emit_class(model, t, base, contexts, p):
    base_class = "::" + base.qualified if base else "::Vor::Entity"
    p.emit("""
        // $loc$: entity $name$
        class $name$ : public $base$ {
         public:
          class NotifieeConst;
          class Notifiee;
    """, loc=location(t), name=t.name, base=base_class)
    with p.indent():
        for nested in entities.nested_in(model.types, t):
            nested_base = _entity_of(model, nested.base) if nested.base else None
            p.blank()
            _emit_class(model, nested, nested_base,
                        [(a, _context(model, nested, a, i)) for i, a in enumerate(nested.attrs)], p)
            p.blank()
        for a, ctx in contexts:
            _fill(p, a.row.typedefs, ctx)
        p.blank()
        p.emit("explicit $name$($params$);", name=t.name,
               params=", ".join(d for d, _ in _ctor_params(model, t)))
        if _owns_children(t):
            p.emit("~$name$() override;", name=t.name)
        for a, ctx in contexts:
            p.blank()
            p.emit("$comment$", comment=_comment(a))
            p.emit("$lines$", lines=model_comment(a))
            _fill(p, a.row.decl, ctx)
        p.blank()
        p.emit("""
            // The framework's: the reflective interface, the descriptor and the attribute-log agent
            // (defined below the header's marked line), and the type's table.
            class GenericIf_;
            class _Type;
            class VorNboAttrLogSa;
            static _Type* _fwkType();
            ::Vor::VorType const* fwkType() const override;
            ::Vor::TypeTable const* vorTable() const override { return &vorTypeTable; }
            // The type's table: its rows in id order, and the attribute descriptors start-up looks up.
            static ::Vor::TypeTable const vorTypeTable;
            static ::Vor::AttrRow const vorRows[$rows$];
            static ::Vor::AttrRow const* const vorSentRows[$sent$];
            static ::Vor::VorAttr* vorAttrSlots[$slots$];
        """, rows=max(len(t.attrs), 1), sent=t.bits, slots=len(entities.lookup_names(t, model.all_types())))
    p.blank()
    p.line(" private:")
    with p.indent():
        for a, ctx in contexts:
            _fill(p, a.row.private, ctx)
        for a, ctx in contexts:
            _fill(p, a.row.member, ctx)
    p.line("};")
    p.blank()
    if t.factory:
        p.emit("""
            // A new root $name$ of that name, held by the pointer it returns ($loc$).
            ::Vor::Ptr<$name$> $factory$(::Vor::Name const& name);
        """, name=t.name, factory=t.factory, loc=location(t))
        p.blank()


def _owns_children(t):
    return any(a.row.owns_child for a in t.attrs)


def _holds_children(model, t):
    """Whether the type or a base has a row of child entities."""
    while t:
        if _owns_children(t):
            return True
        t = _entity_of(model, t.base) if t.base else None
    return False


def _emit_observers(model, t, base, contexts, p):
    name = t.scoped
    base_scope = "::" + base.qualified if base else None
    p.emit("""
        // Observers of $name$: one handler per attribute that changes; three per collection.
        class $name$::NotifieeConst : public $base$ {
         public:
    """, name=name, base=base_scope + "::NotifieeConst" if base else "::Vor::Entity::NotifieeConst")
    with p.indent():
        if base:
            p.emit("""
                // Binds to any $base$, as the base's observers do; the attributes of this level reach
                // only the observers of this type.
                static constexpr bool vorDerivedLevel = true;
            """, base=base.qualified)
        else:
            p.emit("""
                // Binds to a $name$; any other object, like none, leaves the observer unbound.
                void notifierIs(::Vor::Ptr<::Vor::PtrInterface const> const& notifier) override;
            """, name=name)
    with p.indent():
        for a, ctx in contexts:
            if a.row.handlers:
                p.emit("$comment$", comment=_comment(a))
            _fill(p, a.row.handlers, ctx)
    p.emit("""
        };

        class $name$::Notifiee : public $name$::NotifieeConst {};
    """, name=name)
    p.blank()


def _emit_facets_decl(model, t, base, contexts, p):
    name = t.scoped
    base_scope = "::" + base.qualified if base else None
    p.emit("""
        // The reflective interface of a $name$; the table serves its attributes.
        class $name$::GenericIf_ : public $base$ {
         public:
          GenericIf_(::Vor::Ptr<$name$> const& entity, bool isConst);
          ::Vor::Ptr<$name$> obj() const;
    """, name=name, base=base_scope + "::GenericIf_" if base else "::Vor::EntityGenericIf")
    with p.indent():
        if t.factory:
            p.emit("static ::Vor::Ptr<::Vor::GenericIf> genericIfListConstructor(::Vor::Ptr<::Vor::GenericIf const> const& args);")
        p.blank()
    p.emit("""
         protected:
          GenericIf_(::Vor::Ptr<::Vor::Entity> const& entity, ::Vor::VorType const* type, bool isConst);
        };

        class $name$::_Type : public ::Vor::TableEntityDescriptor {
         public:
          _Type();
        };

        // The attribute-log agent of a $name$ on one connection end, and what it owes there.
        class $name$::VorNboAttrLogSa : public $agentBase$ {
         public:
          class FlowOut;
          using $agentBase$::VorNboAttrLogSa;
        };

        class $name$::VorNboAttrLogSa::FlowOut : public $flowBase$ {
         public:
          explicit FlowOut(::Vor::AttributeId start);
    """, name=name, agentBase=base_scope + "::VorNboAttrLogSa" if base else "::Vor::Entity::VorNboAttrLogSa",
           flowBase=base_scope + "::VorNboAttrLogSa::FlowOut" if base else "::Vor::NboAttrLog::FlowOut")
    keyed = _keyed_chain(model, t)
    with p.indent():
        for a, ctx in contexts:
            if a.row.flow_members:
                p.emit("// $id$ $name$: the keys owed and where its full send resumes", id=a.id, name=a.name)
                _fill(p, a.row.flow_members, ctx)
    p.blank()
    p.line(" protected:")
    with p.indent():
        p.emit("FlowOut(::Vor::TypeTable const& table, ::Vor::AttributeId start);")
    if keyed:
        p.blank()
        p.line(" private:")
        with p.indent():
            p.emit("Keyed const vorKeyed_[$n$] = {$entries$};", n=len(keyed), entries=", ".join(keyed))
    p.line("};")
    p.blank()


def _sent_rows(model, t):
    """The rows of the attributes that are sent, the base's first: `&Owner::vorRows[i],` each."""
    base = _entity_of(model, t.base) if t.base else None
    out = _sent_rows(model, base) if base else []
    for i, a in enumerate(t.attrs):
        if a.row.sent:
            out.append(code("&::$owner$::vorRows[$i$],", owner=t.qualified, i=i))
    return out


def _keyed_chain(model, t):
    """The flow-out's state of every collection of the type, the base's first."""
    base = _entity_of(model, t.base) if t.base else None
    out = _keyed_chain(model, base) if base else []
    for i, a in enumerate(t.attrs):
        if a.row.flow_keyed:
            out.append(_fill_text(a.row.flow_keyed, _context(model, t, a, i)))
    return out


def _fill_text(template, ctx):
    return code(template, **entity_kinds.ATTRIBUTE.pick(template, ctx))


def _emit_source(model, t, base, contexts, p):
    name = t.scoped
    key = t.key_attr
    # The base is made from the name and its own constructor parameters; the type keeps its own.
    base_args = ["::Vor::Name()" if key else "name"] + [a.name for a in t.inherited_params]
    inits = ["%s(%s)" % ("::" + base.qualified if base else "::Vor::Entity", ", ".join(base_args))]
    inits += ["%s_(%s)" % (a.name, a.name) for a in t.own_params]
    p.emit("$scoped$::$name$($params$) : $inits$ {}", scoped=name, name=t.name,
           params=", ".join(d for d, _ in _ctor_params(model, t)), inits=", ".join(inits))
    p.blank()
    if _owns_children(t):
        p.emit("""
            // Destroyed other than by its last count, it removes its children one by one, each removal
            // notified to the observers still registered (its last count removes them before).
            $scoped$::~$name$() { vorRemoveChildren(); }
        """, scoped=name, name=t.name)
        p.blank()
    if t.factory:
        p.emit("::Vor::Ptr<$name$> $factory$(::Vor::Name const& name) { return new $name$(name); }",
               name=name, factory=t.factory)
        p.blank()
    for a, ctx in contexts:
        if a.row.source:
            p.emit("$comment$", comment=_comment(a))
            _fill(p, a.row.source, ctx)
            p.blank()
    agent_scope = "::" + base.qualified + "::VorNboAttrLogSa::FlowOut" if base else "::Vor::NboAttrLog::FlowOut"
    wrapper_base = "::" + base.qualified + "::GenericIf_" if base else "::Vor::EntityGenericIf"
    p.emit("""
        namespace {
        $qualified$::_Type* $slot$ = nullptr;
        }  // namespace

        $name$::_Type* $name$::_fwkType() { return ::Vor::descriptorAccessor($slot$, &::$registration$); }

        ::Vor::VorType const* $name$::fwkType() const { return _fwkType(); }
    """, qualified="::" + t.qualified, slot=descriptor_slot(t), name=name, registration=registration_function(t.unit))
    p.blank()
    if not base:
        p.emit("""
            void $name$::NotifieeConst::notifierIs(::Vor::Ptr<::Vor::PtrInterface const> const& notifier) {
              ::Vor::Entity::NotifieeConst::notifierIs(::Vor::Ptr<::Vor::PtrInterface const>(dynamic_cast<$name$ const*>(notifier.ptr())));
            }
        """, name=name)
        p.blank()
    p.emit("""
        $name$::GenericIf_::GenericIf_(::Vor::Ptr<$name$> const& entity, bool isConst)
            : $wrapperBase$(entity, $name$::_fwkType(), isConst) {}

        $name$::GenericIf_::GenericIf_(::Vor::Ptr<::Vor::Entity> const& entity, ::Vor::VorType const* type, bool isConst)
            : $wrapperBase$(entity, type, isConst) {}

        ::Vor::Ptr<$name$> $name$::GenericIf_::obj() const { return ::Vor::Ptr<$name$>(static_cast<$name$*>(entity())); }
    """, name=name, wrapperBase=wrapper_base)
    p.blank()
    if t.factory:
        p.emit("""
            ::Vor::Ptr<::Vor::GenericIf> $name$::GenericIf_::genericIfListConstructor(::Vor::Ptr<::Vor::GenericIf const> const& args) {
              return ::Vor::listConstruct(vorTypeTable, args);
            }
        """, name=name)
        p.blank()
    p.emit("""
        $name$::_Type::_Type() : TableEntityDescriptor(vorTypeTable, "$shortName$", $baseType$) {}

        $name$::VorNboAttrLogSa::FlowOut::FlowOut(::Vor::AttributeId start) : FlowOut(vorTypeTable, start) {}

        $name$::VorNboAttrLogSa::FlowOut::FlowOut(::Vor::TypeTable const& table, ::Vor::AttributeId start)
            : $flowBase$(table, start) {$keyed$}
    """, name=name, shortName=t.name, baseType="::%s::_fwkType()" % base.qualified if base else "::Vor::Entity::_fwkType()",
           keyed=" keyedIs(vorKeyed_); " if _keyed_chain(model, t) else "", flowBase=agent_scope)
    p.blank()
    for a, ctx in contexts:
        _fill(p, a.row.ops, ctx)
    if any(a.row.ops for a, _ in contexts):
        p.blank()
    _emit_table(model, t, base, contexts, p)


def _emit_table(model, t, base, contexts, p):
    name = t.scoped
    p.emit("// One row per attribute, in id order.")
    if contexts:
        with p.scope("::Vor::AttrRow const $name$::vorRows[$n$] = {", "};", name=name, n=len(contexts)):
            for a, ctx in contexts:
                p.emit("// $id$ $name$", id=a.id, name=a.name)
                _fill(p, a.row.row, ctx)
    else:
        p.emit("::Vor::AttrRow const $name$::vorRows[1] = {};", name=name)
    p.blank()
    p.emit("// The attributes that are sent, in id order: what a flow-out owes and its pass goes over.")
    with p.scope("::Vor::AttrRow const* const $name$::vorSentRows[$n$] = {", "};", name=name, n=t.bits):
        p.emit("&::Vor::TypeTable::frameworkRows[1],")
        for row in _sent_rows(model, t):
            p.emit(row)
    p.blank()
    key = t.key_attr
    arg_types = ([] if key else ["::Vor::Name"]) + [model.trait(a.type).cpp for a in t.ctor_params]
    # The list constructor: the framework's, or one that takes only a name as the name.
    from_list = "fromListNamed" if t.strict_name else "fromList"
    args = ", ".join([name] + arg_types)
    key_index = t.attrs.index(key) if key else -1
    p.emit("""
        ::Vor::VorAttr* $name$::vorAttrSlots[$slots$] = {};

        ::Vor::TypeTable const $name$::vorTypeTable = {
            "$qualified$", $base$, $firstId$, vorRows, $rows$, $bits$, $keyParam$, vorAttrSlots, vorSentRows, $bits$,
            &::Vor::Make::fromStream<$args$>, $fromList$, $byName$,
            &::Vor::Make::wrapper<GenericIf_, $name$>, &::Vor::Make::agent<VorNboAttrLogSa>,
            &::Vor::Make::flowOut<VorNboAttrLogSa::FlowOut>, $holdsChildren$, ::Vor::AbsentChild::$absentChild$};
    """, name=name, absentChild="emptyWrapper" if t.wrap_absent_child else "none",
           holdsChildren="true" if _holds_children(model, t) else "false", slots=len(entities.lookup_names(t, model.all_types())), qualified=t.qualified,
           base="&::%s::vorTypeTable" % base.qualified if base else "nullptr", firstId=t.first_id,
           rows=len(contexts), bits=t.bits, keyParam=key_index, args=args,
           fromList="&::Vor::Make::%s<%s>" % (from_list, args) if t.factory else "nullptr",
           byName="&::Vor::Make::byName<%s>" % name if arg_types == ["::Vor::Name"] and t.factory else "nullptr")
