// Writes the seed corpus of the attribute-log fuzz target: real messages of the values the
// readers take, one file each, into the directory given.
#include <fstream>
#include <string>

#include "Orvek/IntfId.h"
#include "frame/Mlag.h"
#include "Vor/NboAttrLog.h"

namespace {

template <class Write>
void seed(std::string const& dir, char const* name, Vor::AttributeId attrId, Write&& write) {
  Vor::Ptr<Vor::NboAttrLog::Out> const out = new Vor::NboAttrLog::Out;
  Vor::NboAttrLog::MsgHeader header;
  header.entityId = 3;
  header.attrId = attrId;
  header.variableSize = true;
  out->nextHeaderIs(header);
  out->transactTokenIs(Vor::Connection::Out::tokenBegin);
  write(out);
  out->transactTokenIs(Vor::Connection::Out::tokenEnd);
  std::ofstream file(dir + "/" + name, std::ios::binary);
  file.write(reinterpret_cast<char const*>(out->bytes().data()), static_cast<std::streamsize>(out->bytes().size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  std::string const dir = argv[1];
  Mlag::HostEntryKey const key(10, Orvek::EthAddr(0, 0x1c, 0x73, 1, 2, 3));
  seed(dir, "host-entry-key", 0, [&](auto const& out) { out << key; });
  seed(dir, "host-entry", 1, [&](auto const& out) {
    out << Mlag::HostEntry(key, "Ethernet1", 3, 5.5, Bridging::peerDynamicMac);
  });
  seed(dir, "intf-status", 2, [](auto const& out) {
    Mlag::IntfStatus status;
    status.statusIs(Mlag::linkActive);
    status.peerIntfNameIs("PeerEthernet1");
    out << status;
  });
  seed(dir, "reload-delay", 3, [](auto const& out) { out << Mlag::ReloadDelay(Mlag::reloadDelayConfigured, 300); });
  seed(dir, "intf-config", 4, [](auto const& out) { out << Mlag::IntfConfig("Mlag10"); });
  seed(dir, "text-piece", 5, [](auto const& out) {
    Vor::String8 const text("pod1");
    auto at = text.begin();
    out->writeTextPiece(text, at);
  });
  seed(dir, "sections", 6, [](auto const& out) {
    out->currentPayloadSectionIs(1);
    out->writeString("Mlag::Config");
    out->currentPayloadSectionIs(3);
    out->writeString("c");
  });
  seed(dir, "intf-id", 7, [](auto const& out) {
    out << Orvek::IntfId("Ethernet1/2") << Orvek::EthAddr(1, 2, 3, 4, 5, 6);
  });
  return 0;
}
