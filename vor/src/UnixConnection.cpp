/*
 * Carries length-prefixed frames over non-blocking Unix-domain or TCP stream sockets, and parses
 * the addresses to connect to or listen on. Frames written through Output gather in one buffer,
 * from which flush() sends; onReadable() receives into another, from which Input takes whole
 * frames in order. An event loop drives a connection by wantsRead() and wantsWrite(), then
 * onReadable() and onWritable(), or lets poll() do both. A failure ends in closeDown(), which
 * drops unsent output but leaves received frames to be taken. Output and Input point back at the
 * connection, whose destructor detaches them, so they can outlive it.
 */
#include "Vor/UnixConnection.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include "Vor/Text.h"

namespace Vor {

namespace {

constexpr std::size_t kLengthSize = 4;
constexpr std::size_t kReadChunk = 256 * 1024;
constexpr int kSocketType = SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC;

// Big-endian, so bytes 0, 0, 1, 2 give 258. Each byte is widened to U32 before its shift, since
// shifting an int into the sign bit would overflow.
U32 lengthAt(U8 const* p) {
  return U32(p[0]) << 24 | U32(p[1]) << 16 | U32(p[2]) << 8 | U32(p[3]);
}

String8 systemText(int code) { return String8(std::generic_category().message(code)); }

[[noreturn]] void throwConnectionError(char const* call, String8 const& address, int code) {
  String8 const what = address.empty() ? String8(call) : format("%s %s", call, address.c_str());
  throw ConnectionException(format("%s: %s", what.c_str(), systemText(code).c_str()));
}

[[noreturn]] void throwBadAddress(String8 const& text, char const* why) {
  throw ConnectionException(format("not a socket address: %s (%s)", valueToStrep(text).c_str(), why));
}

constexpr std::size_t kMaxPath = sizeof(sockaddr_un::sun_path) - 1;

// A new Unix-domain socket, connected or bound (`call`, `op`) to the address's path.
int unixSocket(SocketAddress const& address, char const* call, int (*op)(int, sockaddr const*, socklen_t)) {
  sockaddr_un local{};
  local.sun_family = AF_UNIX;
  std::memcpy(local.sun_path, address.path().data(), address.path().size());
  int const fd = ::socket(AF_UNIX, kSocketType, 0);
  if (fd < 0) throwConnectionError("socket", address.text(), errno);
  if (op(fd, reinterpret_cast<sockaddr const*>(&local), sizeof(local)) != 0) {
    int const code = errno;
    ::close(fd);
    throwConnectionError(call, address.text(), code);
  }
  return fd;
}

// Host names: letters, digits, '-' and '.', at most 253 of them (names the resolver may find);
// IPv4 addresses are among them. IPv6 addresses: hex digits, ':' and '.', then a zone after '%'
// of letters, digits, '-', '_' and '.'; the resolver checks the rest.
bool isHostName(std::string_view host) {
  if (host.empty() || host.size() > 253 || host.front() == '-' || host.front() == '.') return false;
  return std::all_of(host.begin(), host.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
  });
}

// The colon is what tells an IPv6 address from a host name. In fe80::1%eth0 the address part is
// fe80::1 and the zone eth0; a '%' with nothing after it is refused.
bool isIpv6Text(std::string_view host) {
  std::size_t const zone = host.find('%');
  std::string_view const address = host.substr(0, zone);
  if (address.find(':') == std::string_view::npos) return false;
  bool const addressOk = std::all_of(address.begin(), address.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
  });
  if (!addressOk || zone == std::string_view::npos) return addressOk;
  std::string_view const name = host.substr(zone + 1);
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
           c == '.';
  });
}

// The addresses a TCP host and port stand for; a listener's are passive ones.
struct AddrInfoFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoFree>;

