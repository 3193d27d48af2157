#include "Vor/Connection.h"

#include <algorithm>

#include "Vor/Exception.h"

namespace Vor {

void Connection::Out::roomMade(std::size_t capacity) {
  if (!shortOfRoom_) return;
  // An implementation's freeSpace() may note that the output is short; what was wanted stays.
  // The writer is woken once a block is free: what it asked for, and at least a quarter of the
  // capacity, so that a reader taking frames one by one does not wake it for each.
  std::size_t const wanted = wanted_;
  std::size_t const free = freeSpace();
  std::size_t const block = capacity == kUnbounded ? wanted : std::min(capacity, std::max(wanted, capacity / 4));
  if (free < block) {
    shortOfRoom_ = true;
    wanted_ = wanted;
    return;
  }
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
    if (!end_) throwInternalException("write to a closed connection");
    if (size > end_->freeSpace()) {
      shortOfRoomIs(true, size);
      throwInternalException(format("frame of %zu bytes written with %zu bytes free", size, end_->freeSpace()));
    }
    end_->write(data, size);
  }
  String8 peerName() const override { return end_ ? end_->peerName_ : String8(); }
  void roomMadeNow(bool grown = false) {
    // A capacity made larger is room made for a writer that found too little of it.
    if (grown && !shortOfRoom()) shortOfRoomIs(true);
    if (end_) roomMade(end_->capacity_);
  }
  void close() { end_ = nullptr; }

 private:
  End* end_;
};

class LocalConnectionPair::End::Input : public Connection::In {
 public:
  explicit Input(End* end) : end_(end) {}
  bool nextFrame(std::vector<U8>* frame) override { return end_ && end_->read(frame); }
  void close() { end_ = nullptr; }

 private:
  End* end_;
};

LocalConnectionPair::End::End(String8 name, String8 peerName, std::size_t capacity)
    : name_(std::move(name)), peerName_(std::move(peerName)), capacity_(capacity) {
  out_ = new Output(this);
  in_ = new Input(this);
}

std::size_t LocalConnectionPair::End::freeSpace() const {
  if (hold_ || inFlight_ >= capacity_) return 0;
  return capacity_ - inFlight_;
}

void LocalConnectionPair::End::write(U8 const* data, std::size_t size) {
  inFlight_ += size;
  written_ += size;
  peer_->arrived_.insert(peer_->arrived_.end(), data, data + size);
  peer_->sizes_.push_back(size);
}

bool LocalConnectionPair::End::read(std::vector<U8>* frame) {
  if (nextSize_ == sizes_.size()) return false;
  std::size_t const size = sizes_[nextSize_++];
  U8 const* const p = arrived_.data() + head_;
  frame->assign(p, p + size);
  head_ += size;
  // What was read goes once it is half of what is held, so that each byte moves at most about once.
  if (nextSize_ == sizes_.size()) {
    arrived_.clear();
    head_ = 0;
    sizes_.clear();
    nextSize_ = 0;
  } else if (head_ * 2 >= arrived_.size()) {
    arrived_.erase(arrived_.begin(), arrived_.begin() + static_cast<std::ptrdiff_t>(head_));
    head_ = 0;
    sizes_.erase(sizes_.begin(), sizes_.begin() + static_cast<std::ptrdiff_t>(nextSize_));
    nextSize_ = 0;
  }
  peer_->inFlight_ -= size;
  static_cast<Output*>(peer_->out_.ptr())->roomMadeNow();
  return true;
}

void LocalConnectionPair::End::capacityIs(std::size_t capacity) {
  bool const grown = capacity > capacity_;
  capacity_ = capacity;
  if (freeSpace() > 0) static_cast<Output*>(out_.ptr())->roomMadeNow(grown);
}

void LocalConnectionPair::End::holdIs(bool hold) {
  hold_ = hold;
  if (freeSpace() > 0) static_cast<Output*>(out_.ptr())->roomMadeNow();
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
