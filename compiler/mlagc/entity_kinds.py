"""The kinds of entity attributes, as one table.

Each row says what a kind is (sent or not, keyed, holding an entity) and gives the templates of
what the entity emitter writes for an attribute of that kind: its typedefs, its accessors, its
storage, its observer handlers, its definitions, its table row, its collection operations and what
a flow-out keeps for it. Templates take their holes from the attribute's context
(emit_entity._context); the emitter picks rows, it never tests a kind.
"""

import dataclasses

from .printer import Column

# The holes an attribute's templates may name: emit_entity._context gives all of them.
ATTRIBUTE = Column("owner", "name", "Name", "handler", "member", "id", "index", "bit", "slot", "flowIndex", "rowKind",
                   "cpp", "getRef", "param", "initial", "value", "target", "child", "made", "k", "kparam", "keyName",
                   "cparams", "cargs", "cothers", "opsType", "virt", "keyMember", "remount", "absentKey",
                   "mutableParam", "createComment", "newComment")
# Its record in the unit's registration (emit_units): `var` holds the owner's descriptor, `args` the
# constructor arguments of a child.
# `record` names the record kind (Vor/Registration.h) that the attribute's options select.
REGISTRATION = Column("var", "name", "descriptor", "key", "keyName", "keyDescriptor", "id", "args", "record")


@dataclasses.dataclass(frozen=True)
class Kind:
    name: str
    text: str                  # the kind in the comment above the attribute's members
    row_kind: str              # the runtime's ::Vor::AttrKind
    sent: bool = False         # observed and sent on the attribute log (has a dirty bit)
    keyed: bool = False        # a collection (has dirty keys and a bookmark)
    named_key: bool = False    # keyed by the children's key parameter (key=NAME:TYPE)
    holds_entity: bool = False
    owns_child: bool = False
    initial: bool = False      # takes initial=
    needs_wire: bool = False   # its value goes out on the attribute log
    member_keyed: str = ""     # a collection: the kind it becomes when keyed by a member of its values
    key_in_value: bool = False  # keyed by a member of its values (key=MEMBER:TYPE)
    may_be_virtual: bool = False  # its members may be declared virtual
    remountable: bool = False  # children whose agents the owner's remount may remount (remountChildren)
    in_pieces: str = ""        # a collection: the kind it becomes when its values go in pieces (inPieces)
    seekable: bool = False     # children whose iterator may start at the next child of an absent key
    record: str = ""           # the record kind of its registration
    virtual_record: str = ""   # the record kind when marked virtual, if that changes it
    default_record: str = ""   # the record kind as its owner's default collection; empty: it cannot be one
    default_step: str = ""     # the registration's step that names it its owner's default collection
    value_type: str = ""       # the one type the kind takes, if it takes only one
    key_type: str = ""         # a collection: the one key type the kind takes, if it takes only one
    ctor_param: bool = False   # a constructor parameter: the entity is made with it
    # A constructor parameter that stays settable (AttrRow::mutableParam): its value goes whole in its
    # entity's announcements, so it is no key and takes no type that goes in pieces.
    mutable_param: bool = False
    setter_form: bool = False  # its setter takes the value as settable setters do (Trait.setter_by_value/_by_ref)
    # The kinds it becomes once its type is known: (whole, in pieces), by whether the type goes in
    # pieces (Trait.text_pieces). Empty: it stays as declared.
    typed_kinds: tuple = ()
    words: tuple = ()          # the words that declare it, when it takes more than one
    typedefs: str = ""
    decl: str = ""
    private: str = ""
    member: str = ""
    handlers: str = ""
    source: str = ""
    ops: str = ""
    row: str = ""
    flow_members: str = ""
    flow_keyed: str = ""
    registration: str = ""

    def __post_init__(self):
        for template in (self.typedefs, self.decl, self.private, self.member, self.handlers, self.source, self.ops,
                         self.row, self.flow_members, self.flow_keyed):
            ATTRIBUTE.check(template)
        REGISTRATION.check(self.registration)
        REGISTRATION.check(self.default_step)


