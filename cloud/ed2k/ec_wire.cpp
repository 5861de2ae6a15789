/*
 * Turns EC packets into bytes and back, keeping to the size, depth and tag limits of the header.
 * Encoding walks the tag tree, works out each tag's length from its subtree before writing it, and
 * fills in the body length last. Decoding checks the header, then moves one cursor through the
 * body while a recursive decoder rebuilds the tree. Length fields describe the plain form of
 * numbers even where the body uses the UTF-8 form, so the decoder finds value sizes by adding up
 * the children's lengths, not by counting bytes consumed. The first failure's reason is the one
 * reported.
 */
#include "cloud/ed2k/ec_wire.h"

#include <array>

namespace xl::cloud::ed2k {
namespace {

// Name, type and length: what a tag's parent counts for it besides its own length field.
constexpr std::uint64_t kTagHeadBytes = 2 + 1 + 4;
constexpr std::uint64_t kChildCountBytes = 2;

// Writes the low bytes of v, highest first: 0x1234 in 2 bytes gives 12 34. Higher bits are dropped
// silently, so a caller must check the range beforehand.
void PutBigEndian(std::string& out, std::uint64_t v, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8)
        out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

std::uint64_t BigEndian(std::string_view bytes) {
    std::uint64_t v = 0;
    // The cast matters where char is signed: a byte such as 0xFF would otherwise extend to all
    // ones and overwrite the bytes already gathered.
    for (char c : bytes) v = (v << 8) | static_cast<unsigned char>(c);
    return v;
}

// The size a value of a fixed-size type must have; nothing for the types of any size.
std::optional<std::size_t> FixedSize(EcType type) {
    switch (type) {
        case EcType::kU8:
            return 1;
        case EcType::kU16:
            return 2;
        case EcType::kU32:
            return 4;
        case EcType::kU64:
            return 8;
        case EcType::kIpv4:
            return 6;
        case EcType::kHash16:
        case EcType::kU128:
            return 16;
        default:
            return std::nullopt;
    }
}

// What aMule puts in a tag's length field: its value and, for each child, the child's own
// length, head and child count (the tag's own child count is counted by its parent).
std::uint64_t LogicalLength(const EcTag& tag) {
    // A 4-byte value with one childless child of 1 byte gives 4 + 1 + 7 = 12. Two more are added
    // if that child has children itself.
    std::uint64_t length = tag.value.size();
    for (const EcTag& child : tag.children) {
        length += LogicalLength(child) + kTagHeadBytes;
        if (!child.children.empty()) length += kChildCountBytes;
    }
    return length;
}

// Declared ahead because EncodeTag and EncodeTags call each other, one level of the tree at a
// time.
bool EncodeTags(std::string& out, const std::vector<EcTag>& tags);

// On failure out may already hold part of the tag; EncodeEcPacket then drops the whole buffer.
bool EncodeTag(std::string& out, const EcTag& tag) {
    const std::uint64_t length = LogicalLength(tag);
    // The name shares its 16 bits with the flag for children, which leaves 15. The length is
    // checked here because PutBigEndian would cut it to 4 bytes.
    if (tag.name > 0x7FFF || length > kEcMaxBody) return false;
    const bool nested = !tag.children.empty();
    PutBigEndian(out, (std::uint64_t{tag.name} << 1) | (nested ? 1 : 0), 2);
    PutBigEndian(out, static_cast<std::uint8_t>(tag.type), 1);
    PutBigEndian(out, length, 4);
    // Children go before the tag's own value, the order in which TreeDecoder reads them back.
    if (nested && !EncodeTags(out, tag.children)) return false;
    out.append(tag.value);
    return true;
}

bool EncodeTags(std::string& out, const std::vector<EcTag>& tags) {
    if (tags.size() > 0xFFFF) return false;
    PutBigEndian(out, tags.size(), 2);
    for (const EcTag& tag : tags)
        if (!EncodeTag(out, tag)) return false;
    return true;
}

// Reads one body: numbers plain big-endian or in aMule's UTF-8 form, values always raw.
class BodyReader {
  public:
    // Keeps only a view of the body and a pointer for the reason, so both must outlive the reader.
    BodyReader(std::string_view body, bool utf8_numbers, std::string* error)
        : body_(body), utf8_(utf8_numbers), error_(error) {}

