#include "Vor/Entity.h"

#include "Vor/AttrLog.h"

#include <algorithm>
#include <tuple>

namespace Vor {

// ---------------------------------------------------------------------------------------------
// Observers

PtrInterface::NotifieeConst::~NotifieeConst() {
  if (registered_ && !vorMarkedForDeletion()) unlink();
  if (notifier_ && !weak_) notifier_->delRef();
}

void PtrInterface::NotifieeConst::notifierIs(Ptr<PtrInterface const> const& notifier) {
  if (notifier.ptr() == notifier_) return;
  // The old notifier stays alive until the observer has left its list.
  Ptr<PtrInterface const> const old = notifier_;
  if (registered_) unlink();
  if (notifier_ && !weak_) notifier_->delRef();
  notifier_ = notifier.ptr();
  if (notifier_ && !weak_) notifier_->newRef();
  if (registered_) link();
}

void PtrInterface::NotifieeConst::isWeakReferenceIs(bool weak) {
  if (weak == weak_) return;
  weak_ = weak;
  if (!notifier_) return;
  if (weak) {
    notifier_->delRef();
  } else {
    notifier_->newRef();
  }
}

void PtrInterface::NotifieeConst::isRegisteredNotifieeIs(bool registered) {
  if (registered == registered_) return;
  registered_ = registered;
  if (registered) {
    link();
  } else {
    unlink();
  }
}

void PtrInterface::NotifieeConst::onNotificationException(AttributeId id) {
  ++notificationExceptions_;
  lastNotificationException_ = id;
}

void PtrInterface::NotifieeConst::link() {
  auto const* entity = dynamic_cast<Entity const*>(notifier_);
  if (!entity) return;
  // Uncounted: the object served may still be under construction.
  if (dynamic_cast<Entity::VorNboAttrLogSa const*>(vorRawReactor())) {
    entity->observers_.pushFront(this);
  } else {
    entity->observers_.pushBack(this);
  }
}

void PtrInterface::NotifieeConst::unlink() {
  auto const* entity = dynamic_cast<Entity const*>(notifier_);
  if (entity) entity->observers_.remove(this);
}

String8 Entity::NotifieeConst::name() const {
  auto const* entity = dynamic_cast<Entity const*>(notifier());
  return entity ? entity->name().string() : String8();
}

// ---------------------------------------------------------------------------------------------
// Entity

namespace {
std::vector<Entity*>& live() {
  static std::vector<Entity*> entities;
  return entities;
}
}  // namespace

Entity::Entity(Name const& name) : name_(name) { live().push_back(this); }

std::vector<Entity*> const& Entity::liveEntities() { return live(); }

Entity::~Entity() {
  auto& entities = live();
  entities.erase(std::find(entities.begin(), entities.end(), this));
  // The observers leave the list without being told; weak ones forget their notifier, which is
  // going away (the others hold a count on it, so none is left by now).
  while (auto* observer = observers_.front()) {
    observers_.remove(observer);
    if (observer->weak_) observer->notifier_ = nullptr;
  }
}

String8 Entity::fullName() const {
  String8 const own = name_.string();
  return parent_ ? parent_->fullName() + "/" + own : own;
}

String8 Entity::attributeString(AttributeId id) const {
  switch (id) {
    case 0: return "fwkKey";
    case 1: return "name";
    case 2: return "parent";
    case 5: return "zeroReferences";
    case 6: return "isNondestructing";
    case 135: return "vorSyncMode";
    case 136: return "vorParent";
    case 154: return "vorHasAttrLogInterface";
    default: return "unknown";
  }
}

Ptr<Entity::VorNboAttrLogSa> Entity::vorNboAttrLogSa(Ptr<NboAttrLog::Out const> const& out) const {
  // The adapters of the agents stand at the head of the list.
  for (auto* observer : observers_) {
    auto* agent = dynamic_cast<VorNboAttrLogSa*>(observer->vorRawReactor());
    if (!agent) break;
    if (agent->nboAttrLogOut() == out.ptr()) return agent;
  }
  return nullptr;
}

Ptr<Entity::VorNboAttrLogSa> Entity::vorNboAttrLogSaForMsgChannel(Ptr<VorNboAttrLogSa> const&) const {
  return nullptr;
}

Ptr<Entity::VorNboAttrLogSa> Entity::vorNboAttrLogSaDel(Ptr<NboAttrLog::Out const> const& out) {
  Ptr<VorNboAttrLogSa> const agent = vorNboAttrLogSa(out);
  if (agent) agent->connectionDel();
  return agent;
}

Ptr<Entity::VorNboAttrLogSa> Entity::vorNboAttrLogSaIs(U32, U32, Ptr<NboAttrLog::Out> const&, PtrInterface*) {
  throwRangeException("attribute log: " + VorType::qualifiedName(fwkType()).string() + " cannot be mounted");
}

void Entity::handleZeroRef() const {
  // Observers hear of it while the count is zero: they must not take a counted reference to the
  // entity from inside onZeroReferences.
  const_cast<Entity*>(this)->zeroReferencesIs(true);
  if (references() == 0) PtrInterface::handleZeroRef();
}

namespace {

class EntityType : public VorType {
 public:
  EntityType() : VorType(Name("Entity"), nullptr, nullptr, kEntity | kGenericIfSupport) {
    // The framework's attributes of every entity, copied into each entity type when it registers.
    for (auto const& [name, type, id] : {std::tuple<char const*, VorType*, AttributeId>{"name", Name::_fwkType(), 1},
                                         std::tuple<char const*, VorType*, AttributeId>{"parent", this, 2}}) {
      Ptr<VorAttr> const attr = new VorAttr(this, Name(name), type, nullptr, {0x220001, 0x400}, id);
      bool const wasArmed = IntrospectionTrace::armed();
      IntrospectionTrace::armedIs(false);
      attributeQEnq(attr);
      IntrospectionTrace::armedIs(wasArmed);
      typeAttr()->attrInsert(attr);
    }
  }
};

EntityType* entityType = nullptr;

}  // namespace

VorType* Entity::_fwkType() {
  if (!entityType) {
    descriptorAccessor(entityType, nullptr);
    VorType::typeNodeIs(entityType, Name("Vor::Entity"));
  }
  return entityType;
}

}  // namespace Vor
