"""The framework's own attribute ids and message codes, named once.

The runtime fixes these numbers (vor/include/Vor: Types.h, Entity.h, AttrLog.h, GenericIfEntity.h);
generated code either spells them as the runtime's constant or, where the runtime has none, as the
number below. Model attribute ids start where the framework's end.
"""

# Attribute 0: the key of an element of an instantiating collection (fwkKey); on a value type, the
# whole value.
FWK_KEY = 0
WHOLE_VALUE = FWK_KEY

# An entity's own framework attributes.
ZERO_REFERENCES = 5            # the entity lost its last reference
IS_NONDESTRUCTING = 6
HAS_ATTR_LOG_INTERFACE = 154   # vorHasAttrLogInterface, the marker of an entity with an attribute log

# The attribute log.
SYNC_MODE = 135                # NboAttrLog::kSyncModeAttrId
ORPHAN_PARENT = 136            # NboAttrLog::kParentAttrId: the parent attribute of an orphan's announcement
WRAPPED_MESSAGE = 144          # a wrapped collection message (also negated), taken and never written
CHILD_ANNOUNCEMENT = 151       # NboAttrLog::kCodeChildAnnouncement, the code of a child's announcement

# Deferred notifications: the pending id that replays every attribute, with collection keys where one
# key is pending, or every attribute without keys.
REPLAY_ALL = -1
REPLAY_ALL_KEYLESS = -2

# The first id a model file may give an attribute of its own.
FIRST_VALUE_ATTR = 2            # of a value type
FIRST_ENTITY_ATTR = 258         # of an entity
FIRST_DERIVED_ENTITY_ATTR = 386  # of an entity derived from another model entity

# The attribute descriptors start-up looks up for every entity's agent, before its own attributes.
AGENT_LOOKUPS = ("isNondestructing", "vorNboAttrLogSaForMsgChannel", "vorHasAttrLogInterface")

# The names of the attributes the framework gives every entity; an entity attribute of the model may
# take none of them (its accessors would hide or clash with the framework's).
ENTITY_ATTRIBUTE_NAMES = ("fwkKey", "name", "parent", "zeroReferences", "vorSyncMode", "vorParent") + AGENT_LOOKUPS
