// The demo's publisher: listens at the address it is given (a Unix-domain socket's path, or
// HOST:PORT for TCP), waits for one subscriber, mounts an MLAG configuration and a directory of
// virtual MAC configurations on the connection and changes them step by step, then waits for the
// subscriber to leave. SIGINT and SIGTERM end it, removing its socket file.
//
//   mlag_publisher [--wait SECONDS] ADDRESS    e.g. /tmp/mlag.sock, 192.0.2.1:4432, [2001:db8::1]:4432, 127.0.0.1:0
#include <poll.h>

#include <chrono>
#include <iostream>

#include "Script.h"
#include "Tool.h"
#include "Vor/AttrLog.h"
#include "Vor/UnixConnection.h"

namespace {

using Clock = std::chrono::steady_clock;

// The next connection, or null when none came within `wait` of `start`.
Vor::Ptr<Vor::UnixConnection> nextConnection(Vor::UnixListener& listener, Clock::time_point start, Clock::duration wait) {
  for (;;) {
    if (Vor::Ptr<Vor::UnixConnection> socket = listener.accept()) return socket;
    Demo::stopIfAsked();
    if (Clock::now() - start > wait) return nullptr;
    pollfd ready{listener.fd(), POLLIN, 0};
    ::poll(&ready, 1, 100);
  }
}

int publish(Vor::UnixListener& listener, Clock::duration wait) {
  Vor::Ptr<Vor::UnixConnection> socket;
  Vor::Ptr<Vor::AttrLogConnection> log;
  Vor::Ptr<Mlag::Config> config;
  Vor::Ptr<Mlag::VirtualMacConfigDir> dir;
  // Sends what is owed and waits until the socket has taken it.
  auto const settle = [&] {
    do {
      Demo::stopIfAsked();
      log->flowOutPasses();
      socket->poll(50);
      log->poll();
    } while (socket->wantsWrite() && !socket->closed());
  };
  // The subscriber: the first connection that takes the originals' full send. One that ends at
  // once is not one (another program's check whether anything listens here, say).
  for (auto const start = Clock::now();;) {
    socket = nextConnection(listener, start, wait);
    if (!socket) {
      std::cerr << "publisher: no subscriber came to " << listener.address().text() << std::endl;
      return Demo::kFailed;
    }
    log = new Vor::AttrLogConnection(socket->out(), socket->in(), 0);
    log->peerIsReadOnlyIs(true);
    config = Mlag::configFactory(Demo::kConfigName);
    dir = Mlag::virtualMacConfigDirFactory(Demo::kDirName);
    log->mount(config);
    log->mount(dir);
    settle();
    if (!socket->closed()) break;
    std::cout << "publisher: a connection ended at once; waiting for a subscriber" << std::endl;
  }
  std::cout << "publisher: a subscriber connected from " << socket->out()->peerName() << std::endl;
  int step = 0;
  Demo::script(*config, *dir, [&] {
    settle();
    std::cout << "publisher: step " << ++step << " sent" << std::endl;
  });

  // The subscriber closes its end once its copies are up to date.
  for (auto const start = Clock::now(); !socket->closed();) {
    Demo::stopIfAsked();
    if (Clock::now() - start > wait) {
      std::cerr << "publisher: the subscriber did not leave" << std::endl;
      return Demo::kFailed;
    }
    socket->poll(100);
    log->poll();
  }
  if (!socket->error().empty()) {
    std::cerr << "publisher: " << socket->error() << std::endl;
    return Demo::kFailed;
  }
  std::cout << "publisher: the subscriber left" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Demo::Options const options = Demo::options(
      argc, argv,
      {"mlag_publisher",
       "Listens at ADDRESS, waits for one subscriber, mounts an MLAG configuration and a directory of\n"
       "virtual MAC configurations on its connection, changes them step by step, and waits for the\n"
       "subscriber to leave.",
       "e.g. /tmp/mlag.sock, 192.0.2.1:4432, [2001:db8::1]:4432, 127.0.0.1:0",
       "Port 0 takes any free port, which the first line prints. The attribute log is neither\n"
       "authenticated nor encrypted: listen on the peer link's address, not on every address.",
       "a subscriber to connect, and then to leave"});
  Demo::stopOnSignals();
  try {
    bool replaced = false;
    Vor::Ptr<Vor::UnixListener> const listener = Demo::listen(options.address, &replaced);
    // The first line: a script reads the address from it, with the port a listener on port 0 took.
    std::cout << "publisher: listening on " << listener->address().text()
              << (replaced ? " (in place of a stale socket file that nothing listened on)" : "") << std::endl;
    Mlag::HostEntry const entry(Demo::host(10, 1), "Ethernet1", 3, 5.5, Bridging::peerDynamicMac);
    std::cout << "publisher: the text form of a value, as Mlag::valueToStrep writes it and Mlag::HostEntry's\n"
              << "  parsing constructor reads it back: " << entry << std::endl;
    return publish(*listener, options.wait);
  } catch (Demo::Stopped const&) {
    return Demo::stoppedStatus("publisher");
  } catch (Vor::Exception const& e) {
    std::cerr << "publisher: " << e.what() << std::endl;
    return Demo::kFailed;
  }
}
