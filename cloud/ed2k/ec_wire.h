// aMule's External Connections (EC) packets as bytes: a packet is an 8-byte header (flags,
// body length, both big-endian) and a body of one opcode and a list of tags; a tag has a name,
// a type, a value and tags of its own. Encoding and decoding are plain functions so that every
// bound can be tested without a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace xl::cloud::ed2k {

// What a tag's value is; numbers are aMule's own.
enum class EcType : std::uint8_t {
    kUnknown = 0,  // aMule's null tag; its empty tags are kCustom without a value
    kCustom = 1,
    kU8 = 2,
    kU16 = 3,
    kU32 = 4,
    kU64 = 5,
    kString = 6,  // UTF-8 with a terminating NUL on the wire
    kDouble = 7,  // as decimal text
    kIpv4 = 8,    // 4 address bytes in network order, then the port big-endian
    kHash16 = 9,
    kU128 = 10,
};

struct EcTag {
    std::uint16_t name = 0;
    EcType type = EcType::kUnknown;
    std::string value;  // the value's bytes exactly as on the wire (numbers big-endian)
    std::vector<EcTag> children;

    // The smallest unsigned type that holds v, as aMule itself writes numbers.
    static EcTag Number(std::uint16_t name, std::uint64_t v);
    static EcTag Text(std::uint16_t name, std::string_view utf8);
    static EcTag Hash(std::uint16_t name, std::string_view sixteen_bytes);
    static EcTag Ipv4(std::uint16_t name, std::uint32_t address, std::uint16_t port);
    static EcTag Custom(std::uint16_t name, std::string_view bytes);
    static EcTag Empty(std::uint16_t name);

    // The number in any unsigned type; nothing for another type or a value of the wrong size.
    std::optional<std::uint64_t> AsNumber() const;
    // A string tag's text without its NUL; nothing for another type.
    std::optional<std::string> AsText() const;
    // The first child with this name, or null.
    const EcTag* Child(std::uint16_t child_name) const;
    bool operator==(const EcTag&) const = default;
};

struct EcPacket {
    std::uint8_t opcode = 0;
    std::vector<EcTag> tags;

    const EcTag* Tag(std::uint16_t name) const;
    bool operator==(const EcPacket&) const = default;
};

inline constexpr std::size_t kEcHeaderSize = 8;
// aMule itself drops a peer that announces a larger body.
inline constexpr std::uint32_t kEcMaxBody = 16u << 20;
// aMule nests at most four deep (a file, its comments, ...); far more is an attack on the stack.
inline constexpr int kEcMaxDepth = 16;
// Tags in one packet, all levels together: a download queue of a thousand files is ~40000.
inline constexpr std::size_t kEcMaxTags = 200000;

// Header flags. 0x20 must be set and 0x40 clear in every packet; what the mask names is unknown.
inline constexpr std::uint32_t kEcFlagZlib = 0x01;
inline constexpr std::uint32_t kEcFlagUtf8Numbers = 0x02;
inline constexpr std::uint32_t kEcFlagsBase = 0x20;
inline constexpr std::uint32_t kEcFlagsUnknownMask = 0xff7f7f08;

// The whole packet (header and body) with plain numbers and no compression, which every aMule
// reads. Nothing when a count or length does not fit the wire format.
[[nodiscard]] std::optional<std::string> EncodeEcPacket(const EcPacket& packet);

struct EcHeader {
    std::uint32_t flags = 0;
    std::uint32_t body_length = 0;
};

// The 8 header bytes checked: known flags, body within kEcMaxBody. Nothing with the reason.
[[nodiscard]] std::optional<EcHeader> ParseEcHeader(std::string_view eight_bytes,
                                                    std::string* error);

// One body read under the header's flags. Numbers in UTF-8 form are read; a compressed body is
// refused, since this client never offers compression and aMule compresses only for a peer
// that did. Nothing, with the reason, for anything malformed or beyond the bounds above.
[[nodiscard]] std::optional<EcPacket> DecodeEcBody(std::uint32_t flags, std::string_view body,
                                                   std::string* error);

// A whole packet, header and body, with no byte left over.
[[nodiscard]] std::optional<EcPacket> DecodeEcPacket(std::string_view bytes, std::string* error);

}  // namespace xl::cloud::ed2k
