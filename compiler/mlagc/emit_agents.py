"""The attribute-log agent of an entity: its writers, its flow-out with the dirty word and the
dirty-key maps, the flow-out pass, the reader of received messages, transactions and sync mode,
and the announcement of an entity mounted without its parent.

The steps every agent shares are in the runtime (Vor/AttrLog.h); what is generated is the type's
attribute table turned into writers, a switch of readers, and the order of its pass.
"""

from .common import fill
from .emit_entities import _cap, handler, lookup_names

_AGENT = "::Vor::Entity::VorNboAttrLogSa"


def _sent(t):
    """The attributes that go out on the log, in id order, each with its dirty bit (0 is isNondestructing)."""
    out = []
    for a in t.attrs:
        if a.notified:
            out.append((a, len(out) + 1))
    return out


def _slot(t, types, name):
    return "%s::vorAttrSlots[%d]" % (t.name, lookup_names(t, types).index(name))


def _keyed(a):
    return a.kind in ("collection", "children")


def _kind(model, a):
    trait = model.trait(a.type)
    if a.kind == "reference":
        return "reference"
    if a.kind == "collection":
        return "collection"
    if a.kind == "children":
        return "children"
    if trait.text_pieces:
        return "text"
    return "scalar"


def emit(model, t, out):
    if t.kind != "entity":
        return
    out.includes.add("Vor/AttrLog.h")
    _emit_decl(model, t, out.decl)
    _emit_source(model, t, out.source)


def _emit_decl(model, t, p):
    name = t.name
    p.emit("""
        // The attribute-log agent of a $name$ on one connection end.
        class $name$::VorNboAttrLogSa : public ::Vor::Entity::VorNboAttrLogSa {
         public:
          class VorNboAttrLogSaAdapter_;
          class FlowOut;

          VorNboAttrLogSa(U32 bits, $name$* entity, ::Vor::AttrLogConnection* connection);
          ~VorNboAttrLogSa() override;

          ::Vor::Entity* vorNotifierEntity() const override { return entity_; }
          FlowOut* vorFlowOut() const;
          void vorDetach() override;

          // Writers, one per attribute that is sent.
          virtual void onIsNondestructing();
    """, name=name)
    with p.indent():
        for a, _ in _sent(t):
            kind = _kind(model, a)
            if kind == "collection":
                k, v = model.trait(a.key_type), model.trait(a.type)
                p.line("virtual void %s(%s const& key);" % (handler(a), k.cpp))
                p.line("void vorHandle%sSerializeSing(%s const& key, %s const& value, bool removal);" % (
                    _cap(a.name), k.cpp, v.cpp))
                p.line("bool vorHandle%sSerializeColl();" % _cap(a.name))
            elif kind == "children":
                k = model.trait(a.key_type)
                p.line("virtual void %s(%s const& key);" % (handler(a), k.cpp))
                p.line("void vorHandle%sSerializeSing(%s const& key, ::Vor::Ptr<::%s> const& child);" % (
                    _cap(a.name), k.cpp, a.type))
                p.line("bool vorHandle%sSerializeColl();" % _cap(a.name))
            else:
                p.line("virtual void %s();" % handler(a))
                if kind == "text":
                    p.line("bool vorHandle%sSerialize();" % _cap(a.name))
        p.blank()
        p.emit("""
            void handleAttrDeserialization(::Vor::AttributeId attrId, U32 options, U32 size,
                                           ::Vor::Ptr<::Vor::NboAttrLog::In> const& in) override;
            void handleAttrTransaction(::Vor::AttributeId attrId, U32 type, U32 n) override;
            void syncModeIs(U32 mode) override;
            ::Vor::AttributeId handleAttrFlowOut(::Vor::AttributeId resume) override;
            ::Vor::Ptr<::Vor::NboAttrLog::FlowOut> flowOutIs(::Vor::AttributeId start) override;
            void freeResyncState(::Vor::NboAttrLog::FlowOut* flowOut);
            void doSerializeOrphan() override;
            void doNotification(::Vor::AttributeId attrId, void const* key) override;
        """)
    p.blank()
    p.line(" private:")
    with p.indent():
        p.line("%s* entity_;" % name)
        p.line("::Vor::Ptr<VorNboAttrLogSaAdapter_> adapter_;")
        if any(a.kind == "children" for a in t.attrs):
            p.line("// The entity id of the child whose announcement is being applied.")
            p.line("::Vor::EntityId vorReceivedChildId_ = 0;")
    p.line("};")
    p.blank()

    p.emit("""
        // What one output still owes a $name$: its dirty word (in the base), dirty keys, bookmarks.
        class $name$::VorNboAttrLogSa::FlowOut : public ::Vor::NboAttrLog::FlowOut {
         public:
          explicit FlowOut(::Vor::AttributeId start);
          bool hasDirtyAttributes() const override;
    """, name=name)
    with p.indent():
        for a, bit in _sent(t):
            cap = _cap(a.name)
            if _keyed(a):
                k = model.trait(a.key_type)
                p.line("// %s: bit %d is its synced bit." % (a.name, bit))
                p.line("void vor%sHasSyncedIs(bool synced) { dirtyIs(%d, synced); }" % (cap, bit))
                p.line("::Vor::HashMap<%s, bool> vorVorIs%sDirty;" % (k.cpp, cap))
                p.line("std::optional<%s> vor%sBookmark;" % (k.cpp, cap))
            else:
                p.line("void vorIs%sDirtyIs(bool dirty) { dirtyIs(%d, dirty); }" % (cap, bit))
    p.line("};")
    p.blank()

    p.emit("""
        // Registered at the head of the entity's observers, held weakly: the entity's changes to the agent.
        class $name$::VorNboAttrLogSa::VorNboAttrLogSaAdapter_ : public $name$::Notifiee {
         public:
          explicit VorNboAttrLogSaAdapter_(VorNboAttrLogSa* agent) : agent_(agent) {}
          ::Vor::PtrInterface* vorRawReactor() const override { return agent_; }
          void vorReactorAdapterIs(VorNboAttrLogSa* agent) { agent_ = agent; }
          void onNotificationException(::Vor::AttributeId id) override;
          void onIsNondestructing() override;
    """, name=name)
    with p.indent():
        for a, _ in _sent(t):
            if _keyed(a):
                p.line("void %s(%s const& key) override;" % (handler(a), model.trait(a.key_type).cpp))
            else:
                p.line("void %s() override;" % handler(a))
    p.blank()
    p.line(" private:")
    p.line("  VorNboAttrLogSa* agent_;")
    p.line("};")
    p.blank()