_SCALAR_DECL = """
    $cpp$$getRef$ $name$() const { return $member$; }
    $virt$void $name$Is($param$ $name$);
"""
_SCALAR_SOURCE = """
    void $owner$::$name$Is($param$ $name$) { ::Vor::setScalar(*this, $member$, $name$, vorRows[$index$]); }
"""
# The row of a settable value; $mutableParam$ says whether it is also a constructor parameter.
_SCALAR_ROW = """
    {$id$, "$name$", ::Vor::AttrKind::$rowKind$, $mutableParam$, $bit$, $slot$, -1, &::Vor::valueTraits<$cpp$>, nullptr,
     &::Vor::Rows::notify<&NotifieeConst::$handler$>, &::Vor::Rows::field<&$owner$::$member$>,
     &::Vor::Rows::setter<&$owner$::$name$Is>, nullptr, nullptr},
"""
_HANDLER = """
    virtual void $handler$() {}
"""
_KEYED_HANDLERS = """
    virtual void $handler$($k$ const&) {}
    virtual void $handler$vorImmediate() {}
    virtual void $handler$() {}
"""
_FLOW_MEMBERS = """
    ::Vor::NboAttrLog::DirtyKeys<$k$> vorVorIs$Name$Dirty;
    ::Vor::NboAttrLog::Bookmark<$k$> vor$Name$Bookmark;
"""
_FLOW_KEYED = "{&vorVorIs$Name$Dirty, &vor$Name$Bookmark}"
_RECORD = 'report.attr($var$, "$name$", $descriptor$, $key$, ::Vor::Registration::$record$, $id$);'
_OPS_DECL = """
    using Vor$Name$Ops = $opsType$;
    static Vor$Name$Ops const vor$Name$Ops;
"""

# What a value collection is in the generated code, whether its values go whole or in pieces.
_VALUE_COLLECTION = dict(
    typedefs="""
        using $Name$Map = ::Vor::ValueCollection<$k$, $cpp$>;
        using Vor$Name$ = $Name$Map::Node;
    """,
    decl="""
        $cpp$ $name$($kparam$ key) const { return $member$.get(key); }
        $Name$Map const& $name$() const { return $member$; }
        $virt$void $name$Is($kparam$ key, $param$ value);
        // The insertion step alone, for a key that is absent: it notifies nobody.
        ::Vor::Ptr<Vor$Name$> new$Name$($kparam$ key, $param$ value);
        $virt$void $name$Notify($kparam$ key) const;
        $virt$$cpp$ $name$Del($kparam$ key);
        $virt$$cpp$ $name$Del($Name$Map::const_iterator& it);
        void $name$DelAll();
    """,
    private=_OPS_DECL,
    member="$Name$Map $member$;",
    handlers=_KEYED_HANDLERS,
    source="""
        void $owner$::$name$Is($kparam$ key, $param$ value) {
          ::Vor::setElementVia($member$, key, ::std::move(value), [this]($kparam$ k) { $name$Notify(k); });
        }

        ::Vor::Ptr<$owner$::Vor$Name$> $owner$::new$Name$($kparam$ key, $param$ value) {
          return $member$.insertNew(key, value);
        }

        void $owner$::$name$Notify($kparam$ key) const { vorNotify(vorRows[$index$], &key); }

        $cpp$ $owner$::$name$Del($kparam$ key) {
          return ::Vor::removeElementVia($member$, key, [this]($kparam$ k) { $name$Notify(k); });
        }

        $cpp$ $owner$::$name$Del($Name$Map::const_iterator& it) {
          if (it == $member$.end()) return $cpp$();
          $k$ const key = it->key;
          return ::Vor::removeElementVia($member$, key, [this]($kparam$ k) { $name$Notify(k); });
        }

        // Each element through the remover by iterator, in map order.
        void $owner$::$name$DelAll() {
          $member$.forEachRemoved([this]($kparam$ key) {
            $Name$Map::const_iterator it = ::std::as_const($member$).map().iteratorAt(key);
            $name$Del(it);
          });
        }
    """,
    ops="$owner$::Vor$Name$Ops const $owner$::vor$Name$Ops{&$owner$::$member$, &$owner$::$name$Is, &$owner$::$name$Del};",
    row="""
        {$id$, "$name$", ::Vor::AttrKind::$rowKind$, false, $bit$, $slot$, $flowIndex$, &::Vor::valueTraits<$cpp$>,
         &::Vor::valueTraits<$k$>, &::Vor::Rows::notifyKey<NotifieeConst, $k$, &NotifieeConst::$handler$>, nullptr,
         nullptr, &vor$Name$Ops, nullptr},
    """,
    flow_members=_FLOW_MEMBERS,
    flow_keyed=_FLOW_KEYED,
)

