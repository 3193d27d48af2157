// A model of which observers a change reaches, what their counts read meanwhile and when each goes,
// and seeded random runs that hold the library to it.
//
// The model is a plain implementation of the notification rule: a list per entity, a count per
// observer, and after each call of a change a look at every entry that change has yet to call. One
// program runs on the model and on the library's objects alike, and each run yields a line for
// every change begun (its entity and depth), every handler called (in which change), the
// references() that handler reads of every live observer, every exception handler called, every
// exception let out of a setter and every observer destroyed, and, once the program has dropped its
// counts, the observers still alive. A table of small programs holds the model to the lines worked
// out by hand for each, and the library to the model's lines; the seeded random runs hold the
// library to the model line by line, and print the first line where they part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "mlag/Config.h"
#include "support/SmallStack.h"
#include "Vor/AttrLog.h"

namespace {

using Mlag::Config;
using Vor::Ptr;
using Lines = std::vector<std::string>;

// The entities of a run, both held for the whole of it: the main one (mounted in-process, or a copy,
// in some set-ups) and a second one.
constexpr int kNone = -1;
constexpr int kMain = 0;
constexpr int kSecond = 1;
std::string entityName(int entity) { return entity == kMain ? "main" : "second"; }

// How the program makes an observer: counted (made by new and held by a Vor::Ptr of the
// program's), weak (the same, holding no count on its entity), owned (non-destructing, inside a
// session object that the program deletes) or loose (made by new and handed to nothing).
enum class Kind { counted, weak, owned, loose };

// What the program's handlers throw.
struct Failure : Vor::Exception {
  Failure() : Vor::Exception("the handler's next step failed") {}
};

// How often the model took each branch of the rule.
struct Branches {
  long changes = 0;
  long nested[4] = {};
  long alone = 0;
  long empty = 0;
  long calls = 0;
  long passedDestroyed = 0;
  long passedDropped = 0;
  long handlerThrew = 0;
  long exceptionLost = 0;
  long handlerOfExceptionThrew = 0;
  long letGoUncalled = 0;
  long destroyedUncalled = 0;
  long goneAfterCall = 0;
  long nondestructingAtZero = 0;
  long dropped = 0;
  long droppedAgain = 0;
  long droppedDestroyed = 0;
  long keptAsExempt = 0;
  long exemptionLost = 0;

  std::string text() const {
    std::ostringstream out;
    out << changes << " changes (" << nested[1] << " nested one deep, " << nested[2] << " two, " << nested[3]
        << " three; " << alone << " heard by one observer, " << empty << " by none), " << calls
        << " calls; passed over " << passedDestroyed << " destroyed, " << passedDropped << " dropped; a handler threw "
        << handlerThrew << " (" << exceptionLost << " with its observer destroyed), an exception handler "
        << handlerOfExceptionThrew << " (then " << letGoUncalled << " let go of uncalled, " << destroyedUncalled
        << " destroyed); after a call " << goneAfterCall << " destroyed, " << nondestructingAtZero
        << " non-destructing at zero; dropped " << dropped << " (" << droppedAgain << " by a repeated look, "
        << droppedDestroyed << " destroyed); kept as exempt " << keptAsExempt << "; exemptions lost " << exemptionLost;
    return out.str();
  }
  // The branches that a run of many seeds takes each at least once.
  bool allTaken() const {
    for (long n : {nested[1], nested[2], nested[3], alone, calls, passedDestroyed, passedDropped, handlerThrew,
                   exceptionLost, handlerOfExceptionThrew, letGoUncalled, destroyedUncalled, goneAfterCall,
                   nondestructingAtZero, dropped, droppedAgain, droppedDestroyed, keptAsExempt, exemptionLost}) {
      if (n == 0) return false;
    }
    return true;
  }
};

class Run;

// What a run acts on: the model, or the library's objects. Observers go by the ids the run gives
// them, in the order they are made; an entity by kMain, kSecond or kNone.
class World {
 public:
  virtual ~World() = default;
  // Made, registered and bound to `entity`; a counted or weak one held once by the program.
  virtual void make(int id, Kind kind, int entity) = 0;
  virtual void hold(int id) = 0;
  // Drops one of the program's counts on the observer.
  virtual void release(int id) = 0;
  // Takes a count on the observer and drops it at once.
  virtual void brief(int id) = 0;
  // The observer `from` holds a count on `to` (none: on nothing), in place of the one it held.
  virtual void edgeIs(int from, int to) = 0;
  virtual void registeredIs(int id, bool registered) = 0;
  virtual void notifierIs(int id, int entity) = 0;
  // Deletes an owned observer (ends its session).
  virtual void remove(int id) = 0;
  // Changes the entity; `top` when no change is under way. Throws the Failure that leaves it.
  virtual void change(int entity, bool top) = 0;
  virtual U32 references(int id) const = 0;
  // The observers in the entity's list, a mounted entity's agent left out.
  virtual std::size_t listed(int entity) const = 0;
  // The live observers, by id.
  virtual std::vector<int> live() const = 0;
  virtual bool alive(int id) const = 0;
  // The counts that the program and other observers hold on the observer.
  virtual int programCounts(int id) const = 0;
  // Lets go of everything left, unheard.
  virtual void cleanUp() = 0;
};

// The program that a run follows: its set-up, its steps at the top, and what each handler and
// exception handler does. `k` numbers the calls of both kinds in the run; `nth`, those of one
// observer's handler (or exception handler).
class Program {
 public:
  virtual ~Program() = default;
  virtual void setUp(Run& run) = 0;
  virtual int steps() const = 0;
  virtual void step(Run& run, int step) = 0;
  virtual void onCall(Run& run, int id, int nth, int k) = 0;
  virtual void onException(Run& run, int id, int nth, int k) = 0;
};

// One execution of a program on a world: it gives the program its operations, keeps the
// program's counts and the changes under way, and writes the lines. Given the lines of another
// run, it compares each line as it is written and, at the first that differs, stops: the program
// does nothing more, and the lines that follow are kept for the report.
class Run {
 public:
  Run(Program& program, Lines const* expected) : program_(program), expected_(expected) {}
  void worldIs(World* world) { world_ = world; }

  // Sets up, takes the program's steps, drops the program's counts and writes what lives; then the
  // world lets go of the rest, unheard.
  void go() {
    program_.setUp(*this);
    for (int s = 1; s <= program_.steps() && !stopped_; ++s) {
      step_ = s;
      program_.step(*this, s);
      std::string const counted = counts();
      emit("after step " + std::to_string(s) + ": " + (counted.empty() ? "no observer" : counted) + "; lists main " +
           std::to_string(world_->listed(kMain)) + ", second " + std::to_string(world_->listed(kSecond)));
    }
    for (int id : std::exchange(held_, {})) world_->release(id);
    std::string live = "live";
    for (int id : world_->live()) live += " " + names_[id];
    emit(live);
    if (!stopped_ && expected_ && lines_.size() != expected_->size()) stopAt(lines_.size());
    muted_ = true;
    world_->cleanUp();
  }

