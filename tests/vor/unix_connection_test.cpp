// Connections over stream sockets: whole frames across partial reads and writes, the bounded
// output and its drain, hostile lengths, the end of the stream, listening on a path and on TCP
// ports (IPv4 and IPv6), and the addresses they take.
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Vor/Exception.h"
#include "Vor/NboAttrLog.h"
#include "Vor/UnixConnection.h"

namespace {

using Vor::Connection;
using Vor::ConnectionException;
using Vor::Ptr;
using Vor::SocketAddress;
using Vor::UnixConnection;
using Vor::UnixListener;
using Frame = std::vector<U8>;

// A frame of `bodySize` bytes after its length field, its bytes following from `seed`.
Frame frameOf(std::size_t bodySize, U8 seed) {
  Frame frame(4 + bodySize);
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<U8>(bodySize >> (24 - 8 * i));
  for (std::size_t i = 0; i < bodySize; ++i) frame[4 + i] = static_cast<U8>(seed + i * 7);
  return frame;
}

Frame concat(std::vector<Frame> const& parts) {
  Frame all;
  for (auto const& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Writes bytes straight to a socket, bypassing the connection's framing.
void sendRaw(int fd, Frame const& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Makes the kernel's buffers as small as it allows, so that frames outgrow them.
void shrinkSocketBuffers(int fd) {
  int const size = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
}

void expectNonBlockingCloseOnExec(int fd) {
  EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
  EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
}

std::vector<Frame> takeAll(Ptr<UnixConnection> const& end) {
  std::vector<Frame> frames;
  Frame frame;
  while (end->in()->nextFrame(&frame)) frames.push_back(frame);
  return frames;
}

// Polls both ends in turn, collecting what `to` delivers, until it has `count` frames or gives up.
std::vector<Frame> receive(Ptr<UnixConnection> const& to, Ptr<UnixConnection> const& from, std::size_t count) {
  std::vector<Frame> frames;
  for (int round = 0; round < 5000 && frames.size() < count; ++round) {
    from->poll(0);
    to->poll(1);
    for (auto& frame : takeAll(to)) frames.push_back(std::move(frame));
  }
  return frames;
}

// Polls `end` until it is closed or gives up.
bool pollUntilClosed(Ptr<UnixConnection> const& end) {
  for (int round = 0; round < 200 && !end->closed(); ++round) end->poll(10);
  return end->closed();
}

TEST(UnixConnectionTest, AttributeLogMessagesArriveWholeAndDecodeOnTheOtherEnd) {
  auto [a, b] = UnixConnection::pair();
  for (auto const& end : {a, b}) expectNonBlockingCloseOnExec(end->fd());
  EXPECT_EQ(a->out()->peerName(), "socketpair");

  Ptr<Vor::NboAttrLog::Out> out = new Vor::NboAttrLog::Out(a->out());
  Vor::NboAttrLog::MsgHeader text;
  text.entityId = 0x0102030405060708ull;
  text.attrId = 259;
  text.variableSize = true;
  out->nextHeaderIs(text);
  out << Connection::Out::tokenBegin;
  out->writeU32(0xdeadbeef);
  out->writeString("over the socket");
  out << Connection::Out::tokenEnd;
  Vor::NboAttrLog::MsgHeader count;
  count.entityId = 7;
  count.attrId = -260;
  count.fixedSize = 8;
  out->nextHeaderIs(count);
  out << Connection::Out::tokenBegin;
  out->writeU64(42);
  out << Connection::Out::tokenEnd;

  auto const frames = receive(b, a, 2);
  ASSERT_EQ(frames.size(), 2u);
  auto const first = Vor::NboAttrLog::decodeFrame(frames[0]);
  EXPECT_EQ(first.header, text);
  auto payload = first.payloadReader();
  EXPECT_EQ(payload->nextU32(), 0xdeadbeefu);
  EXPECT_EQ(payload->nextString(), "over the socket");
  EXPECT_EQ(payload->remaining(), 0u);
  auto const second = Vor::NboAttrLog::decodeFrame(frames[1]);
  EXPECT_EQ(second.header, count);
  EXPECT_EQ(second.payloadReader()->nextU64(), 42u);
  EXPECT_FALSE(a->wantsWrite());
  EXPECT_TRUE(a->error().empty() && b->error().empty());
}

TEST(UnixConnectionTest, FramesLargerThanTheSocketBufferArriveWholeAndInOrder) {
  auto [a, b] = UnixConnection::pair();
  shrinkSocketBuffers(a->fd());
  shrinkSocketBuffers(b->fd());
  std::vector<Frame> frames;
  for (int i = 0; i < 24; ++i) frames.push_back(frameOf(70 * 1024 + 1237 * i, static_cast<U8>(i)));

  std::vector<Frame> received;
  std::size_t next = 0;
  for (int round = 0; round < 100000 && received.size() < frames.size(); ++round) {
    while (next < frames.size() && a->out()->freeSpace() >= frames[next].size()) a->out()->writeFrame(frames[next++]);
    a->poll(0);
    b->poll(0);
    for (auto& frame : takeAll(b)) received.push_back(std::move(frame));
  }
  ASSERT_EQ(received.size(), frames.size());
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_TRUE(received[i] == frames[i]) << "frame " << i;
  EXPECT_TRUE(b->error().empty()) << b->error();
}

TEST(UnixConnectionTest, AReaderThatTakesNoFramesStopsReadingAndHoldsBackThePeer) {
  auto [a, b] = UnixConnection::pair();
  b->maxFrameSizeIs(1000);
  a->outputCapacityIs(4 << 20);
  std::vector<Frame> frames;
  for (int i = 0; a->out()->freeSpace() >= 1004; ++i) {
    frames.push_back(frameOf(1000, static_cast<U8>(i)));
    a->out()->writeFrame(frames.back());
  }
  for (int round = 0; round < 200; ++round) {
    a->onWritable();
    b->onReadable();
  }
  // What the reader holds is bounded by one read past its largest frame; the rest waits with the
  // sender.
  EXPECT_FALSE(b->wantsRead());
  EXPECT_LT(b->inputCapacity(), std::size_t{1} << 20);
  EXPECT_TRUE(a->wantsWrite());

  // Taking frames lets reading go on, to the last frame.
  EXPECT_TRUE(receive(b, a, frames.size()) == frames);
}

TEST(UnixConnectionTest, BytesSplitAcrossDeliveriesAreReassembledIntoWholeFrames) {
  Frame const first = frameOf(100, 1);
  Frame const second = frameOf(300, 2);
  Frame const stream = concat({first, second});
  // Where the stream is cut between two deliveries: inside a length field, right after one, inside
  // a body, between the frames, and inside the second frame's length.
  for (std::size_t cut : {std::size_t{1}, std::size_t{4}, std::size_t{50}, first.size(), first.size() + 2,
                          stream.size() - 1}) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    auto [a, b] = UnixConnection::pair();
    sendRaw(a->fd(), Frame(stream.begin(), stream.begin() + cut));
    b->onReadable();
    std::vector<Frame> received = takeAll(b);
    EXPECT_EQ(received.size(), cut >= first.size() ? 1u : 0u);

    sendRaw(a->fd(), Frame(stream.begin() + cut, stream.end()));
    b->onReadable();
    for (auto& frame : takeAll(b)) received.push_back(std::move(frame));
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], first);
    EXPECT_EQ(received[1], second);
    EXPECT_FALSE(b->closed());
  }
}

// One end whose socket is full, so that what it writes stays in its own bounded output.
class UnixConnectionOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shrinkSocketBuffers(a->fd());
    shrinkSocketBuffers(b->fd());
    a->outputCapacityIs(16384);
    a->out()->drainHandlerIs([this] { ++drained; });
    while (a->outputPending() == 0) write(frameOf(1000, static_cast<U8>(written.size())));
  }
  void write(Frame const& frame) {
    a->out()->writeFrame(frame);
    written.push_back(frame);
  }

  std::pair<Ptr<UnixConnection>, Ptr<UnixConnection>> ends = UnixConnection::pair();
  Ptr<UnixConnection> a = ends.first;
  Ptr<UnixConnection> b = ends.second;
  std::vector<Frame> written;
  int drained = 0;
};

