// A copy mounted over a connection ends up equal to its original, whatever the original went
// through while the connection's output filled, emptied, was held and released and the
// subscriber read at its own pace: seeded random runs of changes to a Mlag::Config, a lone
// Mlag::VirtualMacConfig and a Mlag::VirtualMacConfigDir whose children come and go, checked after
// the last drain (and at drains along the way).
#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mlag/Config.h"
#include "Vor/AttrLog.h"
#include "Vor/Compare.h"

namespace {

using Mlag::Config;
using Mlag::VirtualMacConfig;
using Mlag::VirtualMacConfigDir;
using Vor::Ptr;

// One run: a publisher mounts the two originals, a subscriber keeps the copies.
class MountedPair {
 public:
  explicit MountedPair(unsigned seed) : rng_(seed), seed_(seed) {
    publisher_->onDemandIs(seed % 2 == 0);
    for (char const* p : {"vrrp", "varp", "glbp", "hsrp", "carp"}) protocols_.emplace_back(p);
    for (int i = 1; i <= 6; ++i) intfs_.emplace_back("Ethernet" + std::to_string(i));
    for (int i = 1; i <= 4; ++i) intfs_.emplace_back("Port-Channel" + std::to_string(i * 10));
    for (int i = 0; i < 8; ++i) hosts_.emplace_back(U16(1 + i % 3), Orvek::EthAddr(0, 0x1c, 0x73, 0, U8(i / 3), U8(i)));
  }

  ~MountedPair() {
    // A non-destructing entity would outlive its last reference.
    config_->isNondestructingIs(false);
    vmc_->isNondestructingIs(false);
    for (auto const& e : subscriber_->entities()) e->isNondestructingIs(false);
  }

  // Applies `operations` random operations, mounting the originals after a random few of them.
  // Returns an empty text, or what went wrong.
  std::string go(int operations) {
    int const mountAt = pick(0, 40);
    int const checkEvery = pick(1500, 4000);
    for (int i = 0; i < operations; ++i) {
      if (i == mountAt) {
        mountAll();
      }
      step();
      if (i > mountAt && i % checkEvery == 0) {
        std::string const problem = drainAndCompare("after operation " + std::to_string(i));
        if (!problem.empty()) return problem;
      }
    }
    if (mountAt >= operations) mountAll();
    return drainAndCompare("at the end");
  }

 private:
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

  void mountAll() {
    publisher_->mount(config_);
    publisher_->mount(vmc_);
    publisher_->mount(dir_);
  }

  std::string text() {
    static int const lengths[] = {0, 1, 7, 300, 32727, 32728, 32729, 40000, 49152, 70000, 100000};
    int const length = lengths[pick(0, 10)];
    std::string t(static_cast<std::size_t>(length), ' ');
    // Each text is its own random sequence, so that pieces of two texts never pass for one.
    U32 x = static_cast<U32>(rng_());
    for (char& c : t) {
      x = x * 1664525u + 1013904223u;
      c = char('a' + (x >> 24) % 26);
    }
    return t;
  }

  void step() {
    Config& c = *config_;
    int const what = pick(0, 109);
    if (what < 30) {
      switch (pick(0, 18)) {
        case 0: c.enabledIs(chance(50)); break;
        case 1: c.peerAddressIs(Orvek::IpAddr::fromHostOrder(0x0A000000u + U32(pick(0, 5)))); break;
        case 2: c.peerAddressConfiguredIs(chance(50)); break;
        case 3: c.primaryPriorityIs(U32(pick(0, 5))); break;
        case 4: c.heartbeatIntervalIs(U32(pick(0, 5)) * 1000); break;
        case 5: c.heartbeatTimeoutIs(U32(pick(0, 5))); break;
        case 6: c.reloadDelayIs(Mlag::ReloadDelay(Mlag::ReloadDelayType(pick(0, 1)), pick(0, 3) * 0.5)); break;
        case 7: c.reloadDelayMlagConfiguredIs(chance(50)); break;
        case 8: c.reloadDelayNonMlagIs(Mlag::ReloadDelay(Mlag::ReloadDelayType(pick(0, 1)), pick(0, 3) * 100.0)); break;
        case 9: c.lacpStandbyIs(chance(50)); break;
        case 10: c.minVersionIs(U32(pick(0, 9))); break;
        case 11: c.maxVersionIs(U32(pick(0, 9))); break;
        case 12: c.remountWaitSecsIs(U32(pick(0, 5))); break;
        case 13: c.disabledWaitSecsIs(U32(pick(0, 5))); break;
        case 14: c.unmountWaitSecsIs(U32(pick(0, 5))); break;
        case 15: c.peerMacRoutingEnabledIs(chance(50)); break;
        case 16: c.isNondestructingIs(chance(50)); break;
        case 17: vmc_->isNondestructingIs(chance(50)); break;
        default: c.domainIdIs(text()); break;
      }
    } else if (what < 40) {
      c.domainIdIs(text());
    } else if (what < 52) {
      Orvek::IntfId const& key = intfs_[std::size_t(pick(0, int(intfs_.size()) - 1))];
      if (chance(35)) {
        c.intfConfigDel(key);
      } else {
        c.intfConfigIs(key, Mlag::IntfConfig("v" + std::to_string(pick(0, 3))));
      }
    } else if (what < 62) {
      Mlag::HostEntryKey const& key = hosts_[std::size_t(pick(0, int(hosts_.size()) - 1))];
      if (chance(35)) {
        vmc_->virtualMacEntryDel(key);
      } else {
        vmc_->virtualMacEntryIs(key, chance(50));
      }
    } else if (what < 72) {
      static std::size_t const capacities[] = {0, 100, 32767, 32768, 32800, 40000, 49152, 50000, 65536, 100000, 300000, 1 << 20};
      std::size_t capacity = capacities[pick(0, 11)];
      if (chance(30)) capacity += pair_.end(0).inFlight();  // room relative to what is in flight
      pair_.end(0).capacityIs(capacity);
    } else if (what < 76) {
      pair_.end(0).holdIs(!pair_.end(0).hold());
    } else if (what < 79) {
      publisher_->holdIs(chance(50));
    } else if (what < 96) {
      subscriber_->poll();
    } else if (what < 100) {
      publisher_->poll();
    } else {
      // The directory: children created and removed, and their entries changed.
      Vor::String8 const& protocol = protocols_[std::size_t(pick(0, int(protocols_.size()) - 1))];
      Mlag::HostEntryKey const& key = hosts_[std::size_t(pick(0, int(hosts_.size()) - 1))];
      if (chance(20)) {
        dir_->virtualMacConfigDel(protocol);
      } else if (Ptr<VirtualMacConfig> const child = dir_->virtualMacConfigIs(protocol); chance(30)) {
        child->virtualMacEntryDel(key);
      } else {
        child->virtualMacEntryIs(key, chance(50));
      }
    }
  }