  // The program's operations. Those on an observer that is no longer there do nothing.
  // Each writes what it does, as done by the handler under way (or at the top).
  int make(Kind kind, int entity, std::string name = {}) {
    static char const* const kinds[] = {"counted", "weak", "owned", "loose"};
    int const id = int(names_.size());
    names_.push_back(name.empty() ? generatedName(id) : std::move(name));
    kinds_.push_back(kind);
    act("makes " + names_[id] + ", " + kinds[int(kind)] + ", on " + entityName(entity));
    world_->make(id, kind, entity);
    if (kind == Kind::counted || kind == Kind::weak) held_.push_back(id);
    return id;
  }
  void hold(int id) {
    if (!world_->alive(id)) return;
    act("holds " + names_[id]);
    world_->hold(id);
    held_.push_back(id);
  }
  void releaseAt(std::size_t i) {
    int const id = held_[i];
    held_[i] = held_.back();
    held_.pop_back();
    act("releases " + names_[id]);
    world_->release(id);
  }
  void release(int id) {
    auto const it = std::find(held_.rbegin(), held_.rend(), id);
    if (it != held_.rend()) releaseAt(std::size_t(held_.rend() - it - 1));
  }
  void brief(int id) {
    if (!world_->alive(id)) return;
    act("holds and releases " + names_[id]);
    world_->brief(id);
  }
  void edgeIs(int from, int to) {
    if (!world_->alive(from) || (to != kNone && !world_->alive(to))) return;
    act("sets " + names_[from] + " to hold " + (to == kNone ? std::string("nothing") : names_[to]));
    world_->edgeIs(from, to);
  }
  void registeredIs(int id, bool registered) {
    if (!world_->alive(id)) return;
    act((registered ? "registers " : "unregisters ") + names_[id]);
    world_->registeredIs(id, registered);
  }
  void notifierIs(int id, int entity) {
    if (!world_->alive(id)) return;
    act("binds " + names_[id] + " to " + (entity == kNone ? std::string("nothing") : entityName(entity)));
    world_->notifierIs(id, entity);
  }
  // Deletes an owned observer that nothing but notifications holds, so that no count dangles.
  void remove(int id) {
    if (!world_->alive(id) || kinds_[id] != Kind::owned || world_->programCounts(id) != 0) return;
    act("deletes " + names_[id]);
    world_->remove(id);
  }
  // Changes the entity; an exception that leaves a nested change goes on to the handler that made it.
  void change(int entity) {
    int const c = ++changes_;
    int const depth = int(stack_.size());
    emit("change " + std::to_string(c) + " of " + entityName(entity) +
         (depth ? ", depth " + std::to_string(depth) : std::string()));
    stack_.push_back(c);
    try {
      world_->change(entity, depth == 0);
    } catch (Failure const&) {
      stack_.pop_back();
      emit("exception out of " + std::to_string(c));
      if (depth != 0) throw;
      return;
    }
    stack_.pop_back();
  }

  // What the program reads.
  std::vector<int> live() const { return world_->live(); }
  std::vector<int> const& held() const { return held_; }
  Kind kind(int id) const { return kinds_[id]; }
  int programCounts(int id) const { return world_->programCounts(id); }
  std::size_t listed(int entity) const { return world_->listed(entity); }
  int depth() const { return int(stack_.size()); }
  bool stopped() const { return stopped_; }
  std::string const& name(int id) const { return names_[id]; }
  int idOf(std::string const& name) const {
    auto const it = std::find(names_.begin(), names_.end(), name);
    return it == names_.end() ? kNone : int(it - names_.begin());
  }

  // The world's reports: a handler or an exception handler called, an observer destroyed, or what
  // no run of the model writes.
  void called(int id) {
    if (stopped_) return;
    emit(names_[id] + " hears " + std::to_string(stack_.empty() ? 0 : stack_.back()));
    emit("counts " + counts());
    int const nth = ++calls_[id];
    act(id, [&] { program_.onCall(*this, id, nth, ++callbacks_); });
  }
  void excepted(int id) {
    if (stopped_) return;
    emit("exception to " + names_[id] + " in " + std::to_string(stack_.empty() ? 0 : stack_.back()));
    int const nth = ++exceptions_[id];
    act(id, [&] { program_.onException(*this, id, nth, ++callbacks_); });
  }
  // Runs what the program does in a call of observer `id`, noting whether it returns or throws.
  template <class Does>
  void act(int id, Does&& does) {
    std::string const who = names_[id];
    acting_.push_back(who);
    try {
      does();
    } catch (Failure const&) {
      acting_.pop_back();
      emit(who + " throws");
      throw;
    }
    acting_.pop_back();
    emit(who + " returns");
  }
  void destroyed(int id) { emit("~" + names_[id]); }
  void stray(std::string const& what) { emit(what); }
  void fault(std::string const& what) {
    if (fault_.empty()) fault_ = what;
  }

  Lines const& lines() const { return lines_; }
  // Whether the run parted from the lines it was given, or found a fault of its own.
  bool failed() const { return stopped_ || !fault_.empty(); }
  // Where it parted, with the lines before and after on both sides.
  std::string report() const {
    std::ostringstream out;
    if (stopped_) {
      out << "at step " << stepAt_ << ", line " << at_ << ", after:\n";
      for (std::size_t i = at_ > 10 ? at_ - 10 : 0; i < at_; ++i) out << "      " << lines_[i] << "\n";
      out << "    the model then:\n";
      for (std::size_t i = at_; i < std::min(at_ + 5, expected_->size()); ++i)
        out << "      " << (*expected_)[i] << "\n";
      if (at_ >= expected_->size()) out << "      (nothing)\n";
      out << "    the library then:\n";
      if (at_ < lines_.size()) out << "      " << lines_[at_] << "\n";
      for (std::string const& line : after_) out << "      " << line << "\n";
      if (at_ >= lines_.size() && after_.empty()) out << "      (nothing)\n";
    }
    if (!fault_.empty()) out << "    " << fault_ << "\n";
    return out.str();
  }

 private:
  static std::string generatedName(int id) {
    return std::string(1, char('A' + id % 26)) + (id >= 26 ? std::to_string(id / 26) : std::string());
  }
  std::string counts() const {
    std::string out;
    for (int id : world_->live())
      out += (out.empty() ? "" : " ") + names_[id] + "=" + std::to_string(world_->references(id));
    return out;
  }
  // An action's line begins with "> ", and names the handler that takes it.
  void act(std::string const& what) {
    emit("> " + (acting_.empty() ? std::string("the program") : acting_.back()) + " " + what);
  }
  void emit(std::string line) {
    if (muted_) return;
    if (stopped_) {
      if (after_.size() < 4) after_.push_back(std::move(line));
      return;
    }
    lines_.push_back(std::move(line));
    std::size_t const i = lines_.size() - 1;
    if (expected_ && (i >= expected_->size() || (*expected_)[i] != lines_[i])) stopAt(i);
  }
  void stopAt(std::size_t i) {
    stopped_ = true;
    at_ = i;
    stepAt_ = step_;
  }

  Program& program_;
  Lines const* expected_;
  World* world_ = nullptr;
  std::vector<std::string> names_;
  std::vector<Kind> kinds_;
  // The program's counts, by the observer each is on, in the order they were taken.
  std::vector<int> held_;
  // The changes under way, outermost first.
  std::vector<int> stack_;
  int changes_ = 0;
  int callbacks_ = 0;
  std::map<int, int> calls_;
  std::map<int, int> exceptions_;
  // The handlers under way, innermost last.
  std::vector<std::string> acting_;
  int step_ = 0;
  Lines lines_;
  bool muted_ = false;
  bool stopped_ = false;
  std::size_t at_ = 0;
  int stepAt_ = 0;
  Lines after_;
  std::string fault_;
};

// ---------------------------------------------------------------------------------------------
// The model

// Each observer has the counts that the program and other observers hold on it, and each change
// under way a snapshot of its entity's list, with a count on each entry until it has called it or
// dropped it. An entry is exempt while nothing but notifications held it when the change began and
// it has not left the list since. After each call the change lets go of that observer, then drops
// every later entry that nothing but it counts and that is not exempt, and looks again until it
// drops none. An exception that leaves an exception handler lets go of that observer, then of every
// entry not yet called, before it leaves. An observer at no count goes unless it is non-destructing.
class Model : public World {
 public:
  Model(Run& run, Branches& branches) : run_(run), branches_(branches) {}