TEST_F(UnixConnectionOutputTest, TheOutputIsBoundedAndItsDrainHandlerRunsOnceThePeerReads) {
  std::size_t const free = a->out()->freeSpace();
  EXPECT_EQ(free, 16384 - a->outputPending());
  Frame const queued = frameOf(2000, 99);
  write(queued);
  EXPECT_EQ(a->out()->freeSpace(), free - queued.size());
  EXPECT_TRUE(a->wantsWrite());

  // A frame larger than the room left is refused, and nothing of it is taken.
  std::size_t const pending = a->outputPending();
  EXPECT_THROW(a->out()->writeFrame(frameOf(a->out()->freeSpace(), 7)), Vor::InternalException);
  EXPECT_EQ(a->outputPending(), pending);

  // Nothing has gone yet, so the handler waits; once the peer reads, onWritable() makes room.
  a->onWritable();
  EXPECT_EQ(drained, 0);
  std::vector<Frame> received;
  for (int round = 0; round < 10000 && a->wantsWrite(); ++round) {
    b->onReadable();
    for (auto& frame : takeAll(b)) received.push_back(std::move(frame));
    a->onWritable();
  }
  EXPECT_EQ(drained, 1);
  b->onReadable();
  for (auto& frame : takeAll(b)) received.push_back(std::move(frame));
  EXPECT_TRUE(received == written);
  EXPECT_EQ(a->out()->freeSpace(), 16384u);
}

