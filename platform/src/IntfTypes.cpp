/*
 * Gives EthPortId, a 16-bit port number, its hashing, text, stream and generic forms. Text and
 * generic input are read as U16 and then wrapped, so the identifier adds no rules of its own about
 * which numbers are valid.
 */
#include "Interface/IntfTypes.h"

#include "PlatformType.h"

namespace Interface {

// EthPortId

EthPortId::EthPortId(Vor::NboAttrLog::In* in, Vor::StreamBogon) : value_(in->nextU16()) {}

U32 EthPortId::hash() const { return PlatformDetail::mixHash(value_); }

std::ostream& operator<<(std::ostream& os, EthPortId const& id) { return os << id.value(); }

Vor::String8 valueToStrep(EthPortId const& id) { return Vor::valueToStrep(id.value()); }

EthPortId sequenceToValue(Vor::TextPos& pos, Vor::TextPos const& end, EthPortId const*) {
  return EthPortId(Vor::sequenceToValue(pos, end, static_cast<U16 const*>(nullptr)));
}

// Writes the 16 bits that the stream constructor takes back with nextU16(); the two must stay the
// same width.
Vor::Ptr<Vor::NboAttrLog::Out> const& operator<<(Vor::Ptr<Vor::NboAttrLog::Out> const& out, EthPortId const& id) {
  out->writeU16(id.value());
  return out;
}

namespace {

// Builds the value from a generic call's argument list, which supplies one U16 named "value".
EthPortId ethPortIdFromList(Vor::GenericIf::ArgList& args) {
  return EthPortId(args.next<U16>("value", Vor::Builtin<U16>::_fwkType()));
}

using EthPortIdWrapper = PlatformDetail::ValueWrapper<EthPortId, ethPortIdFromList>;

class EthPortIdType : public Vor::ValueTypeDescriptor<EthPortId, EthPortIdWrapper> {
 public:
  EthPortIdType() : ValueTypeDescriptor(Vor::Name("EthPortId"), nullptr, nullptr, kValue | kGenericIfSupport) {}
};

EthPortIdType* ethPortIdType = nullptr;

}  // namespace

Vor::VorType* EthPortId::_fwkType() {
  return PlatformDetail::platformDescriptor(ethPortIdType, "Interface::EthPortId");
}

}  // namespace Interface
