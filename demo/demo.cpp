// Prints the text forms of a few MLAG values and parses them back.
#include <iostream>

#include "frame/Mlag.h"
#include "frame/MlagIntfId.h"
#include "Vor/Text.h"

int main() {
  Mlag::HostEntryKey const key(10, Orvek::EthAddr(0x00, 0x1c, 0x73, 0x0a, 0x0b, 0x0c));
  Mlag::HostEntry const entry(key, "Ethernet1", 3, 5.5, Bridging::configuredStaticMac);
  Mlag::ReloadDelay const delay(Mlag::reloadDelayConfigured, 300);
  Mlag::IntfStatus status;
  status.statusIs(Mlag::linkActive);
  status.peerIntfNameIs("PeerEthernet1");
  status.changeCountIs(2);

  std::cout << "host entry:      " << entry << '\n';
  std::cout << "reload delay:    " << delay << '\n';
  std::cout << "interface state: " << status << '\n';
  std::cout << "MLAG state:      " << Mlag::valueToStrep(Mlag::primary) << '\n';
  std::cout << "MLAG interface:  " << Orvek::MlagIntfId("Mlag5") << '\n';

  auto const parsed = Vor::strepToValue<Mlag::HostEntry>(Mlag::valueToStrep(entry));
  std::cout << "parsed back:     " << (parsed == entry ? "equal" : "DIFFERENT") << '\n';
  return parsed == entry ? 0 : 1;
}