    std::optional<std::uint64_t> Number(int width, const char* what) {
        auto v = utf8_ ? Utf8Number(what) : PlainNumber(width, what);
        // In UTF-8 form the width does not say how many bytes to read, so it is applied here as a
        // range: 0x180 read for a 1-byte field is refused. Width 8 is left out because shifting a
        // 64-bit value by 64 is undefined.
        if (v && width < 8 && *v >> (width * 8) != 0) return Fail(what, "is out of range");
        return v;
    }

    std::optional<std::string_view> Bytes(std::uint64_t n, const char* what) {
        // Compared with what is left instead of adding n to pos_, which could wrap for a huge n.
        // pos_ never passes the end, so the subtraction cannot wrap.
        if (n > body_.size() - pos_) return Fail(what, "runs past the end of the packet");
        std::string_view out = body_.substr(pos_, n);
        pos_ += n;
        return out;
    }

    bool AtEnd() const { return pos_ == body_.size(); }

    // Returns nullopt so that a caller can fail and return in one statement, whatever its optional
    // holds. An earlier reason is kept.
    std::nullopt_t Fail(const std::string& what, const char* why) {
        if (error_ && error_->empty()) *error_ = what + " " + why;
        return std::nullopt;
    }

  private:
    std::optional<std::uint64_t> PlainNumber(int width, const char* what) {
        auto bytes = Bytes(width, what);
        if (!bytes) return std::nullopt;
        return BigEndian(*bytes);
    }

    // One code point of 1 to 6 bytes, as aMule's encoder makes them; overlong forms refused.
    std::optional<std::uint64_t> Utf8Number(const char* what) {
        auto lead = Bytes(1, what);
        if (!lead) return std::nullopt;
        const auto c0 = static_cast<unsigned char>((*lead)[0]);
        if (c0 < 0x80) return c0;
        // Counts the one bits after the top bit, which is the number of bytes that follow. 0xC2
        // gives 1; 0x80, a continuation byte, gives 0 and 0xFE gives 6, both refused below.
        int more = 0;
        while (more < 6 && (c0 << (more + 1) & 0x80)) ++more;
        if (more < 1 || more > 5) return Fail(what, "is not a UTF-8 number");
        // Keeps the lead byte's payload bits: for 0xC2 the mask is 0x1F and leaves 2, and a
        // following 0x80 makes that 0x80.
        std::uint64_t v = c0 & (0x7F >> (more + 1));
        auto tail = Bytes(more, what);
        if (!tail) return std::nullopt;
        for (char c : *tail) {
            const auto b = static_cast<unsigned char>(c);
            if ((b & 0xC0) != 0x80) return Fail(what, "is not a UTF-8 number");
            v = (v << 6) | (b & 0x3F);
        }
        // The least value that needs each number of following bytes. C1 BF decodes to 0x7F, below
        // 0x80, and is refused because one byte would have done.
        static constexpr std::array<std::uint64_t, 6> kLeast = {0,       0x80,     0x800,
                                                                0x10000, 0x200000, 0x4000000};
        if (v < kLeast[more]) return Fail(what, "is an overlong UTF-8 number");
        return v;
    }

    std::string_view body_;
    std::size_t pos_ = 0;
    bool utf8_;
    std::string* error_;
};

// A tag along with the two wire facts its parent needs to work out its own value's size; both are
// dropped once the tree is built.
struct DecodedTag {
    EcTag tag;
    std::uint64_t length = 0;  // its length field
    bool nested = false;
};

// Use one decoder per packet: seen_ counts tags across all levels, while depth follows the
// recursion.
class TreeDecoder {
  public:
    explicit TreeDecoder(BodyReader& in) : in_(in) {}

    std::optional<std::vector<DecodedTag>> Tags(int depth) {
        // Checked before the count is read, so a tag at the deepest level may not even announce an
        // empty list of children.
        if (depth > kEcMaxDepth) return in_.Fail("tag tree", "is nested too deep");
        const auto count = in_.Number(2, "tag count");
        if (!count) return std::nullopt;
        std::vector<DecodedTag> tags;
        for (std::uint64_t i = 0; i < *count; ++i) {
            if (++seen_ > kEcMaxTags) return in_.Fail("packet", "holds too many tags");
            auto tag = Tag(depth);
            if (!tag) return std::nullopt;
            tags.push_back(std::move(*tag));
        }
        return tags;
    }