def _write_value(model, type_name, value):
    """Statements writing `value` of `type_name` to `out` (a Ptr<Out>)."""
    return fill(model.trait(type_name).wire_write, value) + ";"


def _emit_source(model, t, p):
    name = t.name
    types = model.all_types()
    sent = _sent(t)
    p.emit("""
        $name$::VorNboAttrLogSa::VorNboAttrLogSa(U32 bits, $name$* entity, ::Vor::AttrLogConnection* connection)
            : ::Vor::Entity::VorNboAttrLogSa(bits, connection), entity_(entity) {
          adapter_ = new VorNboAttrLogSaAdapter_(this);
          adapter_->isRegisteredNotifieeIs(true);
          adapter_->notifierIs(::Vor::Ptr<::Vor::PtrInterface const>(entity));
          adapter_->isWeakReferenceIs(true);
        }

        $name$::VorNboAttrLogSa::~VorNboAttrLogSa() { vorDetach(); }

        void $name$::VorNboAttrLogSa::vorDetach() {
          if (!adapter_) return;
          adapter_->isRegisteredNotifieeIs(false);
          adapter_->notifierIs(nullptr);
          adapter_->vorReactorAdapterIs(nullptr);
          adapter_ = nullptr;
        }

        $name$::VorNboAttrLogSa::FlowOut* $name$::VorNboAttrLogSa::vorFlowOut() const {
          return static_cast<FlowOut*>(flowOut());
        }

        void $name$::VorNboAttrLogSa::onIsNondestructing() {
          writeScalar(6, 0, false, 1, $slot$, [this](::Vor::NboAttrLog::Out& o) { o.writeBool(entity_->isNondestructing()); });
        }
    """, name=name, slot=_slot(t, types, "isNondestructing"))
    p.blank()

    for a, bit in sent:
        kind = _kind(model, a)
        trait = model.trait(a.type)
        slot = _slot(t, types, a.name)
        if kind == "scalar":
            p.line("void %s::VorNboAttrLogSa::%s() {" % (name, handler(a)))
            with p.indent():
                p.line("writeScalar(%d, %d, %s, %d, %s, [this](::Vor::NboAttrLog::Out& o) {" % (
                    a.id, bit, "false" if trait.fixed_size else "true", trait.fixed_size, slot))
                with p.indent():
                    p.line("::Vor::Ptr<::Vor::NboAttrLog::Out> const out(&o);")
                    p.line(_write_value(model, a.type, "entity_->%s()" % a.name))
                p.line("});")
            p.line("}")
        elif kind == "reference":
            p.line("void %s::VorNboAttrLogSa::%s() { writeReference(%d, %d, %s, entity_->%s().ptr()); }" % (
                name, handler(a), a.id, bit, slot, a.name))
        elif kind == "text":
            p.emit("""
                void $name$::VorNboAttrLogSa::$handler$() { vorHandle$Cap$Serialize(); }

                bool $name$::VorNboAttrLogSa::vorHandle$Cap$Serialize() { return writeText($id$, $bit$, $slot$, entity_->$attr$()); }
            """, name=name, handler=handler(a), Cap=_cap(a.name), id=a.id, bit=bit, slot=slot, attr=a.name)
        elif kind == "collection":
            _emit_collection_writers(model, t, a, bit, slot, p)
        elif kind == "children":
            _emit_children_writers(model, t, a, bit, slot, p)
        p.blank()

    _emit_flow_out(model, t, p)
    _emit_reader(model, t, p)
    _emit_rest(model, t, p)
    _emit_adapter(model, t, p)


