// The sample program of the MLAG state model: a switch publishes its Ethernet interfaces' status
// to its peer, and the peer keeps a read-only copy that it follows child by child.
//
// The two ends run here in one process, over the two ends of a connected socket pair, so that the
// program needs nothing but itself; across processes or machines, Vor::UnixListener::listen() and
// Vor::UnixConnection::connect() give the same connections (docs/using.md of the source tree).
#include <iostream>
#include <map>

#include "p2p/Interface.h"
#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "Vor/UnixConnection.h"

namespace {

using MlagP2p::EthIntfStatus;
using MlagP2p::EthIntfStatusDir;
using Vor::Ptr;

// Prints the changes of one interface's status.
class IntfPrinter : public EthIntfStatus::Notifiee {
 public:
  explicit IntfPrinter(Ptr<EthIntfStatus> const& status) : status_(status.ptr()) {
    isRegisteredNotifieeIs(true);  // without it, the observer hears nothing
    notifierIs(status);
  }
  void onOperStatus() override { std::cout << "  " << status_->name() << ": operStatus " << status_->operStatus() << "\n"; }
  void onMaxMtu() override { std::cout << "  " << status_->name() << ": maxMtu " << status_->maxMtu() << "\n"; }

 private:
  EthIntfStatus* status_;
};

// Follows a directory of interface statuses: hears each child come and go through the
// collection's keyed handler, and keeps an observer for each child, by its key.
class DirFollower : public EthIntfStatusDir::Notifiee {
 public:
  explicit DirFollower(Ptr<EthIntfStatusDir> const& dir) : dir_(dir.ptr()) {
    isRegisteredNotifieeIs(true);
    notifierIs(dir);
    for (auto const& entry : dir->intf()) follow(entry.key);  // the children it holds already
  }
  void onIntf(Vor::Name const& name) override {
    if (dir_->intf().contains(name)) {
      follow(name);
    } else {
      std::cout << "  " << name << ": removed\n";
      printers_.erase(name);
    }
  }

 private:
  void follow(Vor::Name const& name) {
    Ptr<EthIntfStatus> const status = dir_->intf(name);
    std::cout << "  " << name << ": added, generation " << status->genId() << "\n";
    // Observers are counted objects: made with new and held by a counted pointer.
    printers_[name] = new IntfPrinter(status);
  }

  EthIntfStatusDir* dir_;
  std::map<Vor::Name, Ptr<IntfPrinter>> printers_;
};

}  // namespace

int main() {
  // The publisher's originals: a directory, and its children made through it (intfIs(name, genId)).
  Ptr<EthIntfStatusDir> const statuses = MlagP2p::ethIntfStatusDirFactory("ethIntfStatus");
  statuses->intfIs("Ethernet1", 1)->maxMtuIs(9214);

  auto const sockets = Vor::UnixConnection::pair();
  Ptr<Vor::UnixConnection> const publisherSocket = sockets.first;
  Ptr<Vor::UnixConnection> const subscriberSocket = sockets.second;
  Ptr<Vor::AttrLogConnection> const publisher =
      new Vor::AttrLogConnection(publisherSocket->out(), publisherSocket->in(), 0);
  Ptr<Vor::AttrLogConnection> const subscriber =
      new Vor::AttrLogConnection(subscriberSocket->out(), subscriberSocket->in(), 1);
  publisher->peerIsReadOnlyIs(true);
  subscriber->readOnlyCopiesIs(true);

  // The subscriber hears of each copy mounted without a parent (the directory, not its children)
  // and follows it from there.
  Ptr<EthIntfStatusDir> copy;
  Ptr<DirFollower> follower;
  subscriber->onMountIs([&](Ptr<Vor::Entity> const& entity) {
    copy = Vor::dynamicPtrCast<EthIntfStatusDir>(entity);
    if (copy) follower = new DirFollower(copy);
  });

  // Turns of the two ends' loops until the copy equals its original.
  auto const settle = [&](char const* what) {
    std::cout << what << "\n";
    for (int turn = 0; turn < 1000; ++turn) {
      publisherSocket->poll(0);
      publisher->poll();
      subscriberSocket->poll(10);
      subscriber->poll();
      if (copy && Vor::reflectiveDifference(*statuses, *copy).empty()) return true;
    }
    std::cerr << "the copy did not follow: " << (copy ? Vor::reflectiveDifference(*statuses, *copy) : "no copy")
              << "; " << subscriber->refused() << " messages refused, the first: " << subscriber->firstError() << "\n";
    return false;
  };

  publisher->mount(statuses);
  if (!settle("mounted:")) return 1;
  statuses->intf("Ethernet1")->operStatusIs(MlagP2p::Interface::intfOperDown);
  statuses->intfIs("Ethernet2", 1)->maxMtuIs(1500);
  if (!settle("changed:")) return 1;
  statuses->intfDel("Ethernet1");
  if (!settle("removed:")) return 1;
  std::cout << "the copy of " << copy->name() << " holds " << copy->intf().size() << " interface, as its original does\n";
  return 0;
}