TEST_F(UnixConnectionOutputTest, TheDrainHandlerStillRunsWhenALaterWriteSentTheBacklog) {
  EXPECT_LT(a->out()->freeSpace(), 16384u);  // the writer finds the output short and waits
  for (int round = 0; round < 100; ++round) {
    b->onReadable();
    takeAll(b);
  }
  // The peer has read what the socket held; a small frame now sends it all, inside writeFrame.
  write(frameOf(10, 1));
  ASSERT_EQ(a->outputPending(), 0u);
  EXPECT_EQ(drained, 0);
  EXPECT_TRUE(a->wantsWrite());
  a->onWritable();
  EXPECT_EQ(drained, 1);
  EXPECT_FALSE(a->wantsWrite());
}

TEST_F(UnixConnectionOutputTest, ARefusedFrameAloneArmsTheDrainHandler) {
  // This writer never asks freeSpace(); only the refusal tells the output that it waits for room.
  EXPECT_THROW(a->out()->writeFrame(frameOf(a->outputCapacity() - a->outputPending(), 7)), Vor::InternalException);
  for (int round = 0; round < 10000 && a->wantsWrite(); ++round) {
    b->onReadable();
    takeAll(b);
    a->onWritable();
  }
  EXPECT_EQ(drained, 1);
}

TEST(UnixConnectionTest, AnAdoptedSocketIsMadeNonBlockingAndClosedWithItsConnection) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  Ptr<UnixConnection> a = new UnixConnection(fds[0], "adopted");
  Ptr<UnixConnection> b = new UnixConnection(fds[1], "adopted");
  expectNonBlockingCloseOnExec(fds[0]);
  ASSERT_TRUE(::fcntl(fds[1], F_GETFL) & O_NONBLOCK);
  b->onReadable();  // a blocking socket would wait here for bytes that never come
  EXPECT_FALSE(b->closed());
  a->out()->writeFrame(frameOf(5, 1));
  EXPECT_EQ(receive(b, a, 1), std::vector<Frame>{frameOf(5, 1)});
  a = nullptr;
  EXPECT_EQ(::fcntl(fds[0], F_GETFD), -1);  // the connection closed the socket it owned
  EXPECT_TRUE(pollUntilClosed(b));
  EXPECT_TRUE(b->error().empty());
}