  // Releases everything, moves messages until nothing moves and compares.
  std::string drainAndCompare(std::string const& when) {
    bool const held = pair_.end(0).hold();
    std::size_t const capacity = pair_.end(0).capacity();
    pair_.end(0).holdIs(false);
    publisher_->holdIs(false);
    pair_.end(0).capacityIs(1 << 24);
    int quiet = 0;
    for (int i = 0; i < 10000 && quiet < 3; ++i) {
      std::size_t const moved = subscriber_->poll() + publisher_->poll();
      quiet = moved == 0 ? quiet + 1 : 0;
    }
    std::ostringstream problem;
    if (quiet < 3) problem << "the ends never went quiet; ";
    for (auto const& entity : {Ptr<Vor::Entity>(config_), Ptr<Vor::Entity>(vmc_), Ptr<Vor::Entity>(dir_)}) {
      auto* agent = publisher_->agentOf(entity.ptr());
      if (agent && agent->flowOut() && agent->flowOut()->hasDirtyAttributes()) problem << "a flow-out still owes; ";
    }
    Config const* copy = nullptr;
    VirtualMacConfig const* copyVmc = nullptr;
    VirtualMacConfigDir const* copyDir = nullptr;
    for (auto const& e : subscriber_->entities()) {
      if (auto* c = dynamic_cast<Config*>(e.ptr())) copy = c;
      if (auto* v = dynamic_cast<VirtualMacConfig*>(e.ptr()); v && !v->parent()) copyVmc = v;
      if (auto* d = dynamic_cast<VirtualMacConfigDir*>(e.ptr())) copyDir = d;
    }
    if (!copy || !copyVmc || !copyDir) {
      problem << "no copy";
    } else {
      // Each difference reads "original != copy".
      for (auto const& [original, mounted] : {std::pair<Vor::Entity const*, Vor::Entity const*>(config_.ptr(), copy),
                                              {vmc_.ptr(), copyVmc}, {dir_.ptr(), copyDir}}) {
        Vor::String8 const difference = Vor::reflectiveDifference(*original, *mounted);
        if (!difference.empty()) problem << "\n  " << difference;
      }
    }
    if (subscriber_->refused() != 0) problem << "\n  refused " << subscriber_->refused() << ": " << subscriber_->lastError();
    std::string const out = problem.str();
    if (!out.empty()) return "seed " + std::to_string(seed_) + ", " + (seed_ % 2 == 0 ? "on demand" : "with flow-out") +
                              ", " + when + ": " + out;
    pair_.end(0).capacityIs(capacity);
    pair_.end(0).holdIs(held);
    return "";
  }

  std::mt19937 rng_;
  unsigned seed_;
  Vor::LocalConnectionPair pair_{1 << 20};
  Ptr<Vor::AttrLogConnection> publisher_ = new Vor::AttrLogConnection(pair_.end(0).out(), pair_.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> subscriber_ = new Vor::AttrLogConnection(pair_.end(1).out(), pair_.end(1).in(), 1);
  Ptr<Config> config_ = Mlag::configFactory("mlag");
  Ptr<VirtualMacConfig> vmc_ = new VirtualMacConfig("vrrp");
  Ptr<VirtualMacConfigDir> dir_ = Mlag::virtualMacConfigDirFactory("virtualMac");
  std::vector<Vor::String8> protocols_;
  std::vector<Orvek::IntfId> intfs_;
  std::vector<Mlag::HostEntryKey> hosts_;
};

TEST(AttrLogConvergence, ACopyEqualsItsOriginalAfterRandomChangesUnderAVaryingOutput) {
  constexpr int kOperations = 10000;
  constexpr unsigned kSeeds = 16;
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    MountedPair run(seed);
    std::string const problem = run.go(kOperations);
    EXPECT_EQ(problem, "") << "seed " << seed;
  }
}

}  // namespace
