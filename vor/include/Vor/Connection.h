// Connections: the byte channels under attribute logs.
//
// An output takes whole frames and has a bounded buffer: freeSpace() says how much it takes now,
// and when a reader has made room after the output ran short, its drain handler runs so that
// whatever was deferred can go out. An input delivers whole frames as they arrive. Nothing here
// starts a thread or a timer; the process drives its connections.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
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
    // The name of the other side, for messages.
    virtual String8 peerName() const = 0;
    // A copy mounted over this connection may not change the original.
    bool readOnly() const { return readOnly_; }
    void readOnlyIs(bool readOnly) { readOnly_ = readOnly; }

    // Runs when the output has room again after it had too little for a frame.
    void drainHandlerIs(std::function<void()> handler) { drain_ = std::move(handler); }
    // Whether `size` bytes fit now; when they do not, the drain handler runs once room is made.
    bool hasRoomFor(std::size_t size) {
      if (freeSpace() >= size) return true;
      shortOfRoom_ = true;
      return false;
    }

   protected:
    // For implementations: a frame did not fit, or the output was found short.
    void shortOfRoomIs(bool shortOfRoom) { shortOfRoom_ = shortOfRoom; }
    bool shortOfRoom() const { return shortOfRoom_; }
    // For implementations: room was made; runs the drain handler if the output was short.
    void roomMade();

   private:
    std::function<void()> drain_;
    bool shortOfRoom_ = false;
    bool readOnly_ = false;
  };

  class In : public VFPtrInterface {
   public:
    // Takes the next whole frame that has arrived into `frame`; false when there is none.
    virtual bool nextFrame(std::vector<U8>* frame) = 0;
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
    std::size_t freeSpace() const;
    void write(std::vector<U8> const& frame);
    bool read(std::vector<U8>* frame);

    String8 name_;
    String8 peerName_;
    std::size_t capacity_;
    bool hold_ = false;
    std::size_t inFlight_ = 0;
    U64 written_ = 0;
    End* peer_ = nullptr;
    std::deque<std::vector<U8>> arrived_;  // frames the other end wrote, for this end to read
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
