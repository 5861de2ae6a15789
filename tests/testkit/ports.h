// Loopback ports for tests: a listening socket on a port the system picks, a port to start a
// server on, a port where nothing listens, and whether a server has come up.
#pragma once

namespace xl::testkit {

// A socket listening on 127.0.0.1 on a port the system picks; *port receives that port. Throws
// std::runtime_error when no socket can be had. The caller closes the descriptor.
int ListenOnLoopback(int* port);

// A loopback port that was free a moment ago, for a server that must be told its port (a child
// process with --port N). Another process may take it in between; callers that can bind port 0
// themselves should.
int FreePort();

// A loopback port on which nothing listens, so connecting to it is refused at once.
int UnusedPort();

// True when something on 127.0.0.1 accepts a connection on port now.
bool LoopbackAccepts(int port);

}  // namespace xl::testkit
