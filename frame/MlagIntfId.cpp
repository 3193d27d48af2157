// The hand-written pieces of Orvek::MlagIntfId: its text form and parser, its model functions, and
// the attributes of the Orvek::IntfId and Orvek::GenericIntfId levels that its wrapper serves.
#include "frame/MlagIntfId.h"

#include "Vor/Assert.h"

namespace Orvek {

namespace {
// The type number that marks an identifier as an MLAG interface. It has to equal mlagIntfIdType():
// isMlagIntfId compares with this constant, while the assertion in mlagId compares with that
// function.
constexpr U8 kMlagIntfIdType = 16;
U8 typeId(IntfId const& intfId) { return GenericIntfId::typeId(intfId); }
}  // namespace

::Vor::String8 valueToStrep(MlagIntfId value) { return ::Vor::valueToStrep(value.intfId().intfId()); }

// Reads the Value form. A 'stringValue' entry is read and not used: the identifier is taken from
// 'intfId' alone.
MlagIntfId::MlagIntfId(::Vor::String8::IteratorConst& pos, ::Vor::String8::IteratorConst const& end) {
  ::Vor::ValueTextReader reader(pos, end, " 'Orvek::MlagIntfId'", "MlagIntfId");
  ::Vor::String8 name;
  // The reader and the value parsers share pos, so each branch has to consume its value before the
  // next name can be read. Attributes may come in either order, and a text without 'intfId' leaves
  // intfId_ as it was default-built.
  while (reader.nextAttribute(&name)) {
    if (name == "stringValue") {
      ::Vor::readNamed(name, [&] { ::Vor::sequenceToValue(pos, end, static_cast<::Vor::String8 const*>(nullptr)); });
    } else if (name == "intfId") {
      ::Vor::readNamed(name, [&] {
        // The number is read as signed 64-bit and cast back, which keeps the bits: -1 becomes
        // 0xFFFFFFFFFFFFFFFF. The null pointer only selects the type to parse.
        intfId_.intfIdIs(static_cast<U64>(::Vor::sequenceToValue(pos, end, static_cast<S64 const*>(nullptr))));
      });
    } else {
      reader.throwNoSuchAttribute(name);
    }
  }
}

bool MlagIntfId::isMlagIntfId(::Orvek::IntfId intfId) { return typeId(intfId) == kMlagIntfIdType; }

U16 MlagIntfId::mlagId(::Orvek::IntfId intfId) {
  // The condition's spelling is part of what the macro receives, as are the signature and the file
  // name.
  VOR_ASSERT(MlagIntfId::mlagIntfIdType() == typeId( intfId ), "static U16 Orvek::MlagIntfId::mlagId(Orvek::IntfId)",
             "MlagIntfId");
  // Part 0 carries the MLAG id, and the cast keeps its low 16 bits: 10 stays 10, while 65546 would
  // also come out as 10.
  return static_cast<U16>(GenericIntfId::part(intfId, 0));
}

// Code calling mlagId with another kind of identifier breaks its precondition; a caller reaching it
// by name gets the framework's error instead.
U16 MlagIntfId::reflectiveMlagId(::Orvek::IntfId intfId) {
  // Tested before the call, so that a wrong kind of identifier from a reflective caller raises an
  // exception and never reaches the assertion in mlagId.
  if (!isMlagIntfId(intfId)) ::Vor::GenericIf::throwOpNotSupportedException("mlagId", ::Vor::GenericIf::opGet, false);
  return mlagId(intfId);
}

::Vor::Ptr<::Vor::GenericIf> MlagIntfId::GenericIf_::vorBaseAttributeOp(
    AttributeOp const& op, ::Vor::Ptr<::Vor::GenericIf const> const& operand, ::Vor::Ptr<::Vor::GenericIf> const& value) {
  namespace Ops = ::Vor::ValueOps;
  using Args = ::Vor::GenericIf::ArgList;
  auto* const string8 = ::Vor::Builtin<::Vor::String8>::_fwkType();
  auto* const u8 = ::Vor::Builtin<U8>::_fwkType();
  auto* const u32 = ::Vor::Builtin<U32>::_fwkType();
  auto* const u64 = ::Vor::Builtin<U64>::_fwkType();
  auto* const intfIdType = ::Orvek::IntfId::_fwkType();
  // A reference, not a copy: handleInitialized and the intfId setter must change the wrapped value
  // itself.
  IntfId& held = val_.intfId_;
  // Ids 2 to 8 concern the held value or a constant of its type. Ids 130 to 135 work on an
  // identifier passed as an argument and leave the held one alone.
  switch (op.attributeId) {
    case 2:  // stringValue
      return Ops::get(op, operand, "stringValue", string8, held.stringValue(), isConst_);
    case 3:  // shortName
      return Ops::get(op, operand, "shortName", string8, held.shortName(), isConst_);
    case 4: {  // handleInitialized: replaces the held value, through a const wrapper too
      Args args(op, operand, "handleInitialized");
      auto const& stringValue = args.next<::Vor::String8>("stringValue", string8);
      // Arguments are taken in declared order and the list is closed before the setter runs, so an
      // exception from either step leaves the held value unchanged.
      args.finish("handleInitialized");
      held.handleInitialized(stringValue);
      return nullptr;
    }
    case 5:  // defaultAttribute
      return Ops::get(op, operand, "defaultAttribute", string8, ::Vor::String8("stringValue"), isConst_);
    case 6: {  // intfId: the raw identifier
      // getSet works on this local copy because the identifier is reached through a getter and a
      // setter. The write-back below stores the new number after a set and the same number after a
      // get; if getSet throws, it is skipped and the held value stays.
      U64 raw = held.intfId();
      auto result = Ops::getSet(op, operand, value, "intfId", u64, raw, isConst_);
      held.intfIdIs(raw);
      return result;
    }
    case 7:  // emptyIntfId
      // As a U64 this is 0x00000000FFFFFFFF: the upper 32 bits are zero, not ones.
      return Ops::get(op, operand, "emptyIntfId", u64, U64(4294967295u), isConst_);
    case 8: {  // hash
      Args args(op, operand, "hash");
      args.finish("hash");
      return ::Vor::wrap(u32, held.hash(), isConst_);
    }
    case 130: {  // typeId
      Args args(op, operand, "typeId");
      auto const& intfId = args.next<IntfId>("intfId", intfIdType);
      args.finish("typeId");
      return ::Vor::wrap(u8, GenericIntfId::typeId(intfId), isConst_);
    }
    case 131: {  // typeIdIs
      Args args(op, operand, "typeIdIs");
      auto const& intfId = args.next<IntfId>("intfId", intfIdType);
      // This local hides the helper function typeId within the case, hence the qualified call
      // below.
      auto const& typeId = args.next<U8>("typeId", u8);
      args.finish("typeIdIs");
      // The changed identifier is the result; neither the argument nor the held value is modified.
      // partIs works the same way.
      return ::Vor::wrap(intfIdType, GenericIntfId::typeIdIs(intfId, typeId), isConst_);
    }
    case 132: {  // part
      Args args(op, operand, "part");
      auto const& intfId = args.next<IntfId>("intfId", intfIdType);
      auto const& index = args.next<U8>("index", u8);
      args.finish("part");
      return ::Vor::wrap(u32, GenericIntfId::part(intfId, index), isConst_);
    }
    case 133: {  // partIs
      Args args(op, operand, "partIs");
      auto const& intfId = args.next<IntfId>("intfId", intfIdType);
      auto const& index = args.next<U8>("index", u8);
      auto const& part = args.next<U32>("part", u32);
      args.finish("partIs");
      return ::Vor::wrap(intfIdType, GenericIntfId::partIs(intfId, index, part), isConst_);
    }
    case 134: {  // parts
      Args args(op, operand, "parts");
      auto const& intfId = args.next<IntfId>("intfId", intfIdType);
      args.finish("parts");
      return ::Vor::wrap(u8, GenericIntfId::parts(intfId), isConst_);
    }
    case 135: {  // subType
      Args args(op, operand, "subType");
      auto const& intfId = args.next<IntfId>("intfId", intfIdType);
      args.finish("subType");
      return ::Vor::wrap(u8, GenericIntfId::subType(intfId), isConst_);
    }
    default:
      // Any other id goes to the general handler, with the operand and value untouched.
      return ::Vor::GenericIf::attributeOp(op, operand, value);
  }
}

}  // namespace Orvek
