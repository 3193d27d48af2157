#include "Vor/Connection.h"

#include <algorithm>
#include <cstring>

#include "Vor/Exception.h"

namespace Vor {

U8* Connection::Out::frameSpace(std::size_t used, std::size_t more, std::size_t* room) {
  if (assembly_.size() < used + more) assembly_.resize(std::max<std::size_t>(used + more, std::max<std::size_t>(256, 2 * assembly_.size())));
  *room = assembly_.size();
  return assembly_.data();
}

void Connection::Out::commitFrame(std::size_t size) { writeFrameBytes(assembly_.data(), size); }

bool Connection::In::nextFrameView(U8 const** data, std::size_t* size) {
  if (heldCount_ == held_.size()) held_.emplace_back();
  std::vector<U8>& frame = held_[heldCount_];
  if (!nextFrame(&frame)) return false;
  ++heldCount_;
  *data = frame.data();
  *size = frame.size();
  return true;
}

void Connection::Out::roomMade(std::size_t capacity) {
  if (!shortOfRoom_) return;
  // An implementation's freeSpace() may note that the output is short; what was wanted stays.
  // The writer is woken once a block is free: what it asked for, and at least a quarter of the
  // capacity, so that a reader taking frames one by one does not wake it for each.
  std::size_t const wanted = wanted_;
  std::size_t const free = freeSpace();
  shortOfRoom_ = true;
  wanted_ = wanted;
  roomMadeWithFree(free, capacity);
}

void Connection::Out::wake() {
  shortOfRoom_ = false;
  wanted_ = 0;
  if (drain_) drain_();
}

class LocalConnectionPair::End::Output : public Connection::Out {
 public:
  explicit Output(End* end) : end_(end) {}
  std::size_t freeSpace() const override {
    std::size_t const free = end_ ? end_->freeSpace() : 0;
    // A writer that finds less than the whole capacity free may be waiting for room (it cannot
    // always tell the output how much it needs): it is told when the reader makes some.
    if (!end_ || free < end_->capacity_) const_cast<Output*>(this)->shortOfRoomIsKeepingWanted();
    return free;
  }
  void writeFrame(std::vector<U8> const& frame) override { writeFrameBytes(frame.data(), frame.size()); }
  void writeFrameBytes(U8 const* data, std::size_t size) override {
    std::size_t room;
    U8* const p = frameSpace(0, size, &room);
    if (size) std::memcpy(p, data, size);
    commitFrame(size);
  }
  U8* frameSpace(std::size_t used, std::size_t more, std::size_t* room) override {
    if (!end_ || end_->peer_->closed_) throwInternalException("write to a closed connection");
    return end_->frameSpace(used, more, room);
  }
  void commitFrame(std::size_t size) override {
    if (!end_ || end_->peer_->closed_) throwInternalException("write to a closed connection");
    std::size_t const free = end_->freeSpace();
    if (size > free) {
      shortOfRoomIs(true, size);
      throwInternalException(format("frame of %zu bytes written with %zu bytes free", size, free));
    }
    end_->commit(size);
  }

  bool keepsFramesInPlace() const override { return true; }
  String8 peerName() const override { return end_ ? end_->peerName_ : String8(); }
  void roomMadeNow(bool grown = false) {
    // A capacity made larger is room made for a writer that found too little of it.
    if (grown && !shortOfRoom()) shortOfRoomIs(true);
    if (end_) roomMade(end_->capacity_);
  }
  // The reader took a frame: the room it made, weighed without another look at the free space.
  void frameTaken() {
    if (end_ && shortOfRoom()) roomMadeWithFree(end_->freeSpace(), end_->capacity_);
  }
  void close() {
    end_ = nullptr;
    windowIs(nullptr, nullptr);
  }
  using Connection::Out::windowIs;

 private:
  End* end_;
};

class LocalConnectionPair::End::Input : public Connection::In {
 public:
  explicit Input(End* end) : end_(end) {}
  bool nextFrame(std::vector<U8>* frame) override {
    U8 const* data;
    std::size_t size;
    if (!end_ || !end_->read(&data, &size)) return false;
    frame->assign(data, data + size);
    --end_->taken_;
    if (end_->taken_ == 0) end_->release();
    return true;
  }
  bool nextFrameView(U8 const** data, std::size_t* size) override { return end_ && end_->read(data, size); }
  void releaseFrames() override {
    if (!end_) return;
    end_->taken_ = 0;
    end_->release();
  }
  bool ended() const override {
    if (!end_) return true;
    if (!end_->peer_->closed_) return false;
    for (std::size_t i = end_->reading_; i < end_->blocks_.size(); ++i)
      if (end_->blocks_[i].head != end_->blocks_[i].tail) return false;
    return true;
  }
  String8 endReason() const override { return ended() ? String8("the peer closed its end") : String8(); }
  void close() { end_ = nullptr; }