AddrInfoList resolve(SocketAddress const& address, bool passive, char const* call) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  hints.ai_flags = AI_NUMERICSERV | (passive ? AI_PASSIVE : 0) |
                   (address.host().view().find(':') != std::string_view::npos ? AI_NUMERICHOST : 0);
  std::string const port = std::to_string(address.port());
  addrinfo* list = nullptr;
  int const failed = ::getaddrinfo(address.host().c_str(), port.c_str(), &hints, &list);
  if (failed != 0) {
    String8 const why = failed == EAI_SYSTEM ? systemText(errno) : String8(::gai_strerror(failed));
    throw ConnectionException(format("%s %s: %s", call, address.text().c_str(), why.c_str()));
  }
  return AddrInfoList(list);
}

// The text form of a socket's TCP address: "192.0.2.1:4432", "[2001:db8::1]:4432".
SocketAddress tcpAddressOf(sockaddr const* address, socklen_t size) {
  char host[NI_MAXHOST];
  char port[NI_MAXSERV];
  if (::getnameinfo(address, size, host, sizeof(host), port, sizeof(port), NI_NUMERICHOST | NI_NUMERICSERV) != 0) {
    return SocketAddress::tcp("0.0.0.0", 0);
  }
  return SocketAddress::tcp(host, static_cast<U16>(std::strtoul(port, nullptr, 10)));
}

bool isInet(int fd) {
  sockaddr_storage local{};
  socklen_t size = sizeof(local);
  return ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) == 0 &&
         (local.ss_family == AF_INET || local.ss_family == AF_INET6);
}

}  // namespace

SocketAddress SocketAddress::unixPath(String8 const& path) {
  // An empty path or one starting with NUL would name no file; the path must fit with its NUL.
  if (path.empty()) throwBadAddress(path, "an empty path");
  if (path.view().find('\0') != std::string_view::npos) throwBadAddress(path, "a path with a NUL in it");
  if (path.size() > kMaxPath) {
    throwBadAddress(path, format("a path longer than the %zu bytes a socket's path holds", kMaxPath).c_str());
  }
  SocketAddress address;
  address.kind_ = Kind::unixPath;
  address.path_ = path;
  return address;
}

SocketAddress SocketAddress::tcp(String8 const& host, U16 port) {
  if (!isHostName(host.view()) && !isIpv6Text(host.view())) {
    throwBadAddress(host, "a host is a host name, an IPv4 address or an IPv6 address");
  }
  SocketAddress address;
  address.kind_ = Kind::tcp;
  address.host_ = host;
  address.port_ = port;
  return address;
}

// A '/' anywhere makes the text a Unix-domain path, so ./NAME never reaches the TCP rules.
// Otherwise the text is split at the colon before the port: [::1]:4432 has "]:" at index 4, giving
// host ::1 from index 1 and port 4432 from index 6.
SocketAddress SocketAddress::parse(String8 const& text) {
  std::string_view const t = text.view();
  if (t.empty()) throwBadAddress(text, "an empty address");
  if (t.find('/') != std::string_view::npos) return unixPath(text);
  bool const bracketed = t.front() == '[';
  std::size_t const colon = bracketed ? t.find("]:") : t.rfind(':');
  if (colon == std::string_view::npos) {
    if (bracketed) throwBadAddress(text, "an IPv6 address in brackets, then ':' and a port: [::1]:4432");
    throwBadAddress(text, "a Unix-domain socket's path has a '/' in it, as ./NAME has; TCP is HOST:PORT");
  }
  std::string_view const host = bracketed ? t.substr(1, colon - 1) : t.substr(0, colon);
  std::string_view const port = t.substr(bracketed ? colon + 2 : colon + 1);
  if (bracketed) {
    if (!isIpv6Text(host)) throwBadAddress(text, "brackets hold an IPv6 address");
  } else if (host.find(':') != std::string_view::npos) {
    throwBadAddress(text, "an IPv6 address goes in brackets: [::1]:4432");
  } else if (host.empty()) {
    throwBadAddress(text, "no host: 0.0.0.0 or [::] stand for every address");
  } else if (!isHostName(host)) {
    throwBadAddress(text, "a host is a host name or an IPv4 address");
  }
  unsigned value = 0;
  auto const [end, error] = std::from_chars(port.data(), port.data() + port.size(), value);
  // from_chars stops quietly at the first non-digit, so 80x is caught by end. The range is checked
  // while value is still wide: cast first, 65537 would pass as 1. Port 0 is allowed here; a
  // listener gets a free port for it, and connect() refuses it.
  if (port.empty() || error != std::errc() || end != port.data() + port.size() || value > 65535) {
    throwBadAddress(text, "a port is a number from 0 to 65535");
  }
  return tcp(String8(host), static_cast<U16>(value));
}

