// Runs the code blocks of docs/using.md, included here in the guide's order, and checks that they
// do what the guide says they do. (Each block is also compiled on its own, with only its own
// includes.)
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "snippet-1.cpp"
#include "snippet-2.cpp"
#include "snippet-3.cpp"
#include "snippet-4.cpp"
#include "snippet-5.cpp"
#include "snippet-6.cpp"
#include "snippet-7.cpp"
#include "snippet-8.cpp"
#include "snippet-9.cpp"
#include "snippet-10.cpp"
#include "snippet-11.cpp"
#include "Vor/Compare.h"

namespace {

TEST(GuideTest, AnObserverHearsEachChange) {
  EXPECT_EQ(makeAndObserve(), (std::vector<std::string>{"domainId pod1", "intfConfig[Port-Channel10]"}));
}

// An observer on the stack, marked non-destructing, hears every change and goes with its scope
// (under the address sanitizer, one that a notification deleted would show here); one that is
// bound but not registered hears nothing.
TEST(GuideTest, AnObserverOnTheStackHearsEachChangeAndAnUnregisteredOneNothing) {
  EXPECT_EQ(countOnTheStack(), 2);
  EXPECT_EQ(countOnTheStack(), 2);

  struct Unregistered : Mlag::Config::Notifiee {
    explicit Unregistered(Vor::Ptr<Mlag::Config> const& config) { notifierIs(config); }
    void onHeartbeatInterval() override { ++changes; }
    int changes = 0;
  };
  Vor::Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
  Vor::Ptr<Unregistered> const unregistered = new Unregistered(config);
  config->heartbeatIntervalIs(2000);
  EXPECT_EQ(unregistered->notifier(), config.ptr());
  EXPECT_EQ(unregistered->changes, 0);
  unregistered->isRegisteredNotifieeIs(true);
  config->heartbeatIntervalIs(3000);
  EXPECT_EQ(unregistered->changes, 1);
}

// The guide's log line: `<<` writes names, interface ids and addresses bare, a model value in its
// text form, an enumerator by its name bare, numbers and bools as the stream does; beside it, the
// text forms that valueToStrep writes of the same.
TEST(GuideTest, ALogLineWritesNamesIdsAndAddressesBareAndAModelValueInItsTextForm) {
  Orvek::IntfId const intf(Vor::String8("Port-Channel10"));
  Vor::Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
  config->intfConfigIs(intf, Mlag::IntfConfig("Mlag10"));
  config->peerAddressIs(Orvek::IpAddr::fromHostOrder(0x0a000002));
  config->heartbeatIntervalIs(2000);
  Vor::Ptr<Mlag::Status> const status = Mlag::statusFactory("mlag");
  status->mlagStateIs(Mlag::primary);
  EXPECT_EQ(logLine(*config, *status, intf), "mlag primary: Port-Channel10 'Mlag10', peer 10.0.0.2, enabled 1, every 2000");

  using Vor::valueToStrep;
  EXPECT_EQ(valueToStrep(intf), "'Port-Channel10'");
  EXPECT_EQ(valueToStrep(config->intfConfig(intf)), "'Mlag10'");
  EXPECT_EQ(valueToStrep(Mlag::primary), "'primary'");
  EXPECT_EQ(valueToStrep(true), "True");
  std::ostringstream out;
  out << U8(65) << " " << Bridging::VlanId(10) << " " << Orvek::EthAddr(0x00, 0x1c, 0x73, 0x00, 0x00, 0x01) << " "
      << Vor::String8("pod1");
  EXPECT_EQ(out.str(), "A 10 00:1c:73:00:00:01 pod1");
  EXPECT_EQ(config->name().string(), "mlag");
  EXPECT_EQ(config->name().string().stdString(), std::string("mlag"));
}

TEST(GuideTest, AttributesAreReachedByName) {
  Vor::Ptr<Vor::Entity> const entity = makeByName("Mlag::Config", "mlag", "heartbeatInterval", 2000);
  auto const config = Vor::dynamicPtrCast<Mlag::Config>(entity);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->name(), Vor::Name("mlag"));
  EXPECT_EQ(config->heartbeatInterval(), 2000u);
  EXPECT_EQ(attributeText(*config, "heartbeatInterval"), "2000");
  EXPECT_FALSE(makeByName("Mlag::NoSuchType", "x", "heartbeatInterval", 1));
  EXPECT_THROW(attributeText(*config, "noSuchAttribute"), Vor::GenericIfUnknownAttrException);
}

