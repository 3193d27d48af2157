#include "Vor/UnixConnection.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "Vor/Exception.h"

namespace Vor {

namespace {

constexpr std::size_t kLengthSize = 4;
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr int kSocketType = SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC;

U32 lengthAt(U8 const* p) {
  return U32(p[0]) << 24 | U32(p[1]) << 16 | U32(p[2]) << 8 | U32(p[3]);
}

String8 errnoText(char const* call) {
  return format("%s: %s", call, std::generic_category().message(errno).c_str());
}

[[noreturn]] void throwSystemError(int code, char const* call, String8 const& path) {
  throw std::system_error(code, std::generic_category(), std::string(call) + " " + path.stdString());
}

sockaddr_un addressOf(String8 const& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // An empty path or one starting with NUL would name no file; the path must fit with its NUL.
  if (path.empty() || path.view().find('\0') != std::string_view::npos || path.size() >= sizeof(address.sun_path)) {
    throwSystemError(EINVAL, "socket path", path);
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

// Drops the bytes before `head` once none follow them or they are at least half the buffer, so
// that each byte is moved at most about once.
void compact(std::vector<U8>* buffer, std::size_t* head) {
  if (*head == buffer->size()) {
    buffer->clear();
    *head = 0;
  } else if (*head * 2 >= buffer->size()) {
    buffer->erase(buffer->begin(), buffer->begin() + static_cast<std::ptrdiff_t>(*head));
    *head = 0;
  }
}

}  // namespace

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
    if (!connection_ || connection_->closed_) throwInternalException("write to a closed connection");
    if (size < kLengthSize || lengthAt(data) != size - kLengthSize) {
      throwInternalException(format("frame of %zu bytes whose length field disagrees", size));
    }
    std::size_t const room = connection_->room();
    if (size > room) {
      shortOfRoomIs(true, size);
      throwInternalException(format("frame of %zu bytes written with %zu bytes free", size, room));
    }
    connection_->output_.insert(connection_->output_.end(), data, data + size);
    // Room made here cannot run the handler inside the writer; the next onWritable() runs it.
    if (connection_->flush() > 0 && shortOfRoom()) connection_->drainDue_ = true;
  }

  String8 peerName() const override { return connection_ ? connection_->peerName_ : String8(); }

  void roomMadeNow() {
    if (connection_) roomMade(connection_->outputCapacity_);
  }
  void detach() { connection_ = nullptr; }

 private:
  UnixConnection* connection_;
};

class UnixConnection::Input : public Connection::In {
 public:
  explicit Input(UnixConnection* connection) : connection_(connection) {}
  bool nextFrame(std::vector<U8>* frame) override { return connection_ && connection_->takeFrame(frame); }
  void detach() { connection_ = nullptr; }

 private:
  UnixConnection* connection_;
};

std::pair<Ptr<UnixConnection>, Ptr<UnixConnection>> UnixConnection::pair() {
  int fds[2];
  if (::socketpair(AF_UNIX, kSocketType, 0, fds) != 0) throwSystemError(errno, "socketpair", "");
  return {Ptr<UnixConnection>(new UnixConnection(fds[0], "socketpair")),
          Ptr<UnixConnection>(new UnixConnection(fds[1], "socketpair"))};
}

Ptr<UnixConnection> UnixConnection::connect(String8 const& path) {
  sockaddr_un const address = addressOf(path);
  int const fd = ::socket(AF_UNIX, kSocketType, 0);
  if (fd < 0) throwSystemError(errno, "socket", path);
  // A local connect completes at once or fails; it does not go on in the background.
  if (::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof(address)) != 0) {
    int const code = errno;
    ::close(fd);
    throwSystemError(code, "connect", path);
  }
  return new UnixConnection(fd, path);
}

UnixConnection::UnixConnection(int fd, String8 peerName) : fd_(fd), peerName_(std::move(peerName)) {
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  ::fcntl(fd_, F_SETFD, FD_CLOEXEC);
  out_ = new Output(this);
  in_ = new Input(this);
}

UnixConnection::~UnixConnection() {
  output()->detach();
  static_cast<Input*>(in_.ptr())->detach();
  ::close(fd_);
}

UnixConnection::Output* UnixConnection::output() const { return static_cast<Output*>(out_.ptr()); }

bool UnixConnection::wantsRead() const {
  return !closed_ && input_.size() - inputHead_ < std::max(maxFrameSize_, kReadChunk) + kLengthSize;
}

bool UnixConnection::wantsWrite() const { return !closed_ && (outputPending() > 0 || drainDue_); }

