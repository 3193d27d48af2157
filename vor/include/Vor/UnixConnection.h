// A connection over a stream socket, Unix-domain or TCP (IPv4 or IPv6), driven by the caller's
// poll loop.
//
// The connection owns one connected, non-blocking socket. Its output buffers whole frames up to a
// bounded capacity and sends what the socket takes; its input gathers the bytes that arrive and
// hands out whole frames (a U32 big-endian length of the rest, then the rest), in place where it
// keeps them. Nothing here starts a thread or a timer: the caller polls fd() for reading while
// wantsRead() and for writing while wantsWrite(), and calls onReadable() and onWritable(); or it
// calls poll() for this one socket.
//
// When frames go: one handed over whole (writeFrame) goes at once. Frames assembled in place (the
// attribute log's) are gathered: the first one since the process last called into the connection
// goes at once, so that a change on a quiet connection is not delayed; the ones after it wait
// until the next call into the connection (poll(), onReadable(), onWritable()), until 128 KB of
// them are waiting, or until the writer uncorks at the end of a burst (a flow-out pass) that it
// corked at its start. While bytes wait, the
// connection wants to write, so a loop that waits on the socket wakes at once. A burst of frames
// thus takes a few system calls, not one a frame. A TCP connection sends what it sends at once
// (TCP_NODELAY); one still being set up buffers what is written and sends it once it is connected.
//
// Input from the peer is not trusted: a frame that declares a length above maxFrameSize() fails
// the connection, and the input buffer only ever grows by bytes that have actually arrived.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "Vor/Connection.h"
#include "Vor/Exception.h"
#include "Vor/Ptr.h"
#include "Vor/String.h"

namespace Vor {

// A connection that could not be made, listened for or accepted: a malformed address, or one the
// system refused. The message names the address.
class ConnectionException : public Exception {
 public:
  using Exception::Exception;
};

// Where a stream connection goes: the path of a Unix-domain socket, or a TCP host and port.
//
// The text form, as a program takes it from its user:
//   - a path with a '/' in it (/run/mlag/socket, ./socket): a Unix-domain socket;
//   - HOST:PORT: TCP, HOST an IPv4 address, a host name, or an IPv6 address in brackets
//     ([::1]:4432, [fe80::1%eth0]:4432). A listener on 0.0.0.0 or [::] takes connections on every
//     address, and on port 0 takes any free port (its address() says which).
// Nothing else is taken: no empty or NUL-bearing path, no path too long for a socket, no port
// above 65535, no host with characters a host name or address cannot have.
class SocketAddress {
 public:
  enum class Kind : U8 { unixPath, tcp };

  // Each raises a ConnectionException naming the text when it is not an address of that form.
  static SocketAddress parse(String8 const& text);
  static SocketAddress unixPath(String8 const& path);
  static SocketAddress tcp(String8 const& host, U16 port);

  Kind kind() const { return kind_; }
  bool isTcp() const { return kind_ == Kind::tcp; }
  // The socket's path; empty for TCP.
  String8 const& path() const { return path_; }
  // The host (an IPv6 address without its brackets) and the port; empty and 0 for a path.
  String8 const& host() const { return host_; }
  U16 port() const { return port_; }
  // The text form, which parse() takes back.
  String8 text() const;

 private:
  SocketAddress() = default;
  Kind kind_ = Kind::unixPath;
  String8 path_;
  String8 host_;
  U16 port_ = 0;
};

class UnixConnection : public VFPtrInterface {
 public:
  static constexpr std::size_t kDefaultOutputCapacity = 256 * 1024;
  static constexpr std::size_t kDefaultMaxFrameSize = 1024 * 1024;

  // Two connected ends of a socketpair; their peer name is "socketpair". Each end may be driven by
  // its own thread. Raises a ConnectionException when the system refuses.
  static std::pair<Ptr<UnixConnection>, Ptr<UnixConnection>> pair();
  // Connects to the listener at `address` (its text form, see SocketAddress); the connection's
  // peer name is the address's text. Raises a ConnectionException naming the address when the
  // address is malformed or the connection fails at once: nothing listens at a path, its queue of
  // pending connections is full, a host name does not resolve (resolving it waits for the
  // resolver), a TCP peer refuses at once. A TCP connection may also still be under way on
  // return (connecting()); if it then fails, the connection fails with an error() that names the
  // address.
  static Ptr<UnixConnection> connect(String8 const& address);
  static Ptr<UnixConnection> connect(SocketAddress const& address);

  // Takes ownership of `fd`, a connected stream socket, and makes it non-blocking and
  // close-on-exec, and a TCP socket one that sends at once (TCP_NODELAY). The destructor closes
  // it.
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
  // Open, and output is pending, a drain handler is due or the connection is still being made.
  bool wantsWrite() const;
  // A TCP connection still being made: what is written waits until it is made.
  bool connecting() const { return connecting_; }
  // Reads what the socket has. The end of the stream closes the connection; an error, or the end
  // of the stream inside a frame, also sets error().
  void onReadable();
  // Sends what the socket takes, then runs the drain handler if room was made for a writer that
  // found the output short.
  void onWritable();
  // Waits up to `timeoutMs` (-1: without limit) for the socket, then calls onReadable() and
  // onWritable() as it is ready; it does not wait while a whole frame that has arrived waits to be
  // taken. Returns at once, false, when there is nothing to wait for; true when the socket was
  // ready.
  bool poll(int timeoutMs);