String8 SocketAddress::text() const {
  if (kind_ == Kind::unixPath) return path_;
  bool const v6 = host_.view().find(':') != std::string_view::npos;
  return format(v6 ? "[%s]:%u" : "%s:%u", host_.c_str(), unsigned(port_));
}

// The writer's end. Frames are copied in whole by writeFrameBytes(), or built in place:
// frameSpace() lends the buffer behind the pending bytes and commitFrame() makes what was written
// there pending. After detach() the connection pointer is null and writes throw.
class UnixConnection::Output : public Connection::Out {
 public:
  explicit Output(UnixConnection* connection) : connection_(connection) {}

  std::size_t freeSpace() const override {
    if (!connection_) return 0;
    std::size_t const room = connection_->room();
    // A writer that finds output pending may wait for it to go: it is told when some has.
    if (room < connection_->outputCapacity_) const_cast<Output*>(this)->shortOfRoomIsKeepingWanted();
    return room;
  }

  void writeFrame(std::vector<U8> const& frame) override { writeFrameBytes(frame.data(), frame.size()); }
  void writeFrameBytes(U8 const* data, std::size_t size) override {
    check(data, size);
    connection_->outputRoom(0, size);
    std::memcpy(connection_->outBuf_.get() + connection_->outTail_, data, size);
    connection_->frameTaken(size, false);
  }
  bool keepsFramesInPlace() const override { return true; }
  // used counts bytes of the unfinished frame already at outTail_; they are kept if the buffer
  // moves, but earlier pointers into it are then stale. The room returned is counted from the
  // frame's start, used bytes included.
  U8* frameSpace(std::size_t used, std::size_t more, std::size_t* room) override {
    if (!connection_ || connection_->closed_) throwInternalException("write to a closed connection");
    connection_->outputRoom(used, more);
    *room = connection_->outCap_ - connection_->outTail_;
    return connection_->outBuf_.get() + connection_->outTail_;
  }
  void commitFrame(std::size_t size) override {
    check(connection_ ? connection_->outBuf_.get() + connection_->outTail_ : nullptr, size);
    connection_->frameTaken(size, true);
  }
  void corkIs(bool corked) override {
    if (!connection_) return;
    connection_->corked_ = corked;
    // Uncorking sends what gathered. If that made room for a writer that ran short, the handler is
    // put off to onWritable() and not run inside this call.
    if (!corked && !connection_->socketFull_ && connection_->flush() > 0 && shortOfRoom()) connection_->drainDue_ = true;
  }

  String8 peerName() const override { return connection_ ? connection_->peerName_ : String8(); }

  void roomMadeNow() {
    if (connection_) roomMade(connection_->outputCapacity_);
  }
  void detach() {
    connection_ = nullptr;
    windowIs(nullptr, nullptr);
  }
  using Connection::Out::shortOfRoom;
  using Connection::Out::windowIs;

