"""Entities: the class with its setters and collections, the observer classes, the reflective
facet with its adapter, and the type descriptor.

The algorithms live in the runtime (Vor/Entity.h, Vor/GenericIfEntity.h): the notification loop,
the collections, the steps of attributeOp. What is generated is each type's table turned into
named members and short switches over attribute ids.
"""

from .common import descriptor_slot, location, member, param, registration_function

_OP_ARGS = ("AttributeOp const& op, ::Vor::Ptr<::Vor::GenericIf const> const& operand, "
            "::Vor::Ptr<::Vor::GenericIf> const& value")


def _cap(name):
    return name[0].upper() + name[1:]


def handler(a):
    return "on" + _cap(a.name)


def _setter_param(trait):
    if trait.is_entity:
        return "%s const&" % trait.cpp
    return trait.cpp if trait.setter_by_value else param(trait)


def _kind_text(a):
    return {"settable": "settable", "reference": "reference", "collection": "value collection",
            "children": "instantiating collection", "constant": "constant",
            "ctorParam": "constructor parameter"}[a.kind]


def _collection_alias(a):
    return "%sMap" % _cap(a.name)


def _node_alias(a):
    return "Vor%s" % _cap(a.name)


def _constant_value(model, a):
    trait = model.trait(a.type)
    if a.constant == "inf":
        return "std::numeric_limits<double>::infinity()"
    if trait.cpp == "bool":
        return a.constant
    return a.constant


def _initial(model, a):
    trait = model.trait(a.type)
    if a.initial is not None:
        if trait.is_enum:
            return "%s::%s" % (trait.cpp.rsplit("::", 1)[0], a.initial)
        return a.initial
    return trait.default


def children_of(types, t):
    """The entity types whose objects are elements of an instantiating collection, with its key."""
    out = {}
    for owner in types:
        if owner.kind != "entity":
            continue
        for a in owner.attrs:
            if a.kind == "children":
                out[a.type] = (owner, a)
    return out


def lookup_names(t, types):
    """The attribute descriptors start-up keeps for the type's agent, in look-up order."""
    names = ["isNondestructing", "vorNboAttrLogSaForMsgChannel", "vorHasAttrLogInterface"]
    names += [a.name for a in t.attrs]
    if t.qualified in children_of(types, t):
        names.append("fwkKey")
    return names


def _ctor_signature(model, t):
    key = t.key_attr
    if key is not None:
        return "%s %s" % (param(model.trait(key.type)), key.name)
    return "::Vor::Name const& name"


def emit(model, t, out):
    if t.kind != "entity":
        return
    out.includes.update(("Vor/Entity.h", "Vor/GenericIfEntity.h"))
    out.source_includes.add("<limits>")
    for a in t.attrs:
        for type_name in (a.type, a.key_type):
            trait = model.trait(type_name) if type_name else None
            if trait and trait.header and type_name != t.qualified:
                out.includes.add(trait.header)
    _emit_class(model, t, out.decl)
    _emit_notifiee(model, t, out.decl)
    _emit_reflect_decl(model, t, out.decl)
    _emit_members(model, t, out.source)
    _emit_reflect(model, t, out.source)
    out.source_includes.add("units/Registration.h")


# ---------------------------------------------------------------------------------------------
# The entity class


def _emit_class(model, t, p):
    p.emit("""
        // $loc$: entity $name$
        class $name$ : public ::Vor::Entity {
         public:
          class NotifieeConst;
          class Notifiee;
          class GenericIf_;
          class _Type;
    """, loc=location(t), name=t.name)
    with p.indent():
        for a in t.attrs:
            if a.kind == "collection":
                k, v = model.trait(a.key_type), model.trait(a.type)
                p.line("using %s = ::Vor::ValueCollection<%s, %s>;" % (_collection_alias(a), k.cpp, v.cpp))
                p.line("using %s = %s::Node;" % (_node_alias(a), _collection_alias(a)))
            elif a.kind == "children":
                k = model.trait(a.key_type)
                p.line("using %s = ::Vor::ChildCollection<%s, ::%s>;" % (_collection_alias(a), k.cpp, a.type))
        p.blank()
        p.line("explicit %s(%s);" % (t.name, _ctor_signature(model, t)))
        p.line("~%s() override;" % t.name)
        for a in t.attrs:
            p.blank()
            p.line("// %d %s: %s, %s (%s)" % (a.id, a.name, a.type, _kind_text(a), location(a)))
            _emit_accessors(model, t, a, p)
        p.blank()
        p.emit("""
            void isNondestructingIs(bool nondestructing) override;
            void zeroReferencesIs(bool zeroReferences) override;
            ::Vor::VorType const* fwkType() const override;
            ::Vor::String8 attributeString(::Vor::AttributeId id) const override;
            bool vorHasAttrLogInterface() const override { return true; }

            static _Type* _fwkType();
        """)
        if True:
            p.emit("""
                // The attribute-log agent of the entity on a connection end.
                class VorNboAttrLogSa;
                ::Vor::Ptr<::Vor::Entity::VorNboAttrLogSa> vorNboAttrLogSaIs(U32 bits, U32 n, ::Vor::Ptr<::Vor::NboAttrLog::Out> const& out,
                                                                             ::Vor::PtrInterface* owner) override;
            """)
        p.line("// The attribute descriptors the agent hands to the read-only error; filled at start-up.")
        p.line("static ::Vor::VorAttr* vorAttrSlots[%d];" % len(lookup_names(t, model.all_types())))
    p.blank()
    p.line(" private:")
    with p.indent():
        for a in t.attrs:
            trait = model.trait(a.type)
            if a.kind in ("settable", "reference", "ctorParam"):
                initial = _initial(model, a) if a.kind != "ctorParam" else ""
                p.line("%s %s%s;" % (trait.cpp, member(a.name), " = %s" % initial if initial else ""))
            elif a.kind in ("collection", "children"):
                p.line("%s %s;" % (_collection_alias(a), member(a.name)))
    p.line("};")
    p.blank()
    if t.factory:
        p.line("::Vor::Ptr<%s> %s(::Vor::Name const& name);" % (t.name, t.factory))
        p.blank()