  void make(int id, Kind kind, int entity) override {
    observers_.resize(std::size_t(id) + 1);
    Observer& o = observers_[std::size_t(id)];
    o.nondestructing = kind == Kind::owned;
    o.program = kind == Kind::counted || kind == Kind::weak ? 1 : 0;
    o.registered = true;
    o.notifier = entity;
    if (entity != kNone) lists_[entity].push_back(id);
  }
  void hold(int id) override { ++at(id).program; }
  void release(int id) override {
    --at(id).program;
    settle(id);
  }
  void brief(int id) override {
    ++at(id).program;
    --at(id).program;
    settle(id);
  }
  void edgeIs(int from, int to) override {
    if (to != kNone) ++at(to).program;
    int const old = std::exchange(at(from).edge, to);
    if (old != kNone) release(old);
  }
  void registeredIs(int id, bool registered) override {
    Observer& o = at(id);
    if (o.registered == registered) return;
    o.registered = registered;
    if (o.notifier == kNone) return;
    if (registered) {
      lists_[o.notifier].push_back(id);
    } else {
      leave(id);
    }
  }
  void notifierIs(int id, int entity) override {
    Observer& o = at(id);
    if (o.notifier == entity) return;
    if (o.registered && o.notifier != kNone) leave(id);
    o.notifier = entity;
    if (o.registered && entity != kNone) lists_[entity].push_back(id);
  }
  void remove(int id) override { destroy(id); }
  void change(int entity, bool) override { notify(entity); }
  U32 references(int id) const override { return U32(at(id).program + holds(id)); }
  std::size_t listed(int entity) const override { return lists_[entity].size(); }
  std::vector<int> live() const override {
    std::vector<int> out;
    for (std::size_t id = 0; id < observers_.size(); ++id)
      if (observers_[id].alive) out.push_back(int(id));
    return out;
  }
  bool alive(int id) const override { return id >= 0 && std::size_t(id) < observers_.size() && at(id).alive; }
  int programCounts(int id) const override { return at(id).program; }
  void cleanUp() override {}

 private:
  struct Observer {
    // What the program and other observers hold of it: everything but notifications.
    int program = 0;
    bool nondestructing = false;
    bool registered = false;
    int notifier = kNone;
    bool alive = true;
    // The observer it holds a count on, if any.
    int edge = kNone;
  };
  // An observer in a change's snapshot: whether the change still holds it, and whether nothing but
  // notifications held it when the change began and it has stayed in the list since.
  struct Entry {
    int id;
    bool held;
    bool exempt;
  };
  struct Notification {
    std::vector<Entry> entries;
  };

  Observer& at(int id) { return observers_[std::size_t(id)]; }
  Observer const& at(int id) const { return observers_[std::size_t(id)]; }
  // The changes under way that hold the observer.
  int holds(int id) const {
    int n = 0;
    for (Notification const* note : underWay_)
      for (Entry const& e : note->entries)
        if (e.id == id && e.held) ++n;
    return n;
  }
  int count(int id) const { return at(id).program + holds(id); }

  // At no count, an observer goes unless it is non-destructing.
  void settle(int id) {
    if (at(id).alive && count(id) == 0 && !at(id).nondestructing) destroy(id);
  }
  // Out of its list and out of every change; then the count it held on another goes.
  void destroy(int id) {
    Observer& o = at(id);
    o.alive = false;
    run_.destroyed(id);
    if (o.registered && o.notifier != kNone) unlist(id, o.notifier);
    for (Notification* note : underWay_)
      for (Entry& e : note->entries)
        if (e.id == id) e.held = false;
    if (int const held = std::exchange(at(id).edge, kNone); held != kNone) release(held);
  }
  void unlist(int id, int entity) {
    std::vector<int>& list = lists_[entity];
    list.erase(std::find(list.begin(), list.end(), id));
  }
  // Leaving its list, an observer is exempt in no change under way any more.
  void leave(int id) {
    unlist(id, at(id).notifier);
    for (Notification* note : underWay_) {
      for (Entry& e : note->entries) {
        if (e.id == id && e.held && e.exempt) ++branches_.exemptionLost;
        if (e.id == id) e.exempt = false;
      }
    }
  }
  // The change lets go of its count on an entry; true if the observer went with it.
  bool letGo(Notification& note, std::size_t i) {
    Entry& e = note.entries[i];
    if (!e.held) return false;
    e.held = false;
    bool const was = at(e.id).alive;
    settle(e.id);
    return was && !at(e.id).alive;
  }

  void notify(int entity) {
    Notification note;
    for (int id : lists_[entity]) note.entries.push_back({id, true, at(id).program == 0});
    ++branches_.changes;
    ++branches_.nested[std::min<std::size_t>(underWay_.size(), 3)];
    if (note.entries.size() == 1) ++branches_.alone;
    if (note.entries.empty()) ++branches_.empty;
    underWay_.push_back(&note);
    struct Done {
      std::vector<Notification*>& underWay;
      ~Done() { underWay.pop_back(); }
    } const done{underWay_};
    std::vector<Entry>& entries = note.entries;
    for (std::size_t i = 0; i < entries.size(); ++i) {
      int const id = entries[i].id;
      if (!at(id).alive) {
        ++branches_.passedDestroyed;
        continue;
      }
      if (!entries[i].held) {
        ++branches_.passedDropped;
        continue;
      }
      ++branches_.calls;
      bool threw = false;
      try {
        run_.called(id);
      } catch (Failure const&) {
        threw = true;
      }
      if (threw) {
        ++branches_.handlerThrew;
        if (!at(id).alive) {
          ++branches_.exceptionLost;
        } else {
          try {
            run_.excepted(id);
          } catch (Failure const&) {
            // The count on this one goes, then those on the ones not yet called, before the
            // exception leaves.
            ++branches_.handlerOfExceptionThrew;
            letGo(note, i);
            for (std::size_t j = i + 1; j < entries.size(); ++j) {
              if (!entries[j].held) continue;
              ++branches_.letGoUncalled;
              if (letGo(note, j)) ++branches_.destroyedUncalled;
            }
            throw;
          }
        }
      }
      if (entries[i].held) {
        if (letGo(note, i)) {
          ++branches_.goneAfterCall;
        } else if (count(id) == 0) {
          ++branches_.nondestructingAtZero;
        }
      }
      // Every later entry that nothing but this change counts, and that is not exempt, is dropped;
      // a drop can leave another so, before or after it, so the look is taken again until it drops
      // nothing.
      for (int round = 0;; ++round) {
        bool droppedAny = false;
        for (std::size_t j = i + 1; j < entries.size(); ++j) {
          Entry const& e = entries[j];
          if (!e.held || !at(e.id).alive || count(e.id) != 1) continue;
          if (e.exempt) {
            if (round == 0) ++branches_.keptAsExempt;
            continue;
          }
          droppedAny = true;
          ++branches_.dropped;
          if (round > 0) ++branches_.droppedAgain;
          if (letGo(note, j)) ++branches_.droppedDestroyed;
        }
        if (!droppedAny) break;
      }
    }
  }

  Run& run_;
  Branches& branches_;
  std::vector<Observer> observers_;
  std::vector<int> lists_[2];
  std::vector<Notification*> underWay_;
};

// ---------------------------------------------------------------------------------------------
// The library

// An observer of the library's run: it tells the run of its calls and of its destruction, and may
// hold a count on another observer, which goes with it.
class Hearer : public Config::Notifiee {
 public:
  explicit Hearer(int id) : id_(id) {}
  ~Hearer() override;
  void onHeartbeatInterval() override;
  void onNotificationException(Vor::AttributeId) override;
  int id() const { return id_; }

  Ptr<Hearer> edge;

 private:
  int const id_;
};

// What stands in a destroyed owned observer's place (see Session).
class StandIn : public Config::Notifiee {
 public:
  StandIn() { isNondestructingIs(true); }
  void onHeartbeatInterval() override;
  void onNotificationException(Vor::AttributeId) override;
};
static_assert(sizeof(StandIn) <= sizeof(Hearer) && alignof(StandIn) <= alignof(Hearer));

// An owned observer's session, which holds the observer in its block; ending the session destroys
// it. Built with the address sanitizer, the block goes too, so that the sanitizer sees any later
// touch of it. Otherwise a stand-in is made in the observer's place and the block stays until the
// run ends, so that a call that still reaches the observer writes a line of the run rather than
// going through the table of an object that is gone.
class Session {
 public:
  explicit Session(int id) { ::new (storage_) Hearer(id); }
  Hearer& hearer() { return *std::launder(reinterpret_cast<Hearer*>(storage_)); }
  // Returns whether the block is to go at the end of the run.
  bool end() {
    hearer().~Hearer();
    if (TestSupport::kSanitized) {
      delete this;
      return false;
    }
    ::new (storage_) StandIn;
    return true;
  }
  void retire() {
    std::launder(reinterpret_cast<StandIn*>(storage_))->~StandIn();
    delete this;
  }

