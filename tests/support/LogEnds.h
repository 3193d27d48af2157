// The ends the tests of the attribute log's writers and readers work with: a publisher (side 0,
// its output behind a Gate) and a subscriber (side 1) over an in-process pair, and a second output
// on the publisher's end through which a test writes messages by hand, as a peer would.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Vor/AttrLog.h"
#include "support/Wire.h"

namespace TestSupport {

class LogEnds : public ::testing::Test {
 protected:
  using Out = Vor::NboAttrLog::Out;
  using Payload = std::function<void(Ptr<Out> const&)>;

  // Moves messages both ways until nothing moves.
  void pump() {
    for (int i = 0; i < 1000; ++i) {
      if (subscriber->poll() + publisher->poll() == 0) return;
    }
    FAIL() << "the ends never went quiet";
  }
  // Delivers what has arrived at the subscriber.
  void deliver() { subscriber->poll(); }
  Vor::EntityId eid(Vor::Entity const* e) const { return publisher->agentOf(e)->entityId(); }

  // What a pass of `entity`'s agent from `resume` writes, as `tape` records it, with every one of its
  // first `bits` dirty bits set; `owe` makes the agent owe something, so that it has a flow-out. The
  // publisher is held meanwhile, and the flow-out dropped after.
  Labels passFrom(Vor::Entity const* entity, Vor::AttributeId resume, int bits, std::function<void()> const& owe,
                  Tape& tape) {
    Vor::Entity::VorNboAttrLogSa* const agent = publisher->agentOf(entity);
    publisher->holdIs(true);
    owe();
    Labels written;
    if (agent->flowOut()) {
      for (int bit = 0; bit < bits; ++bit) agent->flowOut()->dirtyIs(bit, true);
      tape.take();
      EXPECT_EQ(agent->handleAttrFlowOut(resume), 0) << resume;
      written = labels(tape.take(), agent->entityId());
      agent->flowOutDel();
    } else {
      ADD_FAILURE() << "no flow-out after the change";
    }
    publisher->holdIs(false);
    return written;
  }

  void send(Vor::EntityId entity, Vor::AttributeId attr, bool variable, U32 fixed, Payload const& payload, U32 code = 0) {
    writeMessage(raw, entity, attr, variable, fixed, payload, code);
  }
  // A child's announcement, as a peer writes it: its name, its other constructor parameters (32-bit
  // numbers), its entity id.
  void sendAnnouncement(Vor::EntityId owner, Vor::AttributeId attr, char const* name, std::vector<U32> const& params,
                        Vor::EntityId child) {
    send(owner, attr, true, 0, [&](Ptr<Out> const& o) {
      o->writeString(name);
      for (U32 p : params) o->writeU32(p);
      o->writeU64(child);
    }, Vor::NboAttrLog::kCodeChildAnnouncement);
  }
  void sendMarker(Vor::EntityId entity, Vor::AttributeId attr, U32 type) {
    send(entity, attr, false, 8, [&](Ptr<Out> const& o) {
      o->writeU32(type);
      o->writeU32(0);
    }, Vor::NboAttrLog::kCodeTransactionMarker);
  }
  void sendPiece(Vor::EntityId entity, Vor::AttributeId attr, U32 total, U32 offset, std::string const& bytes) {
    send(entity, attr, true, 0, [&](Ptr<Out> const& o) {
      o->writeU32(total);
      o->writeU32(offset);
      o->writeU32(static_cast<U32>(bytes.size()));
      o->writeBytes(bytes.data(), bytes.size());
    });
  }
  void sendSyncMode(Vor::EntityId entity, U32 mode) {
    send(entity, Vor::NboAttrLog::kSyncModeAttrId, false, 4, [&](Ptr<Out> const& o) { o->writeU32(mode); });
  }

  Vor::LocalConnectionPair pair{1 << 20};
  Ptr<Gate> gate = new Gate(pair.end(0).out());
  Ptr<Vor::AttrLogConnection> publisher = new Vor::AttrLogConnection(gate, pair.end(0).in(), 0);
  Ptr<Vor::AttrLogConnection> subscriber = new Vor::AttrLogConnection(pair.end(1).out(), pair.end(1).in(), 1);
  Ptr<Out> raw = new Out(pair.end(0).out());
};

// The ends with a recorder on each output (`tape`: what the publisher writes, `back`: what the
// subscriber sends back), for the tests of a model's agents.
class RecordedEnds : public LogEnds {
 protected:
  void SetUp() override {
    publisher->out()->recorderIs(&tape);
    subscriber->out()->recorderIs(&back);
  }
  void TearDown() override {
    publisher->out()->recorderIs(nullptr);
    subscriber->out()->recorderIs(nullptr);
    Vor::AttrLogTestHooks::announcingChild = nullptr;
    Vor::AttrLogTestHooks::receivedChild = nullptr;
    Vor::AttrLogTestHooks::bindingChild = nullptr;
  }

  // The copy of `original`: the entity under the original's id on the subscriber's end.
  Vor::Entity* copyOf(Vor::Entity const* original) const {
    Vor::Entity::VorNboAttrLogSa const* const agent = publisher->agentOf(original);
    Vor::Entity::VorNboAttrLogSa const* const copy = agent ? subscriber->agent(agent->entityId()) : nullptr;
    return copy ? copy->vorNotifierEntity() : nullptr;
  }
  // Mounts the entity, lets its copy be made, forgets what went by; its entity id.
  Vor::EntityId mounted(Ptr<Vor::Entity> const& e) {
    publisher->mount(e);
    pump();
    tape.take();
    back.take();
    return eid(e.ptr());
  }
  // An id of the publisher's end that nothing holds yet.
  Vor::EntityId freshPeerId() { return (U64(1000 + fresh_++) << 2) | 1; }

  Tape tape;
  Tape back;

 private:
  int fresh_ = 0;
};

// A flow-out of `entity` made with start attribute `start` owes the dirty word `word`.
struct OwedWord {
  Ptr<Vor::Entity> entity;
  Vor::AttributeId start;
  U32 word;
};
inline void expectOwedWords(std::vector<OwedWord> const& cases) {
  for (OwedWord const& c : cases) {
    Ptr<Vor::NboAttrLog::FlowOut> const f = c.entity->vorTable()->flowOut(c.start);
    EXPECT_EQ(f->vorDirtyBitSet0(), c.word) << Vor::VorType::qualifiedName(c.entity->fwkType()).string() << " from "
                                            << c.start;
  }
}

// An observer of `entity`, registered.
template <class Observer>
Ptr<Observer> listen(Vor::PtrInterface const* entity) {
  Ptr<Observer> o = new Observer;
  o->isRegisteredNotifieeIs(true);
  o->notifierIs(Ptr<Vor::PtrInterface const>(entity));
  return o;
}

}  // namespace TestSupport