def _emit_accessors(model, t, a, p):
    trait = model.trait(a.type)
    name = a.name
    if a.kind in ("settable", "reference", "ctorParam"):
        ref = " const&" if trait.by_ref or trait.is_entity else ""
        p.line("%s%s %s() const { return %s; }" % (trait.cpp, ref, name, member(name)))
        if a.kind != "ctorParam":
            arg = _setter_param(trait)
            p.line("void %sIs(%s %s);" % (name, arg, name))
    elif a.kind == "constant":
        p.line("static %s %s();" % (trait.cpp, name))
    elif a.kind == "collection":
        k, v = model.trait(a.key_type), model.trait(a.type)
        alias = _collection_alias(a)
        p.emit("""
            $v$ $name$($key$ key) const { return $member$.get(key); }
            $alias$ const& $name$() const { return $member$; }
            void $name$Is($key$ key, $value$ value);
            ::Vor::Ptr<$node$> new$Name$($key$ key, $value$ value);
            void $name$Notify($key$ key) const;
            $v$ $name$Del($key$ key);
            $v$ $name$Del($alias$::const_iterator& it);
            void $name$DelAll();
        """, v=v.cpp, name=name, Name=_cap(name), key=param(k), value=param(v), member=member(name), alias=alias,
               node=_node_alias(a))
    elif a.kind == "children":
        k = model.trait(a.key_type)
        child = "::Vor::Ptr<::%s>" % a.type
        alias = _collection_alias(a)
        p.emit("""
            // The child of that key, made first when there is none.
            $child$ $name$Is($key$ $keyName$);
            // The creation step alone, for a key that is absent.
            $child$ new$Name$($key$ $keyName$);
            $child$ $name$($key$ $keyName$) const { return $member$.get($keyName$); }
            $alias$ const& $name$() const { return $member$; }
            $child$ $name$Del($key$ $keyName$);
            $child$ $name$Del($alias$::const_iterator& it);
            void $name$DelAll();
            void $name$Notify($key$ $keyName$) const;
        """, child=child, name=name, Name=_cap(name), key=param(k), keyName=a.key_name, member=member(name),
               alias=alias)