 private:
  alignas(Hearer) unsigned char storage_[sizeof(Hearer)];
};

// What the main entity is: a local entity; an original mounted on an in-process pair, whose end's
// agent stands first in its list and sends each change; or the copy at the pair's other end, whose
// agent stands first in its list too. A change of the copy's at the top is made to the original,
// and the copy's end applies it, its agent hearing it quietly; a change made from a handler is made
// to the copy itself, which keeps it.
enum class Mounting { local, original, copy };
char const* mountingName(Mounting mounting) {
  return mounting == Mounting::local      ? "a local entity"
         : mounting == Mounting::original ? "a mounted original"
                                          : "a copy";
}

class Library : public World {
 public:
  Library(Run& run, Mounting mounting) : run_(run), mounting_(mounting) {
    current_ = this;
    if (mounting_ != Mounting::local) {
      pair_ = std::make_unique<Vor::LocalConnectionPair>(1 << 16);
      publisher_ = new Vor::AttrLogConnection(pair_->end(0).out(), pair_->end(0).in(), 0);
      subscriber_ = new Vor::AttrLogConnection(pair_->end(1).out(), pair_->end(1).in(), 1);
      subscriber_->readOnlyCopiesIs(true);
      publisher_->mount(original_);
      pump();
    }
    if (mounting_ == Mounting::copy) {
      for (auto const& e : subscriber_->entities())
        if (auto* c = dynamic_cast<Config*>(e.ptr())) main_ = c;
      if (!main_) run_.fault("the copy was not mounted");
    }
    if (!main_) main_ = original_;
    listedAtStart_ = main_->observers();
  }
  ~Library() override { current_ = nullptr; }

  static Library* current() { return current_; }

  void make(int id, Kind kind, int entity) override {
    Hearer* h = nullptr;
    if (kind == Kind::owned) {
      auto* const session = new Session(id);
      sessions_[id] = session;
      h = &session->hearer();
      h->isNondestructingIs(true);
    } else {
      h = new Hearer(id);
    }
    ids_[h] = id;
    byId_[id] = h;
    if (kind == Kind::weak) h->isWeakReferenceIs(true);
    h->isRegisteredNotifieeIs(true);
    h->notifierIs(entityPtr(entity));
    if (kind == Kind::counted || kind == Kind::weak) held_[id].emplace_back(h);
  }
  void hold(int id) override { held_[id].emplace_back(byId_.at(id)); }
  void release(int id) override {
    std::vector<Ptr<Hearer>>& ptrs = held_.at(id);
    Ptr<Hearer> last = std::move(ptrs.back());
    ptrs.pop_back();
    if (ptrs.empty()) held_.erase(id);
    last = nullptr;
  }
  void brief(int id) override { Ptr<Hearer> const briefly = byId_.at(id); }
  void edgeIs(int from, int to) override {
    Hearer* const h = byId_.at(from);
    Ptr<Hearer> next;
    if (to != kNone) {
      next = byId_.at(to);
      ++incoming_[to];
    }
    Ptr<Hearer> old = std::exchange(h->edge, std::move(next));
    if (old) --incoming_[old->id()];
    old = nullptr;
  }
  void registeredIs(int id, bool registered) override { byId_.at(id)->isRegisteredNotifieeIs(registered); }
  void notifierIs(int id, int entity) override { byId_.at(id)->notifierIs(entityPtr(entity)); }
  void remove(int id) override {
    Session* const session = sessions_.at(id);
    sessions_.erase(id);
    if (session->end()) ended_.push_back(session);
  }
  void change(int entity, bool top) override {
    if (mounting_ == Mounting::copy && entity == kMain && top) {
      std::size_t const refused = subscriber_->refused();
      original_->heartbeatIntervalIs(++value_);
      pump();
      if (subscriber_->refused() == refused) return;
      // The end takes an exception that leaves the copy's setter as a refusal of the message.
      if (subscriber_->lastError() == Failure().message()) throw Failure();
      run_.fault("the copy's end refused the change: " + subscriber_->lastError().stdString());
      return;
    }
    // What the mounted original's agent sent of the changes before goes to the copy first.
    if (mounting_ == Mounting::original && top) pump();
    entityPtr(entity)->heartbeatIntervalIs(++value_);
  }
  U32 references(int id) const override { return byId_.at(id)->references(); }
  std::size_t listed(int entity) const override {
    return entity == kMain ? main_->observers() - listedAtStart_ : second_->observers();
  }
  std::vector<int> live() const override {
    std::vector<int> out;
    for (auto const& [id, h] : byId_) out.push_back(id);
    return out;
  }
  bool alive(int id) const override { return byId_.count(id) != 0; }
  int programCounts(int id) const override {
    auto const held = held_.find(id);
    auto const in = incoming_.find(id);
    return (held == held_.end() ? 0 : int(held->second.size())) + (in == incoming_.end() ? 0 : in->second);
  }
  // The program's counts go first, then the counts observers hold on each other; then the owned
  // ones are deleted, and the loose ones left over.
  void cleanUp() override {
    std::exchange(held_, {}).clear();
    for (int id : live())
      if (alive(id)) edgeIs(id, kNone);
    for (auto const& [id, session] : std::map<int, Session*>(sessions_)) remove(id);
    for (auto const& [id, h] : std::map<int, Hearer*>(byId_)) {
      if (h->references() != 0) run_.fault(run_.name(id) + " is left with counts that nothing holds");
      delete h;
    }
    if (main_->observers() != listedAtStart_ || second_->observers() != 0)
      run_.fault("an entity's list holds observers that are gone");
    for (Session* session : std::exchange(ended_, {})) session->retire();
  }

  // The observers' reports. A call that reaches an observer already destroyed touches nothing of it.
  void heard(Hearer* h) {
    auto const it = ids_.find(h);
    if (it == ids_.end()) return run_.stray("a destroyed observer hears");
    run_.called(it->second);
  }
  void excepted(Hearer* h) {
    auto const it = ids_.find(h);
    if (it == ids_.end()) return run_.stray("a destroyed observer gets an exception");
    run_.excepted(it->second);
  }
  void stray(std::string const& what) { run_.stray(what); }
  void died(Hearer* h) {
    auto const it = ids_.find(h);
    if (it == ids_.end()) return run_.fault("an observer was destroyed twice");
    int const id = it->second;
    ids_.erase(it);
    byId_.erase(id);
    run_.destroyed(id);
    if (h->edge) --incoming_[h->edge->id()];
    Ptr<Hearer> const gone = std::move(h->edge);
  }

 private:
  Ptr<Config> entityPtr(int entity) const { return entity == kMain ? main_ : entity == kSecond ? second_ : nullptr; }
  void pump() {
    for (int i = 0; i < 100 && subscriber_->poll() + publisher_->poll() != 0; ++i) {
    }
  }