  private:
    std::optional<DecodedTag> Tag(int depth) {
        const auto raw_name = in_.Number(2, "tag name");
        if (!raw_name) return std::nullopt;
        const auto type = in_.Number(1, "tag type");
        if (!type) return std::nullopt;
        // Must come before the cast to EcType, so that later code meets only listed types.
        if (*type > static_cast<std::uint8_t>(EcType::kU128))
            return in_.Fail("tag type " + std::to_string(*type), "is unknown");
        const auto length = in_.Number(4, "tag length");
        if (!length) return std::nullopt;
        DecodedTag out;
        out.tag.name = static_cast<std::uint16_t>(*raw_name >> 1);
        out.tag.type = static_cast<EcType>(*type);
        out.length = *length;
        out.nested = (*raw_name & 1) != 0;
        std::uint64_t inner = 0;
        if (out.nested) {
            auto children = Tags(depth + 1);
            if (!children) return std::nullopt;
            for (DecodedTag& child : *children) {
                // Mirrors LogicalLength, but goes by the flag bit: a child marked as nested with a
                // count of zero still adds its two count bytes.
                inner += child.length + kTagHeadBytes + (child.nested ? kChildCountBytes : 0);
                out.tag.children.push_back(std::move(child.tag));
            }
        }
        // Without this check the subtraction below would wrap. With length 12 and one child of
        // length 1, inner is 8 and the value takes the remaining 4 bytes.
        if (inner > *length) return in_.Fail("tag length", "is shorter than its children");
        auto value = in_.Bytes(*length - inner, "tag value");
        if (!value) return std::nullopt;
        const auto fixed = FixedSize(out.tag.type);
        if (fixed && *fixed != value->size())
            return in_.Fail("tag value", "has the wrong size for its type");
        // Copied, because the view points into the caller's body.
        out.tag.value = std::string(*value);
        return out;
    }

