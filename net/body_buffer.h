// Where an answer's body collects while it arrives, never past the caller's bound. A body whose
// length is announced, or that grows past a small size, is written once into its final place and
// never moved; only short bodies of unknown length are gathered in small pieces and joined.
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
    void MoveIntoWhole();
    void AddChunk(std::size_t wanted);

    std::size_t bound_;
    std::size_t size_ = 0;
    bool whole_ = false;  // the last chunk has room for the rest of the body
    std::vector<Bytes> chunks_;
};

}  // namespace xl::net
