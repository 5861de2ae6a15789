#include "cloud/store/postgres_pool.h"

#include <string>

namespace xl::cloud::postgres {

Pool::Lease Pool::Acquire() {
    const auto deadline = std::chrono::steady_clock::now() + wait_;
    std::unique_lock lock(mutex_);
    for (;;) {
        while (!idle_.empty()) {
            auto connection = std::move(idle_.back());
            idle_.pop_back();
            if (connection->FitForReuse()) return Lease(this, std::move(connection));
            --open_;  // closed here: a server that restarted ended it while it sat idle
        }
        if (open_ < size_) {
            ++open_;
            lock.unlock();
            return Lease(this, Connect());
        }
        if (freed_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() &&
            open_ >= size_)
            throw StoreUnavailable("no database connection came free within " +
                                   std::to_string(wait_.count()) + " ms");
    }
}

std::unique_ptr<Connection> Pool::Connect() {
    std::string error;
    auto connection = Connection::Open(settings_, &error);
    if (connection) return connection;
    {
        std::lock_guard lock(mutex_);
        --open_;
    }
    freed_.notify_one();
    throw StoreUnavailable("the database cannot be reached: " + error);
}

void Pool::Return(std::unique_ptr<Connection> connection) {
    {
        std::lock_guard lock(mutex_);
        if (connection->Broken())
            --open_;
        else
            idle_.push_back(std::move(connection));
    }
    freed_.notify_one();
}

}  // namespace xl::cloud::postgres
