// The demo's subscriber: connects to the publisher at the address it is given (a Unix-domain
// socket's path, or HOST:PORT for TCP), waiting for it to listen; mounts read-only copies of
// what it announces and prints each change as the copies' observers see it, the changes inside
// the directory's children too. Once its copies equal the originals, attribute by attribute
// (it rebuilds them from the publisher's script), it says so and leaves; it fails when they
// never do. SIGINT and SIGTERM end it.
//
//   mlag_subscriber [--wait SECONDS] ADDRESS   e.g. /tmp/mlag.sock, 192.0.2.1:4432, [2001:db8::1]:4432
#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <thread>

#include "Script.h"
#include "Tool.h"
#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "Vor/UnixConnection.h"

namespace {

using Clock = std::chrono::steady_clock;
using Vor::Ptr;

void say(Vor::String8 const& who, std::string const& what, Vor::String8 const& value) {
  std::cout << "  copy of " << who << ": " << what << " = " << value << std::endl;
}

class ConfigPrinter : public Mlag::Config::Notifiee {
 public:
  explicit ConfigPrinter(Mlag::Config* config) : config_(config), who_(config->fullName()) {
    isRegisteredNotifieeIs(true);
    notifierIs(Ptr<Mlag::Config>(config));
    isWeakReferenceIs(true);
  }
  void onEnabled() override { say(who_, "enabled", Vor::valueToStrep(config_->enabled())); }
  void onDomainId() override { say(who_, "domainId", Vor::valueToStrep(config_->domainId())); }
  void onPeerAddress() override { say(who_, "peerAddress", Orvek::valueToStrep(config_->peerAddress())); }
  void onHeartbeatInterval() override {
    say(who_, "heartbeatInterval", Vor::valueToStrep(config_->heartbeatInterval()));
  }
  void onReloadDelay() override { say(who_, "reloadDelay", Mlag::valueToStrep(config_->reloadDelay())); }
  void onIntfConfig(Orvek::IntfId const& key) override {
    say(who_, "intfConfig[" + key.stringValue().stdString() + "]",
        config_->intfConfig().contains(key) ? Mlag::valueToStrep(config_->intfConfig(key)) : Vor::String8("(removed)"));
  }

 private:
  Mlag::Config* config_;
  Vor::String8 who_;
};

// A child of the directory: its entries as they come and go.
class VirtualMacPrinter : public Mlag::VirtualMacConfig::Notifiee {
 public:
  explicit VirtualMacPrinter(Mlag::VirtualMacConfig* config) : config_(config) {
    isRegisteredNotifieeIs(true);
    notifierIs(Ptr<Mlag::VirtualMacConfig>(config));
    isWeakReferenceIs(true);
  }
  void onVirtualMacEntry(Mlag::HostEntryKey const& key) override {
    say(config_->parent()->fullName() + "[" + Vor::valueToStrep(config_->protocol()) + "]", "virtualMacEntry[" + Mlag::valueToStrep(key).stdString() + "]",
        config_->virtualMacEntry().contains(key) ? Vor::valueToStrep(config_->virtualMacEntry(key))
                                                 : Vor::String8("(removed)"));
  }

 private:
  Mlag::VirtualMacConfig* config_;
};

class DirPrinter : public Mlag::VirtualMacConfigDir::Notifiee {
 public:
  explicit DirPrinter(Mlag::VirtualMacConfigDir* dir) : dir_(dir) {
    isRegisteredNotifieeIs(true);
    notifierIs(Ptr<Mlag::VirtualMacConfigDir>(dir));
    isWeakReferenceIs(true);
    for (auto const& entry : dir->virtualMacConfig()) children_[entry.key] = new VirtualMacPrinter(entry.value.ptr());
  }
  void onVirtualMacConfig(Vor::String8 const& key) override {
    Ptr<Mlag::VirtualMacConfig> const child = dir_->virtualMacConfig(key);
    std::cout << "  copy of " << dir_->fullName() << ": virtualMacConfig[" << Vor::valueToStrep(key) << "] "
              << (child ? "added" : "removed") << std::endl;
    if (child) {
      children_[key] = new VirtualMacPrinter(child.ptr());
    } else {
      children_.erase(key);
    }
  }