    BodyReader& in_;
    std::size_t seen_ = 0;
};

}  // namespace

EcTag EcTag::Number(std::uint16_t name, std::uint64_t v) {
    EcTag tag{name, EcType::kU64, {}, {}};
    int bytes = 8;
    // 0xFF still fits one byte, while 0x100 becomes a kU16 with bytes 01 00. Zero takes one byte,
    // not none.
    if (v <= 0xFF) {
        tag.type = EcType::kU8;
        bytes = 1;
    } else if (v <= 0xFFFF) {
        tag.type = EcType::kU16;
        bytes = 2;
    } else if (v <= 0xFFFFFFFF) {
        tag.type = EcType::kU32;
        bytes = 4;
    }
    PutBigEndian(tag.value, v, bytes);
    return tag;
}

EcTag EcTag::Text(std::uint16_t name, std::string_view utf8) {
    EcTag tag{name, EcType::kString, std::string(utf8), {}};
    // The NUL is part of the value and so of its length; an empty text is one byte long.
    tag.value.push_back('\0');
    return tag;
}

// The caller must pass exactly 16 bytes, since DecodeEcBody refuses a kHash16 value of another
// size.
EcTag EcTag::Hash(std::uint16_t name, std::string_view sixteen_bytes) {
    return EcTag{name, EcType::kHash16, std::string(sixteen_bytes), {}};
}

EcTag EcTag::Ipv4(std::uint16_t name, std::uint32_t address, std::uint16_t port) {
    EcTag tag{name, EcType::kIpv4, {}, {}};
    PutBigEndian(tag.value, address, 4);
    PutBigEndian(tag.value, port, 2);
    return tag;
}

EcTag EcTag::Custom(std::uint16_t name, std::string_view bytes) {
    return EcTag{name, EcType::kCustom, std::string(bytes), {}};
}

// aMule's own empty tags are custom tags without a value.
EcTag EcTag::Empty(std::uint16_t name) {
    return EcTag{name, EcType::kCustom, {}, {}};
}

std::optional<std::uint64_t> EcTag::AsNumber() const {
    switch (type) {
        case EcType::kU8:
        case EcType::kU16:
        case EcType::kU32:
        case EcType::kU64:
            if (FixedSize(type) != value.size()) return std::nullopt;
            return BigEndian(value);
        default:
            return std::nullopt;
    }
}

std::optional<std::string> EcTag::AsText() const {
    if (type != EcType::kString) return std::nullopt;
    std::string_view text = value;
    // Removes one NUL at most, and takes a value that lacks it as it is.
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return std::string(text);
}

// The pointer leads into children and is valid only while that vector is unchanged.
const EcTag* EcTag::Child(std::uint16_t child_name) const {
    for (const EcTag& child : children)
        if (child.name == child_name) return &child;
    return nullptr;
}

const EcTag* EcPacket::Tag(std::uint16_t name) const {
    for (const EcTag& tag : tags)
        if (tag.name == name) return &tag;
    return nullptr;
}

std::optional<std::string> EncodeEcPacket(const EcPacket& packet) {
    std::string out;
    PutBigEndian(out, kEcFlagsBase, 4);
    // Holds the place of the body length, which is known only once the tags are written. A packet
    // without tags has a body of 3 bytes: the opcode and a count of zero.
    PutBigEndian(out, 0, 4);
    PutBigEndian(out, packet.opcode, 1);
    if (!EncodeTags(out, packet.tags)) return std::nullopt;
    const std::size_t body = out.size() - kEcHeaderSize;
    // EncodeTag bounds each tag alone; several together can still exceed the limit.
    if (body > kEcMaxBody) return std::nullopt;
    std::string length;
    PutBigEndian(length, body, 4);
    out.replace(4, 4, length);
    return out;
}

std::optional<EcHeader> ParseEcHeader(std::string_view eight_bytes, std::string* error) {
    auto fail = [&](const char* why) -> std::optional<EcHeader> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (eight_bytes.size() != kEcHeaderSize) return fail("EC header is not 8 bytes");
    EcHeader header{static_cast<std::uint32_t>(BigEndian(eight_bytes.substr(0, 4))),
                    static_cast<std::uint32_t>(BigEndian(eight_bytes.substr(4, 4)))};
    // The mask 0x60 tests two bits in one comparison: 0x20 must be set and 0x40 clear.
    if ((header.flags & 0x60) != kEcFlagsBase || (header.flags & kEcFlagsUnknownMask) != 0)
        return fail("EC header has unknown flags");
    if (header.body_length > kEcMaxBody) return fail("EC packet is larger than 16 MiB");
    return header;
}

std::optional<EcPacket> DecodeEcBody(std::uint32_t flags, std::string_view body,
                                     std::string* error) {
    // Collects the reader's reason even if the caller passed no error pointer, and lets fail add
    // the prefix in one place.
    std::string reason;
    auto fail = [&]() -> std::optional<EcPacket> {
        if (error) *error = "EC packet: " + reason;
        return std::nullopt;
    };
    if (flags & kEcFlagZlib) {
        reason = "compressed, though compression was never offered";
        return fail();
    }
    if (body.size() > kEcMaxBody) {
        reason = "larger than 16 MiB";
        return fail();
    }
    BodyReader in(body, (flags & kEcFlagUtf8Numbers) != 0, &reason);
    const auto opcode = in.Number(1, "opcode");
    if (!opcode) return fail();
    EcPacket packet;
    packet.opcode = static_cast<std::uint8_t>(*opcode);
    TreeDecoder tree(in);
    auto tags = tree.Tags(1);
    if (!tags) return fail();
    if (!in.AtEnd()) {
        reason = "bytes left after its last tag";
        return fail();
    }
    for (DecodedTag& tag : *tags) packet.tags.push_back(std::move(tag.tag));
    return packet;
}

std::optional<EcPacket> DecodeEcPacket(std::string_view bytes, std::string* error) {
    // For input shorter than a header substr yields what there is and ParseEcHeader refuses it, so
    // the subtraction below cannot wrap.
    const auto header = ParseEcHeader(bytes.substr(0, kEcHeaderSize), error);
    if (!header) return std::nullopt;
    if (bytes.size() - kEcHeaderSize != header->body_length) {
        if (error) *error = "EC packet length does not match its header";
        return std::nullopt;
    }
    return DecodeEcBody(header->flags, bytes.substr(kEcHeaderSize), error);
}

}  // namespace xl::cloud::ed2k
