// Conversions of Ethernet interface attributes to the forms interface tables report.
#pragma once

#include "Interface/IntfTypes.h"
#include "Orvek/EthAddr.h"
#include "Vor/String.h"

namespace EthIntf {

// The speed in bits per second; 0 for speedUnknown and for undeclared numbers.
double ethSpeedToBitsPerSecond(Interface::EthSpeed speed);

// The six bytes of the address, first byte first, as a six-byte string.
Vor::String8 ethAddrToBytesString(Orvek::EthAddr const& addr);

}  // namespace EthIntf
