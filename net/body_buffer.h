// Where an answer's body collects while it arrives: never past the caller's bound, written once
// into its final place when the length is announced, and in chunks of bounded size otherwise, so
// peak memory stays within one chunk of the body.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/text.h"

namespace xl::net {

class BodyBuffer {
  public:
    explicit BodyBuffer(std::size_t bound) : bound_(bound) {}

    // Makes room for an announced length in one piece before the first byte arrives; a length
    // above the bound is left for Append to refuse.
    void Expect(std::size_t length);
    // False, storing nothing, when the bytes would take the body past its bound.
    [[nodiscard]] bool Append(std::string_view bytes);
    std::size_t size() const { return size_; }
    // The whole body; the buffer is empty afterwards.
    Bytes Take();

  private:
    void AddChunk(std::size_t wanted);

    std::size_t bound_;
    std::size_t size_ = 0;
    std::vector<Bytes> chunks_;
};

}  // namespace xl::net
