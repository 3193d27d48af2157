// The frame of a convergence run: a publisher and a subscriber over an in-process pair, random
// operations (the run's own) with the originals mounted after a random few of them, and checks
// now and then that, once everything is released and has moved, every copy equals its original.
#pragma once

#include <random>
#include <sstream>
#include <string>

#include "Vor/AttrLog.h"
#include "Vor/Compare.h"
#include "Vor/Connection.h"

namespace TestSupport {

using Vor::Ptr;

class RandomRun {
 public:
  // An even seed makes the publisher send on demand, an odd one with a flow-out.
  explicit RandomRun(unsigned seed) : rng_(seed), seed_(seed) { publisher_->onDemandIs(seed % 2 == 0); }
  virtual ~RandomRun() = default;

  // Applies `operations` random operations, mounting the originals after the first `mountWithin`
  // at most, and checks every `checkEvery` operations (a number picked between the two given).
  // Returns an empty text, or what went wrong.
  std::string go(int operations, int mountWithin, int checkEveryMin, int checkEveryMax) {
    int const mountAt = pick(0, mountWithin);
    int const checkEvery = pick(checkEveryMin, checkEveryMax);
    for (int i = 0; i < operations; ++i) {
      if (i == mountAt) mountAll();
      step();
      if (i > mountAt && i % checkEvery == 0) {
        std::string const problem = drainAndCompare("after operation " + std::to_string(i));
        if (!problem.empty()) return problem;
      }
    }
    if (mountAt >= operations) mountAll();
    return drainAndCompare("at the end");
  }

 protected:
  virtual void mountAll() = 0;
  virtual void step() = 0;
  // What differs between the originals and their copies, each difference on a line of its own.
  virtual void compare(std::ostringstream& problem) const = 0;

  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

  // The copy of `original` on the subscriber's end: the entity under the original's id there.
  Vor::Entity const* copyOf(Vor::Entity const* original) const {
    Vor::Entity::VorNboAttrLogSa const* const agent = publisher_->agentOf(original);
    Vor::Entity::VorNboAttrLogSa const* const copy = agent ? subscriber_->agent(agent->entityId()) : nullptr;
    return copy ? copy->vorNotifierEntity() : nullptr;
  }
  // Adds "original != copy", or that there is no copy.
  static void compareOne(std::ostringstream& problem, Vor::Entity const& original, Vor::Entity const* copy) {
    if (!copy) {
      problem << "\n  no copy of " << original.name().string().stdString();
    } else if (Vor::String8 const difference = Vor::reflectiveDifference(original, *copy); !difference.empty()) {
      problem << "\n  " << difference;
    }
  }

  std::mt19937 rng_;
  unsigned seed_;
  Vor::LocalConnectionPair pair_{1 << 20};
  Ptr<Vor::AttrLogConnection> publisher_ = new Vor::AttrLogConnection(pair_.end(0).out(), pair_.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> subscriber_ = new Vor::AttrLogConnection(pair_.end(1).out(), pair_.end(1).in(), 1);

 private:
  // Releases everything, moves messages until nothing moves and compares; the pair's hold and
  // capacity are put back when all is well.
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
    for (auto const& entity : publisher_->entities()) {
      auto const* agent = publisher_->agentOf(entity.ptr());
      if (agent && agent->flowOut() && agent->flowOut()->hasDirtyAttributes()) problem << "a flow-out still owes; ";
    }
    compare(problem);
    if (subscriber_->refused() != 0) problem << "\n  refused " << subscriber_->refused() << ": " << subscriber_->lastError();
    std::string const out = problem.str();
    if (!out.empty()) {
      return "seed " + std::to_string(seed_) + ", " + (seed_ % 2 == 0 ? "on demand" : "with flow-out") + ", " + when +
             ": " + out;
    }
    pair_.end(0).capacityIs(capacity);
    pair_.end(0).holdIs(held);
    return "";
  }
};

}  // namespace TestSupport
