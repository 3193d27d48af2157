// A program built outside the tree against the installed library: it makes a Mlag::Config,
// observes it, mounts it on an in-process pair of connection ends and checks the copy.
#include <iostream>
#include <string>

#include "frame/ModelVersion.h"
#include "mlag/Config.h"
#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "Vor/Connection.h"

namespace {

// Counts domainId notifications in a plain public field that main reads directly; it starts at
// zero, so it holds only what arrives after construction.
class DomainWatcher : public Mlag::Config::Notifiee {
 public:
  explicit DomainWatcher(Vor::Ptr<Mlag::Config> const& config) {
    isRegisteredNotifieeIs(true);
    notifierIs(config);
  }
  void onDomainId() override { ++changes; }
  int changes = 0;
};

}  // namespace

int main() {
  // The version the headers give, the library's and the package's (when the build names it).
  std::string const headers = std::to_string(MLAG_MODEL_VERSION_MAJOR) + "." + std::to_string(MLAG_MODEL_VERSION_MINOR) +
                              "." + std::to_string(MLAG_MODEL_VERSION_PATCH);
  // The macros were fixed when this program was compiled, while modelVersion() is answered by the
  // linked library, so stale headers show up here. Parts 1, 2 and 3 compare as "1.2.3".
  if (headers != Mlag::modelVersion()) {
    std::cerr << "the headers are of version " << headers << ", the library of " << Mlag::modelVersion() << "\n";
    return 1;
  }
#ifdef PACKAGE_VERSION
  // The build must define this macro as a quoted string; a bare 1.2.3 would not compile.
  if (headers != PACKAGE_VERSION) {
    std::cerr << "the headers are of version " << headers << ", the package of " << PACKAGE_VERSION << "\n";
    return 1;
  }
#endif

  Vor::Ptr<Mlag::Config> const config = Mlag::configFactory("mlag");
  Vor::Ptr<DomainWatcher> const watcher = new DomainWatcher(config);
  config->domainIdIs("pod1");
  config->heartbeatIntervalIs(2000);
  config->intfConfigIs(Orvek::IntfId(Vor::String8("Port-Channel10")), Mlag::IntfConfig("Mlag10"));
  // One domainId change has been made since the watcher attached. Setting the interval and the
  // interface entry must not add to the count, and "pod2" is set only after this check.
  if (watcher->changes != 1) {
    std::cerr << "the observer heard " << watcher->changes << " domainId changes, not 1\n";
    return 1;
  }

  Vor::LocalConnectionPair pair;
  Vor::Ptr<Vor::AttrLogConnection> const publisher = new Vor::AttrLogConnection(pair.end(0).out(), pair.end(0).in(), 0);
  Vor::Ptr<Vor::AttrLogConnection> const subscriber = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  // Mounting after the first changes makes the copy depend on state that already existed; "pod2"
  // then tests a change made while mounted.
  publisher->mount(config);
  config->domainIdIs("pod2");
  // Both ends are polled in each round, since + does not short-circuit; the loop ends once a round
  // returns zero from both.
  while (subscriber->poll() + publisher->poll() > 0) {
  }
  std::vector<Vor::Ptr<Vor::Entity>> const copies = subscriber->entities();
  // The size check must come before copies[0] is used below.
  if (copies.size() != 1 || subscriber->refused() != 0) {
    std::cerr << copies.size() << " copies, " << subscriber->refused() << " refused: " << subscriber->lastError() << "\n";
    return 1;
  }
  Vor::String8 const difference = Vor::reflectiveDifference(*config, *copies[0]);
  if (!difference.empty()) {
    std::cerr << "the copy differs: " << difference << "\n";
    return 1;
  }
  std::cout << "the copy of " << config->name() << " equals its original (library " << Mlag::modelVersion() << ")\n";
  return 0;
}
