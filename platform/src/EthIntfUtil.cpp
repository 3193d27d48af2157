/*
 * Translates Ethernet speeds to bits per second and addresses to raw byte strings.
 */
#include "EthIntf/EthIntfUtil.h"

namespace EthIntf {

double ethSpeedToBitsPerSecond(Interface::EthSpeed speed) {
  switch (speed) {
    case Interface::speed10Mbps: return 10e6;
    case Interface::speed100Mbps: return 100e6;
    case Interface::speed1Gbps: return 1e9;
    case Interface::speed10Gbps: return 10e9;
    case Interface::speed25Gbps: return 25e9;
    case Interface::speed40Gbps: return 40e9;
    case Interface::speed50Gbps: return 50e9;
    case Interface::speed100Gbps: return 100e9;
    case Interface::speed200Gbps: return 200e9;
    case Interface::speed400Gbps: return 400e9;
    // Leaves the switch so that an unknown speed, like a value matching no case, yields 0.0.
    case Interface::speedUnknown: break;
  }
  return 0.0;
}

Vor::String8 ethAddrToBytesString(Orvek::EthAddr const& addr) {
  // The explicit length keeps zero bytes inside the address from ending the string.
  return Vor::String8(reinterpret_cast<char const*>(addr.bytes()), 6);
}

}  // namespace EthIntf