  static inline Library* current_ = nullptr;
  Run& run_;
  Mounting const mounting_;
  U32 value_ = 10000;
  Ptr<Config> original_ = Mlag::configFactory(Vor::Name("main"));
  Ptr<Config> second_ = Mlag::configFactory(Vor::Name("second"));
  std::unique_ptr<Vor::LocalConnectionPair> pair_;
  Ptr<Vor::AttrLogConnection> publisher_;
  Ptr<Vor::AttrLogConnection> subscriber_;
  Ptr<Config> main_;
  // The agent in its list from the start, if it is mounted.
  U32 listedAtStart_ = 0;
  std::map<int, Hearer*> byId_;
  std::map<Hearer const*, int> ids_;
  std::map<int, Session*> sessions_;
  // The sessions that ended, whose stand-ins are still there.
  std::vector<Session*> ended_;
  std::map<int, std::vector<Ptr<Hearer>>> held_;
  // The counts observers hold on each observer.
  std::map<int, int> incoming_;
};

Hearer::~Hearer() { Library::current()->died(this); }
void Hearer::onHeartbeatInterval() { Library::current()->heard(this); }
void Hearer::onNotificationException(Vor::AttributeId) { Library::current()->excepted(this); }
void StandIn::onHeartbeatInterval() { Library::current()->stray("a destroyed observer hears"); }
void StandIn::onNotificationException(Vor::AttributeId) {
  Library::current()->stray("a destroyed observer gets an exception");
}

// Runs `program` on the model, then on the library against the model's lines. The model's lines are
// returned through `model`, and where the library parted from them through `report`.
bool runBoth(Program& program, Mounting mounting, Branches& branches, Lines* model, std::string* report) {
  Run modelRun(program, nullptr);
  Model m(modelRun, branches);
  modelRun.worldIs(&m);
  modelRun.go();
  *model = modelRun.lines();
  Run libraryRun(program, model);
  {
    Library library(libraryRun, mounting);
    libraryRun.worldIs(&library);
    libraryRun.go();
  }
  *report = libraryRun.report();
  return !libraryRun.failed() && !modelRun.failed();
}

// ---------------------------------------------------------------------------------------------
// The hand-written cases

// A step of a case's program.
struct Op {
  enum Code { make, hold, release, brief, unregister, reregister, bind, remove, edge, change, fail };
  Code code;
  std::string tag;
  std::string other = {};
  int entity = kMain;
  Kind kind = Kind::owned;
};
namespace Do {
Op make(std::string tag, Kind kind, int entity = kMain) { return {Op::make, std::move(tag), {}, entity, kind}; }
Op hold(std::string tag) { return {Op::hold, std::move(tag)}; }
Op release(std::string tag) { return {Op::release, std::move(tag)}; }
Op brief(std::string tag) { return {Op::brief, std::move(tag)}; }
Op unregister(std::string tag) { return {Op::unregister, std::move(tag)}; }
Op reregister(std::string tag) { return {Op::reregister, std::move(tag)}; }
Op bind(std::string tag, int entity) { return {Op::bind, std::move(tag), {}, entity}; }
Op remove(std::string tag) { return {Op::remove, std::move(tag)}; }
// `tag` holds a count on `other`.
Op edge(std::string tag, std::string other) { return {Op::edge, std::move(tag), std::move(other)}; }
Op change(int entity = kMain) { return {Op::change, {}, {}, entity}; }
Op fail() { return {Op::fail, {}}; }
}  // namespace Do

// What an observer's handler (or exception handler) does at its nth call.
struct When {
  std::string tag;
  int nth;
  bool exception;
  std::vector<Op> ops;
};
When on(std::string tag, int nth, std::vector<Op> ops) { return {std::move(tag), nth, false, std::move(ops)}; }
When onException(std::string tag, int nth, std::vector<Op> ops) { return {std::move(tag), nth, true, std::move(ops)}; }

// The lines a case compares beside the changes, calls, exceptions, destructions and what lives (the
// actions' lines it leaves out: its program gives them).
enum Also : unsigned { kEnds = 1, kCounts = 2, kAfter = 4 };

struct Case {
  char const* name;
  std::vector<Op> setUp;
  std::vector<Op> steps;
  std::vector<When> when;
  Lines expected;
  unsigned also = 0;
};

class ScriptProgram : public Program {
 public:
  explicit ScriptProgram(Case const& c) : case_(c) {}
  void setUp(Run& run) override { perform(run, case_.setUp); }
  int steps() const override { return 1; }
  void step(Run& run, int) override { perform(run, case_.steps); }
  void onCall(Run& run, int id, int nth, int) override { answer(run, id, nth, false); }
  void onException(Run& run, int id, int nth, int) override { answer(run, id, nth, true); }

 private:
  void answer(Run& run, int id, int nth, bool exception) {
    for (When const& w : case_.when)
      if (w.exception == exception && w.nth == nth && w.tag == run.name(id)) perform(run, w.ops);
  }
  static void perform(Run& run, std::vector<Op> const& ops) {
    for (Op const& op : ops) {
      if (run.stopped()) return;
      int const id = run.idOf(op.tag);
      switch (op.code) {
        case Op::make:
          run.make(op.kind, op.entity, op.tag);
          break;
        case Op::hold:
          run.hold(id);
          break;
        case Op::release:
          run.release(id);
          break;
        case Op::brief:
          run.brief(id);
          break;
        case Op::unregister:
          run.registeredIs(id, false);
          break;
        case Op::reregister:
          run.registeredIs(id, true);
          break;
        case Op::bind:
          run.notifierIs(id, op.entity);
          break;
        case Op::remove:
          run.remove(id);
          break;
        case Op::edge:
          run.edgeIs(id, run.idOf(op.other));
          break;
        case Op::change:
          run.change(op.entity);
          break;
        case Op::fail:
          throw Failure();
      }
    }
  }