_ROWS = [
    # A settable value: `settable` in the model, a scalar or a text once its type is known.
    # A virtual setter is registered as the framework registers virtual mutators.
    Kind("settable", "settable", "scalar", sent=True, initial=True, needs_wire=True, may_be_virtual=True,
         typed_kinds=("scalar", "text"),
         registration=_RECORD, record="entityAttribute", virtual_record="virtualMutatorAttribute"),
    Kind("scalar", "settable", "scalar", sent=True, initial=True, needs_wire=True, may_be_virtual=True,
         setter_form=True, registration=_RECORD, record="entityAttribute", virtual_record="virtualMutatorAttribute",
         decl=_SCALAR_DECL, member="$cpp$ $member$$initial$;", handlers=_HANDLER, source=_SCALAR_SOURCE, row=_SCALAR_ROW),
    Kind("text", "settable, sent in pieces", "text", sent=True, initial=True, needs_wire=True, may_be_virtual=True,
         setter_form=True, registration=_RECORD, record="entityAttribute", virtual_record="virtualMutatorAttribute",
         decl=_SCALAR_DECL, member="$cpp$ $member$$initial$;", handlers=_HANDLER, source=_SCALAR_SOURCE, row=_SCALAR_ROW),
    Kind("reference", "reference", "reference", sent=True, holds_entity=True,
         registration=_RECORD, record="entityReference",
         decl="""
             ::Vor::Ptr<$target$> const& $name$() const { return $member$; }
             void $name$Is(::Vor::Ptr<$target$> const& $name$);
         """,
         member="::Vor::Ptr<$target$> $member$;",
         handlers=_HANDLER,
         source="""
             void $owner$::$name$Is(::Vor::Ptr<$target$> const& $name$) {
               ::Vor::setScalar(*this, $member$, $name$, vorRows[$index$]);
             }
         """,
         row="""
             {$id$, "$name$", ::Vor::AttrKind::reference, false, $bit$, $slot$, -1, &::Vor::entityTraits<$target$>, nullptr,
              &::Vor::Rows::notify<&NotifieeConst::$handler$>, &::Vor::Rows::target<&$owner$::$member$>,
              &::Vor::Rows::referenceSetter<&$owner$::$name$Is>, nullptr, nullptr},
         """),
    Kind("constant", "constant", "constant", registration=_RECORD, record="constant",
         decl="static $cpp$ $name$();",
         source="$cpp$ $owner$::$name$() { return $value$; }",
         row="""
             {$id$, "$name$", ::Vor::AttrKind::constant, false, -1, $slot$, -1, &::Vor::valueTraits<$cpp$>, nullptr, nullptr,
              &::Vor::Rows::constant<&$owner$::$name$>, nullptr, nullptr, nullptr},
         """),
    Kind("ctorParam", "constructor parameter", "ctorParam", needs_wire=True, ctor_param=True,
         registration=_RECORD, record="constructorArgument",
         decl="$cpp$$getRef$ $name$() const { return $member$; }",
         member="$cpp$ $member$;",
         row="""
             {$id$, "$name$", ::Vor::AttrKind::ctorParam, false, -1, $slot$, -1, &::Vor::valueTraits<$cpp$>, nullptr, nullptr,
              &::Vor::Rows::field<&$owner$::$member$>, nullptr, nullptr, nullptr},
         """),
    # A constructor parameter that stays settable (`ctorParam settable`): made with it, and set and
    # observed like a scalar. It is never sent by its id: its value travels in the entity's
    # announcements.
    Kind("settableCtorParam", "constructor parameter, settable", "scalar", sent=True, needs_wire=True, ctor_param=True,
         mutable_param=True, setter_form=True, words=("ctorParam", "settable"), registration=_RECORD,
         record="mutableConstructorParameter", decl=_SCALAR_DECL, member="$cpp$ $member$;", handlers=_HANDLER,
         source=_SCALAR_SOURCE, row=_SCALAR_ROW),
    # A settable U32 with an increment: the setter and `NAMEInc(n)`, which adds n modulo 2^32,
    # notifies when the value changed and returns the new value.
    Kind("counter", "settable, counter", "scalar", sent=True, initial=True, needs_wire=True, value_type="U32",
         setter_form=True, registration=_RECORD, record="entityAttribute",
         decl=_SCALAR_DECL + """    U32 $name$Inc(U32 n);\n""",
         member="$cpp$ $member$$initial$;", handlers=_HANDLER,
         source=_SCALAR_SOURCE + """
    U32 $owner$::$name$Inc(U32 n) { return ::Vor::incrementScalar(*this, $member$, n, vorRows[$index$]); }
""",
         row=_SCALAR_ROW),
    Kind("collection", "value collection", "valueCollection", sent=True, keyed=True, needs_wire=True,
         member_keyed="memberCollection", in_pieces="textCollection", may_be_virtual=True,
         registration=_RECORD, record="valueCollection", **_VALUE_COLLECTION),
    # A value collection of texts, each value sent in pieces with its key whole in each piece
    # (inPieces): a key too long to go whole in one message is refused by its writer.
    Kind("textCollection", "value collection, values sent in pieces", "textCollection", sent=True, keyed=True,
         needs_wire=True, may_be_virtual=True, value_type="String8", key_type="String8",
         registration=_RECORD, record="valueCollection", **_VALUE_COLLECTION),
    # A value collection keyed by a member of its values (key=MEMBER:TYPE): the setter and the
    # creator take the value alone, a set message carries the value alone.
    Kind("memberCollection", "value collection keyed by a member of its values", "valueCollection", sent=True, keyed=True,
         needs_wire=True, key_in_value=True, may_be_virtual=True,
         # Registered with the bit of virtual mutators only when its members are virtual.
         registration=('report.memberKeyedCollection($var$, "$name$", []() -> ::Vor::VorType* { return $descriptor$; }, '
                       '$id$, "$keyName$", []() -> ::Vor::VorType* { return $keyDescriptor$; }, '
                       '::Vor::Registration::$record$);'),
         record="memberKeyedCollection", virtual_record="virtualMemberKeyedCollection",
         typedefs="""
             using $Name$Map = ::Vor::ValueCollection<$k$, $cpp$>;
             using Vor$Name$ = $Name$Map::Node;
         """,
         decl="""
             $cpp$ $name$($kparam$ $keyMember$) const { return $member$.get($keyMember$); }
             $Name$Map const& $name$() const { return $member$; }
             // Files the value under its own $keyMember$.
             $virt$void $name$Is($param$ value);
             // The insertion step alone, for a $keyMember$ that is absent: it notifies nobody.
             ::Vor::Ptr<Vor$Name$> new$Name$($param$ value);
             $virt$void $name$Notify($kparam$ $keyMember$) const;
             $virt$$cpp$ $name$Del($kparam$ $keyMember$);
             $virt$$cpp$ $name$Del($Name$Map::const_iterator& it);
             void $name$DelAll();
         """,
         private=_OPS_DECL,
         member="$Name$Map $member$;",
         handlers=_KEYED_HANDLERS,
         source="""
             void $owner$::$name$Is($param$ value) {
               ::Vor::setElementVia($member$, value.$keyMember$(), value, [this]($kparam$ k) { $name$Notify(k); });
             }

             ::Vor::Ptr<$owner$::Vor$Name$> $owner$::new$Name$($param$ value) {
               return $member$.insertNew(value.$keyMember$(), value);
             }

             void $owner$::$name$Notify($kparam$ $keyMember$) const { vorNotify(vorRows[$index$], &$keyMember$); }

             $cpp$ $owner$::$name$Del($kparam$ $keyMember$) {
               return ::Vor::removeElementVia($member$, $keyMember$, [this]($kparam$ k) { $name$Notify(k); });
             }

             $cpp$ $owner$::$name$Del($Name$Map::const_iterator& it) {
               if (it == $member$.end()) return $cpp$();
               $k$ const $keyMember$ = it->key;
               return ::Vor::removeElementVia($member$, $keyMember$, [this]($kparam$ k) { $name$Notify(k); });
             }

             // Each element through the remover by iterator, in map order.
             void $owner$::$name$DelAll() {
               $member$.forEachRemoved([this]($kparam$ $keyMember$) {
                 $Name$Map::const_iterator it = ::std::as_const($member$).map().iteratorAt($keyMember$);
                 $name$Del(it);
               });
             }
         """,
         ops=('$owner$::Vor$Name$Ops const $owner$::vor$Name$Ops{&$owner$::$member$, &$owner$::$name$Is, '
              '&$owner$::$name$Del, "$keyMember$"};'),
         row="""
             {$id$, "$name$", ::Vor::AttrKind::valueCollection, false, $bit$, $slot$, $flowIndex$, &::Vor::valueTraits<$cpp$>,
              &::Vor::valueTraits<$k$>, &::Vor::Rows::notifyKey<NotifieeConst, $k$, &NotifieeConst::$handler$>, nullptr,
              nullptr, &vor$Name$Ops, nullptr},
         """,
         flow_members=_FLOW_MEMBERS, flow_keyed=_FLOW_KEYED),
    Kind("children", "instantiating collection", "children", sent=True, keyed=True, named_key=True,
         holds_entity=True, owns_child=True, remountable=True, seekable=True,
         registration=('report.instantiatingCollection($var$, "$name$", $descriptor$, $id$, "$keyName$", '
                       '$keyDescriptor$, {$args$}, ::Vor::Registration::$record$);'),
         record="instantiatingCollection", default_record="defaultInstantiatingCollection",
         default_step='report.defaultCollection($var$, "$name$");',
         typedefs="using $Name$Map = ::Vor::ChildCollection<$k$, $child$>;",
         decl="""
             $createComment$
             $made$ $name$Is($cparams$);
             $newComment$
             ::Vor::Ptr<$child$> new$Name$($cparams$);
             ::Vor::Ptr<$child$> $name$($kparam$ $keyName$) const { return $member$.get($keyName$); }
             $Name$Map const& $name$() const { return $member$; }
             ::Vor::Ptr<$child$> $name$Del($kparam$ $keyName$);
             ::Vor::Ptr<$child$> $name$Del($Name$Map::const_iterator& it);
             void $name$DelAll();
             void $name$Notify($kparam$ $keyName$) const;
         """,
         private=_OPS_DECL,
         member="$Name$Map $member$;",
         handlers=_KEYED_HANDLERS,
         source="""
             $made$ $owner$::$name$Is($cparams$) {
               return ::Vor::childIs(*this, $member$, vorRows[$index$], $keyName$, [&] { return new$Name$($cargs$); }$cothers$);
             }

             ::Vor::Ptr<$child$> $owner$::new$Name$($cparams$) {
               return ::Vor::newChild<$child$>(*this, $member$, vorRows[$index$], $cargs$);
             }

             ::Vor::Ptr<$child$> $owner$::$name$Del($kparam$ $keyName$) {
               return ::Vor::delChild(*this, $member$, $keyName$, vorRows[$index$]);
             }

             ::Vor::Ptr<$child$> $owner$::$name$Del($Name$Map::const_iterator& it) {
               if (it == $member$.end()) return nullptr;
               $k$ const $keyName$ = it->key;
               return $name$Del($keyName$);
             }

             void $owner$::$name$DelAll() {
               $member$.forEachRemoved([this]($kparam$ $keyName$) { $name$Del($keyName$); });
             }

             void $owner$::$name$Notify($kparam$ $keyName$) const { vorNotify(vorRows[$index$], &$keyName$); }
         """,
         ops=('$owner$::Vor$Name$Ops const $owner$::vor$Name$Ops{&$owner$::$member$, &$owner$::$name$Is, '
              '&$owner$::$name$Del, "$keyName$", $remount$, $absentKey$};'),
         row="""
             {$id$, "$name$", ::Vor::AttrKind::children, false, $bit$, $slot$, $flowIndex$, &::Vor::entityTraits<$child$>,
              &::Vor::valueTraits<$k$>, &::Vor::Rows::notifyKey<NotifieeConst, $k$, &NotifieeConst::$handler$>, nullptr,
              nullptr, &vor$Name$Ops, nullptr},
         """,
         flow_members=_FLOW_MEMBERS, flow_keyed=_FLOW_KEYED),
    Kind("child", "single child", "child", sent=True, holds_entity=True, owns_child=True,
         registration=('report.singleChild($var$, "$name$", $descriptor$, $id$, {$args$}, '
                       '::Vor::Registration::$record$);'),
         record="singleChild",
         decl="""
             ::Vor::Ptr<$child$> const& $name$() const { return $member$; }
             $createComment$
             ::Vor::Ptr<$child$> $name$Is($cparams$);
             $newComment$
             ::Vor::Ptr<$child$> new$Name$($cparams$);
             ::Vor::Ptr<$child$> $name$Del();
         """,
         private=_OPS_DECL,
         member="::Vor::Ptr<$child$> $member$;",
         handlers=_HANDLER,
         source="""
             ::Vor::Ptr<$child$> $owner$::$name$Is($cparams$) {
               return ::Vor::singleChildIs(*this, $member$, vorRows[$index$], [&] { return new$Name$($cargs$); }, $cargs$);
             }

             ::Vor::Ptr<$child$> $owner$::new$Name$($cparams$) {
               return ::Vor::newSingleChild<$child$>(*this, vorRows[$index$], $cargs$);
             }

             ::Vor::Ptr<$child$> $owner$::$name$Del() { return ::Vor::delSingleChild(*this, $member$, vorRows[$index$]); }
         """,
         ops="$owner$::Vor$Name$Ops const $owner$::vor$Name$Ops{&$owner$::$member$, &$owner$::$name$Is, &$owner$::$name$Del};",
         row="""
             {$id$, "$name$", ::Vor::AttrKind::child, false, $bit$, $slot$, -1, &::Vor::entityTraits<$child$>, nullptr,
              &::Vor::Rows::notify<&NotifieeConst::$handler$>, &::Vor::Rows::target<&$owner$::$member$>, nullptr, nullptr,
              &vor$Name$Ops},
         """),
]

KINDS = {k.name: k for k in _ROWS}

# The kinds declared by more than one word, by the set of their words.
COMBINED = {frozenset(k.words): k.name for k in _ROWS if k.words}

# The words that declare a kind in a model file (a constant is declared by constant=VALUE).
WORDS = ("settable", "counter", "reference", "collection", "children", "child", "ctorParam")