# The full send of a collection, the same for values and children but for how one entry is sent:
# begin marker, the entries in map order from the bookmark on, end marker, then the keys that
# changed meanwhile. `send_one` sends the entry at `it` (key `key`).
_FULL_SEND = """\
          if (!(f->vorDataBits() & ::Vor::NboAttrLog::FlowOut::kSkipCollections) && !f->dirty($bit$)) {
            auto it = map.begin();
            if (!f->vor$Cap$Bookmark) {
              sendTransactionMarker($id$, 0, 0);
            } else {
              it = map.lowerBound(*f->vor$Cap$Bookmark);
              f->vor$Cap$Bookmark.reset();
            }
            while (it != map.end()) {
              $k$ const key = it->key;
              $sendOne$
              if (!f->blocked()) f->vorVorIs$Cap$Dirty.erase(key);
              if (f->blocked() || !continueFlowOut()) {
                if (!f->blocked()) ++it;
                if (it == map.end()) {
                  sendTransactionMarker($id$, 2, 0);
                  f->vor$Cap$HasSyncedIs(true);
                  return f->vorVorIs$Cap$Dirty.empty();
                }
                f->vor$Cap$Bookmark = it->key;
                return false;
              }
              ++it;
            }
          }
          if (f->attrId() != $id$) return true;
          if (!f->dirty($bit$)) {
            f->vor$Cap$HasSyncedIs(true);
            sendTransactionMarker($id$, 2, 0);
          }
          while (!f->vorVorIs$Cap$Dirty.empty()) {
            if (!continueFlowOut()) return false;
            $k$ const key = f->vorVorIs$Cap$Dirty.begin()->key;
            $handler$(key);
            if (f->blocked()) return false;
            f->vorVorIs$Cap$Dirty.erase(key);
          }
          return true;
        }
"""


def _full_send(send_one):
    return _FULL_SEND.replace("$sendOne$", send_one)


