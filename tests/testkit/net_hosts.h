// Test hosts of their own: network namespaces joined on a private /24, for programs that refuse
// to talk to each other over loopback (aMule treats 127.0.0.0/8 as reserved).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace xl::testkit {

class NetHosts {
  public:
    // count hosts, each with lo up and one address on the private net, nothing else. Two are
    // joined by a veth pair, more by a bridge in a hub namespace of their own. Check ok().
    explicit NetHosts(int count = 2);
    ~NetHosts();  // removes every namespace and link it made
    NetHosts(const NetHosts&) = delete;
    NetHosts& operator=(const NetHosts&) = delete;

    // False, with the reason in why, where this process cannot make namespaces (not root, no
    // ip tool): the caller skips its test.
    static bool Possible(std::string* why);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    int Count() const { return count_; }
    std::string Name(int i) const;     // the namespace, for ip netns
    std::string Address(int i) const;  // e.g. "10.131.7.1"
    // {"ip", "netns", "exec", NAME}: put before a command to run it on host i.
    std::vector<std::string> Prefix(int i) const;
    // Runs fn on a thread that has joined host i's network namespace (sockets it opens are
    // host i's), and waits for it. False when the namespace cannot be joined.
    [[nodiscard]] bool RunIn(int i, const std::function<void()>& fn) const;

  private:
    bool Build();
    bool Ip(const std::vector<std::string>& args);
    std::string Hub() const;
    std::string Link(int i, char side) const;

    int count_;
    std::string stem_;    // "xl" + pid
    std::string subnet_;  // "10.x.y."
    std::vector<std::string> made_;
    std::string error_;
};

// Namespaces an earlier test process of ours left when it was killed (xl<pid><letter> with a
// pid that no longer lives) are removed. NetHosts does this itself before it builds.
void RemoveStaleNetHosts();

}  // namespace xl::testkit
