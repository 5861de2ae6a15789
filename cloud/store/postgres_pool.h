// A node's connections to the database: at most a set number, made when first needed, a broken
// one dropped so that the next caller makes a fresh one, and a caller that finds none free waits
// a bounded time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "cloud/store/postgres_connection.h"

namespace xl::cloud::postgres {

class Pool {
  public:
    // A connection held by one caller; back to the pool (or dropped when broken) at its end.
    class Lease {
      public:
        Lease(Pool* pool, std::unique_ptr<Connection> connection)
            : pool_(pool), connection_(std::move(connection)) {}
        ~Lease() { pool_->Return(std::move(connection_)); }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        Connection& operator*() const { return *connection_; }
        Connection* operator->() const { return connection_.get(); }

      private:
        Pool* pool_;
        std::unique_ptr<Connection> connection_;
    };

    Pool(ConnectSettings settings, int size, std::chrono::milliseconds wait)
        : settings_(std::move(settings)), size_(size), wait_(wait) {}

    // Throws StoreUnavailable when no connection can be made or none came free in time.
    Lease Acquire();

  private:
    std::unique_ptr<Connection> Connect();
    void Return(std::unique_ptr<Connection> connection);

    const ConnectSettings settings_;
    const int size_;
    const std::chrono::milliseconds wait_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<std::unique_ptr<Connection>> idle_;
    int open_ = 0;  // idle and lent
};

}  // namespace xl::cloud::postgres