def _emit_collection_writers(model, t, a, bit, slot, p):
    name = t.name
    k, v = model.trait(a.key_type), model.trait(a.type)
    cap = _cap(a.name)
    p.emit("""
        void $name$::VorNboAttrLogSa::$handler$($k$ const& key) {
          if (auto const* node = entity_->$attr$().node(key)) {
            vorHandle$Cap$SerializeSing(key, node->value(), false);
          } else {
            vorHandle$Cap$SerializeSing(key, $v$(), true);
          }
        }

        void $name$::VorNboAttrLogSa::vorHandle$Cap$SerializeSing($k$ const& key, $v$ const& value, bool removal) {
          WriterEntry const entry(*this, $id$, $slot$);
          if (!entry.go()) return;
          if (!mayWriteElementNow($id$, [&] { vorFlowOut()->vorVorIs$Cap$Dirty.insert(key, true); })) return;
          if (!flag(kOnDemand) && vorFlowOut()) vorFlowOut()->vorVorIs$Cap$Dirty.erase(key);
          ::Vor::Ptr<::Vor::NboAttrLog::Out> const out(nboAttrLogOut());
          out->nextHeaderIs(header(removal ? -$id$ : $id$, true, 0));
          out->transactTokenIs(::Vor::Connection::Out::tokenBegin);
          $writeKey$
          if (!removal) {
            $writeValue$
          }
          out->transactTokenIs(::Vor::Connection::Out::tokenEnd);
        }

        // The full send: begin marker, every element in map order, end marker; resumed at a bookmark;
        // then the keys that changed meanwhile.
        bool $name$::VorNboAttrLogSa::vorHandle$Cap$SerializeColl() {
          if (flag(kSyncMode) || (!flag(kApplying) && handlingFlowInFor($id$))) return false;
          if (flag(kSilencing) || flag(kSilencing2) || !flag(kEnabled) || flag(kApplying) || !nboAttrLogOut()) return true;
          if (flag(kLocalReadOnly) && !convertedToWritable(false)) doThrowReadOnly($slot$);
          FlowOut* const f = vorFlowOut();
          auto const& map = entity_->$attr$().map();
""" + _full_send("vorHandle$Cap$SerializeSing(key, it->value->value(), false);"), name=name, handler=handler(a), k=k.cpp, v=v.cpp, attr=a.name, Cap=cap, id=a.id, slot=slot, bit=bit,
           writeKey=_write_value(model, a.key_type, "key"), writeValue=_write_value(model, a.type, "value"))


def _emit_children_writers(model, t, a, bit, slot, p):
    name = t.name
    k = model.trait(a.key_type)
    cap = _cap(a.name)
    p.emit("""
        void $name$::VorNboAttrLogSa::$handler$($k$ const& key) {
          vorHandle$Cap$SerializeSing(key, ::Vor::Ptr<::$child$>(entity_->$attr$(key)));
        }

        // One key's state: the child's announcement (its agent on this connection made first when it
        // has none), or the key's removal. While an announcement from the other side is being applied,
        // it binds the child's agent to the entity id that side chose instead.
        void $name$::VorNboAttrLogSa::vorHandle$Cap$SerializeSing($k$ const& key, ::Vor::Ptr<::$child$> const& child) {
          if (!child) childrenRemoved();
          if (flag(kSyncMode)) return;
          struct ClearApplying {
            VorNboAttrLogSa& agent;
            ~ClearApplying() { agent.flagIs(kApplying, false); }
          } const clear{*this};
          if (!flag(kApplying)) {
            if (handlingFlowInFor($id$)) return;
            if (flag(kSilencing) || flag(kSilencing2) || !flag(kEnabled)) return;
          }
          if (!nboAttrLogOut()) return;
          if (flag(kApplying)) {
            if (child) bindChildAgent(child.ptr(), vorReceivedChildId_);
            return;
          }
          if (flag(kLocalReadOnly) && !convertedToWritable(false)) doThrowReadOnly($slot$);
          if (!mayWriteElementNow($id$, [&] { vorFlowOut()->vorVorIs$Cap$Dirty.insert(key, true); })) return;
          if (!flag(kOnDemand) && vorFlowOut()) vorFlowOut()->vorVorIs$Cap$Dirty.erase(key);
          ::Vor::Ptr<::Vor::NboAttrLog::Out> const out(nboAttrLogOut());
          if (child) {
            ::Vor::Entity::VorNboAttrLogSa* const childAgent = childAgentIs(child.ptr());
            out->nextHeaderIs(header($id$, true, 0, ::Vor::NboAttrLog::kCodeChildAnnouncement));
            out->transactTokenIs(::Vor::Connection::Out::tokenBegin);
            $writeKey$
            out->writeU64(childAgent->entityId());
            out->transactTokenIs(::Vor::Connection::Out::tokenEnd);
          } else {
            out->nextHeaderIs(header(-$id$, true, 0));
            out->transactTokenIs(::Vor::Connection::Out::tokenBegin);
            $writeKey$
            out->transactTokenIs(::Vor::Connection::Out::tokenEnd);
          }
        }

        // The full send of the children: begin marker, an announcement per child in map order, end
        // marker; resumed at a bookmark; then the keys that changed meanwhile.
        bool $name$::VorNboAttrLogSa::vorHandle$Cap$SerializeColl() {
          if (flag(kSyncMode) || (!flag(kApplying) && handlingFlowInFor($id$))) return false;
          if (flag(kSilencing) || flag(kSilencing2) || !flag(kEnabled) || flag(kApplying) || !nboAttrLogOut()) return true;
          if (flag(kLocalReadOnly) && !convertedToWritable(false)) doThrowReadOnly($slot$);
          FlowOut* const f = vorFlowOut();
          auto const& map = entity_->$attr$().map();
          if (!f) {
            for (auto const& entry : map) vorHandle$Cap$SerializeSing(entry.key, entry.value);
            return true;
          }
""" + _full_send("vorHandle$Cap$SerializeSing(key, it->value);"), name=name, handler=handler(a), k=k.cpp, child=a.type, attr=a.name, Cap=cap, id=a.id, slot=slot, bit=bit,
           writeKey=_write_value(model, a.key_type, "key"))


