// A subscriber that loses its publisher: its connection end says the peer has gone, without
// throwing from its poll; the copies stay readable with their last values and out of step; and once
// it is connected again and the publisher mounts the same entities, their full sends replace the
// copies: what was removed meanwhile goes, the copies' observers hear only what changed, and the
// copies are in step again. Over the in-process pair, and over a Unix-domain socket with the
// publisher a process killed in the middle of a full send and started again with other contents.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "mlag/Config.h"
#include "mlag/Status.h"
#include "p2p/IgmpSnooping.h"
#include "p2p/Interface.h"
#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "Vor/UnixConnection.h"

namespace {

using Mlag::Config;
using Mlag::VirtualMacConfigDir;
using Vor::Ptr;

Orvek::IntfId intf(int i) { return Orvek::IntfId(Vor::String8("Ethernet" + std::to_string(i / 100 + 1) + "/" + std::to_string(i % 100 + 1))); }

// The entries of a publisher's Mlag::Config: `first` .. `last` - 1, each with its own value, those
// divisible by `changed` (when not 0) with another. The values are long, so that a full send of
// many entries is far more than the socket's buffers hold: a publisher killed while the subscriber
// has read a part of it cannot have sent it whole.
Ptr<Config> configOf(int first, int last, int changed, U32 heartbeat) {
  Ptr<Config> const c = Mlag::configFactory("mlag");
  std::string const padding(64, '.');
  for (int i = first; i < last; ++i) {
    std::string const value = (changed && i % changed == 0 ? "w" : "v") + std::to_string(i) + padding;
    c->intfConfigIs(intf(i), Mlag::IntfConfig(Vor::String8(value)));
  }
  c->heartbeatIntervalIs(heartbeat);
  return c;
}

// Counts what a copy's observers hear, by key.
class Heard : public Config::Notifiee {
 public:
  std::map<std::string, int> keys;
  int heartbeats = 0;
  void onIntfConfig(Orvek::IntfId const& key) override { ++keys[key.stringValue().stdString()]; }
  void onHeartbeatInterval() override { ++heartbeats; }
};

template <class T>
Ptr<T> copyOf(Vor::AttrLogConnection const& end) {
  for (auto const& e : end.entities())
    if (auto* c = dynamic_cast<T*>(e.ptr())) return c;
  for (auto const& e : end.copiesOutOfStep())
    if (auto* c = dynamic_cast<T*>(e.ptr())) return c;
  return nullptr;
}

// What an observer should hear when a collection goes from `before` to `after`: each key added,
// removed or given another value, once.
std::map<std::string, int> changesBetween(Config const& before, Config const& after) {
  std::map<std::string, int> changes;
  for (auto const& e : before.intfConfig()) {
    auto const* now = after.intfConfig().node(e.key);
    if (!now || !(now->value() == e.value->value())) changes[e.key.stringValue().stdString()] = 1;
  }
  for (auto const& e : after.intfConfig())
    if (!before.intfConfig().contains(e.key)) changes[e.key.stringValue().stdString()] = 1;
  return changes;
}

Ptr<Config> snapshotOf(Config const& c) {
  Ptr<Config> const s = Mlag::configFactory("snapshot");
  for (auto const& e : c.intfConfig()) s->intfConfigIs(e.key, e.value->value());
  return s;
}

TEST(AttrLogReconnect, CopiesOutliveTheirPeerAndAreReplacedByTheFullSendOfTheNextOne) {
  Ptr<Config> original = configOf(0, 300, 0, 10);
  Ptr<VirtualMacConfigDir> dir = Mlag::virtualMacConfigDirFactory("vmac");
  dir->virtualMacConfigIs("vrrp")->virtualMacEntryIs(Mlag::HostEntryKey(1, Orvek::EthAddr(0, 0, 0, 0, 0, 1)), true);
  dir->virtualMacConfigIs("varp");

  auto pair = std::make_unique<Vor::LocalConnectionPair>();
  Ptr<Vor::AttrLogConnection> publisher = new Vor::AttrLogConnection(pair->end(0).out(), pair->end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> subscriber = new Vor::AttrLogConnection(pair->end(1).out(), pair->end(1).in(), 1);
  int gone = 0;
  subscriber->onPeerGoneIs([&] { ++gone; });
  publisher->mount(original);
  publisher->mount(dir);
  auto const pump = [&] {
    for (int i = 0; i < 1000 && subscriber->poll() + publisher->poll() != 0; ++i) {
    }
  };
  pump();
  Ptr<Config> const copy = copyOf<Config>(*subscriber);
  Ptr<VirtualMacConfigDir> const copyDir = copyOf<VirtualMacConfigDir>(*subscriber);
  ASSERT_TRUE(copy && copyDir) << subscriber->lastError();
  ASSERT_EQ(Vor::reflectiveDifference(*copy, *original), "");
  EXPECT_TRUE(subscriber->inStep(copy.ptr()));

  // The publisher goes away: the subscriber learns it from its poll, once, and throws nothing.
  publisher = nullptr;
  pair->end(0).close();
  EXPECT_NO_THROW(subscriber->poll());
  EXPECT_NO_THROW(subscriber->poll());
  EXPECT_TRUE(subscriber->peerGone());
  EXPECT_EQ(subscriber->peerGoneReason(), "the peer closed its end");
  EXPECT_EQ(gone, 1);
  EXPECT_FALSE(subscriber->inStep(copy.ptr()));
  EXPECT_EQ(copy->intfConfig().size(), 300u) << "the copy keeps its last values";
  copy->heartbeatIntervalIs(10);  // a copy that changes while out of step sends nothing, and throws nothing
  EXPECT_NO_THROW(subscriber->poll());

  // A new publisher holds other contents; the subscriber connects to it and takes its copies along.
  Ptr<Config> const before = snapshotOf(*copy);
  original = configOf(100, 400, 7, 20);
  Ptr<VirtualMacConfigDir> const dir2 = Mlag::virtualMacConfigDirFactory("vmac");
  dir2->virtualMacConfigIs("vrrp")->virtualMacEntryIs(Mlag::HostEntryKey(2, Orvek::EthAddr(0, 0, 0, 0, 0, 2)), true);
  dir2->virtualMacConfigIs("glbp");
  Ptr<Heard> const heard = new Heard;
  heard->isRegisteredNotifieeIs(true);
  heard->notifierIs(copy);
  Vor::LocalConnectionPair pair2;
  Ptr<Vor::AttrLogConnection> const publisher2 = new Vor::AttrLogConnection(pair2.end(0).out(), pair2.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> const subscriber2 = new Vor::AttrLogConnection(pair2.end(1).out(), pair2.end(1).in(), 1);
  subscriber2->adoptCopiesOf(*subscriber);
  EXPECT_EQ(subscriber->entities().size(), 0u) << "the ended end holds nothing more";
  EXPECT_EQ(subscriber2->copiesOutOfStep().size(), 2u);
  EXPECT_FALSE(subscriber2->inStep(copy.ptr()));
  publisher2->mount(original);
  publisher2->mount(dir2);
  for (int i = 0; i < 1000 && subscriber2->poll() + publisher2->poll() != 0; ++i) {
  }
  EXPECT_EQ(subscriber2->refused(), 0u) << subscriber2->lastError();
  EXPECT_EQ(copyOf<Config>(*subscriber2), copy) << "the same copy, replaced in place";
  EXPECT_EQ(copyOf<VirtualMacConfigDir>(*subscriber2), copyDir);
  EXPECT_EQ(Vor::reflectiveDifference(*copy, *original), "");
  EXPECT_EQ(Vor::reflectiveDifference(*copyDir, *dir2), "");
  EXPECT_TRUE(subscriber2->inStep(copy.ptr()));
  EXPECT_TRUE(subscriber2->inStep(copyDir->virtualMacConfig("vrrp").ptr()));
  EXPECT_TRUE(subscriber2->copiesOutOfStep().empty());
  EXPECT_EQ(heard->keys, changesBetween(*before, *original)) << "the observers hear only what changed";
  EXPECT_EQ(heard->heartbeats, 1);
  EXPECT_TRUE(subscriber2->invariantViolation().empty()) << subscriber2->invariantViolation();
}

// ---------------------------------------------------------------------------------------------
// Zeros inside values

namespace Igmp = MlagP2p::IgmpSnooping;

// A publisher's originals that hold a zero inside a value: the mode of an IGMP reporter, and a host
// entry's time of each host table.
struct Zeros {
  Ptr<Igmp::Status> igmp = Igmp::statusFactory("igmp");
  Ptr<Igmp::ReporterStatus> reporter = igmp->vlanStatusIs(Bridging::VlanId(10))
                                           ->negStatusIs(Orvek::IpAddr::fromHostOrder(0xe0000001u))
                                           ->intfStatusIs(intf(1))
                                           ->repStatusIs(Orvek::IpAddr::fromHostOrder(0x0a000001u));
  Ptr<MlagP2p::HostTable> peerHosts = MlagP2p::hostTableFactory("peerHosts");
  Ptr<Mlag::HostTable> hosts = Mlag::hostTableFactory("hosts");
  static Orvek::EthAddr address() { return Orvek::EthAddr(0, 0, 0, 0, 0, 7); }

  explicit Zeros(double zero) { zeroIs(zero); }
  void zeroIs(double zero) {
    reporter->modeIs(Igmp::IgmpV3ModeState(Gmp::Igmp::filterModeExclude, zero));
    peerHosts->hostEntryIs(MlagP2p::HostEntry(MlagP2p::HostEntryKey(10, address()), "Ethernet1", 1, zero,
                                              MlagP2p::Bridging::learnedDynamicMac));
    hosts->hostEntryIs(Mlag::HostEntry(Mlag::HostEntryKey(10, address()), "Ethernet1", 1, zero, Bridging::learnedDynamicMac));
  }
  void mountOn(Vor::AttrLogConnection& end) const {
    end.mount(igmp);
    end.mount(peerHosts);
    end.mount(hosts);
  }
  // The signs of the zeros the copies of these originals on `end` hold, in the order above.
  static std::string signsOn(Vor::AttrLogConnection const& end) {
    Ptr<Igmp::Status> const igmp = copyOf<Igmp::Status>(end);
    Ptr<MlagP2p::HostTable> const peerHosts = copyOf<MlagP2p::HostTable>(end);
    Ptr<Mlag::HostTable> const hosts = copyOf<Mlag::HostTable>(end);
    if (!igmp || !peerHosts || !hosts) return "no copies";
    double const mode = igmp->vlanStatus(Bridging::VlanId(10))
                            ->negStatus(Orvek::IpAddr::fromHostOrder(0xe0000001u))
                            ->intfStatus(intf(1))
                            ->repStatus(Orvek::IpAddr::fromHostOrder(0x0a000001u))
                            ->mode()
                            .time();
    auto const sign = [](double d) { return std::string(std::signbit(d) ? "-" : "+"); };
    return sign(mode) + sign(peerHosts->hostEntry(MlagP2p::HostEntryKey(10, address())).lastMoveTime()) +
           sign(hosts->hostEntry(Mlag::HostEntryKey(10, address())).lastMoveTime());
  }
  // What the copies on `end` differ in from these originals.
  std::string differenceOn(Vor::AttrLogConnection const& end) const {
    return (Vor::reflectiveDifference(*copyOf<Igmp::Status>(end), *igmp) +
            Vor::reflectiveDifference(*copyOf<MlagP2p::HostTable>(end), *peerHosts) +
            Vor::reflectiveDifference(*copyOf<Mlag::HostTable>(end), *hosts))
        .stdString();
  }
};

TEST(AttrLogReconnect, ACopyTakesTheSignOfEachZeroInsideAValueFromTheNextPeersFullSendAndFromAnUpdate) {
  for (double const zero : {0.0, -0.0}) {
    double const other = -zero;
    std::string const held = std::signbit(zero) ? "---" : "+++";
    std::string const sent = std::signbit(other) ? "---" : "+++";
    SCOPED_TRACE("the copies hold " + held + ", the new originals " + sent);
    auto pair = std::make_unique<Vor::LocalConnectionPair>();
    Ptr<Vor::AttrLogConnection> publisher = new Vor::AttrLogConnection(pair->end(0).out(), pair->end(0).in(), 0);
    Ptr<Vor::AttrLogConnection> const subscriber = new Vor::AttrLogConnection(pair->end(1).out(), pair->end(1).in(), 1);
    {
      Zeros const first(zero);
      first.mountOn(*publisher);
      for (int i = 0; i < 1000 && subscriber->poll() + publisher->poll() != 0; ++i) {
      }
      ASSERT_EQ(Zeros::signsOn(*subscriber), held) << subscriber->lastError();
      publisher = nullptr;
      pair->end(0).close();
      subscriber->poll();
      ASSERT_TRUE(subscriber->peerGone());
    }
    // The values compare equal: the full send changes nothing an observer would hear of, and still
    // gives the copies the bits of the new originals.
    Zeros second(other);
    Vor::LocalConnectionPair pair2;
    Ptr<Vor::AttrLogConnection> const publisher2 = new Vor::AttrLogConnection(pair2.end(0).out(), pair2.end(0).in(), 0);
    Ptr<Vor::AttrLogConnection> const subscriber2 = new Vor::AttrLogConnection(pair2.end(1).out(), pair2.end(1).in(), 1);
    subscriber2->adoptCopiesOf(*subscriber);
    second.mountOn(*publisher2);
    auto const pump = [&] {
      for (int i = 0; i < 1000 && subscriber2->poll() + publisher2->poll() != 0; ++i) {
      }
    };
    pump();
    EXPECT_EQ(subscriber2->refused(), 0u) << subscriber2->lastError();
    EXPECT_TRUE(subscriber2->copiesOutOfStep().empty());
    EXPECT_EQ(Zeros::signsOn(*subscriber2), sent);
    EXPECT_EQ(second.differenceOn(*subscriber2), "");
    // An update that goes out as the value stands once the output takes it again: the other zero
    // again over the one the copy holds.
    publisher2->holdIs(true);
    second.zeroIs(1.0);
    second.zeroIs(zero);
    publisher2->holdIs(false);
    pump();
    EXPECT_EQ(Zeros::signsOn(*subscriber2), held);
    EXPECT_EQ(second.differenceOn(*subscriber2), "");
  }
}

// ---------------------------------------------------------------------------------------------
// A publisher process killed in the middle of a full send

constexpr int kEntries = 60000;

// The publisher process: listens at `path`, mounts a Mlag::Config with `first` .. `last` - 1 and
// serves it until it is killed.
[[noreturn]] void publish(std::string const& path, int first, int last, int changed) {
  try {
    Ptr<Vor::UnixListener> const listener = Vor::UnixListener::listen(Vor::String8(path));
    Ptr<Config> const original = configOf(first, last, changed, U32(last));
    Ptr<Vor::UnixConnection> socket;
    while (!(socket = listener->accept())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    Ptr<Vor::AttrLogConnection> const end = new Vor::AttrLogConnection(socket->out(), socket->in(), 0);
    end->mount(original);
    for (;;) {
      socket->poll(10);
      end->poll();
    }
  } catch (...) {
  }
  _exit(1);
}

pid_t startPublisher(std::string const& path, int first, int last, int changed) {
  ::unlink(path.c_str());
  pid_t const pid = ::fork();
  if (pid == 0) publish(path, first, last, changed);
  return pid;
}

Ptr<Vor::UnixConnection> connectTo(std::string const& path) {
  for (int i = 0; i < 5000; ++i) {
    try {
      return Vor::UnixConnection::connect(Vor::String8(path));
    } catch (Vor::Exception const&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  return nullptr;
}

TEST(AttrLogReconnect, APublisherKilledInAFullSendAndStartedAgainLeavesTheCopyEqualToItsNewOriginal) {
  std::string const path = "./reconnect-" + std::to_string(::getpid()) + ".sock";
  pid_t publisher = startPublisher(path, 0, kEntries, 0);
  ASSERT_GT(publisher, 0);
  Ptr<Vor::UnixConnection> socket = connectTo(path);
  ASSERT_TRUE(socket);
  Ptr<Vor::AttrLogConnection> subscriber = new Vor::AttrLogConnection(socket->out(), socket->in(), 1);

  // Read until a part of the full send is in, then stop reading and kill the publisher.
  Ptr<Config> copy;
  for (int i = 0; i < 100000 && !(copy && copy->intfConfig().size() > kEntries / 4); ++i) {
    socket->poll(10);
    subscriber->poll();
    if (!copy) copy = copyOf<Config>(*subscriber);
  }
  ASSERT_TRUE(copy) << subscriber->lastError();
  ::kill(publisher, SIGKILL);
  ::waitpid(publisher, nullptr, 0);
  for (int i = 0; i < 10000 && !subscriber->peerGone(); ++i) {
    socket->poll(10);
    EXPECT_NO_THROW(subscriber->poll());
  }
  ASSERT_TRUE(subscriber->peerGone());
  std::size_t const partial = copy->intfConfig().size();
  EXPECT_GT(partial, std::size_t(kEntries / 4));
  EXPECT_LT(partial, std::size_t(kEntries)) << "killed in the middle of the full send";
  EXPECT_FALSE(subscriber->inStep(copy.ptr()));
  Ptr<Config> const before = snapshotOf(*copy);

  // Started again with a changed collection: a third of the entries gone, new ones, others changed.
  publisher = startPublisher(path, kEntries / 3, kEntries + kEntries / 4, 5);
  ASSERT_GT(publisher, 0);
  Ptr<Vor::UnixConnection> const socket2 = connectTo(path);
  ASSERT_TRUE(socket2);
  Ptr<Vor::AttrLogConnection> const subscriber2 = new Vor::AttrLogConnection(socket2->out(), socket2->in(), 1);
  subscriber2->adoptCopiesOf(*subscriber);
  Ptr<Heard> const heard = new Heard;
  heard->isRegisteredNotifieeIs(true);
  heard->notifierIs(copy);
  Ptr<Config> const expected = configOf(kEntries / 3, kEntries + kEntries / 4, 5, U32(kEntries + kEntries / 4));
  std::string difference = "not yet";
  for (int i = 0; i < 200000 && !difference.empty(); ++i) {
    socket2->poll(1);
    subscriber2->poll();
    difference = subscriber2->inStep(copy.ptr()) ? Vor::reflectiveDifference(*copy, *expected).stdString() : "out of step";
  }
  ::kill(publisher, SIGKILL);
  ::waitpid(publisher, nullptr, 0);
  ::unlink(path.c_str());
  EXPECT_EQ(difference, "") << subscriber2->lastError();
  EXPECT_EQ(subscriber2->refused(), 0u) << subscriber2->lastError();
  EXPECT_EQ(heard->keys, changesBetween(*before, *expected)) << "nothing lost, nothing stale, only changes heard";
  EXPECT_EQ(heard->heartbeats, 1);
}

}  // namespace

// An end closed by its own observer while a frame is applied: the rest of the frame is read where
// it was taken, not from freed memory (the sanitizer build sees the difference), and the poll
// throws nothing.
TEST(AttrLogReconnect, AnEndClosedFromItsObserverInTheMiddleOfAFrameAppliesTheRestOfIt) {
  Ptr<Config> const original = configOf(0, 50, 0, 10);
  Vor::LocalConnectionPair pair;
  Ptr<Vor::AttrLogConnection> const publisher = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> const subscriber = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  Ptr<Config> copy;
  subscriber->onMountIs([&](Ptr<Vor::Entity> const& e) {
    copy = dynamic_cast<Config*>(e.ptr());
    pair.end(1).close();
  });
  publisher->mount(original);
  ASSERT_GT(pair.end(0).inFlight(), 0u);
  EXPECT_NO_THROW(subscriber->poll());
  ASSERT_TRUE(copy);
  EXPECT_TRUE(pair.end(1).closed());
  EXPECT_EQ(copy->intfConfig().size(), 50u) << "the frame that announced the copy held its entries too";
  EXPECT_NO_THROW(subscriber->poll());
}

// The entries of a full send follow one another in a frame under one header; an observer that
// makes the peer read-only while they are applied has the rest of the frame refused, each entry as
// an update from a read-only peer, whatever came before it.
TEST(AttrLogReconnect, APeerMadeReadOnlyByAnObserverInTheMiddleOfAFrameHasTheRestOfItRefused) {
  Ptr<Config> const original = configOf(0, 50, 0, 10);
  Vor::LocalConnectionPair pair;
  Ptr<Vor::AttrLogConnection> const publisher = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> const subscriber = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  class ReadOnlyAfter : public Config::Notifiee {
   public:
    ReadOnlyAfter(Vor::AttrLogConnection* end, int n) : end_(end), n_(n) {}
    void onIntfConfig(Orvek::IntfId const&) override {
      if (--n_ == 0) end_->peerIsReadOnlyIs(true);
    }

   private:
    Vor::AttrLogConnection* end_;
    int n_;
  };
  Ptr<Config> copy;
  Ptr<ReadOnlyAfter> const observer = new ReadOnlyAfter(subscriber.ptr(), 10);
  subscriber->onMountIs([&](Ptr<Vor::Entity> const& e) {
    copy = dynamic_cast<Config*>(e.ptr());
    observer->isRegisteredNotifieeIs(true);
    observer->notifierIs(copy);
  });
  publisher->mount(original);
  std::size_t const taken = subscriber->poll();
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->intfConfig().size(), 10u);
  EXPECT_GE(subscriber->refused(), 40u) << "the forty entries after the tenth, and what follows them";
  EXPECT_NE(subscriber->lastError().stdString().find("readonly"), std::string::npos) << subscriber->lastError();
  EXPECT_GE(taken, 51u) << "the announcement and every entry are taken, applied or refused";
}
