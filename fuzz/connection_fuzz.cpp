// Feeds arbitrary bytes, cut into frames by their length fields, to a connection end on which a
// Mlag::Config, a Mlag::VirtualMacConfigDir with a child and a lone Mlag::VirtualMacConfig are
// mounted, as if a peer had sent them. Every message is applied or refused whole; anything else
// (a crash, a read outside the input, undefined behaviour, an exception leaving poll) is a fault.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "mlag/Config.h"
#include "Vor/AttrLog.h"

namespace {

using Vor::Ptr;

// An input that delivers the frames it was given.
class Feed : public Vor::Connection::In {
 public:
  std::deque<std::vector<U8>> frames;
  bool nextFrame(std::vector<U8>* frame) override {
    if (frames.empty()) return false;
    *frame = std::move(frames.front());
    frames.pop_front();
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  Vor::LocalConnectionPair pair(1 << 20);
  Ptr<Feed> const feed = new Feed;
  Ptr<Vor::AttrLogConnection> const end = new Vor::AttrLogConnection(pair.end(0).out(), feed, 0);
  Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
  config->intfConfigIs(Orvek::IntfId("Port-Channel10"), Mlag::IntfConfig("Mlag10"));
  Ptr<Mlag::VirtualMacConfigDir> const dir = Mlag::virtualMacConfigDirFactory("vmac");
  dir->virtualMacConfigIs("vrrp")->virtualMacEntryIs(Mlag::HostEntryKey(10, Orvek::EthAddr(0, 0, 0, 0, 0, 1)), true);
  Ptr<Mlag::VirtualMacConfig> const lone = new Mlag::VirtualMacConfig("varp");
  end->mount(config);
  end->mount(dir);
  end->mount(lone);

  std::size_t at = 0;
  while (size - at >= 4) {
    std::size_t const length = (std::size_t(data[at]) << 24) | (std::size_t(data[at + 1]) << 16) |
                               (std::size_t(data[at + 2]) << 8) | std::size_t(data[at + 3]);
    std::size_t const frameSize = std::min(size - at, length + 4);
    feed->frames.emplace_back(data + at, data + at + frameSize);
    at += frameSize;
  }
  std::vector<U8> drained;
  while (!feed->frames.empty()) {
    end->poll();
    while (pair.end(1).in()->nextFrame(&drained)) {
    }
  }
  // A peer may mark entities non-destructing, which keeps them for ever; unmark them, so that
  // what the run leaves behind shows as a leak only when something else holds it.
  for (auto const& entity : end->entities()) entity->isNondestructingIs(false);
  return 0;
}