def _emit_flow_out(model, t, p):
    name = t.name
    sent = _sent(t)
    p.line("%s::VorNboAttrLogSa::FlowOut::FlowOut(::Vor::AttributeId start) {" % name)
    with p.indent():
        p.line("// Everything at or after the start attribute is owed; collections before it count as sent.")
        p.line("if (start <= 6) dirtyIs(0, true);")
        for a, bit in sent:
            if _keyed(a):
                p.line("if (start > %d) dirtyIs(%d, true);" % (a.id, bit))
            else:
                p.line("if (start <= %d) dirtyIs(%d, true);" % (a.id, bit))
    p.line("}")
    p.blank()
    p.line("bool %s::VorNboAttrLogSa::FlowOut::hasDirtyAttributes() const {" % name)
    with p.indent():
        p.line("if (::Vor::NboAttrLog::FlowOut::hasDirtyAttributes() || dirty(0)) return true;")
        for a, bit in sent:
            if _keyed(a):
                p.line("if (!dirty(%d) || !vorVorIs%sDirty.empty()) return true;" % (bit, _cap(a.name)))
            else:
                p.line("if (dirty(%d)) return true;" % bit)
        p.line("return false;")
    p.line("}")
    p.blank()
    p.line("::Vor::Ptr<::Vor::NboAttrLog::FlowOut> %s::VorNboAttrLogSa::flowOutIs(::Vor::AttributeId start) {" % name)
    p.line("  return new FlowOut(start);")
    p.line("}")
    p.blank()

    order = ", ".join("{6, false}" if i == 0 else "" for i in range(1)) 
    items = ["{6, false}"] + ["{%d, %s}" % (a.id, "true" if _kind(model, a) in ("text", "collection", "children") else "false")
                              for a, _ in sent]
    p.line("::Vor::AttributeId %s::VorNboAttrLogSa::handleAttrFlowOut(::Vor::AttributeId resume) {" % name)
    with p.indent():
        p.line("FlowOut* const f = vorFlowOut();")
        p.line("return flowOutPass(resume, {%s}, [&](::Vor::AttributeId id) {" % ", ".join(items))
        with p.indent():
            p.line("switch (id) {")
            with p.indent():
                p.line("case 6:")
                p.line("  if (f->dirty(0)) onIsNondestructing();")
                p.line("  return true;")
                for a, bit in sent:
                    kind = _kind(model, a)
                    p.line("case %d:" % a.id)
                    with p.indent():
                        if kind == "text":
                            p.line("if (!f->valueIter() && !f->dirty(%d)) return true;" % bit)
                            p.line("f->dirtyIs(%d, !vorHandle%sSerialize());" % (bit, _cap(a.name)))
                            p.line("return !f->dirty(%d);" % bit)
                        elif kind in ("collection", "children"):
                            p.line("return vorHandle%sSerializeColl();" % _cap(a.name))
                        else:
                            p.line("if (f->dirty(%d)) %s();" % (bit, handler(a)))
                            p.line("return true;")
                p.line("default:")
                p.line("  return true;")
            p.line("}")
        p.line("});")
    p.line("}")
    p.blank()
    del order


def _children(t):
    return [a for a in t.attrs if a.kind == "children"]


