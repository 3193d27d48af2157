// What makes the demo's two programs behave as command-line tools: their options (--help,
// --version, --wait), an address refused at once when it is malformed, an end on SIGINT and
// SIGTERM that runs the programs' clean-up (the listener removes its socket file), and a listener
// that replaces a socket file left by a program that crashed, when nothing listens on it.
#pragma once

#include <errno.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "frame/ModelVersion.h"
#include "Vor/UnixConnection.h"

namespace Demo {

// The exit statuses: 0 done, 1 failed, 2 a command line that is not understood; a program ended
// by a signal exits with 128 and the signal's number, as a shell reports it.
inline constexpr int kFailed = 1;
inline constexpr int kUsage = 2;

// What the command line asks for.
struct Options {
  Vor::String8 address;
  std::chrono::seconds wait{60};
};

// What a program says about itself in --help.
struct Usage {
  char const* program;  // "mlag_publisher"
  char const* summary;  // what it does, one or more lines
  char const* examples;
  char const* port;     // what PORT is to the program
  char const* waitFor;  // what --wait bounds
};

// Reads the command line: ADDRESS and its options. --help and --version print to standard output
// and end the program (0); anything it does not understand, a malformed address among them, ends
// it at once with the reason and status 2.
inline Options options(int argc, char** argv, Usage const& usage) {
  Options options;
  auto const help = [&](std::ostream& out) {
    out << "usage: " << usage.program << " [--wait SECONDS] ADDRESS\n"
        << usage.summary << "\n\n"
        << "ADDRESS is a Unix-domain socket's path (with a '/' in it) or HOST:PORT for TCP: an IPv4\n"
        << "address, a host name, or an IPv6 address in brackets.\n" << usage.port << "\n"
        << "  " << usage.examples << "\n\n"
        << "options:\n"
        << "  --wait SECONDS  how long to wait for " << usage.waitFor << " (default " << Options().wait.count()
        << ")\n"
        << "  --help          print this and exit\n"
        << "  --version       print the program's version and exit\n\n"
        << "exit status: 0 done, 1 failed, 2 a command line it does not understand, 128+N ended by signal N\n"
        << "(SIGINT, SIGTERM)\n";
  };
  auto const refuse = [&](std::string const& why) {
    std::cerr << usage.program << ": " << why << "\n"
              << "Try '" << usage.program << " --help'.\n";
    std::exit(kUsage);
  };
  bool haveAddress = false;
  for (int i = 1; i < argc; ++i) {
    std::string const arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      help(std::cout);
      std::exit(0);
    } else if (arg == "--version") {
      std::cout << usage.program << " (mlag-model) " << Mlag::modelVersion() << "\n";
      std::exit(0);
    } else if (arg == "--wait" || arg.rfind("--wait=", 0) == 0) {
      std::string value;
      if (arg == "--wait") {
        if (++i == argc) refuse("--wait needs a number of seconds");
        value = argv[i];
      } else {
        value = arg.substr(7);
      }
      char* end = nullptr;
      errno = 0;
      long long const seconds = std::strtoll(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || seconds < 0 || seconds > 86400) {
        refuse("--wait takes a number of seconds from 0 to 86400, not '" + value + "'");
      }
      options.wait = std::chrono::seconds(seconds);
    } else if (arg.size() > 1 && arg[0] == '-' && arg.find('/') == std::string::npos) {
      refuse("unknown option '" + arg + "'");
    } else if (haveAddress) {
      refuse("one ADDRESS only, not also '" + arg + "'");
    } else {
      try {
        options.address = Vor::SocketAddress::parse(Vor::String8(arg)).text();
      } catch (Vor::ConnectionException const& e) {
        refuse(e.what());
      }
      haveAddress = true;
    }
  }
  if (!haveAddress) refuse("no ADDRESS given");
  return options;
}

// The signal that asked the program to stop (SIGINT, SIGTERM), or 0.
inline volatile sig_atomic_t stopSignal = 0;

// From here on, SIGINT and SIGTERM ask the program to stop: a wait under way returns early (no
// SA_RESTART), and the program's loops end at their next turn.
inline void stopOnSignals() {
  struct sigaction action {};
  action.sa_handler = [](int signal) { stopSignal = signal; };
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

// Raised out of a program's loops once a signal asked it to stop; its handler ends the program
// with 128 and the signal's number, after the clean-up of what it unwinds.
struct Stopped {};
inline void stopIfAsked() {
  if (stopSignal != 0) throw Stopped();
}
inline int stoppedStatus(char const* program) {
  std::cerr << program << ": stopped by " << (stopSignal == SIGINT ? "SIGINT" : "SIGTERM") << std::endl;
  return 128 + stopSignal;
}

// Whether `path` is a socket file that nothing listens on: left by a program that ended without
// removing it.
inline bool isStaleSocket(Vor::String8 const& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.data(), path.size());
  int const fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool const refused = ::connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof(address)) != 0 &&
                       errno == ECONNREFUSED;
  ::close(fd);
  return refused;
}

// Listens at `address`; a socket file there that nothing listens on is removed first (`replaced`
// says so). A file that is not a socket, or one that a program listens on, is left alone, and the
// listen fails.
inline Vor::Ptr<Vor::UnixListener> listen(Vor::String8 const& address, bool* replaced) {
  Vor::SocketAddress const parsed = Vor::SocketAddress::parse(address);
  *replaced = !parsed.isTcp() && isStaleSocket(parsed.path()) && ::unlink(parsed.path().c_str()) == 0;
  return Vor::UnixListener::listen(parsed);
}

}  // namespace Demo