// The publisher and the subscriber of the guide, over a Unix-domain socket and over TCP.
TEST(GuideTest, ACopyMountedOverAConnectionFollowsItsOriginalAndIsReadOnly) {
  std::string dir = (std::filesystem::temp_directory_path() / "guide-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  for (std::string const& address : {dir + "/mlag.sock", std::string("127.0.0.1:0"), std::string("[::1]:0")}) {
    SCOPED_TRACE(address);
    Vor::Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
    config->domainIdIs("pod1");
    Publisher publisher(address, config);
    Subscriber subscriber(publisher.address());
    auto const settle = [&] {
      for (int round = 0; round < 1000; ++round) {
        publisher.poll();
        subscriber.poll();
        if (subscriber.config() && Vor::reflectiveDifference(*config, *subscriber.config()).empty()) return true;
      }
      return false;
    };
    ASSERT_TRUE(settle());
    EXPECT_EQ(subscriber.config()->domainId(), "pod1");

    // The copy's observers hear the original's changes.
    Vor::Ptr<ConfigWatcher> const watcher = new ConfigWatcher(subscriber.config());
    config->domainIdIs("pod2");
    config->intfConfigIs(Orvek::IntfId(Vor::String8("Port-Channel11")), Mlag::IntfConfig("Mlag11"));
    ASSERT_TRUE(settle());
    EXPECT_EQ(watcher->heard, (std::vector<std::string>{"domainId pod2", "intfConfig[Port-Channel11]"}));

    // A change made to the read-only copy stays with it, until the original changes again.
    EXPECT_TRUE(changeIsKeptLocal(subscriber.log(), *subscriber.config(), "changed here"));
    EXPECT_EQ(subscriber.config()->domainId(), "changed here");
    EXPECT_EQ(watcher->heard.back(), "domainId changed here");
    for (int round = 0; round < 100; ++round) {
      publisher.poll();
      subscriber.poll();
    }
    EXPECT_EQ(config->domainId(), "pod2");
    config->domainIdIs("pod3");
    ASSERT_TRUE(settle());
    EXPECT_FALSE(subscriber.closed());

    // A subscriber that leaves is dropped by the publisher; its copy stays as it was.
    EXPECT_EQ(publisher.subscribers(), 1u);
    subscriber.close();
    EXPECT_TRUE(subscriber.closed());
    for (int round = 0; round < 1000 && publisher.subscribers() > 0; ++round) publisher.poll();
    EXPECT_EQ(publisher.subscribers(), 0u);
    EXPECT_EQ(subscriber.config()->domainId(), "pod3");
    EXPECT_FALSE(subscriber.log().inStep(subscriber.config().ptr()));
  }
  std::filesystem::remove_all(dir);
}