 private:
  End* end_;
};

LocalConnectionPair::End::End(String8 name, String8 peerName, std::size_t capacity)
    : name_(std::move(name)), peerName_(std::move(peerName)), capacity_(capacity) {
  output_ = new Output(this);
  out_ = output_;
  in_ = new Input(this);
}

namespace {
// Before each frame in a block: its size.
constexpr std::size_t kSizeField = sizeof(std::size_t);
constexpr std::size_t kBlockSize = 64 * 1024;
}  // namespace

LocalConnectionPair::End::Block& LocalConnectionPair::End::newBlock(std::size_t need) {
  Block block;
  if (!spares_.empty() && spares_.back().capacity >= need) {
    block = std::move(spares_.back());
    spares_.pop_back();
  } else {
    block.capacity = std::max(kBlockSize, need);
    block.bytes.reset(new U8[block.capacity]);
  }
  block.head = block.tail = 0;
  blocks_.pushBack(std::move(block));
  return blocks_.back();
}

void LocalConnectionPair::End::Blocks::pushBack(Block&& block) {
  if (size_ == slots_.size()) {
    std::vector<Block> grown(std::max<std::size_t>(4, 2 * slots_.size()));
    for (std::size_t i = 0; i < size_; ++i) grown[i] = std::move((*this)[i]);
    slots_ = std::move(grown);
    first_ = 0;
  }
  (*this)[size_++] = std::move(block);
}

void LocalConnectionPair::End::Blocks::popFront() {
  front() = Block();
  first_ = (first_ + 1) & (slots_.size() - 1);
  --size_;
}

void LocalConnectionPair::End::Blocks::clear() {
  while (!empty()) popFront();
}

// Called on the writer's end; the frames go to the peer's blocks. A frame begins at the last
// block's tail.
U8* LocalConnectionPair::End::frameSpace(std::size_t used, std::size_t more, std::size_t* room) {
  End& reader = *peer_;
  std::size_t const need = kSizeField + used + more;
  Block* block = reader.blocks_.empty() ? nullptr : &reader.blocks_.back();
  if (!block || block->capacity - block->tail < need) {
    // The frame moves to a block of its own: what is in blocks already stays where it is (the
    // bytes do; the ring's slots may move).
    U8 const* const sofar = used ? block->bytes.get() + block->tail + kSizeField : nullptr;
    Block& next = reader.newBlock(std::max(need, used ? 2 * (used + more) : need));
    if (used) std::memcpy(next.bytes.get() + kSizeField, sofar, used);
    block = &next;
    windowAt(*block);
  }
  *room = block->capacity - block->tail - kSizeField;
  return block->bytes.get() + block->tail + kSizeField;
}

void LocalConnectionPair::End::windowAt(Block& block) {
  output_->windowIs(block.bytes.get() + block.tail + kSizeField, block.bytes.get() + block.capacity);
}

void LocalConnectionPair::End::commit(std::size_t size) {
  End& reader = *peer_;
  Block& block = reader.blocks_.back();
  std::memcpy(block.bytes.get() + block.tail, &size, kSizeField);
  block.tail += kSizeField + size;
  if (block.capacity - block.tail < kSizeField) {
    output_->windowIs(nullptr, nullptr);
  } else {
    windowAt(block);
  }
  inFlight_ += size;
  written_ += size;
}

bool LocalConnectionPair::End::read(U8 const** data, std::size_t* size) {
  std::size_t const count = blocks_.size();
  if (reading_ >= count) return false;
  // Mostly the first: the blocks read whole go when the reader releases its frames.
  Block* block = reading_ == 0 ? &blocks_.front() : &blocks_[reading_];
  while (block->head == block->tail) {
    if (reading_ + 1 >= count) return false;
    block = &blocks_[++reading_];
  }
  U8* const at = block->bytes.get() + block->head;
  std::size_t taken;
  std::memcpy(&taken, at, kSizeField);
  *data = at + kSizeField;
  *size = taken;
  block->head += kSizeField + taken;
  ++taken_;
  peer_->inFlight_ -= taken;
  peer_->output_->frameTaken();
  return true;
}

void LocalConnectionPair::End::release() {
  // Blocks read whole go, but the last one stays: the writer adds to it.
  while (blocks_.size() > 1 && blocks_.front().head == blocks_.front().tail) {
    if (spares_.size() < 2) spares_.push_back(std::move(blocks_.front()));
    blocks_.popFront();
    if (reading_ > 0) --reading_;
  }
}

void LocalConnectionPair::End::close() {
  if (closed_) return;
  closed_ = true;
  output_->close();
  static_cast<Input*>(in_.ptr())->close();
  // What this end wrote stays for the other end to read; what it was sent is dropped, but for the
  // frames its reader still holds in place (an observer of a message that closes the end): those
  // bytes stay until the end goes.
  if (taken_ == 0) blocks_.clear();
  reading_ = 0;
  peer_->inFlight_ = 0;
  peer_->output_->windowIs(nullptr, nullptr);
}

void LocalConnectionPair::End::capacityIs(std::size_t capacity) {
  bool const grown = capacity > capacity_;
  capacity_ = capacity;
  if (freeSpace() > 0) output_->roomMadeNow(grown);
}

void LocalConnectionPair::End::holdIs(bool hold) {
  hold_ = hold;
  if (freeSpace() > 0) output_->roomMadeNow();
}

LocalConnectionPair::LocalConnectionPair(std::size_t capacity)
    : a_("local-a", "local-b", capacity), b_("local-b", "local-a", capacity) {
  a_.peer_ = &b_;
  b_.peer_ = &a_;
}

LocalConnectionPair::~LocalConnectionPair() {
  for (End* end : {&a_, &b_}) {
    static_cast<End::Output*>(end->out_.ptr())->close();
    static_cast<End::Input*>(end->in_.ptr())->close();
  }
}

}  // namespace Vor
