// Two processes over a Unix-domain socket. The publisher owns an MLAG configuration and a
// directory of virtual MAC configurations and changes them; the subscriber mounts read-only
// copies, prints each change as its observers see it, and at the end checks, attribute by
// attribute, that its copies equal the originals (which it rebuilds from the same script).
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "frame/Mlag.h"
#include "mlag/Config.h"
#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "Vor/UnixConnection.h"

namespace {

using Vor::Ptr;

// Makes a connected pair of sockets and forks: the child runs publish, the parent runs subscribe.
// publish mounts two fresh objects and plays script on them, flushing after each step. subscribe
// attaches a printer to each copy as it is mounted and polls until the connection closes, then
// plays script on objects of its own and compares. main folds both outcomes into one exit status.
Orvek::IntfId intf(char const* name) { return Orvek::IntfId(Vor::String8(name)); }
// The last byte alone tells the addresses apart: host(10, 1) is VLAN 10 with 00:1c:73:00:00:01.
Mlag::HostEntryKey host(U16 vlan, U8 last) { return Mlag::HostEntryKey(vlan, Orvek::EthAddr(0, 0x1c, 0x73, 0, 0, last)); }

// The publisher's changes, step by step. `settle` runs after each step.
template <class Settle>
void script(Mlag::Config& config, Mlag::VirtualMacConfigDir& dir, Settle&& settle) {
  config.domainIdIs("pod1");
  // 0x0a000002 in host order is 10.0.0.2.
  config.peerAddressIs(Orvek::IpAddr::fromHostOrder(0x0a000002));
  config.intfConfigIs(intf("Port-Channel10"), Mlag::IntfConfig("Mlag10"));
  config.intfConfigIs(intf("Port-Channel11"), Mlag::IntfConfig("Mlag11"));
  settle();
  config.reloadDelayIs(Mlag::ReloadDelay(Mlag::reloadDelayConfigured, 300));
  config.heartbeatIntervalIs(2000);
  dir.virtualMacConfigIs("vrrp")->virtualMacEntryIs(host(10, 1), true);
  dir.virtualMacConfigIs("varp")->virtualMacEntryIs(host(20, 2), false);
  settle();
  config.intfConfigDel(intf("Port-Channel10"));
  config.enabledIs(false);
  // Looks the child up instead of creating it, so it relies on "vrrp" having been added in the
  // step before.
  dir.virtualMacConfig("vrrp")->virtualMacEntryIs(host(30, 3), true);
  dir.virtualMacConfigDel("varp");
  // End state: domain pod1, disabled, only Port-Channel11 left, and only "vrrp" in the directory,
  // holding the entries for VLANs 10 and 30.
  settle();
}

// What a copy's observers hear, printed.
class ConfigPrinter : public Mlag::Config::Notifiee {
 public:
  explicit ConfigPrinter(Mlag::Config* config) : config_(config) {
    isRegisteredNotifieeIs(true);
    notifierIs(Ptr<Mlag::Config>(config));
    isWeakReferenceIs(true);
  }
  void onEnabled() override { say("enabled", Vor::valueToStrep(config_->enabled())); }
  void onDomainId() override { say("domainId", Vor::valueToStrep(config_->domainId())); }
  void onPeerAddress() override { say("peerAddress", Orvek::valueToStrep(config_->peerAddress())); }
  void onHeartbeatInterval() override { say("heartbeatInterval", Vor::valueToStrep(config_->heartbeatInterval())); }
  void onReloadDelay() override { say("reloadDelay", Mlag::valueToStrep(config_->reloadDelay())); }
  // Additions and removals arrive through this one callback with just the key, so looking the key
  // up tells them apart; deleting Port-Channel10 prints "(removed)".
  void onIntfConfig(Orvek::IntfId const& key) override {
    say("intfConfig[" + key.stringValue().stdString() + "]",
        config_->intfConfig().contains(key) ? Mlag::valueToStrep(config_->intfConfig(key)) : Vor::String8("(removed)"));
  }

 private:
  void say(std::string const& what, Vor::String8 const& value) {
    std::cout << "  copy of " << config_->name() << ": " << what << " = " << value << std::endl;
  }
  // Does not own the entity, which must stay alive for as long as callbacks can run.
  Mlag::Config* config_;
};

class DirPrinter : public Mlag::VirtualMacConfigDir::Notifiee {
 public:
  explicit DirPrinter(Mlag::VirtualMacConfigDir* dir) : dir_(dir) {
    isRegisteredNotifieeIs(true);
    notifierIs(Ptr<Mlag::VirtualMacConfigDir>(dir));
    isWeakReferenceIs(true);
  }
  // A null lookup means the child is gone. Only the directory's own membership is printed, not the
  // entries inside a child.
  void onVirtualMacConfig(Vor::String8 const& key) override {
    std::cout << "  copy of " << dir_->name() << ": virtualMacConfig[" << Vor::valueToStrep(key) << "] "
              << (dir_->virtualMacConfig(key) ? "added" : "removed") << std::endl;
  }