// What sendAll has sent reaches the peer whole when the connection closes next: a mount far larger
// than the output and the socket hold, sent in turns of no wait while the peer reads between them.
// Without a reader, sendAll waits its time and says it has not sent all. Closed without it, the
// same mount leaves a copy short of children, and the peer's end sees the same plain end of the
// stream: what the close sent ends between two frames (the socket, emptied by its reader, takes
// the small output whole), and what the attribute log held back is lost.
TEST(GuideTest, EverythingSendAllSentBeforeACloseReachesThePeer) {
  Vor::Ptr<MlagP2p::EthIntfStatusDir> const dir = MlagP2p::ethIntfStatusDirFactory("ethIntfStatus");
  for (U32 i = 1; i <= 10000; ++i) dir->intfIs(Vor::Name("Ethernet" + std::to_string(i)), 1)->maxMtuIs(i);
  auto [publisherSocket, subscriberSocket] = Vor::UnixConnection::pair();
  Vor::Ptr<Vor::AttrLogConnection> const publisher =
      new Vor::AttrLogConnection(publisherSocket->out(), publisherSocket->in(), 0);
  Vor::Ptr<Vor::AttrLogConnection> const subscriber =
      new Vor::AttrLogConnection(subscriberSocket->out(), subscriberSocket->in(), 1);
  Vor::Ptr<Vor::Entity> copy;
  subscriber->onMountIs([&](Vor::Ptr<Vor::Entity> const& entity) { copy = entity; });
  // Reads until the end sees its peer gone, and tells how it went.
  auto const readToTheEnd = [](Vor::UnixConnection& socket, Vor::AttrLogConnection& end) {
    for (int round = 0; round < 100000 && !end.peerGone(); ++round) {
      socket.poll(10);
      end.poll();
    }
    return end.peerGoneReason();
  };
  publisher->mount(dir);
  int turns = 0;
  for (; !sendAll(*publisherSocket, *publisher, 0); ++turns) {
    ASSERT_LT(turns, 100000) << "sendAll never sent all";
    subscriberSocket->poll(0);
    subscriber->poll();
  }
  EXPECT_GT(turns, 0) << "the mount fitted in the output at once, and shows nothing";
  publisherSocket->close();
  EXPECT_EQ(readToTheEnd(*subscriberSocket, *subscriber), "the peer ended the stream");
  ASSERT_TRUE(copy);
  EXPECT_EQ(Vor::reflectiveDifference(*dir, *copy), "");

  {
    auto [closing, reading] = Vor::UnixConnection::pair();
    closing->outputCapacityIs(64 * 1024);
    Vor::Ptr<Vor::AttrLogConnection> const early = new Vor::AttrLogConnection(closing->out(), closing->in(), 0);
    Vor::Ptr<Vor::AttrLogConnection> const late = new Vor::AttrLogConnection(reading->out(), reading->in(), 1);
    Vor::Ptr<Vor::Entity> shortCopy;
    late->onMountIs([&](Vor::Ptr<Vor::Entity> const& entity) { shortCopy = entity; });
    early->mount(dir);
    reading->poll(0);
    closing->close();
    EXPECT_EQ(readToTheEnd(*reading, *late), "the peer ended the stream");
    ASSERT_TRUE(shortCopy);
    EXPECT_FALSE(late->inStep(shortCopy.ptr()));
    EXPECT_LT(Vor::dynamicPtrCast<MlagP2p::EthIntfStatusDir>(shortCopy)->intf().size(), dir->intf().size());
  }

  auto [unread, notReading] = Vor::UnixConnection::pair();
  Vor::Ptr<Vor::AttrLogConnection> const stalled = new Vor::AttrLogConnection(unread->out(), unread->in(), 0);
  stalled->mount(dir);
  auto const start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sendAll(*unread, *stalled, 50));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
  EXPECT_TRUE(unread->wantsWrite());
}

// The event loop's turn, waiting on the socket, takes a publisher's mount and its changes.
TEST(GuideTest, ATurnOfAnEventLoopWaitsOnTheSocketAndAppliesWhatArrived) {
  auto [publisherSocket, subscriberSocket] = Vor::UnixConnection::pair();
  Vor::Ptr<Vor::AttrLogConnection> const publisher =
      new Vor::AttrLogConnection(publisherSocket->out(), publisherSocket->in(), 0);
  Vor::Ptr<Vor::AttrLogConnection> const subscriber =
      new Vor::AttrLogConnection(subscriberSocket->out(), subscriberSocket->in(), 1);
  Vor::Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
  config->domainIdIs("pod1");
  publisher->mount(config);
  std::size_t applied = 0;
  for (int round = 0; round < 1000 && subscriber->entities().empty(); ++round) {
    turn(*publisherSocket, *publisher, 0);
    applied += turn(*subscriberSocket, *subscriber, 10);
  }
  ASSERT_EQ(subscriber->entities().size(), 1u);
  EXPECT_GT(applied, 0u);
  auto const copy = Vor::dynamicPtrCast<Mlag::Config>(subscriber->entities()[0]);
  config->domainIdIs("pod2");
  for (int round = 0; round < 1000 && copy->domainId() != "pod2"; ++round) {
    turn(*publisherSocket, *publisher, 0);
    turn(*subscriberSocket, *subscriber, 10);
  }
  EXPECT_EQ(copy->domainId(), "pod2");
}

