// Entities mounted over stream sockets: over loopback TCP (IPv4 and IPv6) the copies end up
// equal to their originals, children's entries included; a subscriber that stops reading holds
// the publisher's output at the connection's capacity while what changes waits in the flow-outs,
// then catches up once it reads again; a change on a quiet connection goes at once, the ones after
// it at the connection's next poll, and a burst of them in a few system calls.
#include <gtest/gtest.h>

#include <string>

#include "mlag/Config.h"
#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "Vor/UnixConnection.h"

namespace {

using Mlag::Config;
using Mlag::VirtualMacConfigDir;
using Vor::Ptr;
using Vor::UnixConnection;

Orvek::IntfId intf(std::string const& name) { return Orvek::IntfId(Vor::String8(name)); }
Mlag::HostEntryKey host(int i) { return Mlag::HostEntryKey(U16(1 + i % 4000), Orvek::EthAddr(0, 0x1c, 0x73, 0, U8(i >> 8), U8(i))); }

// A publisher's and a subscriber's attribute logs over two connected sockets, with the originals
// the publisher mounts.
class SocketMount {
 public:
  SocketMount(Ptr<UnixConnection> publisherSocket, Ptr<UnixConnection> subscriberSocket)
      : publisherSocket_(std::move(publisherSocket)), subscriberSocket_(std::move(subscriberSocket)) {
    publisher_->peerIsReadOnlyIs(true);
    subscriber_->readOnlyCopiesIs(true);
  }

  void mount() {
    publisher_->mount(config_);
    publisher_->mount(dir_);
  }

  // The publisher's side of the loop: sends what the socket takes, reads what arrives.
  void pollPublisher() {
    publisherSocket_->poll(0);
    publisher_->poll();
    publisher_->flowOutPasses();
  }
  void pollSubscriber() {
    subscriberSocket_->poll(1);
    subscriber_->poll();
  }
  void pollBoth() {
    pollPublisher();
    pollSubscriber();
  }

  // Polls both ends until the copies equal the originals; empty then, else what differs.
  std::string converge() {
    std::string problem = "no copies";
    for (int round = 0; round < 20000; ++round) {
      pollBoth();
      problem = difference();
      if (problem.empty()) return problem;
    }
    return problem;
  }

  std::string difference() const {
    if (subscriber_->refused() != 0) return "refused: " + subscriber_->lastError().stdString();
    if (publisherSocket_->closed() || subscriberSocket_->closed()) {
      return "closed: " + publisherSocket_->error().stdString() + subscriberSocket_->error().stdString();
    }
    Vor::Entity const* copies[2] = {nullptr, nullptr};
    for (auto const& entity : subscriber_->entities()) {
      if (dynamic_cast<Config const*>(entity.ptr())) copies[0] = entity.ptr();
      if (dynamic_cast<VirtualMacConfigDir const*>(entity.ptr())) copies[1] = entity.ptr();
    }
    if (!copies[0] || !copies[1]) return "no copies";
    Vor::String8 const a = Vor::reflectiveDifference(*config_, *copies[0]);
    return (a.empty() ? Vor::reflectiveDifference(*dir_, *copies[1]) : a).stdString();
  }

  bool publisherOwes() const {
    for (Vor::Entity const* entity : {static_cast<Vor::Entity const*>(config_.ptr()), static_cast<Vor::Entity const*>(dir_.ptr())}) {
      auto* agent = publisher_->agentOf(entity);
      if (agent && agent->flowOut() && agent->flowOut()->hasDirtyAttributes()) return true;
    }
    return false;
  }

  Config* copy() const {
    for (auto const& entity : subscriber_->entities())
      if (auto* c = dynamic_cast<Config*>(entity.ptr())) return c;
    return nullptr;
  }
  Config& config() { return *config_; }
  VirtualMacConfigDir& dir() { return *dir_; }
  UnixConnection& publisherSocket() { return *publisherSocket_; }
  UnixConnection& subscriberSocket() { return *subscriberSocket_; }