def _emit_members(model, t, p):
    key = t.key_attr
    if key is not None:
        init = "::Vor::Entity(::Vor::Name()), %s(%s)" % (member(key.name), key.name)
    else:
        init = "::Vor::Entity(name)"
    p.line("%s::%s(%s) : %s {}" % (t.name, t.name, _ctor_signature(model, t), init))
    p.blank()
    p.line("%s::~%s() {" % (t.name, t.name))
    with p.indent():
        children = [a for a in t.attrs if a.kind == "children"]
        if children:
            p.line("// Children are removed one by one, each removal notified to the observers still registered.")
        for a in children:
            p.line("%sDelAll();" % a.name)
    p.line("}")
    p.blank()
    if t.factory:
        p.line("::Vor::Ptr<%s> %s(::Vor::Name const& name) { return new %s(name); }" % (t.name, t.factory, t.name))
        p.blank()

    for a in t.attrs:
        trait = model.trait(a.type)
        if a.kind in ("settable", "reference"):
            arg = _setter_param(trait)
            p.emit("""
                void $type$::$name$Is($arg$ $name$) {
                  if ($member$ == $name$) return;
                  $member$ = $name$;
                  vorNotify<NotifieeConst>($id$, [](NotifieeConst& n) { n.$handler$(); });
                }
            """, type=t.name, name=a.name, arg=arg, member=member(a.name), id=a.id, handler=handler(a))
            p.blank()
        elif a.kind == "constant":
            p.line("%s %s::%s() { return %s; }" % (trait.cpp, t.name, a.name, _constant_value(model, a)))
            p.blank()
        elif a.kind == "collection":
            _emit_value_collection(model, t, a, p)
        elif a.kind == "children":
            _emit_child_collection(model, t, a, p)

    p.emit("""
        void $type$::isNondestructingIs(bool nondestructing) {
          if (nondestructing == isNondestructing()) return;
          ::Vor::Entity::isNondestructingIs(nondestructing);
          vorNotify<NotifieeConst>(6, [](NotifieeConst& n) { n.onIsNondestructing(); });
        }

        void $type$::zeroReferencesIs(bool) {
          vorNotify<NotifieeConst>(5, [](NotifieeConst& n) { n.onZeroReferences(); });
        }

        ::Vor::VorType const* $type$::fwkType() const { return _fwkType(); }

        ::Vor::String8 $type$::attributeString(::Vor::AttributeId id) const {
          switch (id) {
    """, type=t.name)
    with p.indent(2):
        for a in t.attrs:
            p.line('case %d: return "%s";' % (a.id, a.name))
        p.line("default: return ::Vor::Entity::attributeString(id);")
    p.line("  }")
    p.line("}")
    p.blank()
    p.emit("""
        ::Vor::VorAttr* $type$::vorAttrSlots[$slots$] = {};

        namespace {
        $qualified$::_Type* $slot$ = nullptr;
        }  // namespace

        $type$::_Type* $type$::_fwkType() { return ::Vor::descriptorAccessor($slot$, &::$registration$); }
    """, qualified="::" + t.qualified, slot=descriptor_slot(t), type=t.name,
           registration=registration_function(t.unit), slots=len(lookup_names(t, model.all_types())))
    p.blank()


def _emit_value_collection(model, t, a, p):
    k, v = model.trait(a.key_type), model.trait(a.type)
    p.emit("""
        void $type$::$name$Is($key$ key, $value$ value) {
          if ($member$.set(key, value)) $name$Notify(key);
        }

        ::Vor::Ptr<$type$::$node$> $type$::new$Name$($key$ key, $value$ value) { return $member$.insertNew(key, value); }

        void $type$::$name$Notify($key$ key) const {
          vorNotify<NotifieeConst>($id$, [&key](NotifieeConst& n) { n.$handler$(key); });
        }

        $v$ $type$::$name$Del($key$ key) {
          $v$ removed;
          if (!$member$.remove(key, &removed)) return $v$();
          $name$Notify(key);
          return removed;
        }

        $v$ $type$::$name$Del($alias$::const_iterator& it) {
          if (it == $member$.end()) return $v$();
          $k$ const key = it->key;
          return $name$Del(key);
        }

        void $type$::$name$DelAll() {
          $member$.removeAll([this]($key$ key) { $name$Notify(key); });
        }
    """, type=t.name, name=a.name, Name=_cap(a.name), key=param(k), value=param(v), member=member(a.name),
           node=_node_alias(a), id=a.id, handler=handler(a), v=v.cpp, k=k.cpp, alias=_collection_alias(a))
    p.blank()


def _emit_child_collection(model, t, a, p):
    k = model.trait(a.key_type)
    p.emit("""
        ::Vor::Ptr<::$child$> $type$::$name$Is($key$ $keyName$) {
          ::Vor::Ptr<::$child$> child = $member$.get($keyName$);
          if (!child) {
            child = new$Name$($keyName$);
            $name$Notify($keyName$);
          }
          return ::Vor::ValidPtr<::$child$>(child);
        }

        ::Vor::Ptr<::$child$> $type$::new$Name$($key$ $keyName$) {
          ::Vor::Ptr<::$child$> child = new ::$child$($keyName$);
          child->parentAttrIdIs($id$);
          $member$.insert($keyName$, child);
          child->parentIs(this);
          return child;
        }

        ::Vor::Ptr<::$child$> $type$::$name$Del($key$ $keyName$) {
          ::Vor::Ptr<::$child$> child = $member$.remove($keyName$);
          if (!child) return nullptr;
          child->parentIs(nullptr);
          $name$Notify($keyName$);
          return child;
        }

        ::Vor::Ptr<::$child$> $type$::$name$Del($alias$::const_iterator& it) {
          if (it == $member$.end()) return nullptr;
          $k$ const $keyName$ = it->key;
          return $name$Del($keyName$);
        }

        void $type$::$name$DelAll() {
          $member$.forEachRemoved([this]($key$ $keyName$) { $name$Del($keyName$); });
        }

        void $type$::$name$Notify($key$ $keyName$) const {
          vorNotify<NotifieeConst>($id$, [&$keyName$](NotifieeConst& n) { n.$handler$($keyName$); });
        }
    """, child=a.type, type=t.name, name=a.name, Name=_cap(a.name), key=param(k), keyName=a.key_name,
           member=member(a.name), id=a.id, handler=handler(a), k=k.cpp, alias=_collection_alias(a))
    p.blank()