 private:
  // A frame the connection can take: open, a length field that agrees, room for it.
  void check(U8 const* data, std::size_t size) {
    if (!connection_ || connection_->closed_) throwInternalException("write to a closed connection");
    // The length field counts what follows it, so a 10-byte frame must declare 6. The size is
    // tested first, or a frame under four bytes would have its length read past its end.
    if (size < kLengthSize || lengthAt(data) != size - kLengthSize) {
      throwInternalException(format("frame of %zu bytes whose length field disagrees", size));
    }
    std::size_t const room = connection_->room();
    if (size > room) {
      // Recorded before the throw, so that later sends know a writer waits for room.
      shortOfRoomIs(true, size);
      throwInternalException(format("frame of %zu bytes written with %zu bytes free", size, room));
    }
  }

  UnixConnection* connection_;
};

// The reader's end. Frames viewed in place stay readable until releaseFrames(), even if the
// connection is destroyed in between. The stream has ended only once the connection is gone, or is
// closed with no whole frame left to take.
class UnixConnection::Input : public Connection::In {
 public:
  explicit Input(UnixConnection* connection) : connection_(connection) {}
  bool nextFrame(std::vector<U8>* frame) override { return connection_ && connection_->takeFrame(frame); }
  bool nextFrameView(U8 const** data, std::size_t* size) override {
    return connection_ && connection_->takeFrameView(data, size);
  }
  void releaseFrames() override {
    if (connection_) connection_->releaseFrames();
    kept_.reset();
  }
  bool ended() const override { return !connection_ || (connection_->closed() && connection_->wholeFrameAtHead() == 0); }
  String8 endReason() const override {
    if (!ended()) return String8();
    if (!connection_) return "the connection is gone";
    if (!connection_->error().empty()) return connection_->error();
    return connection_->closedHere_ ? String8("the connection was closed at this end") : String8("the peer ended the stream");
  }
  // The connection goes; the frames a reader took in place and has not released stay readable
  // in `frames` until it does.
  void detach(std::unique_ptr<U8[]> frames) {
    connection_ = nullptr;
    kept_ = std::move(frames);
    goneIs();
  }

 private:
  UnixConnection* connection_;
  std::unique_ptr<U8[]> kept_;
};

std::pair<Ptr<UnixConnection>, Ptr<UnixConnection>> UnixConnection::pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, kSocketType, 0, fds) != 0) throwConnectionError("socketpair", "", errno);
  return {Ptr<UnixConnection>(new UnixConnection(fds[0], "socketpair")),
          Ptr<UnixConnection>(new UnixConnection(fds[1], "socketpair"))};
}

Ptr<UnixConnection> UnixConnection::connect(String8 const& address) { return connect(SocketAddress::parse(address)); }

Ptr<UnixConnection> UnixConnection::connect(SocketAddress const& address) {
  String8 const text = address.text();
  // A local connect completes at once or fails; it does not go on in the background.
  if (!address.isTcp()) return new UnixConnection(unixSocket(address, "connect", ::connect), text);
  if (address.port() == 0) throw ConnectionException(format("connect %s: no port", text.c_str()));
  // Each address the host stands for in turn, until one connects or is still connecting.
  AddrInfoList const list = resolve(address, false, "connect");
  int code = EADDRNOTAVAIL;
  for (addrinfo const* a = list.get(); a; a = a->ai_next) {
    int const fd = ::socket(a->ai_family, kSocketType, a->ai_protocol);
    if (fd < 0) {
      code = errno;
      continue;
    }
    // The connection owns the descriptor from here; if this address fails, its destructor closes
    // it.
    Ptr<UnixConnection> connection = new UnixConnection(fd, text);
    int result;
    do {
      result = ::connect(fd, a->ai_addr, a->ai_addrlen);
    } while (result != 0 && errno == EINTR);
    if (result == 0) return connection;
    // The outcome comes later: connected() learns it and reports a failure through fail(), not by
    // an exception from here.
    if (errno == EINPROGRESS) {
      connection->connecting_ = true;
      return connection;
    }
    code = errno;
  }
  throwConnectionError("connect", text, code);
}

UnixConnection::UnixConnection(int fd, String8 peerName) : fd_(fd), peerName_(std::move(peerName)) {
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  // Frames are whole messages: each goes at once, not held back to be sent with the next.
  if (isInet(fd_)) {
    int const on = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
  }
  out_ = new Output(this);
  in_ = new Input(this);
}