 private:
  Ptr<UnixConnection> publisherSocket_;
  Ptr<UnixConnection> subscriberSocket_;
  Ptr<Vor::AttrLogConnection> publisher_ = new Vor::AttrLogConnection(publisherSocket_->out(), publisherSocket_->in(), 0);
  Ptr<Vor::AttrLogConnection> subscriber_ =
      new Vor::AttrLogConnection(subscriberSocket_->out(), subscriberSocket_->in(), 1);
  Ptr<Config> config_ = Mlag::configFactory("mlag");
  Ptr<VirtualMacConfigDir> dir_ = Mlag::virtualMacConfigDirFactory("virtualMac");
};

TEST(AttrLogSocketTest, CopiesMountedOverLoopbackTcpFollowTheirOriginalsIntoTheirChildren) {
  for (char const* address : {"127.0.0.1:0", "[::1]:0"}) {
    SCOPED_TRACE(address);
    Ptr<Vor::UnixListener> const listener = Vor::UnixListener::listen(address);
    Ptr<UnixConnection> const client = UnixConnection::connect(listener->address());
    Ptr<UnixConnection> server;
    for (int round = 0; round < 1000 && !server; ++round) {
      client->poll(1);
      server = listener->accept();
    }
    ASSERT_TRUE(server);
    SocketMount m(server, client);

    // Some state before the mount, sent whole; then changes, sent as they happen.
    m.config().domainIdIs("pod1");
    for (int i = 0; i < 200; ++i) m.config().intfConfigIs(intf("Ethernet" + std::to_string(i)), Mlag::IntfConfig("Mlag" + std::to_string(i)));
    m.dir().virtualMacConfigIs("vrrp")->virtualMacEntryIs(host(1), true);
    m.mount();
    ASSERT_EQ(m.converge(), "");

    m.config().heartbeatIntervalIs(2000);
    m.config().intfConfigDel(intf("Ethernet7"));
    m.dir().virtualMacConfig("vrrp")->virtualMacEntryIs(host(2), false);
    m.dir().virtualMacConfigIs("varp")->virtualMacEntryIs(host(3), true);
    EXPECT_EQ(m.converge(), "");
    m.dir().virtualMacConfigDel("vrrp");
    EXPECT_EQ(m.converge(), "");
  }
}

TEST(AttrLogSocketTest, ASubscriberThatStopsReadingHoldsThePublishersOutputAtItsCapacity) {
  auto [publisherSocket, subscriberSocket] = UnixConnection::pair();
  SocketMount m(publisherSocket, subscriberSocket);
  std::size_t const capacity = m.publisherSocket().outputCapacity();
  m.mount();
  ASSERT_EQ(m.converge(), "");

  // The subscriber is held still: nothing it has been sent is read.
  std::size_t mostPending = 0;
  for (int i = 0; i < 100000; ++i) {
    switch (i % 4) {
      case 0:
        m.config().heartbeatIntervalIs(U32(i));
        break;
      case 1:
        m.config().intfConfigIs(intf("Ethernet" + std::to_string(i % 997)), Mlag::IntfConfig("Mlag" + std::to_string(i)));
        break;
      case 2:
        m.dir().virtualMacConfigIs("vrrp")->virtualMacEntryIs(host(i % 1009), i % 3 == 0);
        break;
      default:
        m.config().domainIdIs("pod" + std::to_string(i));
        break;
    }
    m.pollPublisher();
    mostPending = std::max(mostPending, m.publisherSocket().outputPending());
    ASSERT_LE(m.publisherSocket().outputPending(), capacity) << "after change " << i;
  }
  EXPECT_GT(mostPending, capacity / 2);  // the output did fill: the bound was what held it
  EXPECT_TRUE(m.publisherOwes());        // what did not fit waits in the flow-outs
  EXPECT_FALSE(m.publisherSocket().closed()) << m.publisherSocket().error();

  // Reading again, the subscriber catches up with the last of each change.
  EXPECT_EQ(m.converge(), "");
  EXPECT_FALSE(m.publisherOwes());
}

TEST(AttrLogSocketTest, AChangeOnAQuietConnectionGoesAtOnceAndTheOnesAfterItAtTheNextPoll) {
  auto [publisherSocket, subscriberSocket] = UnixConnection::pair();
  SocketMount m(publisherSocket, subscriberSocket);
  m.mount();
  ASSERT_EQ(m.converge(), "");
  for (int i = 0; i < 10; ++i) m.pollBoth();

  m.config().heartbeatIntervalIs(1);
  EXPECT_EQ(m.publisherSocket().outputPending(), 0u) << "a change on a quiet connection is not delayed";
  EXPECT_FALSE(m.publisherSocket().wantsWrite());
  m.config().heartbeatIntervalIs(2);
  m.config().minVersionIs(3);
  EXPECT_GT(m.publisherSocket().outputPending(), 0u) << "the changes after it wait for the next poll";
  EXPECT_TRUE(m.publisherSocket().wantsWrite()) << "while bytes wait, the connection asks to write";

  // The next call into the connection sends them: no pass, no flush, no attribute-log poll.
  m.publisherSocket().poll(0);
  EXPECT_EQ(m.publisherSocket().outputPending(), 0u);
  EXPECT_FALSE(m.publisherSocket().wantsWrite());
  for (int round = 0; round < 1000 && (!m.copy() || m.copy()->minVersion() != 3); ++round) m.pollSubscriber();
  ASSERT_TRUE(m.copy());
  EXPECT_EQ(m.copy()->heartbeatInterval(), 2u);
  EXPECT_EQ(m.copy()->minVersion(), 3u);
}

TEST(AttrLogSocketTest, ABurstOfChangesGoesOutInFarFewerSystemCallsThanMessages) {
  auto [publisherSocket, subscriberSocket] = UnixConnection::pair();
  SocketMount m(publisherSocket, subscriberSocket);
  m.mount();
  ASSERT_EQ(m.converge(), "");
  for (int i = 0; i < 10; ++i) m.pollBoth();

  U64 const before = m.publisherSocket().sendCalls();
  constexpr int kChanges = 1000;
  for (int i = 0; i < kChanges; ++i) {
    m.config().heartbeatIntervalIs(U32(10000 + i));
    m.config().intfConfigIs(intf("Ethernet" + std::to_string(i)), Mlag::IntfConfig("Mlag" + std::to_string(i)));
  }
  m.publisherSocket().poll(0);
  U64 const sends = m.publisherSocket().sendCalls() - before;
  EXPECT_EQ(m.publisherSocket().outputPending(), 0u);
  EXPECT_LE(sends, 4u) << 2 * kChanges << " messages";
  EXPECT_EQ(m.converge(), "");
}

}  // namespace
