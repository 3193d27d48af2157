#include "Orvek/IntfId.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "Vor/Exception.h"
#include "Vor/GenericIf.h"
#include "Vor/NboAttrLog.h"
#include "Vor/Text.h"

namespace {

using Orvek::GenericIntfId;
using Orvek::IntfId;

struct NameCase {
  char const* name;
  U64 raw;
  char const* shortName;
};

// Every kind of the scheme, at the edges of its slots.
NameCase const kNames[] = {
    {"", 0xFFFFFFFFu, ""},
    {"Ethernet0", 0x01400000, "Et0"},
    {"Ethernet1", 0x01400001, "Et1"},
    {"Ethernet4194303", 0x017FFFFF, "Et4194303"},
    {"Ethernet3/1", 0x01801801, "Et3/1"},
    {"Ethernet2047/2047", 0x01BFFFFF, "Et2047/2047"},
    {"Ethernet1/2/3", 0x01C04103, "Et1/2/3"},
    {"Ethernet255/127/127", 0x01FFFFFF, "Et255/127/127"},
    {"Port-Channel10", 0x0240000A, "Po10"},
    {"Vlan4094", 0x03400FFE, "Vl4094"},
    {"Vxlan1", 0x04400001, "Vx1"},
    {"Management1", 0x05400001, "Ma1"},
    {"Management1/1", 0x05800801, "Ma1/1"},
    {"PeerEthernet7", 0x0A400007, "PeerEt7"},
    {"PeerEthernet3/1", 0x0A801801, "PeerEt3/1"},
    {"PeerEthernet1/2/3", 0x0AC04103, "PeerEt1/2/3"},
    {"PeerPort-Channel10", 0x0B40000A, "PeerPo10"},
    {"Mlag0", 0x10400000, "Mlag0"},
    {"Mlag65535", 0x1040FFFF, "Mlag65535"},
};

TEST(IntfIdTest, EveryKindRoundTripsThroughRawTextAndLog) {
  for (NameCase const& c : kNames) {
    SCOPED_TRACE(c.name);
    IntfId const id{Vor::String8(c.name)};
    EXPECT_EQ(id.intfId(), c.raw);
    EXPECT_EQ(id.stringValue(), c.name);
    EXPECT_EQ(id.shortName(), c.shortName);

    IntfId fromRaw;
    fromRaw.intfIdIs(c.raw);
    EXPECT_EQ(fromRaw.stringValue(), c.name);
    EXPECT_EQ(fromRaw, id);

    Vor::String8 const text = Orvek::valueToStrep(id);
    EXPECT_EQ(text, Vor::valueToStrep(Vor::String8(c.name)));
    EXPECT_EQ(Vor::strepToValue<IntfId>(text), id);

    std::ostringstream os;
    os << id;
    EXPECT_EQ(os.str(), c.name);

    Vor::Ptr<Vor::NboAttrLog::Out> out = new Vor::NboAttrLog::Out;
    out << id;
    Vor::NboAttrLog::In in(out->bytes());
    EXPECT_EQ(IntfId(&in, Vor::StreamBogon()), id);
    EXPECT_EQ(in.remaining(), 0u) << "the reader takes what the writer wrote";
  }
}

TEST(IntfIdTest, DefaultIsTheEmptyNameAndHandleInitializedReplaces) {
  IntfId id;
  EXPECT_EQ(id.intfId(), 0xFFFFFFFFu);
  EXPECT_EQ(id.stringValue(), "");
  EXPECT_TRUE(!id);

  id.handleInitialized("Vlan5");
  EXPECT_EQ(id.stringValue(), "Vlan5");
  EXPECT_FALSE(!id);
  id.handleInitialized("");
  EXPECT_EQ(id, IntfId());
}

TEST(IntfIdTest, NamesOutsideTheSchemeAreRefusedNamingTheName) {
  struct BadName {
    char const* name;
    char const* message;
  };
  BadName const cases[] = {
      {"Foo1", "invalid interface name 'Foo1'"},
      {"ethernet1", "invalid interface name 'ethernet1'"},
      {"Et1", "invalid interface name 'Et1'"},
      {"Ethernet", "invalid interface name 'Ethernet'"},
      {" Ethernet1", "invalid interface name ' Ethernet1'"},
      {"Ethernet1 ", "invalid interface name 'Ethernet1 '"},
      {"Ethernet01", "invalid interface name 'Ethernet01'"},
      {"Ethernet1/", "invalid interface name 'Ethernet1/'"},
      {"Ethernet1//2", "invalid interface name 'Ethernet1//2'"},
      {"Ethernet1/2/3/4", "invalid interface name 'Ethernet1/2/3/4'"},
      {"Ethernet-1", "invalid interface name 'Ethernet-1'"},
      {"Port-Channel1/2", "invalid interface name 'Port-Channel1/2'"},
      {"Management1/2/3", "invalid interface name 'Management1/2/3'"},
      {"Vlan1a", "invalid interface name 'Vlan1a'"},
      // Numbers too large for their slot.
      {"Ethernet4194304", "invalid interface name 'Ethernet4194304': 4194304 does not fit in 22 bits"},
      {"Ethernet1/2048", "invalid interface name 'Ethernet1/2048': 2048 does not fit in 11 bits"},
      {"Ethernet256/1/1", "invalid interface name 'Ethernet256/1/1': 256 does not fit in 8 bits"},
      {"Ethernet1/128/1", "invalid interface name 'Ethernet1/128/1': 128 does not fit in 7 bits"},
      {"Mlag65536", "invalid interface name 'Mlag65536': 65536 does not fit in 16 bits"},
      {"Vlan99999999999999999999",
       "invalid interface name 'Vlan99999999999999999999': 99999999999999999999 does not fit in 22 bits"},
  };
  for (BadName const& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      IntfId const id{Vor::String8(c.name)};
      ADD_FAILURE() << "accepted as " << id.intfId();
    } catch (Vor::RangeException const& e) {
      EXPECT_EQ(e.message(), c.message);
    }
    IntfId replaced{Vor::String8("Vlan5")};
    EXPECT_THROW(replaced.handleInitialized(c.name), Vor::RangeException);
  }
}