TEST(UnixConnectionTest, ADeclaredLengthAboveTheLimitFailsTheConnectionWithoutAllocatingForIt) {
  struct Case {
    char const* name;
    std::size_t limit;
    U32 declared;
    bool refused;
  };
  Case const cases[] = {
      {"far above the limit", UnixConnection::kDefaultMaxFrameSize, 0xFFFFFFFFu, true},
      {"one above the limit", UnixConnection::kDefaultMaxFrameSize, UnixConnection::kDefaultMaxFrameSize + 1, true},
      {"at a raised limit, its bytes still to come", 64u << 20, 64u << 20, false},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto [a, b] = UnixConnection::pair();
    b->maxFrameSizeIs(c.limit);
    Frame const good = frameOf(20, 3);
    Frame hostile = frameOf(16, 4);
    for (int i = 0; i < 4; ++i) hostile[i] = static_cast<U8>(c.declared >> (24 - 8 * i));
    sendRaw(a->fd(), concat({good, hostile}));
    b->onReadable();

    // The frame before it is delivered; the declared one is not, and nothing was sized from it.
    std::vector<Frame> const received = takeAll(b);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], good);
    EXPECT_LT(b->inputCapacity(), std::size_t{1} << 20);
    EXPECT_EQ(b->closed(), c.refused);
    EXPECT_EQ(!b->error().empty(), c.refused) << b->error();
    if (c.refused) {
      EXPECT_FALSE(b->wantsRead());
      Frame frame;
      EXPECT_FALSE(b->in()->nextFrame(&frame));
      EXPECT_TRUE(pollUntilClosed(a));  // the hostile peer is cut off
    }
  }
}

TEST(UnixConnectionTest, AFrameOverTheLimitThatArrivedWholeEndsTheInputWithTheError) {
  auto [a, b] = UnixConnection::pair();
  b->maxFrameSizeIs(64);
  sendRaw(a->fd(), concat({frameOf(20, 3), frameOf(100, 4)}));
  b->onReadable();
  ASSERT_EQ(takeAll(b).size(), 1u);
  ASSERT_TRUE(b->closed());
  EXPECT_TRUE(b->in()->ended()) << "the refused frame is never taken, so nothing more waits";
  EXPECT_EQ(b->in()->endReason(), b->error());
}

TEST(UnixConnectionTest, ThePeerClosingEndsTheStreamAfterTheFramesThatArrivedWhole) {
  struct Case {
    char const* name;
    std::size_t trailing;  // bytes of a further frame sent before closing
    bool failed;
  };
  Case const cases[] = {
      {"at a frame boundary", 0, false},
      {"inside a length field", 2, true},
      {"inside a body", 30, true},
  };
  Frame const frames[] = {frameOf(40, 1), frameOf(0, 2), frameOf(500, 3)};
  Frame const cutShort = frameOf(100, 4);
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    auto [a, b] = UnixConnection::pair();
    Frame stream = concat({frames[0], frames[1], frames[2]});
    stream.insert(stream.end(), cutShort.begin(), cutShort.begin() + c.trailing);
    sendRaw(b->fd(), stream);
    b = nullptr;

    ASSERT_TRUE(pollUntilClosed(a));
    EXPECT_EQ(!a->error().empty(), c.failed) << a->error();
    EXPECT_FALSE(a->wantsRead());
    EXPECT_FALSE(a->poll(1000));  // nothing is left to wait for
    std::vector<Frame> const received = takeAll(a);
    ASSERT_EQ(received.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(received[i], frames[i]);
  }
}