  Case const& case_;
};

bool compared(std::string const& line, unsigned also) {
  bool const end = line.ends_with(" returns") || line.ends_with(" throws");
  if (end) return also & kEnds;
  if (line.starts_with("counts ")) return also & kCounts;
  if (line.starts_with("after step ")) return also & kAfter;
  if (line.starts_with("> ")) return false;
  return true;
}

std::string joined(Lines const& lines) {
  std::string out;
  for (std::string const& line : lines) out += "\n  " + line;
  return out;
}

using K = Kind;

// Each case's program runs on the model, whose lines must be those worked out by hand, and on the
// library, on a local entity, a mounted original and a copy, whose lines must be the model's.
TEST(ObserverModel, TheModelGivesEachCaseTheLinesWorkedOutByHandAndTheLibraryTheModels) {
  // Observers are made in the order given, registered and bound; owned ones are non-destructing
  // and held by nothing, as on the stack.
  Case const cases[] = {
      {"two non-destructing, two changes",
       {Do::make("A", K::owned), Do::make("B", K::owned)},
       {Do::change(), Do::change()},
       {},
       {"change 1 of main", "A hears 1", "B hears 1", "change 2 of main", "A hears 2", "B hears 2", "live A B"}},
      {"a counted one, then a non-destructing one",
       {Do::make("A", K::counted), Do::make("B", K::owned)},
       {Do::change()},
       {},
       {"change 1 of main", "A hears 1", "B hears 1", "~A", "live B"}},
      {"ten non-destructing",
       {Do::make("A", K::owned), Do::make("B", K::owned), Do::make("C", K::owned), Do::make("D", K::owned),
        Do::make("E", K::owned), Do::make("F", K::owned), Do::make("G", K::owned), Do::make("H", K::owned),
        Do::make("I", K::owned), Do::make("J", K::owned)},
       {Do::change()},
       {},
       {"change 1 of main", "A hears 1", "B hears 1", "C hears 1", "D hears 1", "E hears 1", "F hears 1", "G hears 1",
        "H hears 1", "I hears 1", "J hears 1", "live A B C D E F G H I J"}},
      // Each change counts each observer it has yet to call or is calling; S, taken out and put
      // back by T, stands behind T in the list, where T's change calls it.
      {"the counts of observers in two nested changes",
       {Do::make("A", K::owned), Do::make("B", K::counted), Do::make("S", K::owned), Do::make("T", K::owned)},
       {Do::change()},
       {on("A", 1, {Do::change()}), on("T", 2, {Do::unregister("S"), Do::reregister("S"), Do::change()})},
       {"change 1 of main",
        "A hears 1",
        "counts A=1 B=2 S=1 T=1",
        "change 2 of main, depth 1",
        "A hears 2",
        "counts A=2 B=3 S=2 T=2",
        "B hears 2",
        "counts A=1 B=3 S=2 T=2",
        "S hears 2",
        "counts A=1 B=2 S=2 T=2",
        "T hears 2",
        "counts A=1 B=2 S=1 T=2",
        "B hears 1",
        "counts A=0 B=2 S=1 T=1",
        "S hears 1",
        "counts A=0 B=1 S=1 T=1",
        "T hears 1",
        "counts A=0 B=1 S=0 T=1",
        "change 3 of main, depth 1",
        "A hears 3",
        "counts A=1 B=2 S=1 T=2",
        "B hears 3",
        "counts A=0 B=2 S=1 T=2",
        "T hears 3",
        "counts A=0 B=1 S=1 T=2",
        "S hears 3",
        "counts A=0 B=1 S=1 T=1",
        "~B",
        "live A S T"},
       kCounts},
      // Counted for a while by two changes at once: nothing but notifications held B when the
      // outer change began, so the outer change still calls it once the inner one has.
      {"held by nothing, counted by an earlier handler and let go of in a change made from a later one",
       {Do::make("A", K::owned), Do::make("H", K::owned), Do::make("B", K::loose)},
       {Do::change()},
       {on("A", 1, {Do::hold("B")}), on("H", 1, {Do::change()}), on("A", 2, {Do::release("B")})},
       {"change 1 of main", "A hears 1", "A returns", "H hears 1", "change 2 of main, depth 1", "A hears 2",
        "A returns", "H hears 2", "H returns", "B hears 2", "B returns", "H returns", "B hears 1", "B returns", "~B",
        "live A H"},
       kEnds},
      {"the same, non-destructing",
       {Do::make("A", K::owned), Do::make("H", K::owned), Do::make("B", K::owned)},
       {Do::change()},
       {on("A", 1, {Do::hold("B")}), on("H", 1, {Do::change()}), on("A", 2, {Do::release("B")})},
       {"change 1 of main", "A hears 1", "H hears 1", "change 2 of main, depth 1", "A hears 2", "H hears 2",
        "B hears 2", "B hears 1", "live A H B"}},
      // A leaves the list, so L is alone in the inner change.
      {"held by nothing, counted by a handler that leaves and makes a change heard by it alone",
       {Do::make("A", K::owned), Do::make("L", K::loose)},
       {Do::change()},
       {on("A", 1, {Do::hold("L"), Do::unregister("A"), Do::change()}), on("L", 1, {Do::release("L")})},
       {"change 1 of main", "A hears 1", "counts A=1 L=1", "change 2 of main, depth 1", "L hears 2", "counts A=1 L=3",
        "L hears 1", "counts A=0 L=1", "~L", "live A"},
       kCounts},
      {"the same, non-destructing",
       {Do::make("A", K::owned), Do::make("L", K::owned)},
       {Do::change()},
       {on("A", 1, {Do::hold("L"), Do::unregister("A"), Do::change()}), on("L", 1, {Do::release("L")})},
       {"change 1 of main", "A hears 1", "change 2 of main, depth 1", "L hears 2", "L hears 1", "live A L"}},
      {"held by nothing, unregistered by an earlier handler",
       {Do::make("A", K::owned), Do::make("B", K::loose), Do::make("C", K::owned)},
       {Do::change()},
       {on("A", 1, {Do::unregister("B")})},
       {"change 1 of main", "A hears 1", "A returns", "~B", "C hears 1", "C returns", "live A C"},
       kEnds},
      // The exception handler's exception lets go of the ones not yet called before it leaves.
      {"held by nothing, not yet called when an exception leaves an exception handler",
       {Do::make("A", K::owned), Do::make("B", K::loose), Do::make("C", K::counted)},
       {Do::change()},
       {on("A", 1, {Do::fail()}), onException("A", 1, {Do::fail()})},
       {"change 1 of main", "A hears 1", "A throws", "exception to A in 1", "A throws", "~B", "exception out of 1",
        "after step 1: A=0 C=1; lists main 2, second 0", "~C", "live A"},
       kEnds | kAfter},
      {"alone, held by nothing, its exception handler throws",
       {Do::make("A", K::loose)},
       {Do::change()},
       {on("A", 1, {Do::fail()}), onException("A", 1, {Do::fail()})},
       {"change 1 of main", "A hears 1", "exception to A in 1", "~A", "exception out of 1", "live"}},
      {"held by nothing when the change began, unregistered by an earlier handler that holds it",
       {Do::make("A", K::owned), Do::make("B", K::owned), Do::make("C", K::owned)},
       {Do::change()},
       {on("A", 1, {Do::hold("B"), Do::unregister("B")})},
       {"change 1 of main", "A hears 1", "counts A=1 B=1 C=1", "B hears 1", "counts A=0 B=2 C=1", "C hears 1",
        "counts A=0 B=1 C=1", "live A B C"},
       kCounts},
      // B leaves in the inner change: that one calls it, the outer one drops it.
      {"held by nothing, unregistered in a change made from a handler before the outer change calls it",
       {Do::make("A", K::owned), Do::make("H", K::owned), Do::make("B", K::owned), Do::make("C", K::owned)},
       {Do::change()},
       {on("H", 1, {Do::change()}), on("A", 2, {Do::unregister("B")})},
       {"change 1 of main", "A hears 1", "counts A=1 H=1 B=1 C=1", "H hears 1", "counts A=0 H=1 B=1 C=1",
        "change 2 of main, depth 1", "A hears 2", "counts A=1 H=2 B=2 C=2", "H hears 2", "counts A=0 H=2 B=2 C=2",
        "B hears 2", "counts A=0 H=1 B=2 C=2", "C hears 2", "counts A=0 H=1 B=1 C=2", "C hears 1",
        "counts A=0 H=0 B=0 C=1", "live A H B C"},
       kCounts},
      // Its handler ends the session, then throws: the exception goes with the observer.
      {"non-destructing, its handler deletes it and throws",
       {Do::make("S", K::owned), Do::make("T", K::owned)},
       {Do::change()},
       {on("S", 1, {Do::remove("S"), Do::fail()})},
       {"change 1 of main", "S hears 1", "~S", "S throws", "T hears 1", "T returns", "live T"},
       kEnds},
      {"alone and non-destructing, its handler deletes it and throws",
       {Do::make("S", K::owned)},
       {Do::change()},
       {on("S", 1, {Do::remove("S"), Do::fail()})},
       {"change 1 of main", "S hears 1", "~S", "S throws", "live"},
       kEnds},
      {"alone and non-destructing, deleted by the handler of a change its own handler made",
       {Do::make("O", K::owned)},
       {Do::change()},
       {on("O", 1, {Do::change()}), on("O", 2, {Do::remove("O")})},
       {"change 1 of main", "O hears 1", "change 2 of main, depth 1", "O hears 2", "~O", "O returns", "O returns",
        "live"},
       kEnds},
      {"alone and non-destructing, its handler deletes it and makes the next one, counted",
       {Do::make("D", K::owned)},
       {Do::change(), Do::change()},
       {on("D", 1, {Do::remove("D"), Do::make("N", K::counted)})},
       {"change 1 of main", "D hears 1", "~D", "change 2 of main", "N hears 2", "~N", "live"}},
      {"counted, released by an earlier handler",
       {Do::make("A", K::owned), Do::make("B", K::counted), Do::make("C", K::owned)},
       {Do::change()},
       {on("A", 1, {Do::release("B")})},
       {"change 1 of main", "A hears 1", "A returns", "~B", "C hears 1", "C returns", "live A C"},
       kEnds},
      {"counted, unregistered by an earlier handler and still held",
       {Do::make("A", K::owned), Do::make("B", K::counted), Do::make("C", K::owned)},
       {Do::change(), Do::change()},
       {on("A", 1, {Do::unregister("B")})},
       {"change 1 of main", "A hears 1", "B hears 1", "C hears 1", "change 2 of main", "A hears 2", "C hears 2", "~B",
        "live A C"}},
      {"counted, released by an earlier handler, further down the list",
       {Do::make("A", K::owned), Do::make("B", K::owned), Do::make("C", K::counted)},
       {Do::change()},
       {on("A", 1, {Do::release("C")})},
       {"change 1 of main", "A hears 1", "~C", "B hears 1", "live A B"}},
      {"weak and counted, released by an earlier handler",
       {Do::make("A", K::owned), Do::make("B", K::weak), Do::make("C", K::owned)},
       {Do::change()},
       {on("A", 1, {Do::release("B")})},
       {"change 1 of main", "A hears 1", "~B", "C hears 1", "live A C"}},
      // Taken out and put back, it stands at the tail: the next change calls it there.
      {"held by nothing, unregistered by an earlier handler and registered again",
       {Do::make("A", K::owned), Do::make("B", K::owned), Do::make("C", K::owned)},
       {Do::change(), Do::change()},
       {on("A", 1, {Do::unregister("B"), Do::reregister("B")})},
       {"change 1 of main", "A hears 1", "C hears 1", "change 2 of main", "A hears 2", "C hears 2", "B hears 2",
        "live A B C"}},
      {"held by nothing, unbound by an earlier handler and bound again",
       {Do::make("A", K::owned), Do::make("B", K::owned), Do::make("C", K::owned)},
       {Do::change(), Do::change()},
       {on("A", 1, {Do::bind("B", kNone), Do::bind("B", kMain)})},
       {"change 1 of main", "A hears 1", "C hears 1", "change 2 of main", "A hears 2", "C hears 2", "B hears 2",
        "live A B C"}},
      {"held by nothing, bound to the other entity by an earlier handler",
       {Do::make("A", K::owned), Do::make("B", K::owned), Do::make("C", K::owned)},
       {Do::change(), Do::change(kSecond)},
       {on("A", 1, {Do::bind("B", kSecond)})},
       {"change 1 of main", "A hears 1", "C hears 1", "change 2 of second", "B hears 2", "live A B C"}},
      {"held by nothing, registered again and bound to its entity again by an earlier handler",
       {Do::make("A", K::owned), Do::make("B", K::owned), Do::make("C", K::owned)},
       {Do::change()},
       {on("A", 1, {Do::reregister("B"), Do::bind("B", kMain)})},
       {"change 1 of main", "A hears 1", "B hears 1", "C hears 1", "live A B C"}},
      {"non-destructing, destroyed by an earlier handler",
       {Do::make("A", K::owned), Do::make("B", K::owned), Do::make("C", K::owned)},
       {Do::change()},
       {on("A", 1, {Do::remove("B")})},
       {"change 1 of main", "A hears 1", "~B", "A returns", "C hears 1", "C returns", "live A C"},
       kEnds},
      {"non-destructing and counted, released and destroyed by an earlier handler",
       {Do::make("A", K::owned), Do::make("B", K::owned), Do::make("Z", K::owned), Do::hold("B")},
       {Do::change()},
       {on("A", 1, {Do::release("B"), Do::remove("B")})},
       {"change 1 of main", "A hears 1", "~B", "Z hears 1", "live A Z"}},
      {"counted, its own change, unregistered and released by an earlier handler of that",
       {Do::make("A", K::owned), Do::make("B", K::counted)},
       {Do::change()},
       {on("B", 1, {Do::change()}), on("A", 2, {Do::unregister("B"), Do::release("B")})},
       {"change 1 of main", "A hears 1", "A returns", "B hears 1", "change 2 of main, depth 1", "A hears 2",
        "A returns", "B hears 2", "B returns", "B returns", "~B", "live A"},
       kEnds},
      // Passed over, it stays registered at no count and hears the next change.
      {"non-destructing and counted, released by an earlier handler",
       {Do::make("A", K::owned), Do::make("B", K::owned), Do::make("C", K::owned), Do::hold("B")},
       {Do::change(), Do::change()},
       {on("A", 1, {Do::release("B")})},
       {"change 1 of main", "A hears 1", "C hears 1", "change 2 of main", "A hears 2", "B hears 2", "C hears 2",
        "live A B C"}},
      {"a change made from a handler, heard before the outer change goes on",
       {Do::make("A", K::owned), Do::make("H", K::owned), Do::make("C", K::owned)},
       {Do::change()},
       {on("H", 1, {Do::change()})},
       {"change 1 of main", "A hears 1", "H hears 1", "change 2 of main, depth 1", "A hears 2", "H hears 2",
        "C hears 2", "C hears 1", "live A H C"}},
      // B hears the inner change, for which the outer one still holds it; the outer one then holds
      // it alone and drops it.
      {"counted, released by a handler of a change made from an earlier handler",
       {Do::make("A", K::owned), Do::make("H", K::owned), Do::make("B", K::counted)},
       {Do::change()},
       {on("H", 1, {Do::change()}), on("A", 2, {Do::release("B")})},
       {"change 1 of main", "A hears 1", "counts A=1 H=1 B=2", "A returns", "H hears 1", "counts A=0 H=1 B=2",
        "change 2 of main, depth 1", "A hears 2", "counts A=1 H=2 B=3", "A returns", "H hears 2", "counts A=0 H=2 B=2",
        "H returns", "B hears 2", "counts A=0 H=1 B=2", "B returns", "H returns", "~B", "live A H"},
       kEnds | kCounts},
      {"held by nothing",
       {Do::make("A", K::owned), Do::make("B", K::loose)},
       {Do::change(), Do::change()},
       {},
       {"change 1 of main", "A hears 1", "B hears 1", "~B", "change 2 of main", "A hears 2", "live A"}},
      {"held by nothing, counted and let go of by an earlier handler",
       {Do::make("A", K::owned), Do::make("B", K::loose), Do::make("C", K::owned)},
       {Do::change()},
       {on("A", 1, {Do::brief("B")})},
       {"change 1 of main", "A hears 1", "B hears 1", "~B", "C hears 1", "live A C"}},
      {"held by nothing, counted, let go of and unregistered by an earlier handler",
       {Do::make("A", K::owned), Do::make("B", K::loose), Do::make("C", K::owned)},
       {Do::change()},
       {on("A", 1, {Do::brief("B"), Do::unregister("B")})},
       {"change 1 of main", "A hears 1", "A returns", "~B", "C hears 1", "C returns", "live A C"},
       kEnds},
      // The change holds it all the while: it goes once A's call returns, not at the release.
      {"held by nothing, counted, unregistered and let go of by an earlier handler",
       {Do::make("A", K::owned), Do::make("B", K::loose), Do::make("C", K::owned)},
       {Do::change()},
       {on("A", 1, {Do::hold("B"), Do::unregister("B"), Do::release("B")})},
       {"change 1 of main", "A hears 1", "A returns", "~B", "C hears 1", "C returns", "live A C"},
       kEnds},
      {"held by nothing, unregistered by its own handler",
       {Do::make("A", K::owned), Do::make("B", K::loose)},
       {Do::change()},
       {on("B", 1, {Do::unregister("B")})},
       {"change 1 of main", "A hears 1", "A returns", "B hears 1", "B returns", "~B", "live A"},
       kEnds},
      // Y holds the only count on X but for the change's: Y's drop lets go of X, which stands
      // before it, so the look is taken again and drops X too.
      {"a drop that leaves an earlier observer held by nothing but the change",
       {Do::make("A", K::owned), Do::make("X", K::counted), Do::make("Y", K::counted), Do::edge("Y", "X"),
        Do::release("X")},
       {Do::change()},
       {on("A", 1, {Do::release("Y")})},
       {"change 1 of main", "A hears 1", "A returns", "~Y", "~X", "live A"},
       kEnds},
      {"a drop that leaves a later observer held by nothing but the change",
       {Do::make("A", K::owned), Do::make("Y", K::counted), Do::make("X", K::counted), Do::edge("Y", "X"),
        Do::release("X")},
       {Do::change()},
       {on("A", 1, {Do::release("Y")})},
       {"change 1 of main", "A hears 1", "A returns", "~Y", "~X", "live A"},
       kEnds},
      // X's exception handler throws in the change of F that H's handler made: the change lets go of
      // L before the exception leaves, and H's handler has thrown it.
      {"an exception that leaves a change made from a handler is that handler's",
       {Do::make("A", K::owned), Do::make("H", K::owned), Do::make("X", K::owned, kSecond),
        Do::make("L", K::loose, kSecond)},
       {Do::change()},
       {on("H", 1, {Do::change(kSecond)}), on("X", 1, {Do::fail()}), onException("X", 1, {Do::fail()})},
       {"change 1 of main", "A hears 1", "A returns", "H hears 1", "change 2 of second, depth 1", "X hears 2",
        "X throws", "exception to X in 2", "X throws", "~L", "exception out of 2", "H throws", "exception to H in 1",
        "H returns", "live A H X"},
       kEnds},
      {"a handler's exception, handled, keeps no other observer from hearing",
       {Do::make("A", K::owned), Do::make("B", K::owned), Do::make("C", K::owned)},
       {Do::change()},
       {on("B", 1, {Do::fail()})},
       {"change 1 of main", "A hears 1", "B hears 1", "exception to B in 1", "C hears 1", "live A B C"}},
      {"attached during a change, heard from the next",
       {Do::make("A", K::owned)},
       {Do::change(), Do::change()},
       {on("A", 1, {Do::make("N", K::counted)})},
       {"change 1 of main", "A hears 1", "change 2 of main", "A hears 2", "N hears 2", "~N", "live A"}},
  };
  S64 const live = Vor::VFPtrInterface::liveObjects();
  Branches branches;
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptProgram program(c);
    for (Mounting mounting : {Mounting::local, Mounting::original, Mounting::copy}) {
      SCOPED_TRACE(mountingName(mounting));
      Lines model;
      std::string report;
      // The branches are counted once for each case.
      Branches again;
      bool const agreed = runBoth(program, mounting, mounting == Mounting::local ? branches : again, &model, &report);
      Lines shown;
      for (std::string const& line : model)
        if (compared(line, c.also)) shown.push_back(line);
      EXPECT_EQ(joined(shown), joined(c.expected)) << "the model";
      EXPECT_TRUE(agreed) << "the library, against the model:\n" << report;
    }
  }
  std::printf("[ model    ] the cases: %s\n", branches.text().c_str());
  EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live);
}

