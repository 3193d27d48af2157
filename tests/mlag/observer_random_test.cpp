// Seeded random runs of observers whose handlers count, release, unregister, register, destroy and
// make observers and make changes of their own, nested a few deep, while one entity notifies: no
// observer is touched once destroyed (the sanitizer build sees it) and none is destroyed twice; the
// entity's list holds the registered observers; and once a change is heard every observer's count
// is the program's again (no notification leaves one behind), and one that the program counted and
// no longer holds has gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "mlag/Config.h"

namespace {

using Mlag::Config;
using Vor::Ptr;

class HearingRun;

// An observer of the run. A counted one is held by the Vor::Ptrs of the run (none, one or several)
// and goes when the last goes; an owned one is non-destructing, and the run deletes it; a loose one
// is neither: held by nothing, it goes after its first call.
class Hearer : public Config::Notifiee {
 public:
  enum class Kind { counted, owned, loose };
  Hearer(HearingRun& run, Kind kind);
  ~Hearer() override;
  void onHeartbeatInterval() override;

  Kind const kind;

 private:
  HearingRun& run_;
};

class HearingRun {
 public:
  explicit HearingRun(unsigned seed) : rng_(seed) {}

  // Returns an empty text, or what went wrong.
  std::string go(int changes) {
    for (int i = 0; i < 4; ++i) make();
    for (int i = 0; i < changes && problem_.empty(); ++i) {
      depth_ = 0;
      change();
      check("after change " + std::to_string(i));
    }
    // What is left goes: the program's counts are dropped and the owned ones deleted; a loose one
    // that its next call would have taken goes with the rest.
    held_.clear();
    std::vector<Hearer*> const left(live_.begin(), live_.end());
    for (Hearer* h : left)
      if (live_.count(h)) delete h;
    if (!live_.empty() && problem_.empty()) problem_ = "observers left at the end";
    return problem_;
  }

  void heard(Hearer* h) {
    if (!live_.count(h)) {
      fail("a destroyed observer was called");
      return;
    }
    // A few random steps per call.
    for (int n = pick(0, 3); n > 0 && problem_.empty(); --n) step();
  }
  void born(Hearer* h) { live_.insert(h); }
  void died(Hearer* h) {
    if (!live_.erase(h)) fail("an observer was destroyed twice");
  }

 private:
  void fail(std::string const& what) {
    if (problem_.empty()) problem_ = what;
  }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  Hearer* anyLive() {
    if (live_.empty()) return nullptr;
    auto it = live_.begin();
    std::advance(it, pick(0, int(live_.size()) - 1));
    return *it;
  }

  void make() {
    auto const kind = Hearer::Kind(pick(0, 2));
    auto* const h = new Hearer(*this, kind);
    h->isRegisteredNotifieeIs(true);
    h->notifierIs(config_);
    if (kind == Hearer::Kind::counted) held_.emplace_back(h);
  }
  void change() { config_->heartbeatIntervalIs(++value_); }

  void step() {
    switch (pick(0, 7)) {
      case 0: {  // count one
        if (Hearer* h = anyLive(); h && h->kind != Hearer::Kind::owned) held_.emplace_back(h);
        break;
      }
      case 1: {  // let go of one count
        if (held_.empty()) break;
        std::size_t const i = std::size_t(pick(0, int(held_.size()) - 1));
        std::swap(held_[i], held_.back());
        held_.pop_back();
        break;
      }
      case 2:
        if (Hearer* h = anyLive()) h->isRegisteredNotifieeIs(false);
        break;
      case 3:
        if (Hearer* h = anyLive()) h->isRegisteredNotifieeIs(true);
        break;
      case 4: {  // an owned one deleted
        Hearer* h = anyLive();
        if (h && h->kind == Hearer::Kind::owned) delete h;
        break;
      }
      case 5:
        if (live_.size() < 12) make();
        break;
      case 6:
        if (depth_ < 3) {
          ++depth_;
          change();
          --depth_;
        }
        break;
      default: {  // counted, and let go of at once
        if (Hearer* h = anyLive()) Ptr<Hearer> const briefly = h;
        break;
      }
    }
  }

  // Once a change is heard: each observer is held by what the run holds of it, and nothing more.
  void check(std::string const& when) {
    U32 const registered = U32(std::count_if(live_.begin(), live_.end(), [](Hearer* h) { return h->isRegisteredNotifiee(); }));
    if (config_->observers() != registered) fail(when + ": the list does not hold the registered observers");
    std::map<Hearer const*, U32> counts;
    for (auto const& p : held_) ++counts[p.ptr()];
    for (Hearer* h : live_) {
      U32 const expected = counts.count(h) ? counts[h] : 0;
      if (h->references() != expected) {
        fail(when + ": an observer holds " + std::to_string(h->references()) + " counts, the run " +
             std::to_string(expected));
        return;
      }
      // A counted one that the run let go of has gone (a loose one goes at its next call).
      if (h->kind == Hearer::Kind::counted && expected == 0) {
        fail(when + ": a counted observer let go of by everything is still there");
        return;
      }
    }
  }

  std::mt19937 rng_;
  Ptr<Config> config_ = Mlag::configFactory(Vor::Name("mlag"));
  std::vector<Ptr<Hearer>> held_;
  std::set<Hearer*> live_;
  U32 value_ = 1;
  int depth_ = 0;
  std::string problem_;
};

Hearer::Hearer(HearingRun& run, Kind kind) : kind(kind), run_(run) {
  isNondestructingIs(kind == Kind::owned);
  run_.born(this);
}
Hearer::~Hearer() { run_.died(this); }
void Hearer::onHeartbeatInterval() { run_.heard(this); }

TEST(ObserverRandomRun, HandlersThatChangeTheListLeaveNoCountBehindAndTouchNothingFreed) {
  constexpr unsigned kSeeds = 5000;
  S64 const live = Vor::VFPtrInterface::liveObjects();
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    std::string const problem = HearingRun(seed).go(40);
    ASSERT_EQ(problem, "") << "seed " << seed;
  }
  EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live);
}

}  // namespace