TEST(UnixConnectionTest, WritingToAClosedPeerFailsTheConnectionWithoutASignal) {
  auto [a, b] = UnixConnection::pair();
  b = nullptr;
  a->out()->writeFrame(frameOf(10, 1));  // SIGPIPE here would end the test program
  EXPECT_TRUE(a->closed());
  EXPECT_FALSE(a->error().empty());
  EXPECT_FALSE(a->wantsWrite());
  EXPECT_EQ(a->out()->freeSpace(), 0u);
  EXPECT_THROW(a->out()->writeFrame(frameOf(10, 2)), Vor::InternalException);
}

TEST(UnixConnectionTest, ClosingAnEndSendsWhatItHoldsAndThePeerSeesTheEndOfTheStream) {
  auto [a, b] = UnixConnection::pair();
  sendRaw(b->fd(), frameOf(20, 1));
  for (int round = 0; round < 10; ++round) a->poll(10);  // read, not taken
  a->out()->writeFrame(frameOf(30, 2));
  a->close();
  EXPECT_TRUE(a->closed());
  EXPECT_EQ(a->error(), "");
  EXPECT_FALSE(a->wantsRead() || a->wantsWrite());
  EXPECT_THROW(a->out()->writeFrame(frameOf(10, 3)), Vor::InternalException);
  // What had arrived is still delivered here; the end's reason says where it was closed.
  EXPECT_FALSE(a->in()->ended());
  std::vector<Frame> const taken = takeAll(a);
  ASSERT_EQ(taken.size(), 1u);
  EXPECT_EQ(taken[0], frameOf(20, 1));
  EXPECT_TRUE(a->in()->ended());
  EXPECT_EQ(a->in()->endReason(), "the connection was closed at this end");
  // The peer takes the frame written before the close, then the end of the stream.
  ASSERT_TRUE(pollUntilClosed(b));
  EXPECT_EQ(b->error(), "");
  std::vector<Frame> const received = takeAll(b);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], frameOf(30, 2));
  EXPECT_EQ(b->in()->endReason(), "the peer ended the stream");
  a->close();  // again: nothing more
  EXPECT_EQ(a->error(), "");
}

TEST(UnixConnectionTest, AnOutputAndInputOutlivingTheirConnectionTakeAndDeliverNothing) {
  auto [a, b] = UnixConnection::pair();
  Ptr<Connection::Out> out = a->out();
  Ptr<Connection::In> in = b->in();
  sendRaw(a->fd(), frameOf(10, 1));
  a = nullptr;
  b = nullptr;
  EXPECT_EQ(out->freeSpace(), 0u);
  EXPECT_THROW(out->writeFrame(frameOf(10, 1)), Vor::InternalException);
  Frame frame;
  EXPECT_FALSE(in->nextFrame(&frame));
}

TEST(UnixConnectionTest, AFrameWhoseLengthFieldDisagreesIsRefusedBeforeItIsTaken) {
  auto [a, b] = UnixConnection::pair();
  Frame wrong = frameOf(10, 1);
  wrong[3] = 11;
  EXPECT_THROW(a->out()->writeFrame(wrong), Vor::InternalException);
  EXPECT_THROW(a->out()->writeFrame(Frame{0, 0}), Vor::InternalException);
  EXPECT_EQ(a->outputPending(), 0u);
  EXPECT_FALSE(a->closed());
}

