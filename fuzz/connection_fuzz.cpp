// Feeds arbitrary bytes, cut into frames by their length fields, to a connection end on which
// entities of the Mlag and MlagP2p models are mounted, as if a peer had sent them. The input's
// last byte chooses which (FuzzEntities.h gives the groups: one model area, or every area at
// once); the bytes before it are the frames. Every message is applied or refused whole; anything
// else (a crash, a read outside the input, undefined behaviour, an exception leaving poll) is a
// fault. After every message the end's invariants must hold (each agent bound to the live entity
// it was made for, under an id from the range of the end that gave it), and a message that was
// refused must have changed nothing: no entity of the end, mounted here or made by the peer,
// heard of any change while it was applied.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <vector>

#include "fuzz/FuzzEntities.h"
#include "Vor/AttrLog.h"
#include "Vor/Keyed.h"

namespace {

using Vor::Ptr;

// An input that delivers the frames it was given, as many at a time as it is allowed, in place.
// Each frame has a heap block of its own, its size exactly, so that a read past its end is caught.
class Feed : public Vor::Connection::In {
 public:
  std::size_t allowed = 0;

  void frameIs(U8 const* data, std::size_t size) { frames_.emplace_back(data, data + size); }
  bool more() const { return next_ < frames_.size(); }
  bool nextFrameView(U8 const** data, std::size_t* size) override {
    if (!more() || allowed == 0) return false;
    --allowed;
    std::vector<U8> const& frame = frames_[next_++];
    *data = frame.data();
    *size = frame.size();
    return true;
  }
  bool nextFrame(std::vector<U8>* frame) override {
    U8 const* data = nullptr;
    std::size_t size = 0;
    if (!nextFrameView(&data, &size)) return false;
    frame->assign(data, data + size);
    return true;
  }

 private:
  std::deque<std::vector<U8>> frames_;
  std::size_t next_ = 0;
};

[[noreturn]] void fault(char const* what, Vor::String8 const& detail) {
  std::fprintf(stderr, "invariant broken: %s: %s\n", what, detail.c_str());
  std::abort();
}

// Counts the changes of every entity it watches, and watches the children they make.
class Watcher : public Vor::PtrInterface::NotifieeConst {
 public:
  // What every watcher of the run shares: the watchers, and the changes they heard.
  struct Run {
    std::vector<Ptr<Watcher>> watchers;
    std::size_t changes = 0;
  };

  static void watch(Vor::Entity const* entity, Run& run) {
    Ptr<Watcher> const w = new Watcher;
    w->run_ = &run;
    // Weak, as an agent is: a watcher keeps nothing alive.
    w->isWeakReferenceIs(true);
    w->isRegisteredNotifieeIs(true);
    w->notifierIs(Ptr<Vor::PtrInterface const>(entity));
    run.watchers.push_back(w);
  }
  void vorOnAttribute(Vor::AttrRow const& row, void const* key) override {
    ++run_->changes;
    auto const* entity = static_cast<Vor::Entity const*>(notifier());
    Vor::Entity const* child = nullptr;
    if (row.kind == Vor::AttrKind::children && key) child = static_cast<Vor::Entity const*>(row.keyed->find(*entity, key));
    if (row.kind == Vor::AttrKind::child) child = static_cast<Vor::Entity const*>(row.get(*entity));
    if (child) watch(child, *run_);
  }

 private:
  Run* run_ = nullptr;
};

}  // namespace

// Every input mounts entities on a new end, which reaches some 60,000 features (edges and their hit
// counts) in the libraries before its frames are read. libFuzzer's entropic schedule keeps every
// feature seen fewer than 255 times among its rare features, by default, and looks each feature of
// each run up among them: with this many, that took four fifths of the run, and the target ran
// fewer than 50 inputs a second from the seeds. Taking as rare only the features seen once keeps
// that list short: nine times the inputs, and more edges in the same time. The flag goes before the
// command line's, so that one given there wins.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static char threshold[] = "-entropic_feature_frequency_threshold=1";
  static std::vector<char*> args;
  args.assign(*argv, *argv + *argc);
  args.insert(args.begin() + (args.empty() ? 0 : 1), threshold);
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size() - 1);
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  FuzzEntities::Selection const selection = FuzzEntities::selectionOf(size > 0 ? data[size - 1] : 0);
  if (size > 0) --size;
  Vor::LocalConnectionPair pair(1 << 20);
  Ptr<Feed> const feed = new Feed;
  Ptr<Vor::AttrLogConnection> const end = new Vor::AttrLogConnection(pair.end(0).out(), feed, 0);
  FuzzEntities::Mounted const mounted = FuzzEntities::mountOn(*end, selection);
  Watcher::Run run;
  for (Vor::Entity const* e : mounted.all()) Watcher::watch(e, run);
  end->onMountIs([&](Ptr<Vor::Entity> const& entity) { Watcher::watch(entity.ptr(), run); });

  // A frame of several messages goes to the end as one frame for each message, so that each is
  // judged alone; a frame of one message, or refused whole, goes as it came.
  Ptr<Vor::NboAttrLog::Out> const alone = new Vor::NboAttrLog::Out;
  std::size_t at = 0;
  while (size - at >= 4) {
    std::size_t const length = (std::size_t(data[at]) << 24) | (std::size_t(data[at + 1]) << 16) |
                               (std::size_t(data[at + 2]) << 8) | std::size_t(data[at + 3]);
    std::size_t const frameSize = std::min(size - at, length + 4);
    U8 const* const frame = data + at;
    at += frameSize;
    std::optional<Vor::NboAttrLog::FrameReader> reader;
    try {
      reader.emplace(frame, frameSize);
    } catch (Vor::RangeException const&) {
      feed->frameIs(frame, frameSize);
      continue;
    }
    Vor::NboAttrLog::Message first;
    Vor::NboAttrLog::Message message;
    reader->next(&first);
    if (!reader->next(&message)) {
      feed->frameIs(frame, frameSize);
      continue;
    }
    for (Vor::NboAttrLog::Message const* m = &first; m; m = reader->next(&message) ? &message : nullptr) {
      alone->beginMessage(m->header);
      alone->writeBytes(m->payload(), m->payloadSize);
      alone->endMessage();
      feed->frameIs(alone->bytes().data(), alone->bytes().size());
    }
  }
  U8 const* drained = nullptr;
  std::size_t drainedSize = 0;
  Vor::Connection::In& output = *pair.end(1).in();
  while (feed->more()) {
    // One message at a time, so that each is judged alone.
    std::size_t const refused = end->refused();
    std::size_t const changes = run.changes;
    feed->allowed = 1;
    end->poll();
    if (end->refused() != refused && run.changes != changes) fault("a refused message changed an entity", end->lastError());
    Vor::String8 const broken = end->invariantViolation();
    if (!broken.empty()) fault("the agents and their entities disagree", broken);
    while (output.nextFrameView(&drained, &drainedSize)) {
    }
    output.releaseFrames();
  }
  // A peer may mark entities non-destructing, which keeps them for ever; unmark them, so that
  // what the run leaves behind shows as a leak only when something else holds it.
  for (auto const& entity : end->entities()) entity->isNondestructingIs(false);
  for (auto const& w : run.watchers) w->isRegisteredNotifieeIs(false);
  return 0;
}