std::size_t UnixConnection::room() const {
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

std::size_t UnixConnection::flush() {
  std::size_t sent = 0;
  while (!closed_ && outputPending() > 0) {
    ssize_t const n = ::send(fd_, output_.data() + outputHead_, outputPending(), MSG_NOSIGNAL);
    if (n > 0) {
      outputHead_ += static_cast<std::size_t>(n);
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else {
      fail(errnoText("send"));
    }
  }
  compact(&output_, &outputHead_);
  return sent;
}

void UnixConnection::onReadable() {
  if (readChunk_.empty()) readChunk_.resize(kReadChunk);
  while (wantsRead()) {
    ssize_t const n = ::recv(fd_, readChunk_.data(), readChunk_.size(), 0);
    if (n > 0) {
      input_.insert(input_.end(), readChunk_.begin(), readChunk_.begin() + n);
    } else if (n == 0) {
      peerClosed();
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else {
      fail(errnoText("recv"));
    }
  }
  nextLengthRefused();
}

void UnixConnection::onWritable() {
  if (closed_) return;
  bool const due = std::exchange(drainDue_, false);
  bool const sent = flush() > 0;
  if ((sent || due) && !closed_) output()->roomMadeNow();
}

bool UnixConnection::poll(int timeoutMs) {
  short const events = static_cast<short>((wantsRead() ? POLLIN : 0) | (wantsWrite() ? POLLOUT : 0));
  if (events == 0) return false;
  pollfd ready{fd_, events, 0};
  if (::poll(&ready, 1, timeoutMs) <= 0) return false;
  if (ready.revents & (POLLIN | POLLHUP | POLLERR)) onReadable();
  if (ready.revents & (POLLOUT | POLLERR)) onWritable();
  return true;
}

bool UnixConnection::nextLengthRefused() {
  if (input_.size() - inputHead_ < kLengthSize) return false;
  U32 const length = lengthAt(input_.data() + inputHead_);
  if (length <= maxFrameSize_) return false;
  fail(format("frame of %u bytes declared; the limit is %zu", length, maxFrameSize_));
  return true;
}

bool UnixConnection::takeFrame(std::vector<U8>* frame) {
  std::size_t const available = input_.size() - inputHead_;
  if (available < kLengthSize || nextLengthRefused()) return false;
  std::size_t const size = kLengthSize + lengthAt(input_.data() + inputHead_);
  if (available < size) return false;
  auto const first = input_.begin() + static_cast<std::ptrdiff_t>(inputHead_);
  frame->assign(first, first + static_cast<std::ptrdiff_t>(size));
  inputHead_ += size;
  compact(&input_, &inputHead_);
  nextLengthRefused();
  return true;
}

void UnixConnection::peerClosed() {
  // Frames that arrived whole stay to be taken; the bytes of one that did not are an error.
  std::size_t at = inputHead_;
  while (input_.size() - at >= kLengthSize) {
    std::size_t const size = kLengthSize + lengthAt(input_.data() + at);
    if (input_.size() - at < size) break;
    at += size;
  }
  if (at != input_.size()) {
    fail("the peer closed the connection inside a frame");
  } else {
    closeDown();
  }
}

void UnixConnection::fail(String8 const& error) {
  if (error_.empty()) error_ = error;
  closeDown();
}

void UnixConnection::closeDown() {
  if (closed_) return;
  closed_ = true;
  output_.clear();
  outputHead_ = 0;
  drainDue_ = false;
  ::shutdown(fd_, SHUT_RDWR);
}

Ptr<UnixListener> UnixListener::listen(String8 const& path) {
  sockaddr_un const address = addressOf(path);
  int const fd = ::socket(AF_UNIX, kSocketType, 0);
  if (fd < 0) throwSystemError(errno, "socket", path);
  if (::bind(fd, reinterpret_cast<sockaddr const*>(&address), sizeof(address)) != 0) {
    int const code = errno;
    ::close(fd);
    throwSystemError(code, "bind", path);
  }
  if (::listen(fd, SOMAXCONN) != 0) {
    int const code = errno;
    ::close(fd);
    ::unlink(path.c_str());
    throwSystemError(code, "listen", path);
  }
  return new UnixListener(fd, path);
}

UnixListener::~UnixListener() {
  ::close(fd_);
  ::unlink(path_.c_str());
}

Ptr<UnixConnection> UnixListener::accept() {
  for (;;) {
    int const fd = ::accept4(fd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd >= 0) return new UnixConnection(fd, path_);
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return nullptr;
    throwSystemError(errno, "accept", path_);
  }
}

}  // namespace Vor
