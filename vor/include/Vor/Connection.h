// Connections: the byte channels under attribute logs.
//
// An output takes whole frames and has a bounded buffer: freeSpace() says how much it takes now,
// and when a reader has made room after the output ran short, its drain handler runs so that
// whatever was deferred can go out. A writer may assemble a frame in place, where the output
// keeps it, so that the frame is not copied on its way out. An input delivers whole frames as they
// arrive, in place where it can. Nothing here starts a thread or a timer; the process drives its
// connections.
#pragma once

#include <algorithm>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "Vor/Ptr.h"
#include "Vor/String.h"

namespace Vor {

// The id of an entity on one connection.
using EntityId = U64;

class Connection {
 public:
  class Out : public VFPtrInterface {
   public:
    // Tokens that open and close every message.
    enum TransactToken : U8 { tokenBegin = 1, tokenAbort = 2, tokenEnd = 3 };

    // Bytes the output takes now.
    virtual std::size_t freeSpace() const = 0;
    // Writes one whole frame; the caller has checked freeSpace(). A frame that does not fit is a
    // broken caller: it raises an InternalException and nothing is written.
    virtual void writeFrame(std::vector<U8> const& frame) = 0;
    // The same from bytes the caller holds; an output that keeps frames in a buffer of its own
    // copies them there without an allocation.
    virtual void writeFrameBytes(U8 const* data, std::size_t size) { writeFrame(std::vector<U8>(data, data + size)); }
    // A frame assembled in place. frameSpace() gives room for `used + more` bytes of the frame
    // under assembly (it begins one when none is open), keeping the `used` bytes written so far;
    // the room may move, so the writer takes the returned start each time, and `*room` says how
    // many bytes it holds. commitFrame() hands over the first `size` bytes as one frame, as
    // writeFrameBytes() would (a frame that does not fit is refused the same way, and is gone).
    virtual U8* frameSpace(std::size_t used, std::size_t more, std::size_t* room);
    virtual void commitFrame(std::size_t size);
    // Whether the output assembles frames in place in a buffer of its own (frameSpace() gives its
    // own room): a writer may then put several messages into one frame.
    virtual bool keepsFramesInPlace() const { return false; }
    // While corked, the output holds the frames assembled in place for a burst that the writer
    // has begun (a flow-out pass), rather than hand each to its channel as it comes; uncorking
    // hands on what it holds (a stream connection sends what its socket takes). An output that
    // holds nothing back ignores it.
    virtual void corkIs(bool) {}
    // The start of a new frame, as frameSpace(0, more, room) gives it; without a call into the
    // output when it keeps that much room at hand.
    U8* frameStart(std::size_t more, std::size_t* room) {
      std::size_t const atHand = static_cast<std::size_t>(windowEnd_ - window_);
      if (atHand >= more) {
        *room = atHand;
        return window_;
      }
      return frameSpace(0, more, room);
    }
    // The name of the other side, for messages.
    virtual String8 peerName() const = 0;
    // A copy mounted over this connection may not change the original.
    bool readOnly() const { return readOnly_; }
    void readOnlyIs(bool readOnly) { readOnly_ = readOnly; }

    // Runs when the output has room again after it had too little for a frame.
    void drainHandlerIs(std::function<void()> handler) { drain_ = std::move(handler); }
    // Whether `size` bytes fit now; when they do not, the drain handler runs once that much room is
    // made (or all the room the output can have).
    bool hasRoomFor(std::size_t size) {
      std::size_t free;
      return hasRoomFor(size, &free);
    }
    // The same, with the free space it found.
    bool hasRoomFor(std::size_t size, std::size_t* free) {
      *free = freeSpace();
      if (*free >= size) return true;
      shortOfRoom_ = true;
      wanted_ = size;
      return false;
    }

   protected:
    // For implementations: a frame of `size` bytes did not fit, or the output was found short (the
    // writer waits for any room, its size unknown).
    void shortOfRoomIs(bool shortOfRoom, std::size_t size = 0) {
      shortOfRoom_ = shortOfRoom;
      wanted_ = size;
    }
    void shortOfRoomIsKeepingWanted() { shortOfRoom_ = true; }
    bool shortOfRoom() const { return shortOfRoom_; }
    // For implementations that assemble frames in place: where the next frame begins and the end
    // of the room there, kept up to date whenever either moves; none by default.
    void windowIs(U8* begin, U8* end) {
      window_ = begin;
      windowEnd_ = end;
    }
    // For implementations: room was made; runs the drain handler if the output was short and has a
    // block of room now: what its writer asked for and a quarter of `capacity`, or all of it. Room
    // made in small steps thus wakes the writer once, not at every step.
    static constexpr std::size_t kUnbounded = ~std::size_t(0);
    void roomMade(std::size_t capacity = kUnbounded);
    // The same when the implementation knows its free space, `free`, already.
    void roomMadeWithFree(std::size_t free, std::size_t capacity) {
      if (!shortOfRoom_) return;
      std::size_t const block = capacity == kUnbounded ? wanted_ : std::min(capacity, std::max(wanted_, capacity / 4));
      if (free >= block) wake();
    }

   private:
    // The output has its block of room: the writer is woken.
    void wake();

    std::function<void()> drain_;
    std::size_t wanted_ = 0;
    bool shortOfRoom_ = false;
    bool readOnly_ = false;
    std::vector<U8> assembly_;  // the frame under assembly of an output that keeps none in place
    U8* window_ = nullptr;
    U8* windowEnd_ = nullptr;
  };