// ---------------------------------------------------------------------------------------------
// The seeded random runs

// The draws of one step or one call: a generator seeded by the run's seed, the number of the step
// or call, and what it draws for.
class Draw {
 public:
  Draw(unsigned seed, int k, int what) : state_(mixed((U64(seed) << 32) ^ (U64(unsigned(k)) << 3) ^ U64(what))) {}
  int pick(int lo, int hi) { return lo + int(next() % U64(hi - lo + 1)); }
  bool chance(int percent) { return pick(1, 100) <= percent; }

 private:
  static U64 mixed(U64 z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  U64 next() { return mixed(state_ += 0x9e3779b97f4a7c15ULL); }
  U64 state_;
};

// A program drawn from a seed. Observers are picked by their place among the live ones, by id.
// The main entity starts with `observers` of them and the second with up to two; the lists stay
// short (a make adds to the main list while it holds fewer than five), so that a change often
// reaches one observer or none, and a handler often acts on one that the change has yet to call.
class RandomProgram : public Program {
 public:
  RandomProgram(unsigned seed, int observers, int steps) : seed_(seed), observers_(observers), steps_(steps) {}

  void setUp(Run& run) override {
    Draw d(seed_, 0, 0);
    for (int i = 0; i < observers_; ++i) makeOne(run, d, kMain);
    for (int i = d.pick(0, 2); i > 0; --i) makeOne(run, d, kSecond);
  }
  int steps() const override { return steps_; }
  void step(Run& run, int step) override {
    Draw d(seed_, step, 1);
    for (int i = d.pick(0, 2); i > 0 && !run.stopped(); --i) act(run, d, kNone);
    if (run.stopped()) return;
    if (run.listed(kMain) == 0) makeOne(run, d, kMain);
    run.change(d.chance(85) || run.listed(kSecond) == 0 ? kMain : kSecond);
  }
  void onCall(Run& run, int id, int, int k) override {
    Draw d(seed_, k, 2);
    for (int i = d.pick(0, 3); i > 0 && !run.stopped(); --i) act(run, d, id);
    if (!run.stopped() && d.chance(12)) throw Failure();
  }
  void onException(Run& run, int id, int, int k) override {
    Draw d(seed_, k, 3);
    if (d.chance(40)) act(run, d, id);
    if (!run.stopped() && d.chance(30)) throw Failure();
  }