  // Closed: the peer ended the stream or the connection failed. Frames that arrived whole before
  // that are still delivered. A failure sends no more and shuts the socket down, so that the peer
  // sees the end of the stream.
  bool closed() const { return closed_; }
  // Why the connection failed; empty when it has not.
  String8 const& error() const { return error_; }
  // Closes the connection from this end: sends what the socket takes now of the pending output,
  // drops the rest and shuts the socket down, so that the peer sees the end of the stream. Frames
  // that arrived whole before are still delivered; error() stays empty. Dropping the last
  // reference to the connection closes it too. To send everything first, with what a writer
  // defers to the drain handler (an attribute log's changes), drive the connection until
  // wantsWrite() is false.
  void close();

  // The bound on buffered output; raising it may run the drain handler at once.
  std::size_t outputCapacity() const { return outputCapacity_; }
  void outputCapacityIs(std::size_t capacity);
  // Output bytes taken and not yet sent.
  std::size_t outputPending() const { return outTail_ - outHead_; }
  // Frames assembled in place wait while fewer than this many bytes do.
  static constexpr std::size_t kSendBlock = 128 * 1024;
  // The largest frame length (the bytes after the length field) accepted from the peer.
  std::size_t maxFrameSize() const { return maxFrameSize_; }
  void maxFrameSizeIs(std::size_t size);
  // Bytes allocated for the input, to watch what the peer can make this end hold.
  std::size_t inputCapacity() const { return inCap_; }

  // What the connection asked of the system: its send and receive calls (those that moved no
  // byte included), and the bytes they moved.
  U64 sendCalls() const { return sendCalls_; }
  U64 receiveCalls() const { return receiveCalls_; }
  U64 bytesSent() const { return bytesSent_; }
  U64 bytesReceived() const { return bytesReceived_; }

 private:
  class Output;
  class Input;

  Output* output() const;
  std::size_t room() const;
  // Sends what the socket takes; returns the bytes sent. A send that leaves bytes behind marks the
  // socket full, so that nothing more is tried before onWritable().
  std::size_t flush();
  // The connection is called into: what waits is sent, and the next frame may go at once again.
  void calledIn();
  // The frame at the output's tail is complete and taken; `inPlace` for one assembled there.
  void frameTaken(std::size_t size, bool inPlace);
  // Room for `size` more bytes after the output's tail (and the frame under assembly there, of
  // `used` bytes), moving or growing the buffer when needed.
  void outputRoom(std::size_t used, std::size_t size);
  void windowMoved();
  bool takeFrame(std::vector<U8>* frame);
  bool takeFrameView(U8 const** data, std::size_t* size);
  void releaseFrames();
  // Room for `want` more bytes at the input's tail, where frames taken in place allow it.
  void inputRoom(std::size_t want);
  // The size of the whole frame at the input's head, which waits to be taken; 0 while none has
  // arrived whole, or when its declared length is over the limit (refused, never taken).
  std::size_t wholeFrameAtHead() const;
  bool nextLengthRefused();
  void peerClosed();
  // Completes a connection under way; false while it is still being made or once it failed.
  bool connected();
  void fail(String8 const& error);
  void closeDown();
  String8 errnoText(char const* call) const;

  int fd_;
  String8 peerName_;
  bool connecting_ = false;
  bool closed_ = false;
  bool closedHere_ = false;  // by close()
  String8 error_;
  std::size_t outputCapacity_ = kDefaultOutputCapacity;
  std::size_t maxFrameSize_ = kDefaultMaxFrameSize;
  // The output: bytes [outHead_, outTail_) are still to be sent; a frame under assembly follows.
  std::unique_ptr<U8[]> outBuf_;
  std::size_t outCap_ = 0;
  std::size_t outHead_ = 0;
  std::size_t outTail_ = 0;
  bool drainDue_ = false;  // room was made outside onWritable() while the output was short
  bool sentSinceCall_ = false;  // a gathered frame went at once since the process last called in
  bool socketFull_ = false;     // the last send left bytes behind
  bool corked_ = false;         // the writer has begun a burst: its frames wait for its end
  // The input: bytes [inHead_, inTail_) are still to be taken; frames taken in place stay where
  // they are until they are released.
  std::unique_ptr<U8[]> inBuf_;
  std::size_t inCap_ = 0;
  std::size_t inHead_ = 0;
  std::size_t inTail_ = 0;
  std::size_t inTaken_ = 0;
  U64 sendCalls_ = 0;
  U64 receiveCalls_ = 0;
  U64 bytesSent_ = 0;
  U64 bytesReceived_ = 0;
  Ptr<Connection::Out> out_;
  Ptr<Connection::In> in_;
};

// A socket bound to an address, accepting connections. It removes the path of a Unix-domain
// socket when it is destroyed.
class UnixListener : public VFPtrInterface {
 public:
  // Binds and listens at `address` (its text form, see SocketAddress). Raises a
  // ConnectionException naming the address when that fails, among others when the path exists
  // or the port is taken.
  static Ptr<UnixListener> listen(String8 const& address);
  static Ptr<UnixListener> listen(SocketAddress const& address);
  ~UnixListener() override;
  UnixListener(UnixListener const&) = delete;
  UnixListener& operator=(UnixListener const&) = delete;

  // Readable while a connection is pending.
  int fd() const { return fd_; }
  // Where it listens: for TCP the address it is bound to, with the port it took for port 0.
  SocketAddress const& address() const { return address_; }
  // The path of a Unix-domain socket; empty for TCP.
  String8 const& path() const { return address_.path(); }
  // The next pending connection; null when none is pending. Its peer name is the listener's
  // path, or for TCP the peer's address and port (as an address's text form). Raises a
  // ConnectionException naming the address when the system refuses.
  Ptr<UnixConnection> accept();

 private:
  UnixListener(int fd, SocketAddress address) : fd_(fd), address_(std::move(address)) {}
  int fd_;
  SocketAddress address_;
};

}  // namespace Vor