UnixConnection::~UnixConnection() {
  // Both ends may still be held by others, so their pointers here are cleared before the buffers
  // go. The input buffer is handed over only if a reader has unreleased frames in it.
  output()->detach();
  static_cast<Input*>(in_.ptr())->detach(inTaken_ ? std::move(inBuf_) : nullptr);
  ::close(fd_);
}

UnixConnection::Output* UnixConnection::output() const { return static_cast<Output*>(out_.ptr()); }

// Reading pauses once the unread bytes reach this bound, which leaves the rest with the socket.
// The bound must be at least the largest frame and its length field, or such a frame could never
// become whole.
bool UnixConnection::wantsRead() const {
  return !closed_ && inTail_ - inHead_ < std::max(maxFrameSize_, kReadChunk) + kLengthSize;
}

// Writability also signals the end of a pending connect, and drainDue_ needs a call to
// onWritable() even with nothing left to send.
bool UnixConnection::wantsWrite() const { return !closed_ && (connecting_ || outputPending() > 0 || drainDue_); }

String8 UnixConnection::errnoText(char const* call) const {
  // Reads errno, so it must come straight after the failing call.
  return format("%s %s: %s", call, peerName_.c_str(), systemText(errno).c_str());
}

// True for an open connection that is ready to use. While a connect is pending it asks poll()
// without waiting, then SO_ERROR for the result; until then onReadable() and onWritable() do
// nothing more.
bool UnixConnection::connected() {
  if (!connecting_ || closed_) return !closed_;
  pollfd ready{fd_, POLLOUT, 0};
  if (::poll(&ready, 1, 0) <= 0 || !(ready.revents & (POLLOUT | POLLERR | POLLHUP))) return false;
  int code = 0;
  socklen_t size = sizeof(code);
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &code, &size) != 0) code = errno;
  connecting_ = false;
  if (code != 0) {
    errno = code;
    fail(errnoText("connect"));
    return false;
  }
  return true;
}

std::size_t UnixConnection::room() const {
  // The capacity may have been set below what is pending; without this test the subtraction would
  // wrap to a huge number.
  if (closed_ || outputPending() >= outputCapacity_) return 0;
  return outputCapacity_ - outputPending();
}

void UnixConnection::outputCapacityIs(std::size_t capacity) {
  std::size_t const before = room();
  outputCapacity_ = capacity;
  if (room() > before) output()->roomMadeNow();
}

void UnixConnection::maxFrameSizeIs(std::size_t size) {
  // A length field holds at most a U32; a larger bound would only invite overflow.
  maxFrameSize_ = std::min<std::size_t>(size, 0xFFFFFFFFu);
}

// Makes used + size contiguous bytes available from outTail_. The used bytes belong to a frame
// still being assembled and are not counted as pending, so they must be carried along. With
// capacity 4096, head 3000, tail 3500, used 100 and size 1000, 596 bytes lie behind the tail but
// 1100 are needed; 600 bytes slide to the front and the tail becomes 500.
void UnixConnection::outputRoom(std::size_t used, std::size_t size) {
  std::size_t const need = used + size;
  if (outCap_ - outTail_ >= need) return;
  std::size_t const pending = outputPending();
  // Slides only when at most half the buffer has to move; otherwise the buffer at least doubles,
  // so repeated small writes do not copy the same bytes over and over.
  if (outHead_ > 0 && outCap_ - pending >= need && pending + used <= outCap_ / 2) {
    // What is still to be sent, and the frame under assembly, move to the front.
    std::memmove(outBuf_.get(), outBuf_.get() + outHead_, pending + used);
  } else {
    std::size_t const capacity = std::max({std::size_t(4096), 2 * outCap_, pending + need});
    std::unique_ptr<U8[]> grown(new U8[capacity]);
    if (pending + used) std::memcpy(grown.get(), outBuf_.get() + outHead_, pending + used);
    outBuf_ = std::move(grown);
    outCap_ = capacity;
  }
  outHead_ = 0;
  outTail_ = pending;
  windowMoved();
}