# ---------------------------------------------------------------------------------------------
# Observers


def _collection_key_trait(model, a):
    return model.trait(a.key_type)


def _emit_notifiee(model, t, p):
    p.emit("""
        // Observers of $name$: one empty handler per attribute that changes; three per collection.
        class $name$::NotifieeConst : public ::Vor::Entity::NotifieeConst {
         public:
          // Binds to a $name$; any other object, like none, leaves the observer unbound.
          void notifierIs(::Vor::Ptr<::Vor::PtrInterface const> const& notifier) override;

          virtual void onIsNondestructing() {}
    """, name=t.name)
    with p.indent():
        for a in t.attrs:
            if not a.notified:
                continue
            if a.kind in ("collection", "children"):
                k = _collection_key_trait(model, a)
                p.line("virtual void %s(%s const&) {}" % (handler(a), k.cpp))
                p.line("virtual void %svorImmediate() {}" % handler(a))
                p.line("virtual void %s() {}" % handler(a))
            else:
                p.line("virtual void %s() {}" % handler(a))
        slots = [a for a in t.attrs if a.kind in ("collection", "children")]
        if slots:
            p.blank()
            p.line("// The key of the last change of each collection and how many are pending, for the")
            p.line("// reflective facet's deferred delivery.")
            for a in slots:
                k = _collection_key_trait(model, a)
                p.line("%s vor%sKey{};" % (k.cpp, _cap(a.name)))
                p.line("U8 vor%sPendingKeys = 0;" % _cap(a.name))
    p.line("};")
    p.blank()
    p.line("class %s::Notifiee : public %s::NotifieeConst {};" % (t.name, t.name))
    p.blank()


# ---------------------------------------------------------------------------------------------
# The reflective facet and the descriptor


def _emit_reflect_decl(model, t, p):
    p.emit("""
        class $name$::GenericIf_ : public ::Vor::GenericIfEntity {
         public:
          class GenericIf_Adapter_;

          GenericIf_(::Vor::Ptr<$name$> const& entity, bool isConst);
          ~GenericIf_() override;

          ::Vor::VorType const* type() const override;
          void* voidPtrIs(::Vor::VorType const* t) const override;
          ::Vor::AttributeId attributeId(::Vor::Name const& name) const override;
          ::Vor::Ptr<::Vor::GenericIf> attributeOp($args$) override;
          ::Vor::Ptr<AttributeIterator> attributeIteratorConst(::Vor::AttributeId id) const override;
          ::Vor::Ptr<AttributeIterator> attributeIteratorKeyConst(::Vor::AttributeId id,
                                                                  ::Vor::Ptr<::Vor::GenericIf const> const& key) const override;
          ::Vor::Ptr<::Vor::GenericIf> clone() override;
          ::Vor::Ptr<::Vor::GenericIf const> clone() const override;
          void hasNotificationActiveIs(bool active) override;
          void vorDoZombieReactors(bool marked) override;
          ::Vor::Entity* entity() const override { return entity_.ptr(); }
          ::Vor::Ptr<$name$> obj() const { return entity_; }
    """, name=t.name, args=_OP_ARGS)
    with p.indent():
        if t.factory:
            p.line("static ::Vor::Ptr<::Vor::GenericIf> genericIfListConstructor(::Vor::Ptr<::Vor::GenericIf const> const& args);")
        p.blank()
        p.line("// Forwarders of the adapter: a change of the entity, to the listeners or deferred.")
        p.line("void onIsNondestructing();")
        for a in t.attrs:
            if not a.notified:
                continue
            if a.kind in ("collection", "children"):
                p.line("void %s(%s key);" % (handler(a), param(_collection_key_trait(model, a))))
            p.line("void %s();" % handler(a))
    p.blank()
    p.line(" protected:")
    with p.indent():
        p.line("void handleNotification() override;")
    p.blank()
    p.line(" private:")
    with p.indent():
        for a in t.attrs:
            if a.kind in ("collection", "children"):
                p.line("void vorReplay%s(bool keyless);" % _cap(a.name))
        p.line("::Vor::Ptr<%s> entity_;" % t.name)
        p.line("::Vor::Ptr<GenericIf_Adapter_> adapter_;")
    p.line("};")
    p.blank()
    p.emit("""
        // Registered with the entity, held weakly: carries the entity's changes to the wrapper.
        class $name$::GenericIf_::GenericIf_Adapter_ : public $name$::Notifiee {
         public:
          static ::Vor::Ptr<GenericIf_Adapter_> GenericIf_Adapter_Is(::Vor::Ptr<$name$> const& entity, GenericIf_* wrapper);
          ::Vor::PtrInterface* vorRawReactor() const override { return wrapper_; }
          ::Vor::Ptr<GenericIf_> vorReactorAdapter() const { return wrapper_; }
          void vorReactorAdapterIs(GenericIf_* wrapper) { wrapper_ = wrapper; }
          void onNotificationException(::Vor::AttributeId id) override;
          void onZeroReferences() override;
          void onIsNondestructing() override;
    """, name=t.name)
    with p.indent():
        for a in t.attrs:
            if not a.notified:
                continue
            if a.kind in ("collection", "children"):
                p.line("void %s(%s const& key) override;" % (handler(a), _collection_key_trait(model, a).cpp))
                p.line("void %s() override;" % handler(a))
            else:
                p.line("void %s() override;" % handler(a))
        p.line("// Notification off leaves the entity's list; on joins it again.")
        p.line("void hasNotificationActiveIs(bool active);")
    p.blank()
    p.line(" private:")
    with p.indent():
        p.line("GenericIf_* wrapper_ = nullptr;")
        p.line("bool wasRegistered_ = false;")
    p.line("};")
    p.blank()
    list_ctor = "::Vor::Ptr<::Vor::GenericIf> genericIf(::Vor::GenericIf const* from, bool isConst) const override;" \
        if t.factory else ""
    p.emit("""
        class $name$::_Type : public ::Vor::EntityDescriptor {
         public:
          _Type();
          ::Vor::Ptr<::Vor::Entity> newEntity(::Vor::Name const& name, ::Vor::Entity* dir) const override;
          ::Vor::Ptr<::Vor::Entity> newEntity(::Vor::Ptr<::Vor::NboAttrLog::In> const& in, U32 bits, U32 number,
                                              ::Vor::Entity* owner) const override;
          using ::Vor::EntityDescriptor::genericIf;
          $listCtor$
          ::Vor::Ptr<::Vor::GenericIf> genericIf(::Vor::String8 const& text, bool isConst) const override;
          ::Vor::Ptr<::Vor::GenericIf> genericIf_(::Vor::PtrInterface* object, bool isConst) const override;
        };
    """, name=t.name, listCtor=list_ctor)
    p.blank()


