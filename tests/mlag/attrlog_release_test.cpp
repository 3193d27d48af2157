// What a poll's callbacks may do to the end that calls them. An onPeerGone or onMount handler, or
// an observer of a copy, may drop the last count on the connection end, close its connection, let
// another end adopt its copies, or mount an entity and poll again: the poll returns cleanly and
// touches nothing that went (the sanitizer build sees any read of freed memory). A socket dropped
// by an observer in the middle of a full send keeps the frame being applied readable until it is
// done, and nothing more of it or after it is applied. A poll takes a bounded share of its input,
// so that an end flooded with refused frames does not hold up another end polled beside it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "mlag/Config.h"
#include "mlag/Status.h"
#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "Vor/UnixConnection.h"

namespace {

using Mlag::Config;
using Vor::AttrLogConnection;
using Vor::Ptr;

Orvek::IntfId intf(int i) { return Orvek::IntfId(Vor::String8("Ethernet" + std::to_string(i / 100 + 1) + "/" + std::to_string(i % 100 + 1))); }

Ptr<Config> configOf(int entries) {
  Ptr<Config> const c = Mlag::configFactory("mlag");
  for (int i = 0; i < entries; ++i) c->intfConfigIs(intf(i), Mlag::IntfConfig(Vor::String8("v" + std::to_string(i))));
  return c;
}

// Calls `action` on the tenth entry it hears.
class OnTenthEntry : public Config::Notifiee {
 public:
  explicit OnTenthEntry(std::function<void()> action) : action_(std::move(action)) {}
  void onIntfConfig(Orvek::IntfId const&) override {
    if (++heard == 10) action_();
  }
  int heard = 0;