TEST(IntfIdTest, RawValuesOutsideTheSchemePrintTheirNumber) {
  U64 const raws[] = {
      U64(1) << 32 | 0x01400001,  // sub-type 1
      0x07400001,                 // no kind has type 7
      0x03800801,                 // Vlan with two parts
      0x01000001,                 // no parts
      0x10410000,                 // Mlag number past 16 bits
  };
  for (U64 raw : raws) {
    IntfId id;
    id.intfIdIs(raw);
    EXPECT_EQ(id.stringValue(), Vor::format("IntfId(0x%llx)", static_cast<unsigned long long>(raw)));
  }
}

TEST(IntfIdTest, OrdersByRawValue) {
  IntfId const eth1{Vor::String8("Ethernet1")};
  IntfId const eth2{Vor::String8("Ethernet2")};
  IntfId const vlan1{Vor::String8("Vlan1")};
  EXPECT_LT(eth1, eth2);
  EXPECT_LT(eth2, vlan1);
  EXPECT_LT(vlan1, IntfId());
  EXPECT_NE(eth1, eth2);
  EXPECT_EQ(eth1.hash(), IntfId(Vor::String8("Ethernet1")).hash());
}

TEST(GenericIntfIdTest, ReadsAndReplacesFields) {
  IntfId const id{Vor::String8("Ethernet1/2/3")};
  EXPECT_EQ(GenericIntfId::typeId(id), 1);
  EXPECT_EQ(GenericIntfId::parts(id), 3);
  EXPECT_EQ(GenericIntfId::subType(id), 0);
  EXPECT_EQ(GenericIntfId::part(id, 0), 1u);
  EXPECT_EQ(GenericIntfId::part(id, 1), 2u);
  EXPECT_EQ(GenericIntfId::part(id, 2), 3u);

  EXPECT_EQ(GenericIntfId::partIs(id, 0, 255).stringValue(), "Ethernet255/2/3");
  EXPECT_EQ(GenericIntfId::partIs(id, 1, 127).stringValue(), "Ethernet1/127/3");
  EXPECT_EQ(GenericIntfId::partIs(id, 2, 0).stringValue(), "Ethernet1/2/0");
  EXPECT_EQ(GenericIntfId::typeIdIs(id, 10).stringValue(), "PeerEthernet1/2/3");

  IntfId const mgmt{Vor::String8("Management1/1")};
  EXPECT_EQ(GenericIntfId::partIs(mgmt, 1, 2047).stringValue(), "Management1/2047");
  EXPECT_EQ(GenericIntfId::partIs(IntfId(Vor::String8("Vlan1")), 0, 4094).stringValue(), "Vlan4094");

  IntfId withSubType;
  withSubType.intfIdIs(U64(0x2A) << 32 | id.intfId());
  EXPECT_EQ(GenericIntfId::subType(withSubType), 0x2A);
}

