// Interface status objects, and the descriptors of the interface configuration and status types
// that the model refers to by type.
#pragma once

#include "Interface/IntfTypes.h"
#include "Orvek/EthAddr.h"
#include "Orvek/IntfId.h"
#include "Vor/Entity.h"
#include "Vor/Ptr.h"
#include "Vor/VorType.h"

namespace Interface {

// The status of one interface.
class IntfStatus : public Vor::VFPtrInterface {
 public:
  explicit IntfStatus(Orvek::IntfId const& intfId) : intfId_(intfId) {}
  Orvek::IntfId const& intfId() const { return intfId_; }

 private:
  Orvek::IntfId const intfId_;
};

// The status of an interface of the peer switch, as learned from the peer.
class PeerIntfStatus : public IntfStatus {
 public:
  explicit PeerIntfStatus(Orvek::IntfId const& intfId) : IntfStatus(intfId) {}

  EthSpeed speed() const { return speed_; }
  void speedIs(EthSpeed speed) { speed_ = speed; }
  Orvek::EthAddr const& addr() const { return addr_; }
  void addrIs(Orvek::EthAddr const& addr) { addr_ = addr; }

 private:
  EthSpeed speed_ = speedUnknown;
  Orvek::EthAddr addr_;
};

// Interface configuration and status entities, which model attributes refer to. They can be
// mounted on a connection, so that a reference to one can be sent: the other side makes its own.
class EthIntfConfig : public Vor::Entity {
 public:
  static constexpr char kQualifiedName[] = "Interface::EthIntfConfig";
  explicit EthIntfConfig(Vor::Name const& name) : Vor::Entity(name) {}
  Vor::VorType const* fwkType() const override { return _fwkType(); }
  Vor::TypeTable const* vorTable() const override;
  static Vor::VorType* _fwkType();
};

class EthIntfStatus : public Vor::Entity {
 public:
  static constexpr char kQualifiedName[] = "Interface::EthIntfStatus";
  explicit EthIntfStatus(Vor::Name const& name) : Vor::Entity(name) {}
  Vor::VorType const* fwkType() const override { return _fwkType(); }
  Vor::TypeTable const* vorTable() const override;
  static Vor::VorType* _fwkType();
};

class VlanIntfConfig : public Vor::Entity {
 public:
  static constexpr char kQualifiedName[] = "Interface::VlanIntfConfig";
  explicit VlanIntfConfig(Vor::Name const& name) : Vor::Entity(name) {}
  Vor::VorType const* fwkType() const override { return _fwkType(); }
  Vor::TypeTable const* vorTable() const override;
  static Vor::VorType* _fwkType();
};

class VlanIntfStatus : public Vor::Entity {
 public:
  static constexpr char kQualifiedName[] = "Interface::VlanIntfStatus";
  explicit VlanIntfStatus(Vor::Name const& name) : Vor::Entity(name) {}
  Vor::VorType const* fwkType() const override { return _fwkType(); }
  Vor::TypeTable const* vorTable() const override;
  static Vor::VorType* _fwkType();
};

}  // namespace Interface