def _unwrap(t):
    """The statements that take a wrapped collection message apart (owners of children only)."""
    children = _children(t)
    if not children:
        return "// The type owns no children: it takes no wrapped messages."
    ids = " || ".join("id == %d || id == -%d" % (a.id, a.id) for a in children)
    text = ("std::size_t const payloadStart = in->position();\n"
            "bool const wrapped = attrId == 144 || attrId == -144;\n"
            "U16 wrappedIdAt = 0;\n"
            "if (wrapped) {\n"
            "  U16 const payloadAt = in->nextU16();\n"
            "  wrappedIdAt = in->nextU16();\n"
            "  while (in->position() - payloadStart < payloadAt) {\n"
            "    ::Vor::AttributeId const id = in->nextS32();\n"
            "    if (%s) {\n"
            "      in->seek(payloadStart + payloadAt);\n"
            "      attrId = id;\n"
            "      break;\n"
            "    }\n"
            "  }\n"
            "  if (attrId > 0) in->nextU32();\n"
            "  if (attrId == 144 || attrId == -144) {\n"
            "    doBaseVorNboAttrLogSaMsg(attrId, options, size, given);\n"
            "    return;\n"
            "  }\n"
            "}" % ids)
    return text


def _read_value(model, type_name, var, in_expr="in"):
    trait = model.trait(type_name)
    return "%s const %s = %s;" % (trait.cpp, var, trait.wire_read.replace("in->", "%s->" % in_expr).replace(
        "(in,", "(%s," % in_expr))


def _emit_receive_head(p, name, t):
    """The reader's common start: the message's input, the unwrapping, the framework's attributes."""
    p.emit("""
          Receive const rx(*this, attrId, given);
          ::Vor::NboAttrLog::In* const in = rx.in();
          if (!in) return;
          $name$& entity = *entity_;
          $unwrap$
          switch (attrId) {
            case 6: {
              bool const value = in->nextBool();
              if (rx.answer()) {
                onIsNondestructing();
              } else {
                entity.isNondestructingIs(value);
              }
              return;
            }
            case ::Vor::NboAttrLog::kSyncModeAttrId:
              vorSyncModeMessage(in->nextU32());
              return;
    """, name=name, unwrap=_unwrap(t))


def _answer_or_apply(p, answer, *apply):
    """A received value's two ways: in answer mode the writer sends ours back, else it is applied."""
    p.line("if (rx.answer()) {")
    p.line("  %s;" % answer)
    p.line("} else {")
    for statement in apply:
        p.line("  %s;" % statement)
    p.line("}")
    p.line("return;")


def _emit_removal_reader(model, a, p):
    """The reader of a key's removal (the negated id), for collections of values and of children."""
    p.line("case -%d: {" % a.id)
    with p.indent():
        p.line(_read_value(model, a.key_type, "key"))
        _answer_or_apply(p, "%s(key)" % handler(a), "entity.%sDel(key)" % a.name)
    p.line("}")