TEST(GenericIntfIdTest, RefusesIndexesAndNumbersOutsideTheSlots) {
  IntfId const id{Vor::String8("Ethernet3/1")};
  EXPECT_THROW(GenericIntfId::part(id, 2), Vor::RangeException);
  EXPECT_THROW(GenericIntfId::partIs(id, 2, 1), Vor::RangeException);
  EXPECT_THROW(GenericIntfId::partIs(id, 0, 2048), Vor::RangeException);
  EXPECT_THROW(GenericIntfId::partIs(IntfId(Vor::String8("Ethernet1/1/1")), 1, 128), Vor::RangeException);
  IntfId noParts;
  noParts.intfIdIs(0x01000001);
  EXPECT_THROW(GenericIntfId::part(noParts, 0), Vor::RangeException);
}

TEST(GenericIntfIdTest, DescriptorListsTheAttributesInOrder) {
  struct Expected {
    char const* name;
    Vor::AttributeId id;
    char const* type;
    std::vector<char const*> argNames;
    std::vector<char const*> argTypes;
  };
  std::vector<Expected> const expected = {
      {"stringValue", 2, "Vor::String8", {}, {}},
      {"shortName", 3, "Vor::String8", {}, {}},
      {"handleInitialized", 4, nullptr, {"stringValue"}, {"Vor::String"}},
      {"defaultAttribute", 5, "Vor::String8", {}, {}},
      {"intfId", 6, "U64", {}, {}},
      {"emptyIntfId", 7, "U64", {}, {}},
      {"hash", 8, "U32", {}, {}},
      {"typeId", 130, "U8", {"intfId"}, {"Orvek::IntfId"}},
      {"typeIdIs", 131, "Orvek::IntfId", {"intfId", "typeId"}, {"Orvek::IntfId", "U8"}},
      {"part", 132, "U32", {"intfId", "index"}, {"Orvek::IntfId", "U8"}},
      {"partIs", 133, "Orvek::IntfId", {"intfId", "index", "part"}, {"Orvek::IntfId", "U8", "U32"}},
      {"parts", 134, "U8", {"intfId"}, {"Orvek::IntfId"}},
      {"subType", 135, "U8", {"intfId"}, {"Orvek::IntfId"}},
  };
  Vor::VorType* const type = GenericIntfId::_fwkType();
  EXPECT_EQ(type->name(), Vor::Name("GenericIntfId"));
  EXPECT_EQ(type->base(), nullptr);
  EXPECT_EQ(type, GenericIntfId::_fwkType());
  auto const& queue = type->attributeQ();
  ASSERT_EQ(queue.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    Expected const& e = expected[i];
    SCOPED_TRACE(e.name);
    Vor::VorAttr const& attr = *queue[i];
    EXPECT_EQ(attr.name(), Vor::Name(e.name));
    EXPECT_EQ(attr.id(), e.id);
    EXPECT_EQ(attr.owner(), type);
    if (e.type) {
      ASSERT_NE(attr.type(), nullptr);
      EXPECT_EQ(Vor::VorType::qualifiedName(attr.type()), Vor::Name(e.type));
    } else {
      EXPECT_EQ(attr.type(), nullptr);
    }
    ASSERT_EQ(attr.argNames().size(), e.argNames.size());
    for (std::size_t a = 0; a < e.argNames.size(); ++a) {
      EXPECT_EQ(attr.argNames()[a], Vor::Name(e.argNames[a]));
      EXPECT_EQ(attr.argTypes()[a], Vor::Name(e.argTypes[a]));
    }
    EXPECT_EQ(type->typeAttr()->attr(e.name), queue[i]);
  }
}