// Tells the writer where it may write directly. Needed after a change of outTail_ or outBuf_, or
// it would go on writing at the old place.
void UnixConnection::windowMoved() {
  output()->windowIs(outBuf_.get() + outTail_, outBuf_.get() + outCap_);
}

void UnixConnection::frameTaken(std::size_t size, bool inPlace) {
  std::size_t const before = outputPending();
  outTail_ += size;
  windowMoved();
  if (connecting_) return;
  // A frame handed over whole goes at once; one assembled in place goes at once on a quiet
  // connection, and otherwise once a block of them waits (or at the next call in, or a flush).
  bool send = !inPlace;
  if (inPlace && before == 0 && !sentSinceCall_ && !corked_) {
    sentSinceCall_ = true;
    send = true;
  }
  if (inPlace && outputPending() >= kSendBlock && !socketFull_) send = true;
  // Room made here cannot run the handler inside the writer; the next onWritable() runs it.
  if (send && flush() > 0 && output()->shortOfRoom()) drainDue_ = true;
}

// Sends until the buffer is empty, the socket is full or the connection fails, and returns the
// bytes sent. It does not run the writer's handler; callers decide when that may happen.
std::size_t UnixConnection::flush() {
  std::size_t sent = 0;
  if (connecting_) return 0;
  socketFull_ = false;
  while (!closed_ && outputPending() > 0) {
    std::size_t const asked = outputPending();
    // MSG_NOSIGNAL turns a write to a closed peer into EPIPE instead of a SIGPIPE that could end
    // the process.
    ssize_t const n = ::send(fd_, outBuf_.get() + outHead_, asked, MSG_NOSIGNAL);
    ++sendCalls_;
    if (n > 0) {
      bytesSent_ += static_cast<U64>(n);
      outHead_ += static_cast<std::size_t>(n);
      sent += static_cast<std::size_t>(n);
      // A stream socket that takes less than it was given is full for now.
      if (static_cast<std::size_t>(n) < asked) {
        socketFull_ = true;
        break;
      }
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      socketFull_ = true;
      break;
    } else {
      fail(errnoText("send to"));
    }
  }
  if (outHead_ == outTail_ && outHead_ != 0) {
    outHead_ = outTail_ = 0;
    windowMoved();
  }
  return sent;
}

// Marks a new turn of the event loop: in-place frames held back since the last one go out, and the
// next on an empty buffer may again go at once.
void UnixConnection::calledIn() {
  sentSinceCall_ = false;
  if (outputPending() > 0 && !socketFull_ && !connecting_ && !closed_) {
    if (flush() > 0 && output()->shortOfRoom()) drainDue_ = true;
  }
}

// Tries to free want bytes behind inTail_, by sliding the unread bytes to the front or by growing.
// May leave less, even nothing, while a reader holds frames in place.
void UnixConnection::inputRoom(std::size_t want) {
  if (inCap_ - inTail_ >= want) return;
  // Frames taken in place keep the bytes where they are: only the room behind them is read into.
  if (inTaken_ > 0) return;
  std::size_t const held = inTail_ - inHead_;
  if (inHead_ > 0 && inCap_ - held >= want) {
    std::memmove(inBuf_.get(), inBuf_.get() + inHead_, held);
  } else {
    std::size_t const capacity = std::max(2 * inCap_, held + want);
    std::unique_ptr<U8[]> grown(new U8[capacity]);
    if (held) std::memcpy(grown.get(), inBuf_.get() + inHead_, held);
    inBuf_ = std::move(grown);
    inCap_ = capacity;
  }
  inHead_ = 0;
  inTail_ = held;
}

