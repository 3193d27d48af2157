// The demo's publisher: listens at the address it is given (a Unix-domain socket's path, or
// HOST:PORT for TCP), waits for one subscriber, mounts an MLAG configuration and a directory of
// virtual MAC configurations on the connection and changes them step by step, then waits for the
// subscriber to leave.
//
//   mlag_publisher ADDRESS        e.g. /tmp/mlag.sock, 0.0.0.0:4432, [::]:4432, 127.0.0.1:0
#include <poll.h>

#include <chrono>
#include <iostream>

#include "Script.h"
#include "Vor/AttrLog.h"
#include "Vor/UnixConnection.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWaitLimit = std::chrono::seconds(60);

int publish(Vor::UnixListener& listener) {
  Vor::Ptr<Vor::UnixConnection> socket;
  for (auto const start = Clock::now(); !(socket = listener.accept());) {
    if (Clock::now() - start > kWaitLimit) {
      std::cerr << "publisher: no subscriber came to " << listener.address().text() << std::endl;
      return 1;
    }
    pollfd ready{listener.fd(), POLLIN, 0};
    ::poll(&ready, 1, 100);
  }
  std::cout << "publisher: a subscriber connected from " << socket->out()->peerName() << std::endl;

  Vor::Ptr<Vor::AttrLogConnection> const log = new Vor::AttrLogConnection(socket->out(), socket->in(), 0);
  log->peerIsReadOnlyIs(true);
  Vor::Ptr<Mlag::Config> const config = Mlag::configFactory(Demo::kConfigName);
  Vor::Ptr<Mlag::VirtualMacConfigDir> const dir = Mlag::virtualMacConfigDirFactory(Demo::kDirName);
  // Sends what is owed and waits until the socket has taken it.
  auto const settle = [&] {
    do {
      log->flowOutPasses();
      socket->poll(50);
      log->poll();
    } while (socket->wantsWrite() && !socket->closed());
  };
  log->mount(config);
  log->mount(dir);
  settle();
  int step = 0;
  Demo::script(*config, *dir, [&] {
    settle();
    std::cout << "publisher: step " << ++step << " sent" << std::endl;
  });

  // The subscriber closes its end once its copies are up to date.
  for (auto const start = Clock::now(); !socket->closed();) {
    if (Clock::now() - start > kWaitLimit) {
      std::cerr << "publisher: the subscriber did not leave" << std::endl;
      return 1;
    }
    socket->poll(100);
    log->poll();
  }
  if (!socket->error().empty()) {
    std::cerr << "publisher: " << socket->error() << std::endl;
    return 1;
  }
  std::cout << "publisher: the subscriber left" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " ADDRESS   (a Unix-domain socket's path, or HOST:PORT)" << std::endl;
    return 2;
  }
  try {
    Vor::Ptr<Vor::UnixListener> const listener = Vor::UnixListener::listen(argv[1]);
    // The first line: a script reads the address from it, with the port a listener on port 0 took.
    std::cout << "publisher: listening on " << listener->address().text() << std::endl;
    std::cout << "publisher: a value and its text form: "
              << Mlag::HostEntry(Demo::host(10, 1), "Ethernet1", 3, 5.5, Bridging::peerDynamicMac) << std::endl;
    return publish(*listener);
  } catch (Vor::Exception const& e) {
    std::cerr << "publisher: " << e.what() << std::endl;
    return 1;
  }
}