 private:
  std::function<void()> action_;
};

enum class Site { peerGone, mount, observer };
enum class Action { release, close, adopt, mountAndPoll };

struct Case {
  Site site;
  Action action;
};

std::string nameOf(Case const& c) {
  static char const* const sites[] = {"onPeerGone", "onMount", "observer"};
  static char const* const actions[] = {"release", "close", "adopt", "mountAndPoll"};
  return std::string(sites[int(c.site)]) + " " + actions[int(c.action)];
}

TEST(AttrLogRelease, AHandlerOrObserverMayReleaseCloseAdoptOrPollTheEndThatCalledIt) {
  std::vector<Case> cases;
  for (Site site : {Site::peerGone, Site::mount, Site::observer}) {
    for (Action action : {Action::release, Action::close, Action::adopt, Action::mountAndPoll}) cases.push_back({site, action});
  }
  for (Case const& c : cases) {
    SCOPED_TRACE(nameOf(c));
    Ptr<Config> const original = configOf(50);
    Vor::LocalConnectionPair pair;
    Ptr<AttrLogConnection> const publisher = new AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
    Ptr<AttrLogConnection> log = new AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
    // The end that takes over, on a pair of its own.
    Vor::LocalConnectionPair other;
    Ptr<AttrLogConnection> const next = new AttrLogConnection(other.end(1).out(), other.end(1).in(), 1);
    Ptr<Mlag::Status> const ours = Mlag::statusFactory("ours");
    bool acted = false;
    Ptr<Config> copy;
    auto const act = [&] {
      acted = true;
      switch (c.action) {
        case Action::release: log = nullptr; break;
        case Action::close: pair.end(1).close(); break;
        case Action::adopt:
          next->adoptCopiesOf(*log);
          log = next;
          break;
        case Action::mountAndPoll:
          log->mount(ours);
          log->poll();
          break;
      }
    };
    Ptr<OnTenthEntry> const observer = new OnTenthEntry(c.site == Site::observer ? std::function<void()>(act) : [] {});
    log->onMountIs([&](Ptr<Vor::Entity> const& e) {
      copy = dynamic_cast<Config*>(e.ptr());
      observer->isRegisteredNotifieeIs(true);
      observer->notifierIs(copy);
      if (c.site == Site::mount) act();
    });
    if (c.site == Site::peerGone) log->onPeerGoneIs(act);
    publisher->mount(original);
    AttrLogConnection* const polled = log.ptr();
    EXPECT_NO_THROW(polled->poll());
    if (c.site == Site::peerGone) {
      ASSERT_FALSE(acted);
      ASSERT_TRUE(copy);
      EXPECT_EQ(Vor::reflectiveDifference(*copy, *original), "") << log->lastError();
      pair.end(0).close();
      EXPECT_NO_THROW(polled->poll());
    }
    ASSERT_TRUE(acted);
    ASSERT_TRUE(copy);
    switch (c.action) {
      case Action::release:
        // The end released calls nothing more: no entry of the frame after the release is applied.
        EXPECT_FALSE(log);
        EXPECT_EQ(observer->heard, c.site == Site::observer ? 10 : c.site == Site::mount ? 0 : 50);
        break;
      case Action::close: EXPECT_NO_THROW(log->poll()); break;
      case Action::adopt:
        ASSERT_EQ(next->copiesOutOfStep().size(), 1u);
        EXPECT_EQ(next->copiesOutOfStep()[0], Ptr<Vor::Entity>(copy));
        EXPECT_TRUE(log->entities().empty());
        EXPECT_NO_THROW(log->poll());
        break;
      case Action::mountAndPoll:
        // The entity mounted from the handler reaches the publisher, and the copy is completed;
        // with the peer gone, nothing is sent.
        for (int i = 0; i < 100 && publisher->poll() + log->poll() != 0; ++i) {
        }
        EXPECT_EQ(Vor::reflectiveDifference(*copy, *original), "") << log->lastError();
        EXPECT_EQ(publisher->entities().size(), c.site == Site::peerGone ? 1u : 2u) << publisher->lastError();
        EXPECT_EQ(log->invariantViolation(), "");
        break;
    }
  }
}

// The two ends of a stream connection, Unix-domain or TCP.
std::pair<Ptr<Vor::UnixConnection>, Ptr<Vor::UnixConnection>> socketsOver(bool tcp) {
  if (!tcp) return Vor::UnixConnection::pair();
  Ptr<Vor::UnixListener> const listener = Vor::UnixListener::listen("127.0.0.1:0");
  Ptr<Vor::UnixConnection> const a = Vor::UnixConnection::connect(listener->address());
  Ptr<Vor::UnixConnection> b;
  for (int i = 0; i < 1000 && !b; ++i) b = listener->accept();
  while (a->connecting()) a->poll(10);
  return {a, b};
}

Mlag::HostEntry hostEntry(int i) {
  Mlag::HostEntryKey const key(U16(1 + i % 4000), Orvek::EthAddr(0, 0x1c, 0x73, U8(i >> 16), U8(i >> 8), U8(i)));
  return Mlag::HostEntry(key, "Ethernet1", U32(i), 0.0, Bridging::EntryType());
}

TEST(AttrLogRelease, ASocketDroppedByAnObserverInTheMiddleOfAFullSendIsReadNoFurther) {
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "TCP" : "Unix-domain");
    auto [publisherSocket, subscriberSocket] = socketsOver(tcp);
    Ptr<Mlag::HostTable> const table = Mlag::hostTableFactory("hosts");
    for (int i = 0; i < 5000; ++i) table->hostEntryIs(hostEntry(i));
    Ptr<AttrLogConnection> const publisher = new AttrLogConnection(publisherSocket->out(), publisherSocket->in(), 0);
    Ptr<AttrLogConnection> const subscriber = new AttrLogConnection(subscriberSocket->out(), subscriberSocket->in(), 1);
    // On its 100th entry, the observer drops the subscriber's socket: its last count.
    class DropOnHundredth : public Mlag::HostTable::Notifiee {
     public:
      explicit DropOnHundredth(Ptr<Vor::UnixConnection>* socket) : socket_(socket) {}
      void onHostEntry(Mlag::HostEntryKey const&) override {
        if (++heard == 100) *socket_ = nullptr;
      }
      int heard = 0;