 private:
  static int any(Run& run, Draw& d) {
    std::vector<int> const live = run.live();
    return live.empty() ? kNone : live[std::size_t(d.pick(0, int(live.size()) - 1))];
  }
  static Kind anyKind(Draw& d) {
    int const p = d.pick(1, 100);
    return p <= 30 ? Kind::counted : p <= 45 ? Kind::weak : p <= 75 ? Kind::owned : Kind::loose;
  }
  // A new observer, which may hold a count on another.
  static void makeOne(Run& run, Draw& d, int entity) {
    int const id = run.make(anyKind(d), entity);
    if (d.chance(40)) {
      int const other = any(run, d);
      if (other != id) run.edgeIs(id, other);
    }
  }
  // One action of the program's, at the top (`self` none) or in a handler of `self`.
  static void act(Run& run, Draw& d, int self) {
    switch (d.pick(0, 12)) {
      case 0:
      case 1:
        run.hold(any(run, d));
        break;
      case 2:
      case 3:
        if (!run.held().empty()) run.releaseAt(std::size_t(d.pick(0, int(run.held().size()) - 1)));
        break;
      case 4:
        run.registeredIs(any(run, d), false);
        break;
      case 5:
        run.registeredIs(any(run, d), true);
        break;
      case 6: {
        int const id = any(run, d);
        int const to = d.pick(0, 9);
        run.notifierIs(id, to < 4 ? kMain : to < 7 ? kSecond : kNone);
        break;
      }
      case 7: {
        // An owned one that nothing but notifications holds is deleted, often the handler's own,
        // which then often throws.
        std::vector<int> owned;
        for (int id : run.live())
          if (run.kind(id) == Kind::owned && run.programCounts(id) == 0) owned.push_back(id);
        if (owned.empty()) break;
        bool const itself = std::find(owned.begin(), owned.end(), self) != owned.end() && d.chance(50);
        int const id = itself ? self : owned[std::size_t(d.pick(0, int(owned.size()) - 1))];
        run.remove(id);
        if (itself && d.chance(40)) throw Failure();
        break;
      }
      case 8:
        if (run.live().size() < 9) makeOne(run, d, run.listed(kMain) < 5 && d.chance(75) ? kMain : kSecond);
        break;
      case 9:
      case 10:
        if (self != kNone && run.depth() < 4) run.change(d.chance(70) ? kMain : kSecond);
        break;
      case 11:
        run.brief(any(run, d));
        break;
      default: {
        int const from = any(run, d);
        if (d.chance(30)) {
          run.edgeIs(from, kNone);
        } else if (int const to = any(run, d); to != from) {
          run.edgeIs(from, to);
        }
        break;
      }
    }
  }

  unsigned const seed_;
  int const observers_;
  int const steps_;
};

unsigned fromEnvironment(char const* name, unsigned otherwise) {
  char const* const text = std::getenv(name);
  return text && *text ? unsigned(std::strtoul(text, nullptr, 10)) : otherwise;
}

// Each seed runs its program on the model and on the library, the main entity local, a mounted
// original or a copy, with one to five observers on it at the start. MLAG_OBSERVER_MODEL_SEEDS sets
// how many seeds run, MLAG_OBSERVER_MODEL_FIRST_SEED the first. The first few runs that part from
// the model are reported, each from the line where it does.
TEST(ObserverModel, SeededRandomRunsOfTheLibraryFollowTheModelLineByLine) {
  constexpr unsigned kSeeds = TestSupport::kSanitized ? 250 : 2000;
  constexpr int kSteps = 30;
  constexpr unsigned kReported = 5;
  unsigned const seeds = fromEnvironment("MLAG_OBSERVER_MODEL_SEEDS", kSeeds);
  unsigned const first = fromEnvironment("MLAG_OBSERVER_MODEL_FIRST_SEED", 1);
  S64 const live = Vor::VFPtrInterface::liveObjects();
  Branches branches;
  unsigned parted = 0;
  std::string reports;
  for (unsigned seed = first; seed < first + seeds; ++seed) {
    auto const mounting = Mounting(seed % 3);
    int const observers = 1 + int(seed / 3 % 5);
    RandomProgram program(seed, observers, kSteps);
    Lines model;
    std::string report;
    if (runBoth(program, mounting, branches, &model, &report)) continue;
    if (++parted <= kReported) {
      reports += "seed " + std::to_string(seed) + " (" + mountingName(mounting) + ", " + std::to_string(observers) +
                 (observers == 1 ? " observer" : " observers") + " at the start), " + report;
    }
  }
  std::printf("[ model    ] %u seeds: %s\n", seeds, branches.text().c_str());
  EXPECT_EQ(parted, 0u) << parted << " of " << seeds << " runs parted from the model; the first:\n" << reports;
  if (first == 1 && seeds >= kSeeds) {
    EXPECT_TRUE(branches.allTaken()) << "a branch of the rule was never taken";
  }
  EXPECT_EQ(Vor::VFPtrInterface::liveObjects(), live);
}

}  // namespace