TEST(UnixListenerTest, ConnectionsThroughAPathCarryFramesBothWays) {
  std::string dir = (std::filesystem::temp_directory_path() / "vor-unix-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  std::string const path = dir + "/socket";

  Ptr<UnixListener> listener = UnixListener::listen(path);
  expectNonBlockingCloseOnExec(listener->fd());
  EXPECT_FALSE(listener->accept());
  EXPECT_THROW(UnixListener::listen(path), ConnectionException);  // the path is taken

  Ptr<UnixConnection> client = UnixConnection::connect(path);
  Ptr<UnixConnection> server = listener->accept();
  ASSERT_TRUE(server);
  EXPECT_FALSE(listener->accept());
  for (auto const& end : {client, server}) {
    expectNonBlockingCloseOnExec(end->fd());
    EXPECT_EQ(end->out()->peerName(), path);
  }

  Frame const question = frameOf(64, 1);
  Frame const answer = frameOf(32, 2);
  client->out()->writeFrame(question);
  EXPECT_EQ(receive(server, client, 1), std::vector<Frame>{question});
  server->out()->writeFrame(answer);
  EXPECT_EQ(receive(client, server, 1), std::vector<Frame>{answer});

  // The listener removes its path; then nothing is there to connect to.
  listener = nullptr;
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_THROW(UnixConnection::connect(path), ConnectionException);
  EXPECT_THROW(UnixConnection::connect(dir + "/" + std::string(200, 'x')), ConnectionException);  // too long
  client = nullptr;
  server = nullptr;
  EXPECT_EQ(::rmdir(dir.c_str()), 0);
}

// The message of the ConnectionException that `f` raises, or a note that it raised none.
template <class F>
std::string connectionError(F&& f) {
  try {
    f();
  } catch (ConnectionException const& e) {
    return e.message().stdString();
  }
  return "<no error>";
}

TEST(SocketAddressTest, TextsParseToPathsOrTcpHostsAndPortsAndBack) {
  struct Case {
    char const* text;
    bool tcp;
    char const* pathOrHost;
    U16 port;
    char const* back;  // the text form
  };
  Case const cases[] = {
      {"/run/mlag/socket", false, "/run/mlag/socket", 0, "/run/mlag/socket"},
      {"./socket", false, "./socket", 0, "./socket"},
      {"/tmp/a:80", false, "/tmp/a:80", 0, "/tmp/a:80"},  // a '/' makes it a path
      {"127.0.0.1:4432", true, "127.0.0.1", 4432, "127.0.0.1:4432"},
      {"0.0.0.0:0", true, "0.0.0.0", 0, "0.0.0.0:0"},
      {"peer-switch.example:65535", true, "peer-switch.example", 65535, "peer-switch.example:65535"},
      {"[::1]:4432", true, "::1", 4432, "[::1]:4432"},
      {"[fe80::1%eth0]:7", true, "fe80::1%eth0", 7, "[fe80::1%eth0]:7"},
      {"[::ffff:192.0.2.1]:1", true, "::ffff:192.0.2.1", 1, "[::ffff:192.0.2.1]:1"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.text);
    SocketAddress const a = SocketAddress::parse(c.text);
    EXPECT_EQ(a.isTcp(), c.tcp);
    EXPECT_EQ(c.tcp ? a.host() : a.path(), c.pathOrHost);
    EXPECT_EQ(a.port(), c.port);
    EXPECT_EQ(a.text(), c.back);
    EXPECT_EQ(SocketAddress::parse(a.text()).text(), a.text());
  }
}

TEST(SocketAddressTest, MalformedAddressesAreRefusedByName) {
  std::string const nul("/tmp/a\0b", 8);
  std::string const longPath = "/" + std::string(108, 'x');
  char const* const texts[] = {
      "",              "socket",        "localhost",      ":4432",           "127.0.0.1:",
      "127.0.0.1:x",   "127.0.0.1:-1",  "127.0.0.1:65536", "127.0.0.1:+80",  "127.0.0.1: 80",
      "::1:4432",      "[::1]",         "[::1]4432",       "[localhost]:80", "[::1%]:80",
      "a b:80",        "$(reboot):80",  "-x:80",           "[::1%e th0]:80",
  };
  for (std::string const text : texts) {
    SCOPED_TRACE(text);
    std::string const error = connectionError([&] { SocketAddress::parse(text); });
    EXPECT_EQ(error.rfind("not a socket address: '" + text + "'", 0), 0u) << error;
    EXPECT_NE(connectionError([&] { UnixConnection::connect(text); }), "<no error>");
    EXPECT_NE(connectionError([&] { UnixListener::listen(text); }), "<no error>");
  }
  for (std::string const& path : {nul, longPath}) {
    EXPECT_NE(connectionError([&] { SocketAddress::parse(path); }), "<no error>");
    EXPECT_NE(connectionError([&] { SocketAddress::unixPath(path); }), "<no error>");
  }
  EXPECT_NE(connectionError([] { SocketAddress::tcp("a;b", 80); }), "<no error>");
}

bool sendsAtOnce(int fd) {
  int on = 0;
  socklen_t size = sizeof(on);
  return ::getsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, &size) == 0 && on != 0;
}

