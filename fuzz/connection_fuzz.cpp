// Feeds arbitrary bytes, cut into frames by their length fields, to a connection end on which a
// Mlag::Config, a Mlag::VirtualMacConfigDir with a child, a lone Mlag::VirtualMacConfig, the
// status roots (Mlag::Status with the interface entities it refers to, Mlag::ProtoStatus,
// Mlag::Hardware::Status, Mlag::HostTable), the tunnel roots (Mlag::TunnelStatus with two
// counters, Mlag::TunnelConfig, Mlag::TunnelCellStatus, a counter without its parent), the peer
// interface roots (MlagP2p::Status, the two interface directories with a child each,
// MlagP2p::HostTable, an interface status without its parent), the peer bridging roots (with an
// entry, a topology and a port), a lone entry, topology and port, the peer link aggregation roots
// (the LACP partners, the member configuration and status directories and the LAG interface
// statuses, with a child each) with a lone LAG status, member configuration and member status, an
// IGMP snooping tree (a VLAN with an entity of every type under it), a configuration tree three
// levels deep and two error-disable cause statuses are mounted, as if a peer had sent them. Every
// message is applied or refused whole; anything else (a crash, a read outside the input, undefined
// behaviour, an exception leaving poll) is a fault. After every message the end's invariants must
// hold (each agent bound to the live entity it was made for, under an id from the range of the end
// that gave it), and a message that was refused must have changed nothing: no entity of the end,
// mounted here or made by the peer, heard of any change while it was applied.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "fuzz/FuzzEntities.h"
#include "Vor/AttrLog.h"
#include "Vor/Keyed.h"

namespace {

using Vor::Ptr;

// An input that delivers the frames it was given, as many at a time as it is allowed.
class Feed : public Vor::Connection::In {
 public:
  std::deque<std::vector<U8>> frames;
  std::size_t allowed = 0;
  bool nextFrame(std::vector<U8>* frame) override {
    if (frames.empty() || allowed == 0) return false;
    --allowed;
    *frame = std::move(frames.front());
    frames.pop_front();
    return true;
  }
};

[[noreturn]] void fault(char const* what, Vor::String8 const& detail) {
  std::fprintf(stderr, "invariant broken: %s: %s\n", what, detail.c_str());
  std::abort();
}

// Counts the changes of every entity it watches, and watches the children they make.
class Watcher : public Vor::PtrInterface::NotifieeConst {
 public:
  std::size_t changes = 0;
  std::vector<Ptr<Watcher>>* all = nullptr;

  static void watch(Vor::Entity const* entity, std::vector<Ptr<Watcher>>& all) {
    Ptr<Watcher> const w = new Watcher;
    w->all = &all;
    // Weak, as an agent is: a watcher keeps nothing alive.
    w->isWeakReferenceIs(true);
    w->isRegisteredNotifieeIs(true);
    w->notifierIs(Ptr<Vor::PtrInterface const>(entity));
    all.push_back(w);
  }
  void vorOnAttribute(Vor::AttrRow const& row, void const* key) override {
    ++changes;
    auto const* entity = static_cast<Vor::Entity const*>(notifier());
    Vor::Entity const* child = nullptr;
    if (row.kind == Vor::AttrKind::children && key) child = static_cast<Vor::Entity const*>(row.keyed->find(*entity, key));
    if (row.kind == Vor::AttrKind::child) child = static_cast<Vor::Entity const*>(row.get(*entity));
    if (child) watch(child, *all);
  }
};

std::size_t changesOf(std::vector<Ptr<Watcher>> const& all) {
  std::size_t n = 0;
  for (auto const& w : all) n += w->changes;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  Vor::LocalConnectionPair pair(1 << 20);
  Ptr<Feed> const feed = new Feed;
  Ptr<Vor::AttrLogConnection> const end = new Vor::AttrLogConnection(pair.end(0).out(), feed, 0);
  FuzzEntities::Mounted const mounted = FuzzEntities::mountOn(*end);
  std::vector<Ptr<Watcher>> watchers;
  for (Vor::Entity const* e : mounted.all()) Watcher::watch(e, watchers);
  end->onMountIs([&](Ptr<Vor::Entity> const& entity) { Watcher::watch(entity.ptr(), watchers); });

  // A frame of several messages goes to the end as one frame for each message, so that each is
  // judged alone; a frame refused whole goes as it came.
  std::size_t at = 0;
  while (size - at >= 4) {
    std::size_t const length = (std::size_t(data[at]) << 24) | (std::size_t(data[at + 1]) << 16) |
                               (std::size_t(data[at + 2]) << 8) | std::size_t(data[at + 3]);
    std::size_t const frameSize = std::min(size - at, length + 4);
    std::vector<U8> const frame(data + at, data + at + frameSize);
    at += frameSize;
    std::vector<Vor::NboAttrLog::Message> messages;
    try {
      messages = Vor::NboAttrLog::decodeMessages(frame.data(), frame.size());
    } catch (Vor::RangeException const&) {
      feed->frames.push_back(frame);
      continue;
    }
    for (auto const& message : messages) {
      Ptr<Vor::NboAttrLog::Out> const alone = new Vor::NboAttrLog::Out;
      alone->beginMessage(message.header);
      alone->writeBytes(message.payload(), message.payloadSize);
      alone->endMessage();
      feed->frames.push_back(alone->bytes());
    }
  }
  std::vector<U8> drained;
  while (!feed->frames.empty()) {
    // One message at a time, so that each is judged alone.
    std::size_t const refused = end->refused();
    std::size_t const changes = changesOf(watchers);
    feed->allowed = 1;
    end->poll();
    if (end->refused() != refused && changesOf(watchers) != changes) fault("a refused message changed an entity", end->lastError());
    Vor::String8 const broken = end->invariantViolation();
    if (!broken.empty()) fault("the agents and their entities disagree", broken);
    while (pair.end(1).in()->nextFrame(&drained)) {
    }
  }
  // A peer may mark entities non-destructing, which keeps them for ever; unmark them, so that
  // what the run leaves behind shows as a leak only when something else holds it.
  for (auto const& entity : end->entities()) entity->isNondestructingIs(false);
  for (auto const& w : watchers) w->isRegisteredNotifieeIs(false);
  return 0;
}
