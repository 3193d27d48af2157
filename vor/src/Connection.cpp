#include "Vor/Connection.h"

#include "Vor/Exception.h"

namespace Vor {

void Connection::Out::roomMade() {
  if (!shortOfRoom_) return;
  shortOfRoom_ = false;
  if (drain_) drain_();
}

class LocalConnectionPair::End::Output : public Connection::Out {
 public:
  explicit Output(End* end) : end_(end) {}
  std::size_t freeSpace() const override {
    std::size_t const free = end_ ? end_->freeSpace() : 0;
    // A writer that finds less than the whole capacity free may be waiting for room (it cannot
    // tell the output how much it needs): it is told when the reader makes some.
    if (!end_ || free == 0 || free < end_->capacity_) const_cast<Output*>(this)->shortOfRoomIs(true);
    return free;
  }
  void writeFrame(std::vector<U8> const& frame) override {
    if (!end_) throwInternalException("write to a closed connection");
    if (frame.size() > end_->freeSpace()) {
      shortOfRoomIs(true);
      throwInternalException(format("frame of %zu bytes written with %zu bytes free", frame.size(), end_->freeSpace()));
    }
    end_->write(frame);
  }
  String8 peerName() const override { return end_ ? end_->peerName_ : String8(); }
  void roomMadeNow(bool grown = false) {
    // A capacity made larger is room made for a writer that found too little of it.
    if (grown) shortOfRoomIs(true);
    roomMade();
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

void LocalConnectionPair::End::write(std::vector<U8> const& frame) {
  inFlight_ += frame.size();
  written_ += frame.size();
  peer_->arrived_.push_back(frame);
}

bool LocalConnectionPair::End::read(std::vector<U8>* frame) {
  if (arrived_.empty()) return false;
  *frame = std::move(arrived_.front());
  arrived_.pop_front();
  peer_->inFlight_ -= frame->size();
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