def _emit_reflect(model, t, p):
    name = t.name
    p.emit("""
        $name$::GenericIf_::GenericIf_(::Vor::Ptr<$name$> const& entity, bool isConst)
            : GenericIfEntity(isConst), entity_(entity) {
          if (entity_) adapter_ = GenericIf_Adapter_::GenericIf_Adapter_Is(entity_, this);
        }

        $name$::GenericIf_::~GenericIf_() {
          if (!adapter_) return;
          adapter_->notifierIs(nullptr);
          adapter_->vorReactorAdapterIs(nullptr);
        }

        ::Vor::VorType const* $name$::GenericIf_::type() const { return $name$::_fwkType(); }

        void* $name$::GenericIf_::voidPtrIs(::Vor::VorType const* t) const {
          if (t != $name$::_fwkType() && t != ::Vor::Entity::_fwkType() && t != ::Vor::PtrInterface::_fwkType()) {
            throwTypeException("$name$");
          }
          return entity_.ptr();
        }

        ::Vor::AttributeId $name$::GenericIf_::attributeId(::Vor::Name const& name) const {
          if (::Vor::Ptr<::Vor::VorAttr> attr = $name$::_fwkType()->typeAttr()->attr(name)) return attr->id();
          return ::Vor::GenericIfEntity::attributeId(name);
        }

        ::Vor::Ptr<::Vor::GenericIf> $name$::GenericIf_::clone() {
          ::Vor::Ptr<GenericIf_> copy = new GenericIf_(entity_, isConst_);
          copy->hasNotificationActiveIs(true);
          return copy;
        }

        ::Vor::Ptr<::Vor::GenericIf const> $name$::GenericIf_::clone() const { return const_cast<GenericIf_*>(this)->clone(); }

        void $name$::GenericIf_::hasNotificationActiveIs(bool active) {
          if (active == hasNotificationActive()) return;
          ::Vor::GenericIfEntity::hasNotificationActiveIs(active);
          if (adapter_) adapter_->hasNotificationActiveIs(active);
        }

        void $name$::GenericIf_::vorDoZombieReactors(bool marked) {
          if (marked == vorMarkedForDeletion()) return;
          if (adapter_) {
            adapter_->hasNotificationActiveIs(!marked);
            adapter_->vorMarkedForDeletionIs(marked);
          }
          vorMarkedForDeletionIs(marked);
        }
    """, name=name)
    p.blank()

    # attributeOp
    p.line("::Vor::Ptr<::Vor::GenericIf> %s::GenericIf_::attributeOp(%s) {" % (name, _OP_ARGS))
    with p.indent():
        p.line("::Vor::EntityOps::checkWritable(op, isConst_);")
        p.line("if (!entity_) return ::Vor::GenericIfEntity::attributeOp(op, operand, value);")
        p.line("%s& entity = *entity_;" % name)
        p.line("switch (op.attributeId) {")
        with p.indent():
            for a in t.attrs:
                _emit_op_case(model, t, a, p)
            p.line("default:")
            p.line("  return ::Vor::GenericIfEntity::attributeOp(op, operand, value);")
        p.line("}")
    p.line("}")
    p.blank()

    _emit_iterators(model, t, p)
    _emit_forwarders(model, t, p)
    _emit_handle_notification(model, t, p)
    _emit_adapter(model, t, p)
    _emit_descriptor(model, t, p)