// What an end refused: nothing, or how many with the first and the last error.
TEST(GuideTest, RefusalsAreReportedWithTheirFirstAndLastError) {
  Vor::LocalConnectionPair pair;
  Vor::Ptr<Vor::AttrLogConnection> const publisher = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Vor::Ptr<Vor::AttrLogConnection> const subscriber = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  Vor::Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
  publisher->mount(config);
  std::ostringstream none;
  reportRefusals(*subscriber, none);
  EXPECT_EQ(none.str(), "");
  // A subscriber whose peer is read-only refuses the announcement and what follows it.
  subscriber->peerIsReadOnlyIs(true);
  config->domainIdIs("pod1");
  while (subscriber->poll() + publisher->poll() > 0) {
  }
  std::ostringstream report;
  reportRefusals(*subscriber, report);
  EXPECT_EQ(report.str(), std::to_string(subscriber->refused()) + " messages refused; the first: " +
                              subscriber->firstError().stdString() + "; the last: " + subscriber->lastError().stdString() +
                              "\n");
  EXPECT_NE(subscriber->firstError().stdString().find("write-update from readonly proxy: Mlag::Config"), std::string::npos);
  EXPECT_GT(subscriber->refused(), 1u);
}

// Without read-only copies, a change made to a copy reaches the original, unless the publisher's
// end takes its peer as read-only.
TEST(GuideTest, AWritableCopysChangesReachTheOriginalUnlessItsPeerIsReadOnly) {
  for (bool const peerReadOnly : {false, true}) {
    SCOPED_TRACE(peerReadOnly ? "peer read-only" : "peer writable");
    Vor::LocalConnectionPair pair;
    Vor::Ptr<Vor::AttrLogConnection> const publisher = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
    Vor::Ptr<Vor::AttrLogConnection> const subscriber = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
    publisher->peerIsReadOnlyIs(peerReadOnly);
    Vor::Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
    publisher->mount(config);
    while (subscriber->poll() + publisher->poll() > 0) {
    }
    ASSERT_EQ(subscriber->entities().size(), 1u);
    auto const copy = Vor::dynamicPtrCast<Mlag::Config>(subscriber->entities()[0]);
    ASSERT_TRUE(copy);
    EXPECT_FALSE(changeIsKeptLocal(*subscriber, *copy, "changed on the copy"));
    while (subscriber->poll() + publisher->poll() > 0) {
    }
    EXPECT_EQ(config->domainId(), peerReadOnly ? "" : "changed on the copy");
    EXPECT_EQ(publisher->refused(), peerReadOnly ? 1u : 0u) << publisher->lastError();
  }
}

// Notes the inherited attributes it hears of any Ethernet interface status.
struct EthIntfHeard : MlagP2p::EthIntfStatus::Notifiee {
  explicit EthIntfHeard(Vor::Ptr<MlagP2p::EthIntfStatus> const& status) {
    isRegisteredNotifieeIs(true);
    notifierIs(status);
  }
  void onMaxMtu() override { heard.push_back("maxMtu"); }
  std::vector<std::string> heard;
};

// Notes the keys its directory's collection handler runs with.
struct IntfDirHeard : MlagP2p::EthIntfStatusDir::Notifiee {
  explicit IntfDirHeard(Vor::Ptr<MlagP2p::EthIntfStatusDir> const& dir) {
    isRegisteredNotifieeIs(true);
    notifierIs(dir);
  }
  void onIntf(Vor::Name const& name) override { heard.push_back(name.c_str()); }
  std::vector<std::string> heard;
};