def _emit_reader(model, t, p):
    name = t.name
    sent = _sent(t)
    p.emit("""
        void $name$::VorNboAttrLogSa::handleAttrDeserialization(::Vor::AttributeId attrId, U32 options, U32 size,
        $pad$::Vor::Ptr<::Vor::NboAttrLog::In> const& given) {
          switch (attrId) {
            case 6:
            case $sync$:
    """, name=name, sync="::Vor::NboAttrLog::kSyncModeAttrId",
           pad=" " * len("void %s::VorNboAttrLogSa::handleAttrDeserialization(" % name))
    with p.indent(2):
        for a, _ in sent:
            p.line("case %d:" % a.id)
            if _keyed(a):
                p.line("case -%d:" % a.id)
        if _children(t):
            p.line("case %d:" % 144)
            p.line("case -%d:" % 144)
        p.line("  break;")
        p.line("default:")
        p.line("  doBaseVorNboAttrLogSaMsg(attrId, options, size, given);")
        p.line("  return;")
    p.line("  }")
    with p.indent():
        _emit_receive_head(p, name, t)
    with p.indent(2):
        for a, _ in sent:
            kind = _kind(model, a)
            trait = model.trait(a.type)
            if kind == "scalar":
                p.line("case %d: {" % a.id)
                with p.indent():
                    if trait.is_enum:
                        p.line("U32 const number = in->nextU32();")
                        p.line("%s value;" % trait.cpp)
                        p.line("try {")
                        p.line("  value = %s;" % trait.instance.fill(n="number"))
                        p.line("} catch (::Vor::RangeException const&) {")
                        p.line("  unknownEnumsInc(1);")
                        p.line("  value = static_cast<%s>(number);" % trait.cpp)
                        p.line("}")
                    else:
                        p.line(_read_value(model, a.type, "value"))
                    _answer_or_apply(p, "%s()" % handler(a), "entity.%sIs(value)" % a.name)
                p.line("}")
            elif kind == "reference":
                target = trait.cpp[len("::Vor::Ptr<"):-1]
                p.line("case %d: {" % a.id)
                with p.indent():
                    p.line("::Vor::Ptr<::Vor::Entity> const received = entityOf(in->nextU64());")
                    p.line("::Vor::Ptr<%s> const value(dynamic_cast<%s*>(received.ptr()));" % (target, target))
                    p.line('if (received && !value) throw ::Vor::AttrLogEntityException("Entity is the wrong type");')
                    _answer_or_apply(p, "%s()" % handler(a), "entity.%sIs(value)" % a.name)
                p.line("}")
            elif kind == "text":
                p.line("case %d:" % a.id)
                with p.indent():
                    p.line("if (rx.answer()) {")
                    p.line("  %s();" % handler(a))
                    p.line("} else if (auto const text = receiveTextPiece(*in, %d, size)) {" % a.id)
                    p.line("  entity.%sIs(*text);" % a.name)
                    p.line("}")
                    p.line("return;")
            elif kind == "children":
                p.line("case %d: {" % a.id)
                with p.indent():
                    p.line(_read_value(model, a.key_type, "key"))
                    p.line("if (wrapped && wrappedIdAt != 0) in->seek(payloadStart + wrappedIdAt);")
                    p.line("if (rx.answer()) {")
                    p.line("  %s(key);" % handler(a))
                    p.line("  return;")
                    p.line("}")
                    p.line("vorReceivedChildId_ = in->nextU64();")
                    p.line("entity.%sIs(key);" % a.name)
                    p.line("// A child that existed already told nobody: bind its agent here.")
                    p.line("if (flag(kApplying)) %s(key);" % handler(a))
                    p.line("if (auto const child = entity.%s(key)) child->vorMarkedForDeletionIs(false);" % a.name)
                    p.line("return;")
                p.line("}")
                _emit_removal_reader(model, a, p)
            elif kind == "collection":
                p.line("case %d: {" % a.id)
                with p.indent():
                    p.line(_read_value(model, a.key_type, "key"))
                    p.line(_read_value(model, a.type, "value"))
                    _answer_or_apply(p, "%s(key)" % handler(a), "entity.%sIs(key, value)" % a.name,
                                     "if (auto* node = entity.%s().node(key)) node->vorMarkedForDeletionIs(false)" % a.name)
                p.line("}")
                _emit_removal_reader(model, a, p)
        p.line("default:")
        p.line("  return;")
    p.line("  }")
    p.line("}")
    p.blank()


