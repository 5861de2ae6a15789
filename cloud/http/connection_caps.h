// How many connections are open, overall and per client address, so one client (or a crowd)
// cannot take every descriptor and every byte of memory.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace xl::cloud {

class ConnectionCaps {
  public:
    ConnectionCaps(int max_total, int max_per_address)
        : max_total_(max_total), max_per_address_(max_per_address) {}

    // Holds one place while it lives.
    class Slot;
    // A place for a connection from address, or nothing when a cap is reached.
    [[nodiscard]] std::unique_ptr<Slot> Admit(const std::string& address);
    int Open() const;

  private:
    void Release(const std::string& address);

    const int max_total_;
    const int max_per_address_;
    mutable std::mutex mutex_;
    int total_ = 0;
    std::map<std::string, int> per_address_;
};

class ConnectionCaps::Slot {
  public:
    Slot(ConnectionCaps& caps, std::string address) : caps_(caps), address_(std::move(address)) {}
    ~Slot() { caps_.Release(address_); }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;

  private:
    ConnectionCaps& caps_;
    std::string address_;
};

}  // namespace xl::cloud