// The peer state of the guide: children made through their parents, a generation id that a
// creator compares, a LAG interface status that is an Ethernet interface status.
TEST(GuideTest, PeerStateIsMadeThroughEachParentWithItsConstructorParameters) {
  PeerState const state = makePeerState();
  Vor::Ptr<MlagP2p::EthIntfStatus> const ethernet1 = state.intfs->intf("Ethernet1");
  ASSERT_TRUE(ethernet1);
  EXPECT_EQ(ethernet1->genId(), 1u);
  EXPECT_EQ(ethernet1->maxMtu(), 9214u);
  EXPECT_EQ(state.intfs->intfIs("Ethernet1", 1), ethernet1);
  try {
    state.intfs->intfIs("Ethernet1", 2);
    ADD_FAILURE() << "no Vor::NameInUseException";
  } catch (Vor::NameInUseException const& e) {
    EXPECT_STREQ(e.what(), "Reinstantiating the entity with name 'Ethernet1' where constructor parameter attribute _genId has a "
                           "different value of 2 than the current value of 1 not allowed");
  }
  EXPECT_EQ(state.intfs->intf("Ethernet1"), ethernet1);
  EXPECT_EQ(ethernet1->genId(), 1u);
  Vor::Ptr<MlagP2p::EthIntfStatus> const second = intfOfGeneration(*state.intfs, "Ethernet1", 2);
  EXPECT_NE(second, ethernet1);
  EXPECT_EQ(second->genId(), 2u);
  EXPECT_EQ(intfOfGeneration(*state.intfs, "Ethernet1", 2), second);

  Vor::Ptr<MlagP2p::Lag::EthLagIntfStatus> const lag = state.lags->intfStatus("Port-Channel10");
  ASSERT_TRUE(lag);
  EXPECT_EQ(lag->genId(), 1u);
  EXPECT_TRUE(lag->member("Ethernet1"));
  EXPECT_EQ(lag->linkStatus(), MlagP2p::Interface::linkUp);
  Vor::Ptr<EthIntfHeard> const heard = new EthIntfHeard(lag);
  reportUp(*lag, 1500);
  EXPECT_EQ(heard->heard, (std::vector<std::string>{"maxMtu"}));

  // A child keyed by a value has the empty name; the single querier is replaced, not refused.
  Vor::Ptr<MlagP2p::IgmpSnooping::SyncVlanStatus> const vlan = state.igmp->vlanStatus(Bridging::VlanId(10));
  ASSERT_TRUE(vlan);
  EXPECT_EQ(vlan->name(), Vor::Name(""));
  auto const querier = vlan->querierStatus();
  ASSERT_TRUE(querier);
  EXPECT_EQ(vlan->querierStatusIs(querier->addr()), querier);
  auto const other = vlan->querierStatusIs(Orvek::IpAddr::fromHostOrder(0x0a00000b));
  EXPECT_NE(other, querier);
  EXPECT_EQ(vlan->querierStatus(), other);
  EXPECT_FALSE(querier->parent());
}