def _emit_rest(model, t, p):
    name = t.name
    sent = _sent(t)
    texts = [a for a, _ in sent if _kind(model, a) == "text"]
    collections = [a for a, _ in sent if _keyed(a)]
    p.line("void %s::VorNboAttrLogSa::handleAttrTransaction(::Vor::AttributeId attrId, U32 type, U32 n) {" % name)
    with p.indent():
        p.line("transactionFlowIn(attrId, type);")
        if texts or collections:
            p.line("switch (attrId) {")
            with p.indent():
                for a in texts:
                    p.line("case %d:" % a.id)
                    p.line("  if (!textTransaction(%d, type)) return;" % a.id)
                    p.line("  break;")
                for a in collections:
                    p.line("case %d:" % a.id)
                    if a.kind == "children":
                        p.line("  markAndSweepChildren(entity_->%s(), type, [this](auto const& key) { entity_->%sDel(key); });" % (
                            a.name, a.name))
                    else:
                        p.line("  markAndSweep(entity_->%s(), type, [this](auto const& key) { entity_->%sDel(key); });" % (
                            a.name, a.name))
                    p.line("  break;")
                p.line("default:")
                p.line("  break;")
            p.line("}")
        p.line("::Vor::Entity::VorNboAttrLogSa::handleAttrTransaction(attrId, type, n);")
    p.line("}")
    p.blank()
    p.line("void %s::VorNboAttrLogSa::syncModeIs(U32 mode) {" % name)
    with p.indent():
        if collections:
            p.line("syncModeBracket(mode, [this](U32 type) {")
            for a in collections:
                p.line("  handleAttrTransaction(%d, type, 0);" % a.id)
            p.line("});")
        else:
            p.line("syncModeBracket(mode, [](U32) {});")
    p.line("}")
    p.blank()
    p.line("void %s::VorNboAttrLogSa::freeResyncState(::Vor::NboAttrLog::FlowOut* flowOut) {" % name)
    with p.indent():
        p.line("auto* const f = static_cast<FlowOut*>(flowOut);")
        p.line("switch (f->attrId()) {")
        with p.indent():
            for a in texts:
                p.line("case %d:" % a.id)
                p.line("  f->valueIterIs(std::nullopt);")
                p.line("  break;")
            for a in collections:
                p.line("case %d:" % a.id)
                p.line("  f->vor%sBookmark.reset();" % _cap(a.name))
                p.line("  break;")
            p.line("default:")
            p.line("  break;")
        p.line("}")
    p.line("}")
    p.blank()
    key = t.key_attr
    first_arg = "entity_->%s()" % key.name if key else "entity_->name().string()"
    p.emit("""
        void $name$::VorNboAttrLogSa::doSerializeOrphan() {
          ::Vor::NboAttrLog::MsgHeader h;
          h.entityId = ::Vor::NboAttrLog::kOrphanEntityId;
          h.attrId = ::Vor::NboAttrLog::kParentAttrId;
          h.variableSize = true;
          ::Vor::NboAttrLog::Out& out = *nboAttrLogOut();
          out.nextHeaderIs(h);
          out.transactTokenIs(::Vor::Connection::Out::tokenBegin);
          out.currentPayloadSectionIs(1);
          out.writeString("$qualified$");
          out.currentPayloadSectionIs(3);
          out.writeString($first$);
          out.currentPayloadSectionIs(4);
          out.writeU64(entityId());
          out.transactTokenIs(::Vor::Connection::Out::tokenEnd);
        }

        void $name$::VorNboAttrLogSa::doNotification(::Vor::AttributeId attrId, void const* key) {
          switch (attrId) {
            case 6:
              onIsNondestructing();
              return;
    """, name=name, qualified=t.qualified, first=first_arg)
    with p.indent(2):
        for a, _ in sent:
            if _keyed(a):
                k = model.trait(a.key_type)
                p.line("case %d:" % a.id)
                p.line("case -%d:" % a.id)
                p.line("  %s(*static_cast<%s const*>(key));" % (handler(a), k.cpp))
                p.line("  return;")
            else:
                p.line("case %d:" % a.id)
                p.line("  %s();" % handler(a))
                p.line("  return;")
        p.line("default:")
        p.line("  (void)key;")
        p.line("  return;")
    p.line("  }")
    p.line("}")
    p.blank()
    p.emit("""
        ::Vor::Ptr<::Vor::Entity::VorNboAttrLogSa> $name$::vorNboAttrLogSaIs(U32 bits, U32, ::Vor::Ptr<::Vor::NboAttrLog::Out> const& out,
                                                                             ::Vor::PtrInterface* owner) {
          if (!out) ::Vor::throwRangeException("null ValidPtr");
          ::Vor::Ptr<::Vor::Entity::VorNboAttrLogSa> const existing = vorNboAttrLogSa(out);
          if (existing && dynamic_cast<VorNboAttrLogSa*>(existing.ptr())) return existing;
          return new VorNboAttrLogSa(bits, this, dynamic_cast<::Vor::AttrLogConnection*>(owner));
        }
    """, name=name)
    p.blank()


def _emit_adapter(model, t, p):
    name = t.name
    base = "%s::VorNboAttrLogSa::VorNboAttrLogSaAdapter_" % name
    p.line("void %s::onNotificationException(::Vor::AttributeId id) {" % base)
    p.line("  if (agent_) agent_->onNotificationException(id);")
    p.line("}")
    p.blank()
    p.line("void %s::onIsNondestructing() {" % base)
    p.line("  if (agent_) agent_->onIsNondestructing();")
    p.line("}")
    p.blank()
    for a, _ in _sent(t):
        if _keyed(a):
            k = model.trait(a.key_type)
            p.line("void %s::%s(%s const& key) {" % (base, handler(a), k.cpp))
            p.line("  if (agent_) agent_->%s(key);" % handler(a))
        else:
            p.line("void %s::%s() {" % (base, handler(a)))
            p.line("  if (agent_) agent_->%s();" % handler(a))
        p.line("}")
        p.blank()
