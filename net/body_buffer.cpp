#include "net/body_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <stdexcept>

namespace xl::net {
namespace {

// Short bodies of unknown length start in small chunks that double; past this size the body
// moves once into storage reserved up to its bound. Only the pages written ever take memory, so
// the unused rest of that reservation costs address space, not memory.
constexpr std::size_t kFirstChunk = std::size_t{16} << 10;
constexpr std::size_t kWholeFrom = std::size_t{1} << 20;
// Chunks when the reservation is refused: the most a body then costs beyond its own size.
constexpr std::size_t kLargestChunk = std::size_t{16} << 20;
// Below a huge page's size the advice cannot help.
constexpr std::size_t kHugePage = std::size_t{2} << 20;

// Asks for transparent huge pages on a string's untouched storage: first-touching a large body
// in 4 KiB pages costs more than receiving it. Harmless where huge pages are off.
void AdviseHugePages(Bytes& storage) {
    if (storage.capacity() < kHugePage) return;
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(storage.data());
    const auto first = (begin + page - 1) / page * page;
    const auto last = (begin + storage.capacity()) / page * page;
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

Bytes Reserved(std::size_t capacity) {
    Bytes storage;
    storage.reserve(capacity);
    AdviseHugePages(storage);
    return storage;
}

}  // namespace

void BodyBuffer::Expect(std::size_t length) {
    if (!chunks_.empty() || length == 0 || length > bound_) return;
    chunks_.push_back(Reserved(length));
    whole_ = true;
}

bool BodyBuffer::Append(std::string_view bytes) {
    if (bytes.size() > bound_ - size_) return false;
    if (!whole_ && size_ + bytes.size() > kWholeFrom) MoveIntoWhole();
    size_ += bytes.size();
    while (!bytes.empty()) {
        if (chunks_.empty() || chunks_.back().size() == chunks_.back().capacity()) {
            AddChunk(bytes.size());
        }
        Bytes& chunk = chunks_.back();
        const auto n = std::min(bytes.size(), chunk.capacity() - chunk.size());
        chunk.append(bytes.substr(0, n));
        bytes.remove_prefix(n);
    }
    return true;
}

void BodyBuffer::MoveIntoWhole() {
    whole_ = true;
    Bytes whole;
    try {
        whole = Reserved(bound_);
    } catch (const std::bad_alloc&) {
        return;  // a strict memory policy refused the reservation: stay with chunks
    } catch (const std::length_error&) {
        return;
    }
    for (Bytes& chunk : chunks_) whole.append(chunk);
    chunks_.clear();
    chunks_.push_back(std::move(whole));
}

void BodyBuffer::AddChunk(std::size_t wanted) {
    const std::size_t grown = chunks_.empty() ? kFirstChunk : 2 * chunks_.back().capacity();
    chunks_.push_back(Reserved(std::min(std::max(grown, wanted), kLargestChunk)));
}

Bytes BodyBuffer::Take() {
    Bytes body;
    if (chunks_.size() == 1) {
        body = std::move(chunks_.front());
    } else if (!chunks_.empty()) {
        body = Reserved(size_);
        // Each chunk goes as soon as it is copied, so only one chunk stands beside the body.
        for (Bytes& chunk : chunks_) {
            body.append(chunk);
            Bytes().swap(chunk);
        }
    }
    chunks_.clear();
    size_ = 0;
    whole_ = false;
    return body;
}

}  // namespace xl::net