 private:
  Mlag::VirtualMacConfigDir* dir_;
  std::map<Vor::String8, Ptr<VirtualMacPrinter>> children_;
};

// Connects, trying again for up to `wait` while nothing listens there yet.
Ptr<Vor::UnixConnection> connect(Vor::String8 const& address, Clock::duration wait) {
  auto const start = Clock::now();
  for (bool told = false;; told = true) {
    try {
      Ptr<Vor::UnixConnection> socket = Vor::UnixConnection::connect(address);
      while (socket->connecting()) {
        Demo::stopIfAsked();
        socket->poll(100);
      }
      if (!socket->closed()) return socket;
      if (Clock::now() - start >= wait) throw Vor::ConnectionException(socket->error());
    } catch (Vor::ConnectionException const&) {
      if (Clock::now() - start >= wait) throw;
    }
    if (!told) {
      std::cout << "subscriber: waiting up to " << std::chrono::duration_cast<std::chrono::seconds>(wait).count()
                << " s for a publisher at " << address << " (--wait)" << std::endl;
    }
    Demo::stopIfAsked();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

// The first difference between the copies and the originals; empty when there is none.
std::string difference(Vor::AttrLogConnection const& log, Mlag::Config const& config, Mlag::VirtualMacConfigDir const& dir) {
  // The first error names the cause; the later ones are often its consequences.
  if (log.refused() != 0) {
    return std::to_string(log.refused()) + " messages refused, the first with: " + log.firstError().stdString();
  }
  std::string problem;
  int copies = 0;
  for (auto const& entity : log.entities()) {
    Vor::Entity const* original = nullptr;
    if (dynamic_cast<Mlag::Config*>(entity.ptr())) original = &config;
    if (dynamic_cast<Mlag::VirtualMacConfigDir*>(entity.ptr())) original = &dir;
    if (!original) continue;
    ++copies;
    // "original != copy" where they differ.
    if (problem.empty()) problem = Vor::reflectiveDifference(*original, *entity).stdString();
  }
  if (problem.empty() && copies != 2) problem = std::to_string(copies) + " copies of 2";
  return problem;
}

int subscribe(Vor::String8 const& address, Clock::duration wait) {
  Ptr<Vor::UnixConnection> const socket = connect(address, wait);
  std::cout << "subscriber: connected to " << socket->out()->peerName()
            << "; the read-only copies, as their observers see them:" << std::endl;
  Ptr<Vor::AttrLogConnection> const log = new Vor::AttrLogConnection(socket->out(), socket->in(), 1);
  log->readOnlyCopiesIs(true);
  std::vector<Ptr<Vor::PtrInterface>> printers;
  log->onMountIs([&](Ptr<Vor::Entity> const& entity) {
    std::cout << "  mounted a copy of " << Vor::VorType::qualifiedName(entity->fwkType()) << " '" << entity->name()
              << "'" << std::endl;
    if (auto* config = dynamic_cast<Mlag::Config*>(entity.ptr())) printers.push_back(new ConfigPrinter(config));
    if (auto* dir = dynamic_cast<Mlag::VirtualMacConfigDir*>(entity.ptr())) printers.push_back(new DirPrinter(dir));
  });

  // The originals, rebuilt from the same script.
  Ptr<Mlag::Config> const config = Mlag::configFactory(Demo::kConfigName);
  Ptr<Mlag::VirtualMacConfigDir> const dir = Mlag::virtualMacConfigDirFactory(Demo::kDirName);
  Demo::script(*config, *dir, [] {});

  std::string problem = difference(*log, *config, *dir);
  for (auto const start = Clock::now(); !problem.empty() && !log->peerGone() && Clock::now() - start < wait;) {
    Demo::stopIfAsked();
    socket->poll(100);
    if (log->poll() > 0) problem = difference(*log, *config, *dir);
  }
  if (problem.empty()) {
    std::cout << "subscriber: the copies equal the originals, attribute by attribute." << std::endl;
    return 0;
  }
  // The stream ended first: the publisher went away (ended, killed, or its connection failed)
  // before the copies were complete.
  if (log->peerGone()) {
    std::cout << "subscriber: the publisher went away: " << log->peerGoneReason() << std::endl;
  } else if (!socket->error().empty()) {
    std::cout << "subscriber: " << socket->error() << std::endl;
  }
  std::cout << "subscriber: the copies differ from the originals: " << problem << std::endl;
  return Demo::kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  Demo::Options const options = Demo::options(
      argc, argv,
      {"mlag_subscriber",
       "Connects to the publisher at ADDRESS, mounts read-only copies of what it announces, prints each\n"
       "change as the copies' observers see it, and leaves once the copies equal the originals.",
       "e.g. /tmp/mlag.sock, 192.0.2.1:4432, [2001:db8::1]:4432",
       "PORT is the one the publisher listens on: a publisher given port 0 takes a free port and\n"
       "prints it on its first line, and that is the port to connect to (0 names no publisher).",
       "a publisher to listen, and then for the copies to equal the originals"});
  Demo::stopOnSignals();
  try {
    return subscribe(options.address, options.wait);
  } catch (Demo::Stopped const&) {
    return Demo::stoppedStatus("subscriber");
  } catch (Vor::Exception const& e) {
    std::cerr << "subscriber: " << e.what() << std::endl;
    return Demo::kFailed;
  }
}
