// Feeds arbitrary bytes, as a connection would deliver them, to the attribute-log readers: frames
// are cut from the stream by their length fields and taken apart into their messages, and each
// payload is read as the values, sections and text pieces a receiver reads. Refusals are range errors; anything else
// (a crash, a read outside the input, undefined behaviour, another exception) is a fault.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Orvek/IntfId.h"
#include "frame/Mlag.h"
#include "p2p/Interface.h"
#include "Vor/NboAttrLog.h"

namespace {

using Vor::Ptr;

// Reads one payload the way the attribute id asks.
void readPayload(Vor::NboAttrLog::Message const& message) {
  Ptr<Vor::NboAttrLog::In> const in = message.payloadReader();
  switch (static_cast<U32>(message.header.attrId) % 10) {
    case 0: Mlag::HostEntryKey(in.ptr(), Vor::StreamBogon()); break;
    case 1: Mlag::HostEntry(in.ptr(), Vor::StreamBogon()); break;
    case 2: Mlag::IntfStatus(in.ptr(), Vor::StreamBogon()); break;
    case 3: Mlag::ReloadDelay(in.ptr(), Vor::StreamBogon()); break;
    case 4: Mlag::IntfConfig(in.ptr(), Vor::StreamBogon()); break;
    case 5: {
      Vor::String8 text;
      while (in->remaining() > 0 && !in->nextTextPiece(&text)) {
      }
      break;
    }
    case 6: {
      U8 number = 0;
      Ptr<Vor::NboAttrLog::In> section;
      while (in->nextSection(&number, &section)) {
        while (section->remaining() > 0) section->nextString();
      }
      break;
    }
    case 8: MlagP2p::HostEntry(in.ptr(), Vor::StreamBogon()); break;
    case 9: MlagP2p::IntfStatus(in.ptr(), Vor::StreamBogon()); break;
    default: {
      Orvek::IntfId(in.ptr(), Vor::StreamBogon());
      Orvek::EthAddr(in.ptr(), Vor::StreamBogon());
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  std::size_t at = 0;
  while (size - at >= 4) {
    std::size_t const length = (std::size_t(data[at]) << 24) | (std::size_t(data[at + 1]) << 16) |
                               (std::size_t(data[at + 2]) << 8) | std::size_t(data[at + 3]);
    std::size_t const frameSize = std::min(size - at, length + 4);
    std::vector<U8> const frame(data + at, data + at + frameSize);
    at += frameSize;
    try {
      for (auto const& message : Vor::NboAttrLog::decodeMessages(frame.data(), frame.size())) {
        try {
          readPayload(message);
        } catch (Vor::RangeException const&) {
          // Refused: the next message is read as if nothing happened.
        }
      }
    } catch (Vor::RangeException const&) {
      // A frame refused whole: the next frame is read as if nothing happened.
    }
  }
  return 0;
}