def _emit_op_case(model, t, a, p):
    trait = model.trait(a.type)
    p.line("case %d:  // %s" % (a.id, a.name))
    with p.indent():
        if a.kind == "settable":
            p.line('return ::Vor::EntityOps::scalar(op, operand, value, "%s", %s, entity.%s(), isConst_,' % (
                a.name, trait.descriptor, a.name))
            p.line("                                [&](%s const& v) { entity.%sIs(v); });" % (trait.cpp, a.name))
        elif a.kind == "reference":
            p.line('return ::Vor::EntityOps::reference(op, operand, value, "%s", %s, entity.%s(), isConst_,' % (
                a.name, trait.descriptor, a.name))
            p.line("                                   [&](%s const& v) { entity.%sIs(v); });" % (trait.cpp, a.name))
        elif a.kind == "constant":
            p.line('return ::Vor::EntityOps::constant(op, operand, "%s", %s, %s::%s(), isConst_);' % (
                a.name, trait.descriptor, t.name, a.name))
        elif a.kind == "ctorParam":
            p.line('return ::Vor::EntityOps::constant(op, operand, "%s", %s, entity.%s(), isConst_);' % (
                a.name, trait.descriptor, a.name))
        elif a.kind == "collection":
            k = model.trait(a.key_type)
            p.line("return ::Vor::EntityOps::valueCollection(")
            p.line('    op, operand, value, "%s", %s, %s, entity.%s(), isConst_,' % (
                a.name, k.descriptor, trait.descriptor, a.name))
            p.line("    [&](%s const& k, %s const& v) { entity.%sIs(k, v); }," % (k.cpp, trait.cpp, a.name))
            p.line("    [&](%s const& k) { return entity.%sDel(k); });" % (k.cpp, a.name))
        elif a.kind == "children":
            k = model.trait(a.key_type)
            p.line("return ::Vor::EntityOps::childCollection(")
            p.line('    op, operand, value, "%s", "%s", %s, entity.%s(), isConst_,' % (
                a.name, a.key_name, k.descriptor, a.name))
            p.line("    [&](%s const& k) { return entity.%sDel(k); }," % (k.cpp, a.name))
            p.line("    [&](::Vor::GenericIf::ArgList& args) {")
            p.line('      auto const& %s = args.next<%s>("%s", %s);' % (a.key_name, k.cpp, a.key_name, k.descriptor))
            p.line('      args.finish("%s");' % a.name)
            p.line("      return entity.%sIs(%s);" % (a.name, a.key_name))
            p.line("    });")


def _emit_iterators(model, t, p):
    name = t.name
    collections = [a for a in t.attrs if a.kind in ("collection", "children")]
    for which in ("", "Key"):
        if which:
            p.line("::Vor::Ptr<::Vor::GenericIfEntity::AttributeIterator> %s::GenericIf_::attributeIteratorKeyConst(" % name)
            p.line("    ::Vor::AttributeId id, ::Vor::Ptr<::Vor::GenericIf const> const& key) const {")
        else:
            p.line("::Vor::Ptr<::Vor::GenericIfEntity::AttributeIterator> %s::GenericIf_::attributeIteratorConst("
                   "::Vor::AttributeId id) const {" % name)
        with p.indent():
            for a in collections:
                k, v = model.trait(a.key_type), model.trait(a.type)
                missing = "vor_index" if a.kind == "collection" else a.key_name
                if a.kind == "collection":
                    obj = "[c = isConst_](::Vor::Ptr<%s> const& node) { return ::Vor::wrap(%s, node->value(), c); }" % (
                        "%s::%s" % (name, _node_alias(a)), v.descriptor)
                else:
                    obj = "[c = isConst_](::Vor::Ptr<::%s> const& child) { return ::Vor::genericIfOf(child.ptr(), c); }" % a.type
                key_of = "[](%s const& k) { return ::Vor::wrap(%s, k, true); }" % (k.cpp, k.descriptor)
                p.line("if (id == %d && entity_) {" % a.id)
                with p.indent():
                    p.line("auto const& map = entity_->%s().map();" % a.name)
                    if which:
                        p.line('auto const& k = ::Vor::EntityOps::key<%s>(key, %s, "%s");' % (k.cpp, k.descriptor, missing))
                        at = "map.iteratorAt(k)"
                    else:
                        at = "map.begin()"
                    p.line("return ::Vor::mapIterator(entity_.ptr(), map, %s, %s," % (at, key_of))
                    p.line("                          %s);" % obj)
                p.line("}")
            if which:
                p.line("return ::Vor::GenericIfEntity::attributeIteratorKeyConst(id, key);")
            else:
                p.line("return ::Vor::GenericIfEntity::attributeIteratorConst(id);")
        p.line("}")
        p.blank()


