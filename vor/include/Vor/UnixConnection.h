// A connection over a Unix-domain stream socket, driven by the caller's poll loop.
//
// The connection owns one connected, non-blocking socket. Its output buffers whole frames up to a
// bounded capacity and sends what the socket takes; its input gathers the bytes that arrive and
// hands out whole frames (a U32 big-endian length of the rest, then the rest). Nothing here starts
// a thread or a timer: the caller polls fd() for reading while wantsRead() and for writing while
// wantsWrite(), and calls onReadable() and onWritable(); or it calls poll() for this one socket.
//
// Input from the peer is not trusted: a frame that declares a length above maxFrameSize() fails
// the connection, and the input buffer only ever grows by bytes that have actually arrived.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "Vor/Connection.h"
#include "Vor/Ptr.h"
#include "Vor/String.h"

namespace Vor {

class UnixConnection : public VFPtrInterface {
 public:
  static constexpr std::size_t kDefaultOutputCapacity = 256 * 1024;
  static constexpr std::size_t kDefaultMaxFrameSize = 1024 * 1024;

  // Two connected ends of a socketpair; their peer name is "socketpair". Each end may be driven by
  // its own thread. Raises std::system_error when the system refuses.
  static std::pair<Ptr<UnixConnection>, Ptr<UnixConnection>> pair();
  // Connects to the listener bound at `path`. Raises std::system_error when that fails, among
  // others when nothing listens there or its queue of pending connections is full.
  static Ptr<UnixConnection> connect(String8 const& path);

  // Takes ownership of `fd`, a connected stream socket, and makes it non-blocking and
  // close-on-exec. The destructor closes it.
  UnixConnection(int fd, String8 peerName);
  ~UnixConnection() override;
  UnixConnection(UnixConnection const&) = delete;
  UnixConnection& operator=(UnixConnection const&) = delete;

  // The frame output and input. They may outlive the connection; once it is gone the output takes
  // nothing and the input delivers nothing.
  //
  // The output's drain handler runs from onWritable() once some pending output has gone, when the
  // output was found short of room: a frame was refused, or freeSpace() was asked while output
  // was pending. Writing to a closed connection raises an InternalException, as does a frame
  // larger than freeSpace() or one whose length field disagrees with its size.
  Ptr<Connection::Out> const& out() const { return out_; }
  Ptr<Connection::In> const& in() const { return in_; }

  // Driving.
  int fd() const { return fd_; }
  // Open, and the input holds less than a frame of the largest size not yet taken.
  bool wantsRead() const;
  // Open, and output is pending or a drain handler is due.
  bool wantsWrite() const;
  // Reads what the socket has. The end of the stream closes the connection; an error, or the end
  // of the stream inside a frame, also sets error().
  void onReadable();
  // Sends what the socket takes, then runs the drain handler if room was made for a writer that
  // found the output short.
  void onWritable();
  // Waits up to `timeoutMs` (-1: without limit) for the socket, then calls onReadable() and
  // onWritable() as it is ready. Returns at once, false, when there is nothing to wait for; true
  // when the socket was ready.
  bool poll(int timeoutMs);

  // Closed: the peer ended the stream or the connection failed. Frames that arrived whole before
  // that are still delivered. A failure sends no more and shuts the socket down, so that the peer
  // sees the end of the stream.
  bool closed() const { return closed_; }
  // Why the connection failed; empty when it has not.
  String8 const& error() const { return error_; }

  // The bound on buffered output; raising it may run the drain handler at once.
  std::size_t outputCapacity() const { return outputCapacity_; }
  void outputCapacityIs(std::size_t capacity);
  // Output bytes taken and not yet sent.
  std::size_t outputPending() const { return output_.size() - outputHead_; }
  // The largest frame length (the bytes after the length field) accepted from the peer.
  std::size_t maxFrameSize() const { return maxFrameSize_; }
  void maxFrameSizeIs(std::size_t size);
  // Bytes allocated for the input, to watch what the peer can make this end hold.
  std::size_t inputCapacity() const { return input_.capacity(); }

 private:
  class Output;
  class Input;

  Output* output() const;
  std::size_t room() const;
  std::size_t flush();
  bool takeFrame(std::vector<U8>* frame);
  bool nextLengthRefused();
  void peerClosed();
  void fail(String8 const& error);
  void closeDown();

  int fd_;
  String8 peerName_;
  bool closed_ = false;
  String8 error_;
  std::size_t outputCapacity_ = kDefaultOutputCapacity;
  std::size_t maxFrameSize_ = kDefaultMaxFrameSize;
  std::vector<U8> output_;  // bytes from outputHead_ on are still to be sent
  std::size_t outputHead_ = 0;
  bool drainDue_ = false;  // room was made outside onWritable() while the output was short
  std::vector<U8> input_;  // bytes from inputHead_ on are still to be taken
  std::size_t inputHead_ = 0;
  std::vector<U8> readChunk_;
  Ptr<Connection::Out> out_;
  Ptr<Connection::In> in_;
};

// A socket bound to a path, accepting connections. It removes the path when it is destroyed.
class UnixListener : public VFPtrInterface {
 public:
  // Binds and listens at `path`. Raises std::system_error when that fails, among others when the
  // path exists.
  static Ptr<UnixListener> listen(String8 const& path);
  ~UnixListener() override;
  UnixListener(UnixListener const&) = delete;
  UnixListener& operator=(UnixListener const&) = delete;

  // Readable while a connection is pending.
  int fd() const { return fd_; }
  String8 const& path() const { return path_; }
  // The next pending connection, whose peer name is the path; null when none is pending.
  Ptr<UnixConnection> accept();

 private:
  UnixListener(int fd, String8 path) : fd_(fd), path_(std::move(path)) {}
  int fd_;
  String8 path_;
};

}  // namespace Vor