  class In : public VFPtrInterface {
   public:
    // Takes the next whole frame that has arrived into `frame`; false when there is none.
    virtual bool nextFrame(std::vector<U8>* frame) = 0;
    // The next whole frame in place: its bytes stay where they are until releaseFrames(), however
    // many frames are taken meanwhile. False when there is none.
    virtual bool nextFrameView(U8 const** data, std::size_t* size);
    // Every frame taken in place is done with.
    virtual void releaseFrames() { heldCount_ = 0; }
    // Whether the other side has gone for good (the end of the stream, a reset, a frame cut short)
    // and every frame that arrived whole before has been taken; and why.
    virtual bool ended() const { return false; }
    virtual String8 endReason() const { return String8(); }
    // Whether the input's connection has gone (it was destroyed): nothing more is delivered, and
    // a reader in the middle of a frame taken in place reads no further, though its bytes stay
    // until releaseFrames().
    bool gone() const { return gone_; }

   protected:
    void goneIs() { gone_ = true; }

   private:
    bool gone_ = false;
    // The frames of an input that keeps none in place, copied out for as long as they are taken.
    std::deque<std::vector<U8>> held_;
    std::size_t heldCount_ = 0;
  };
};

// Two connected ends in one process: what one end's output writes, the other end's input reads.
// A test controls each output's capacity (the bytes written and not yet read) and can hold it (a
// held output takes nothing). The pair must outlive the users of its ends.
class LocalConnectionPair {
 public:
  class End {
   public:
    Ptr<Connection::Out> const& out() const { return out_; }
    Ptr<Connection::In> const& in() const { return in_; }

    void capacityIs(std::size_t capacity);
    std::size_t capacity() const { return capacity_; }
    // Closes this end, as a process that goes away closes its socket: it writes and reads no more,
    // and the other end's input ends once it has taken what this end wrote.
    void close();
    bool closed() const { return closed_; }
    void holdIs(bool hold);
    bool hold() const { return hold_; }
    // Bytes this end wrote that the other has not read yet, and all it ever wrote.
    std::size_t inFlight() const { return inFlight_; }
    U64 written() const { return written_; }

   private:
    friend class LocalConnectionPair;
    class Output;
    class Input;
    End(String8 name, String8 peerName, std::size_t capacity);
    // Nothing goes to an end that is closed, or from one.
    std::size_t freeSpace() const {
      return hold_ || closed_ || peer_->closed_ || inFlight_ >= capacity_ ? 0 : capacity_ - inFlight_;
    }
    // The writer's side, on the peer's queue: room for a frame under assembly, and its commit.
    U8* frameSpace(std::size_t used, std::size_t more, std::size_t* room);
    void commit(std::size_t size);
    // The reader's side.
    bool read(U8 const** data, std::size_t* size);
    void release();

    String8 name_;
    String8 peerName_;
    std::size_t capacity_;
    bool hold_ = false;
    bool closed_ = false;
    std::size_t inFlight_ = 0;
    U64 written_ = 0;
    End* peer_ = nullptr;
    // The frames the other end wrote, for this end to read: blocks of frames, each frame its size
    // (what the writer handed over, whatever its length field says) and its bytes. A block never
    // moves, so that a frame taken in place stays put while more arrive; blocks read whole go
    // back to the spares when the reader releases its frames.
    struct Block {
      std::unique_ptr<U8[]> bytes;
      std::size_t capacity = 0;
      std::size_t head = 0;  // the next frame to read
      std::size_t tail = 0;  // the end of the last whole frame
    };
    // The blocks in order, in a ring of slots that only grows (doubling): once the pair is warm,
    // taking a block and handing one back allocates nothing.
    class Blocks {
     public:
      bool empty() const { return size_ == 0; }
      std::size_t size() const { return size_; }
      Block& operator[](std::size_t i) { return slots_[(first_ + i) & (slots_.size() - 1)]; }
      Block const& operator[](std::size_t i) const { return slots_[(first_ + i) & (slots_.size() - 1)]; }
      Block& front() { return (*this)[0]; }
      Block& back() { return (*this)[size_ - 1]; }
      void pushBack(Block&& block);
      // The first block leaves the ring; what it still holds is freed.
      void popFront();
      void clear();

     private:
      std::vector<Block> slots_;  // a power of two of them, or none
      std::size_t first_ = 0;
      std::size_t size_ = 0;
    };
    Block& newBlock(std::size_t need);
    // The writer's room at hand: the rest of `block` (of the peer's blocks).
    void windowAt(Block& block);
    Blocks blocks_;
    std::size_t reading_ = 0;  // the block the reader is in
    std::vector<Block> spares_;
    std::size_t taken_ = 0;    // frames taken in place and not released
    Output* output_ = nullptr;  // out_, as what it is
    Ptr<Connection::Out> out_;
    Ptr<Connection::In> in_;
  };

  explicit LocalConnectionPair(std::size_t capacity = 1 << 20);
  ~LocalConnectionPair();
  LocalConnectionPair(LocalConnectionPair const&) = delete;
  LocalConnectionPair& operator=(LocalConnectionPair const&) = delete;

  End& end(int side) { return side == 0 ? a_ : b_; }

 private:
  End a_;
  End b_;
};

}  // namespace Vor