void UnixConnection::onReadable() {
  if (!connected()) return;
  calledIn();
  while (wantsRead()) {
    inputRoom(kReadChunk);
    std::size_t const room = std::min(inCap_ - inTail_, kReadChunk);
    // Happens when held frames pin a full buffer. recv() with no room would return 0, which below
    // means that the peer has closed.
    if (room == 0) break;
    ssize_t const n = ::recv(fd_, inBuf_.get() + inTail_, room, 0);
    ++receiveCalls_;
    if (n > 0) {
      bytesReceived_ += static_cast<U64>(n);
      inTail_ += static_cast<std::size_t>(n);
      // A read that fills less than it was given has taken what the socket held.
      if (static_cast<std::size_t>(n) < room) break;
    } else if (n == 0) {
      peerClosed();
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else {
      fail(errnoText("recv from"));
    }
  }
  // A length over the limit is refused as soon as its four bytes are at the head, without waiting
  // for the body.
  nextLengthRefused();
}

void UnixConnection::onWritable() {
  if (!connected()) return;
  sentSinceCall_ = false;
  bool const due = std::exchange(drainDue_, false);
  bool const sent = flush() > 0;
  // Runs for room made now or earlier inside a writer's own call, where the handler could not run.
  if ((sent || due) && !closed_) output()->roomMadeNow();
}

bool UnixConnection::poll(int timeoutMs) {
  if (connected()) calledIn();
  short const events = static_cast<short>((wantsRead() ? POLLIN : 0) | (wantsWrite() ? POLLOUT : 0));
  if (events == 0) return false;
  pollfd ready{fd_, events, 0};
  // A whole frame that waits to be taken (one a reader left for its next turn) is not waited on.
  if (wholeFrameAtHead() != 0) timeoutMs = 0;
  if (::poll(&ready, 1, timeoutMs) <= 0) return false;
  if (ready.revents & (POLLIN | POLLHUP | POLLERR)) onReadable();
  if (ready.revents & (POLLOUT | POLLERR)) onWritable();
  return true;
}

bool UnixConnection::nextLengthRefused() {
  if (inTail_ - inHead_ < kLengthSize) return false;
  U32 const length = lengthAt(inBuf_.get() + inHead_);
  if (length <= maxFrameSize_) return false;
  fail(format("frame of %u bytes declared; the limit is %zu", length, maxFrameSize_));
  return true;
}

// Size of the frame at the head, length field included, or 0 if it is not all there. A declared
// length of 5 needs 9 bytes; with 8 the result is 0. An empty frame gives 4, so 0 is never a
// frame.
std::size_t UnixConnection::wholeFrameAtHead() const {
  std::size_t const available = inTail_ - inHead_;
  if (available < kLengthSize) return 0;
  U32 const length = lengthAt(inBuf_.get() + inHead_);
  if (length > maxFrameSize_ || available - kLengthSize < length) return 0;
  return kLengthSize + length;
}

// Hands out a pointer into the input buffer. Counting the frame in inTaken_ stops inputRoom() from
// moving the buffer until releaseFrames(), so the bytes stay put.
bool UnixConnection::takeFrameView(U8 const** data, std::size_t* size) {
  if (nextLengthRefused()) return false;
  std::size_t const frame = wholeFrameAtHead();
  if (frame == 0) return false;
  *data = inBuf_.get() + inHead_;
  *size = frame;
  inHead_ += frame;
  ++inTaken_;
  nextLengthRefused();
  return true;
}

bool UnixConnection::takeFrame(std::vector<U8>* frame) {
  U8 const* data;
  std::size_t size;
  if (!takeFrameView(&data, &size)) return false;
  frame->assign(data, data + size);
  // The copy needs no hold on the buffer. Views taken earlier still do, so the release waits for
  // them.
  --inTaken_;
  if (inTaken_ == 0) releaseFrames();
  return true;
}

// Ends the validity of views handed out before. The offsets go back to the front only when nothing
// unread remains; else inputRoom() moves the rest when it needs the space.
void UnixConnection::releaseFrames() {
  inTaken_ = 0;
  if (inHead_ == inTail_) inHead_ = inTail_ = 0;
}

// Called at end of stream. Walks the unread frames: with 20 bytes that hold two frames of 9, at
// stops 2 bytes short of the tail, and those 2 make it an error.
void UnixConnection::peerClosed() {
  // Frames that arrived whole stay to be taken; the bytes of one that did not are an error.
  std::size_t at = inHead_;
  while (inTail_ - at >= kLengthSize) {
    std::size_t const size = kLengthSize + lengthAt(inBuf_.get() + at);
    if (inTail_ - at < size) break;
    at += size;
  }
  if (at != inTail_) {
    fail("the peer closed the connection inside a frame");
  } else {
    closeDown();
  }
}

void UnixConnection::fail(String8 const& error) {
  if (error_.empty()) error_ = error;
  closeDown();
}

void UnixConnection::close() {
  if (closed_) return;
  closedHere_ = true;
  // One attempt without waiting; what the socket does not take is dropped by closeDown().
  flush();
  closeDown();
}

// Takes effect once. Input offsets are left alone so that whole frames can still be taken, and the
// descriptor is shut down but stays open until the destructor, so its number cannot be reused
// while an event loop may still watch it.
void UnixConnection::closeDown() {
  if (closed_) return;
  closed_ = true;
  outHead_ = outTail_ = 0;
  drainDue_ = false;
  output()->windowIs(nullptr, nullptr);
  ::shutdown(fd_, SHUT_RDWR);
}

Ptr<UnixListener> UnixListener::listen(String8 const& address) { return listen(SocketAddress::parse(address)); }

Ptr<UnixListener> UnixListener::listen(SocketAddress const& address) {
  String8 const text = address.text();
  if (!address.isTcp()) {
    // bind() makes the file and fails if the path exists already; from here on a failure has to
    // remove it.
    int const fd = unixSocket(address, "bind", ::bind);
    if (::listen(fd, SOMAXCONN) != 0) {
      int const code = errno;
      ::close(fd);
      ::unlink(address.path().c_str());
      throwConnectionError("listen", text, code);
    }
    return new UnixListener(fd, address);
  }
  // The first address the host stands for that can be bound.
  AddrInfoList const list = resolve(address, true, "listen");
  int code = EADDRNOTAVAIL;
  for (addrinfo const* a = list.get(); a; a = a->ai_next) {
    int const fd = ::socket(a->ai_family, kSocketType, a->ai_protocol);
    if (fd < 0) {
      code = errno;
      continue;
    }
    // A listener started again binds its port while connections of the last one linger.
    int const on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    if (::bind(fd, a->ai_addr, a->ai_addrlen) == 0 && ::listen(fd, SOMAXCONN) == 0) {
      sockaddr_storage bound{};
      socklen_t size = sizeof(bound);
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &size);
      // The address comes from the socket, not the request, so that port 0 shows up as the port
      // the system chose.
      return new UnixListener(fd, tcpAddressOf(reinterpret_cast<sockaddr const*>(&bound), size));
    }
    code = errno;
    ::close(fd);
  }
  throwConnectionError("listen", text, code);
}

UnixListener::~UnixListener() {
  ::close(fd_);
  if (!address_.isTcp()) ::unlink(address_.path().c_str());
}

// Returns null when no connection is waiting. A peer that gave up before being accepted is passed
// over, and the next is tried.
Ptr<UnixConnection> UnixListener::accept() {
  for (;;) {
    sockaddr_storage peer{};
    socklen_t size = sizeof(peer);
    int const fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&peer), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) {
      String8 const name = address_.isTcp() ? tcpAddressOf(reinterpret_cast<sockaddr const*>(&peer), size).text() : address_.path();
      return new UnixConnection(fd, name);
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return nullptr;
    throwConnectionError("accept", address_.text(), errno);
  }
}

}  // namespace Vor