     private:
      Ptr<Vor::UnixConnection>* socket_;
    };
    Ptr<DropOnHundredth> const observer = new DropOnHundredth(&subscriberSocket);
    Ptr<Mlag::HostTable> copy;
    subscriber->onMountIs([&](Ptr<Vor::Entity> const& e) {
      copy = dynamic_cast<Mlag::HostTable*>(e.ptr());
      observer->isRegisteredNotifieeIs(true);
      observer->notifierIs(copy);
    });
    publisher->mount(table);
    // The publisher's output is far larger than what the subscriber reads at once: frames arrive
    // several at a time, and the socket goes in the middle of one.
    for (int round = 0; round < 2000 && subscriberSocket; ++round) {
      publisherSocket->poll(0);
      publisher->flowOutPasses();
      subscriberSocket->poll(1);
      EXPECT_NO_THROW(subscriber->poll());
    }
    ASSERT_FALSE(subscriberSocket) << "the observer dropped the socket";
    ASSERT_TRUE(copy);
    EXPECT_EQ(observer->heard, 100) << "nothing of the frame after the entry that dropped the socket is applied";
    EXPECT_EQ(copy->hostEntry().size(), 100u);
    // The end goes on, with nothing more to take.
    EXPECT_NO_THROW(subscriber->poll());
    EXPECT_EQ(observer->heard, 100);
    EXPECT_EQ(subscriber->invariantViolation(), "");
  }
}

// A hand-made frame of `messages` messages for entity `entity`, attribute `attr`, each with the
// one-byte payload 1, all but the first under the first's header (a flags byte of 0).
void putVar(std::vector<U8>& bytes, U64 v) {
  for (; v >= 0x80; v >>= 7) bytes.push_back(U8(v | 0x80));
  bytes.push_back(U8(v));
}
std::vector<U8> floodFrame(Vor::EntityId entity, Vor::AttributeId attr, std::size_t messages) {
  std::vector<U8> frame(4, 0);
  frame.push_back(Vor::NboAttrLog::HeaderFlags::kHasEntity | Vor::NboAttrLog::HeaderFlags::kHasAttr);
  putVar(frame, entity);
  putVar(frame, U64(attr));
  for (std::size_t i = 0; i < messages; ++i) {
    if (i > 0) frame.push_back(0);
    frame.push_back(1);
    frame.push_back(1);
  }
  U32 const length = U32(frame.size() - 4);
  for (int i = 0; i < 4; ++i) frame[i] = U8(length >> (24 - 8 * i));
  return frame;
}

TEST(AttrLogRelease, APollTakesItsBudgetSoThatAFloodedEndHoldsUpNoOther) {
  // Two subscribers of one publisher's Mlag::Config each; the first is flooded besides with frames
  // of messages for an entity it does not have.
  Ptr<Config> const original = configOf(0);
  struct Subscriber {
    Vor::LocalConnectionPair pair{64 << 20};
    Ptr<AttrLogConnection> publisher = new AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
    Ptr<AttrLogConnection> log = new AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
    Config* copy() const { return log->entities().empty() ? nullptr : dynamic_cast<Config*>(log->entities()[0].ptr()); }
  };
  Subscriber flooded;
  Subscriber quiet;
  for (Subscriber* s : {&flooded, &quiet}) {
    s->publisher->mount(original);
    s->log->poll();
    ASSERT_TRUE(s->copy());
  }
  flooded.log->pollBudgetIs(256 * 1024);
  std::vector<U8> const frame = floodFrame(1001, 258, 100000);
  std::size_t const frames = 20;
  for (std::size_t i = 0; i < frames; ++i) flooded.pair.end(0).out()->writeFrame(frame);
  // Each round polls both ends once; every change reaches the quiet end in the round it is made,
  // while the flooded one works through its input a budget at a time.
  std::size_t rounds = 0;
  for (U32 heartbeat = 1; flooded.log->refused() < frames * 100000; ++heartbeat, ++rounds) {
    ASSERT_LT(rounds, 1000u);
    original->heartbeatIntervalIs(heartbeat);
    for (Subscriber* s : {&flooded, &quiet}) {
      s->publisher->poll();
      std::size_t const taken = s->log->poll();
      // A frame is taken whole; the budget is spent on the first.
      if (s == &flooded) {
        EXPECT_LE(taken, 100000u + 10u) << "a poll stops at its budget";
      }
    }
    ASSERT_EQ(quiet.copy()->heartbeatInterval(), heartbeat);
  }
  EXPECT_GE(rounds, frames) << "the flood took a poll a frame";
  EXPECT_EQ(flooded.log->refused(), frames * 100000);
  EXPECT_EQ(flooded.log->lastError(), "attribute log: no entity with id 1001 on this connection");
  // The flooded end's copy catches up once its input is worked through.
  flooded.publisher->poll();
  flooded.log->poll();
  EXPECT_EQ(flooded.copy()->heartbeatInterval(), original->heartbeatInterval());
}

}  // namespace