def _emit_forwarders(model, t, p):
    name = t.name
    p.line("void %s::GenericIf_::onIsNondestructing() {" % name)
    p.line("  if (vorOnAttribute(6)) return;")
    p.line("  actsm();")
    p.line("}")
    p.blank()
    for a in t.attrs:
        if not a.notified:
            continue
        if a.kind in ("collection", "children"):
            k = _collection_key_trait(model, a)
            cap = _cap(a.name)
            p.emit("""
                void $type$::GenericIf_::$handler$($key$ key) {
                  adapter_->vor$Cap$Key = key;
                  if (vorOnAttribute($id$, adapter_->vor$Cap$PendingKeys)) return;
                  actsm();
                  ::Vor::GenericIfEntity::onAttribute($id$, ::Vor::wrap($desc$, key, isConst_));
                }

                void $type$::GenericIf_::$handler$() { ::Vor::GenericIfEntity::onAttribute($id$); }

                void $type$::GenericIf_::vorReplay$Cap$(bool keyless) {
                  U8 const pending = adapter_->vor$Cap$PendingKeys;
                  adapter_->vor$Cap$PendingKeys = 0;
                  if (keyless || pending >= 2) {
                    ::Vor::GenericIfEntity::onAttribute($id$);
                  } else if (pending == 1) {
                    $handler$(adapter_->vor$Cap$Key);
                  }
                }
            """, type=name, handler=handler(a), key=param(k), Cap=cap, id=a.id, desc=k.descriptor)
        else:
            p.line("void %s::GenericIf_::%s() { vorForward(%d); }" % (name, handler(a), a.id))
        p.blank()


def _replay(a, keyless):
    """The statement that delivers a deferred change of `a`."""
    if a.kind in ("collection", "children"):
        return "vorReplay%s(%s);" % (_cap(a.name), keyless)
    return "%s();" % handler(a)


def _emit_handle_notification(model, t, p):
    name = t.name
    notified = [a for a in t.attrs if a.notified]
    p.line("// Replays what deferred delivery recorded: one attribute, or every attribute in id order.")
    p.line("void %s::GenericIf_::handleNotification() {" % name)
    with p.indent():
        p.line("::Vor::AttributeId const id = takePending();")
        p.line("actsm();")
        p.line("switch (id) {")
        with p.indent():
            p.line("case 6:")
            p.line("  onIsNondestructing();")
            p.line("  break;")
            for a in notified:
                p.line("case %d:" % a.id)
                p.line("  %s" % _replay(a, "false"))
                p.line("  break;")
            p.line("case -1:")
            p.line("case -2:")
            with p.indent():
                p.line("pendingIs(id);")
                p.line("::Vor::GenericIfEntity::handleNotification();")
                p.line("redispatch();")
                p.line("onIsNondestructing();")
                for a in notified:
                    p.line("redispatch();")
                    p.line(_replay(a, "id == -2"))
                p.line("break;")
            p.line("default:")
            p.line("  pendingIs(id);")
            p.line("  ::Vor::GenericIfEntity::handleNotification();")
            p.line("  break;")
        p.line("}")
    p.line("}")
    p.blank()


