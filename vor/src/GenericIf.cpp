/*
 * Supplies the defaults a generic wrapper falls back on, which refuse typed access and attribute
 * operations by throwing, and the lists that carry arguments. An ArgList walks the list inside a
 * List_ operand with one cursor: nextIsOf looks at the next element without taking it, nextRaw
 * takes it, and finish refuses what is left over.
 */
#include "Vor/GenericIf.h"

#include "Vor/VorType.h"

namespace Vor {

void* GenericIf::voidPtrIs(VorType const*) const { throwTypeException(type()->name().string()); }

AttributeId GenericIf::attributeId(Name const& name) const { throwUnknownAttrException(name.string()); }

Ptr<GenericIf> GenericIf::attributeOp(AttributeOp const& op, Ptr<GenericIf const> const&, Ptr<GenericIf> const&) {
  throwUnknownAttrException(format("%d", op.attributeId));
}

// Switching off remembers whether the notifiee was registered, so switching on again registers
// only one that was registered before. The early return keeps a repeated switch-off from
// overwriting that memory with false.
void GenericIf::hasNotificationActiveIs(bool active) {
  if (hasNotificationActive() == active) return;
  hasNotificationActiveFlagIs(active);
  if (!active) {
    wasRegistered_ = isRegisteredNotifiee();
    if (wasRegistered_) isRegisteredNotifieeIs(false);
  } else if (wasRegistered_) {
    isRegisteredNotifieeIs(true);
  }
}

void GenericIf::vorDoZombieReactors(bool marked) {
  if (vorMarkedForDeletion() == marked) return;
  vorMarkedForDeletionIs(marked);
}

void GenericIf::throwTypeException(String8 const& name) {
  throw GenericIfTypeException("type error: " + name, name);
}
void GenericIf::throwOpNotSupportedException(String8 const& name, U32 opId, bool indexed) {
  throw GenericIfOpNotSupportedException(
      format("operation %u%s not supported on %s", opId, indexed ? " with an index" : "", name.c_str()), name, opId);
}
void GenericIf::throwBadIndexAttrException(String8 const& name) {
  throw GenericIfBadIndexException("bad index for attribute " + name, name);
}
void GenericIf::throwUnknownArgException(String8 const& name) {
  throw GenericIfUnknownArgException("unknown argument for " + name, name);
}
void GenericIf::throwUnknownAttrException(String8 const& name) {
  throw GenericIfUnknownAttrException("unknown attribute: " + name, name);
}
void GenericIf::throwConstException(String8 const& message) { throw GenericIfConstException(message, message); }

namespace {
class ListType : public VorType {
 public:
  ListType() : VorType(Name("List"), nullptr, nullptr, 0) {}
};
ListType* listType = nullptr;
}  // namespace

VorType* GenericIf::List::_fwkType() { return descriptorAccessor(listType, nullptr); }

VorType const* GenericIf::List_::type() const { return List::_fwkType(); }

void* GenericIf::List_::voidPtrIs(VorType const* t) const {
  if (t != List::_fwkType()) throwTypeException("Vor::GenericIf::List_");
  return const_cast<List*>(&list_);
}

String8 GenericIf::List_::strRep() const {
  String8 out("[");
  bool first = true;
  for (auto const& element : list_.elements()) {
    if (!first) out += ", ";
    first = false;
    out += element ? element->strRep() : String8("None");
  }
  return out + "]";
}

// A null operand and one of another class both end in the type exception, since dynamic_cast
// yields null for either. The pointer returned reaches into the operand, which must therefore
// outlive the ArgList.
GenericIf::List const* GenericIf::ArgList::listOf(Ptr<GenericIf const> const& operand) {
  auto const* list = dynamic_cast<List_ const*>(operand.ptr());
  if (!list) throwTypeException("Vor::GenericIf::List_");
  return static_cast<List const*>(list->voidPtrIs(List::_fwkType()));
}

GenericIf::ArgList::ArgList(Ptr<GenericIf const> const& operand) : list_(listOf(operand)) {}

// The comma expression tests the operation before listOf looks at the operand, so anything but a
// get is refused as unsupported even when the operand is no list.
GenericIf::ArgList::ArgList(AttributeOp const& op, Ptr<GenericIf const> const& operand, char const* function)
    : list_((op.opId != opGet ? throwOpNotSupportedException(function, op.opId, false) : (void)0, listOf(operand))) {}

// A list that has run out and a None element are refused alike, under the argument's name. The
// cursor has already moved on when voidPtrIs refuses an element of the wrong type.
void const* GenericIf::ArgList::nextRaw(char const* argument, VorType const* argumentType) {
  auto const& elements = list_->elements();
  if (next_ >= elements.size() || !elements[next_]) throwTypeException(argument);
  return elements[next_++]->voidPtrIs(argumentType);
}

bool GenericIf::ArgList::nextIsOf(VorType const* type) const {
  auto const& elements = list_->elements();
  return next_ < elements.size() && elements[next_] && elements[next_]->type() == type;
}

// With three elements and two taken, next_ is 2 and the call throws; with all three taken it
// returns.
void GenericIf::ArgList::finish(char const* unknownName) const {
  if (next_ < list_->elements().size()) throwUnknownArgException(unknownName);
}

}  // namespace Vor