TEST(TcpConnectionTest, ConnectionsOverLoopbackCarryFramesBothWaysAndSendAtOnce) {
  for (char const* address : {"127.0.0.1:0", "[::1]:0", "localhost:0"}) {
    SCOPED_TRACE(address);
    Ptr<UnixListener> listener = UnixListener::listen(address);
    expectNonBlockingCloseOnExec(listener->fd());
    ASSERT_TRUE(listener->address().isTcp());
    EXPECT_NE(listener->address().port(), 0);  // port 0 took a free port
    EXPECT_TRUE(listener->path().empty());
    EXPECT_FALSE(listener->accept());

    Vor::String8 const target =
        Vor::String8(address).view().starts_with("localhost") ? Vor::format("localhost:%u", unsigned(listener->address().port()))
                                                              : listener->address().text();
    // What is written while the connection is being made goes once it is made.
    Ptr<UnixConnection> client = UnixConnection::connect(target);
    Frame const question = frameOf(64, 1);
    client->out()->writeFrame(question);
    Ptr<UnixConnection> server;
    for (int round = 0; round < 1000 && !server; ++round) {
      client->poll(1);
      server = listener->accept();
    }
    ASSERT_TRUE(server);
    EXPECT_EQ(receive(server, client, 1), std::vector<Frame>{question});
    ASSERT_FALSE(client->connecting());
    ASSERT_FALSE(client->closed()) << client->error();
    for (auto const& end : {client, server}) {
      expectNonBlockingCloseOnExec(end->fd());
      EXPECT_TRUE(sendsAtOnce(end->fd()));
    }
    EXPECT_EQ(client->out()->peerName(), target);
    // The server knows its peer by address and port, in the text form of an address.
    SocketAddress const peer = SocketAddress::parse(server->out()->peerName());
    EXPECT_TRUE(peer.isTcp());
    EXPECT_NE(peer.port(), 0);

    Frame const answer = frameOf(300 * 1024, 2);  // larger than one read and the output's default room
    server->outputCapacityIs(answer.size());
    server->out()->writeFrame(answer);
    EXPECT_TRUE(receive(client, server, 1) == std::vector<Frame>{answer});

    // The end of the stream reaches the other side.
    server = nullptr;
    EXPECT_TRUE(pollUntilClosed(client));
    EXPECT_TRUE(client->error().empty()) << client->error();
  }
}

TEST(TcpConnectionTest, FailuresNameTheAddress) {
  Ptr<UnixListener> listener = UnixListener::listen("127.0.0.1:0");
  std::string const taken = listener->address().text().stdString();
  std::string const error = connectionError([&] { UnixListener::listen(taken); });
  EXPECT_NE(error.find("listen " + taken + ": "), std::string::npos) << error;

  // Nothing listens on the port once the listener is gone: the connection is refused, at once or
  // once under way.
  listener = nullptr;
  std::string refused = connectionError([&] {
    Ptr<UnixConnection> client = UnixConnection::connect(taken);
    for (int round = 0; round < 1000 && !client->closed(); ++round) client->poll(1);
    if (client->closed()) throw ConnectionException(client->error());
  });
  EXPECT_NE(refused.find("connect " + taken + ": "), std::string::npos) << refused;
  EXPECT_NE(connectionError([] { UnixConnection::connect("127.0.0.1:0"); }).find("127.0.0.1:0"), std::string::npos);
  EXPECT_NE(connectionError([] { UnixListener::listen("192.0.2.1:0"); }).find("listen 192.0.2.1:0: "), std::string::npos);
}

}  // namespace