 private:
  Mlag::VirtualMacConfigDir* dir_;
};

int publish(Ptr<Vor::UnixConnection> const& socket) {
  Ptr<Vor::AttrLogConnection> const log = new Vor::AttrLogConnection(socket->out(), socket->in(), 0);
  log->peerIsReadOnlyIs(true);
  Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
  Ptr<Mlag::VirtualMacConfigDir> const dir = Mlag::virtualMacConfigDirFactory("virtualMac");
  // Runs at least once, then repeats while output is still queued; a closed socket ends it too, so
  // a lost peer cannot hold the publisher here.
  auto const flush = [&] {
    do {
      log->flowOutPasses();
      socket->poll(50);
      log->poll();
    } while (socket->wantsWrite() && !socket->closed());
  };
  log->mount(config);
  log->mount(dir);
  // Flushes the mounts before the script starts, so its steps go out as later changes.
  flush();
  script(*config, *dir, flush);
  flush();
  return 0;
}

int subscribe(Ptr<Vor::UnixConnection> const& socket) {
  Ptr<Vor::AttrLogConnection> const log = new Vor::AttrLogConnection(socket->out(), socket->in(), 1);
  log->readOnlyCopiesIs(true);
  std::vector<Ptr<Vor::PtrInterface>> printers;
  log->onMountIs([&](Ptr<Vor::Entity> const& entity) {
    std::cout << "  mounted a copy of " << Vor::VorType::qualifiedName(entity->fwkType()) << " '" << entity->name()
              << "'" << std::endl;
    // The vector keeps the printers referenced until subscribe returns.
    if (auto* config = dynamic_cast<Mlag::Config*>(entity.ptr())) printers.push_back(new ConfigPrinter(config));
    if (auto* dir = dynamic_cast<Mlag::VirtualMacConfigDir*>(entity.ptr())) printers.push_back(new DirPrinter(dir));
  });
  while (!socket->closed()) {
    socket->poll(100);
    // Runs even when the poll above has just closed the socket, so what arrived last is still
    // handled before the loop ends.
    log->poll();
  }
  // The originals, rebuilt from the same script.
  Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
  Ptr<Mlag::VirtualMacConfigDir> const dir = Mlag::virtualMacConfigDirFactory("virtualMac");
  script(*config, *dir, [] {});
  // A refusal takes precedence: with problem already set, the comparisons below are skipped.
  std::string problem = log->refused() == 0 ? "" : "refused: " + log->lastError().stdString();
  int copies = 0;
  for (auto const& entity : log->entities()) {
    Vor::Entity const* original = nullptr;
    if (dynamic_cast<Mlag::Config*>(entity.ptr())) original = config.ptr();
    if (dynamic_cast<Mlag::VirtualMacConfigDir*>(entity.ptr())) original = dir.ptr();
    if (!original) continue;
    ++copies;
    // "original != copy" where they differ.
    if (problem.empty()) problem = Vor::reflectiveDifference(*original, *entity).stdString();
  }
  // Without this count a missing copy would pass, since the loop compares only what was mounted:
  // with no copies, problem becomes "0 copies of 2".
  if (problem.empty() && copies != 2) problem = std::to_string(copies) + " copies of 2";
  std::cout << (problem.empty() ? "The copies equal the originals, attribute by attribute."
                                : "The copies differ from the originals: " + problem)
            << std::endl;
  return problem.empty() ? 0 : 1;
}

}  // namespace

int main() {
  // The endl flushes before the fork; text still buffered then would be duplicated in the child.
  std::cout << "A value and its text form: " << Mlag::HostEntry(host(10, 1), "Ethernet1", 3, 5.5, Bridging::peerDynamicMac)
            << "\n\nThe subscriber's read-only copies, as their observers see them:" << std::endl;
  auto [publisherEnd, subscriberEnd] = Vor::UnixConnection::pair();
  pid_t const child = fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    publisherEnd = nullptr;
    return publish(subscriberEnd) == 0 ? 0 : 3;
  }
  // An end still held here would keep the stream open after the child exits, and the loop in
  // subscribe would not finish.
  subscriberEnd = nullptr;
  int const result = subscribe(publisherEnd);
  int status = 0;
  waitpid(child, &status, 0);
  // The subscriber's failure wins; otherwise the child's own status is passed on, or 4 if a signal
  // ended it.
  return result != 0 ? result : (WIFEXITED(status) ? WEXITSTATUS(status) : 4);
}