def _emit_adapter(model, t, p):
    name = t.name
    p.emit("""
        ::Vor::Ptr<$name$::GenericIf_::GenericIf_Adapter_> $name$::GenericIf_::GenericIf_Adapter_::GenericIf_Adapter_Is(
            ::Vor::Ptr<$name$> const& entity, GenericIf_* wrapper) {
          ::Vor::Ptr<GenericIf_Adapter_> adapter = new GenericIf_Adapter_;
          adapter->wrapper_ = wrapper;
          adapter->isRegisteredNotifieeIs(true);
          adapter->notifierIs(entity);
          adapter->isWeakReferenceIs(true);
          return adapter;
        }

        void $name$::GenericIf_::GenericIf_Adapter_::onNotificationException(::Vor::AttributeId id) {
          if (wrapper_) wrapper_->onNotificationException(id);
        }

        void $name$::GenericIf_::GenericIf_Adapter_::onZeroReferences() {
          if (wrapper_) wrapper_->onZeroReferences();
          hasNotificationActiveIs(false);
        }

        void $name$::GenericIf_::GenericIf_Adapter_::hasNotificationActiveIs(bool active) {
          if (active == hasNotificationActive()) return;
          hasNotificationActiveFlagIs(active);
          if (!active) {
            wasRegistered_ = isRegisteredNotifiee();
            isRegisteredNotifieeIs(false);
          } else if (wasRegistered_) {
            isRegisteredNotifieeIs(true);
          }
          if (wrapper_ && !vorMarkedForDeletion()) wrapper_->hasNotificationActiveIs(active);
        }

        void $name$::GenericIf_::GenericIf_Adapter_::onIsNondestructing() {
          if (wrapper_) wrapper_->onIsNondestructing();
        }
    """, name=name)
    p.blank()
    for a in t.attrs:
        if not a.notified:
            continue
        if a.kind in ("collection", "children"):
            k = _collection_key_trait(model, a)
            p.line("void %s::GenericIf_::GenericIf_Adapter_::%s(%s const& key) {" % (name, handler(a), k.cpp))
            p.line("  if (wrapper_) wrapper_->%s(key);" % handler(a))
            p.line("}")
            p.blank()
        p.line("void %s::GenericIf_::GenericIf_Adapter_::%s() {" % (name, handler(a)))
        p.line("  if (wrapper_) wrapper_->%s();" % handler(a))
        p.line("}")
        p.blank()
    p.emit("""
        void $name$::NotifieeConst::notifierIs(::Vor::Ptr<::Vor::PtrInterface const> const& notifier) {
          ::Vor::Entity::NotifieeConst::notifierIs(::Vor::Ptr<::Vor::PtrInterface const>(dynamic_cast<$name$ const*>(notifier.ptr())));
        }
    """, name=name)
    p.blank()


def _emit_descriptor(model, t, p):
    name = t.name
    key = t.key_attr
    if t.factory:
        p.emit("""
            ::Vor::Ptr<::Vor::GenericIf> $name$::GenericIf_::genericIfListConstructor(::Vor::Ptr<::Vor::GenericIf const> const& args) {
              ::Vor::GenericIf::ArgList list(args);
              auto const& name = list.next<::Vor::Name>("name", ::Vor::Name::_fwkType());
              list.finish("$name$");
              return ::Vor::genericIfOf($factory$(name).ptr(), false);
            }

            ::Vor::Ptr<::Vor::GenericIf> $name$::_Type::genericIf(::Vor::GenericIf const* from, bool) const {
              return GenericIf_::genericIfListConstructor(::Vor::Ptr<::Vor::GenericIf const>(from));
            }
        """, name=name, factory=t.factory)
        p.blank()
    if key is None:
        p.emit("""
            ::Vor::Ptr<::Vor::Entity> $name$::_Type::newEntity(::Vor::Name const& name, ::Vor::Entity*) const { return new $name$(name); }

            ::Vor::Ptr<::Vor::Entity> $name$::_Type::newEntity(::Vor::Ptr<::Vor::NboAttrLog::In> const& in, U32, U32,
                                                             ::Vor::Entity*) const {
              return new $name$(::Vor::Name(in->nextString()));
            }
        """, name=name)
    else:
        p.emit("""
            ::Vor::Ptr<::Vor::Entity> $name$::_Type::newEntity(::Vor::Name const& name, ::Vor::Entity* dir) const {
              return ::Vor::EntityDescriptor::newEntity(name, dir);
            }

            // The announcement carries the $key$, the entity's one constructor parameter.
            ::Vor::Ptr<::Vor::Entity> $name$::_Type::newEntity(::Vor::Ptr<::Vor::NboAttrLog::In> const& in, U32, U32,
                                                             ::Vor::Entity*) const {
              return new $name$(in->nextString());
            }
        """, name=name, key=key.name)
    p.blank()
    p.emit("""
        ::Vor::Ptr<::Vor::GenericIf> $name$::_Type::genericIf(::Vor::String8 const& text, bool isConst) const {
          ::Vor::TextPos pos = text.begin();
          ::Vor::Ptr<::Vor::Entity> const entity = ::Vor::sequenceToValueOfPtr(pos, text.end(), this);
          ::Vor::checkNoJunk(text, pos);
          return genericIf_(entity.ptr(), isConst);
        }

        ::Vor::Ptr<::Vor::GenericIf> $name$::_Type::genericIf_(::Vor::PtrInterface* object, bool isConst) const {
          ::Vor::Ptr<GenericIf_> wrapper = new GenericIf_(::Vor::Ptr<$name$>(dynamic_cast<$name$*>(object)), isConst);
          wrapper->hasNotificationActiveIs(true);
          return wrapper;
        }

        $name$::_Type::_Type() : EntityDescriptor(::Vor::Name("$name$"), nullptr, ::Vor::Entity::_fwkType(), 0) {}
    """, name=name)
    p.blank()