// The follower of the guide takes a copied tree's VLANs from its root's collection handler, and a
// copied interface made again with another generation id is removed and made anew.
TEST(GuideTest, ACopiedTreesChildrenAreFollowedFromTheirParentsCollectionHandler) {
  PeerState const state = makePeerState();
  Vor::LocalConnectionPair pair;
  Vor::Ptr<Vor::AttrLogConnection> const publisher = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Vor::Ptr<Vor::AttrLogConnection> const subscriber = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  subscriber->readOnlyCopiesIs(true);
  publisher->peerIsReadOnlyIs(true);
  IgmpFollower follower(*subscriber);
  publisher->mount(state.intfs);
  publisher->mount(state.lags);
  publisher->mount(state.igmp);
  auto const settle = [&] {
    while (subscriber->poll() + publisher->poll() > 0) {
    }
  };
  settle();
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->firstError();
  EXPECT_EQ(follower.heard, (std::vector<std::string>{"vlan 10 querier 10.0.0.10", "vlan 10 group 224.0.1.1"}));
  EXPECT_EQ(follower.vlansFollowed(), 1u);
  Vor::Ptr<MlagP2p::EthIntfStatusDir> intfs;
  Vor::Ptr<MlagP2p::Lag::EthLagIntfStatusDir> lags;
  for (auto const& copy : subscriber->entities()) {
    if (auto dir = Vor::dynamicPtrCast<MlagP2p::EthIntfStatusDir>(copy)) intfs = dir;
    if (auto dir = Vor::dynamicPtrCast<MlagP2p::Lag::EthLagIntfStatusDir>(copy)) lags = dir;
  }
  ASSERT_TRUE(intfs && lags);
  EXPECT_EQ(Vor::reflectiveDifference(*state.lags, *lags).stdString(), "");
  EXPECT_TRUE(lags->intfStatus("Port-Channel10")->member().contains("Ethernet1"));

  // A VLAN added and one removed; a group of the one followed.
  follower.heard.clear();
  state.igmp->vlanStatusIs(Bridging::VlanId(20))->negStatusIs(Orvek::IpAddr::fromHostOrder(0xe0000202));
  state.igmp->vlanStatus(Bridging::VlanId(10))->negStatusDel(Orvek::IpAddr::fromHostOrder(0xe0000101));
  settle();
  state.igmp->vlanStatusDel(Bridging::VlanId(10));
  settle();
  EXPECT_EQ(follower.heard, (std::vector<std::string>{"vlan 20 group 224.0.2.2", "vlan 10 no group 224.0.1.1",
                                                      "vlan 10 gone"}));
  EXPECT_EQ(follower.vlansFollowed(), 1u);

  // The interface made again for another generation: the copy's directory hears its removal and
  // its creation, and holds the new generation.
  Vor::Ptr<IntfDirHeard> const heard = new IntfDirHeard(intfs);
  Vor::Ptr<MlagP2p::EthIntfStatus> const before = intfs->intf("Ethernet1");
  intfOfGeneration(*state.intfs, "Ethernet1", 2);
  settle();
  EXPECT_EQ(heard->heard, (std::vector<std::string>{"Ethernet1", "Ethernet1"}));
  ASSERT_TRUE(intfs->intf("Ethernet1"));
  EXPECT_NE(intfs->intf("Ethernet1"), before);
  EXPECT_EQ(intfs->intf("Ethernet1")->genId(), 2u);
  EXPECT_EQ(subscriber->refused(), 0u) << subscriber->firstError();
}

// The subscriber of the last block follows a publisher that goes away and comes back with other
// contents.
TEST(GuideTest, ACopyFollowsItsPublisherThroughARestart) {
  std::string dir = (std::filesystem::temp_directory_path() / "guide-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  std::string const address = dir + "/mlag.sock";
  Vor::Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
  config->domainIdIs("pod1");
  auto publisher = std::make_unique<Publisher>(address, config);
  Vor::Ptr<Vor::UnixConnection> socket = Vor::UnixConnection::connect(Vor::String8(address));
  Vor::Ptr<Vor::AttrLogConnection> log = new Vor::AttrLogConnection(socket->out(), socket->in(), 1);
  log->readOnlyCopiesIs(true);
  Vor::Ptr<Mlag::Config> copy;
  log->onMountIs([&](Vor::Ptr<Vor::Entity> const& e) { copy = Vor::dynamicPtrCast<Mlag::Config>(e); });
  auto const turn = [&] {
    if (publisher) publisher->poll();
    socket->poll(0);
    log->poll();
  };
  for (int round = 0; round < 1000 && !(copy && copy->domainId() == "pod1"); ++round) turn();
  ASSERT_TRUE(copy);

  publisher.reset();
  for (int round = 0; round < 1000 && !log->peerGone(); ++round) turn();
  ASSERT_TRUE(log->peerGone());
  EXPECT_FALSE(log->inStep(copy.ptr()));
  EXPECT_EQ(copy->domainId(), "pod1");

  config->domainIdIs("pod2");
  std::filesystem::remove(address);
  publisher = std::make_unique<Publisher>(address, config);
  followAgain(Vor::String8(address), socket, log);
  EXPECT_FALSE(log->peerGone());
  for (int round = 0; round < 1000 && !(log->inStep(copy.ptr()) && copy->domainId() == "pod2"); ++round) turn();
  EXPECT_TRUE(log->inStep(copy.ptr()));
  EXPECT_EQ(copy->domainId(), "pod2");
  std::filesystem::remove_all(dir);
}

}  // namespace