TEST(IntfIdTest, WrapperComparesReadsTextAndBuildsFromAName) {
  Vor::VorType* const type = IntfId::_fwkType();
  EXPECT_EQ(type->name(), Vor::Name("IntfId"));
  EXPECT_EQ(Vor::VorType::typeNode("Orvek::IntfId"), type);

  IntfId const eth1{Vor::String8("Ethernet1")};
  Vor::Ptr<Vor::GenericIf> const wrapper = Vor::wrap(type, eth1, true);
  EXPECT_EQ(wrapper->strRep(), "'Ethernet1'");
  Vor::Ptr<Vor::GenericIf> const parsed = type->genericIf(Vor::String8("'Ethernet2'"), false);

  auto boolOf = [](Vor::Ptr<Vor::GenericIf> const& w) {
    return *static_cast<bool const*>(w->voidPtrIs(Vor::Builtin<bool>::_fwkType()));
  };
  EXPECT_FALSE(boolOf(wrapper->attributeOp({0, Vor::GenericIf::opEqual}, parsed, nullptr)));
  EXPECT_TRUE(boolOf(wrapper->attributeOp({0, Vor::GenericIf::opLess}, parsed, nullptr)));
  EXPECT_FALSE(boolOf(wrapper->attributeOp({0, Vor::GenericIf::opNot}, nullptr, nullptr)));

  Vor::Ptr<Vor::GenericIf> const args =
      Vor::GenericIf::List_::listIs({Vor::wrap(Vor::Builtin<Vor::String8>::_fwkType(), Vor::String8("Vlan7"), true)});
  Vor::Ptr<Vor::GenericIf> const built = type->genericIf(args.ptr(), false);
  EXPECT_EQ(*static_cast<IntfId const*>(built->voidPtrIs(type)), IntfId(Vor::String8("Vlan7")));
}

TEST(IntfIdKindTest, KindTestsAndPeerConversions) {
  IntfId const eth{Vor::String8("Ethernet3/1")};
  IntfId const po{Vor::String8("Port-Channel10")};
  IntfId const peerEth{Vor::String8("PeerEthernet3/1")};
  IntfId const peerPo{Vor::String8("PeerPort-Channel10")};
  IntfId const vlan{Vor::String8("Vlan10")};

  struct KindCase {
    IntfId id;
    bool eth, po, peerEth, peerPo;
  };
  KindCase const kinds[] = {
      {eth, true, false, false, false},   {po, false, true, false, false},   {peerEth, false, false, true, false},
      {peerPo, false, false, false, true}, {vlan, false, false, false, false}, {IntfId(), false, false, false, false},
  };
  for (KindCase const& k : kinds) {
    SCOPED_TRACE(k.id.stringValue());
    EXPECT_EQ(Orvek::EthIntfId::isEthIntfId(k.id), k.eth);
    EXPECT_EQ(Orvek::PortChannelIntfId::isPortChannelIntfId(k.id), k.po);
    EXPECT_EQ(Orvek::PeerEthIntfId::isPeerEthIntfId(k.id), k.peerEth);
    EXPECT_EQ(Orvek::PeerPortChannelIntfId::isPeerPortChannelIntfId(k.id), k.peerPo);
  }

  EXPECT_EQ(Orvek::PeerEthIntfId::toPeerEthIntfId(eth), peerEth);
  EXPECT_EQ(Orvek::PeerEthIntfId::fromPeerEthIntfId(peerEth), eth);
  EXPECT_EQ(Orvek::PeerPortChannelIntfId::toPeerPortChannelIntfId(po), peerPo);
  EXPECT_EQ(Orvek::PeerPortChannelIntfId::fromPeerPortChannelIntfId(peerPo), po);

  EXPECT_THROW(Orvek::PeerEthIntfId::toPeerEthIntfId(po), Vor::RangeException);
  EXPECT_THROW(Orvek::PeerEthIntfId::toPeerEthIntfId(peerEth), Vor::RangeException);
  EXPECT_THROW(Orvek::PeerEthIntfId::fromPeerEthIntfId(eth), Vor::RangeException);
  EXPECT_THROW(Orvek::PeerPortChannelIntfId::toPeerPortChannelIntfId(eth), Vor::RangeException);
  EXPECT_THROW(Orvek::PeerPortChannelIntfId::fromPeerPortChannelIntfId(po), Vor::RangeException);
  try {
    Orvek::PeerEthIntfId::toPeerEthIntfId(vlan);
    ADD_FAILURE() << "converted";
  } catch (Vor::RangeException const& e) {
    EXPECT_EQ(e.message(), "toPeerEthIntfId: 'Vlan10' is not an Ethernet interface");
  }
}

}  // namespace
