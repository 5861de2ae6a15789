/*
 * Turns the bytes of a .part.met into a PartMet and answers from it how far a file can be read
 * from an offset. ParsePartMet walks the bytes once, front to back, through one Reader whose
 * position all the helpers share, so each helper must consume exactly its own field or the rest is
 * misread. Gap starts and ends arrive as separate tags, are paired by key, and become sorted,
 * disjoint ranges once the size is known. ReadyFrom searches those ranges and relies on that
 * order.
 */
#include "cloud/ed2k/part_met.h"

#include <algorithm>
#include <map>

#include "platform/bounded_read.h"
#include "platform/hex.h"
#include "platform/text_util.h"

namespace xl::cloud::ed2k {
namespace {

// File versions aMule writes (DataFileVersion.h); 0xE1 is eDonkey's, only ever imported.
constexpr std::uint8_t kVersionPlain = 0xE0;
constexpr std::uint8_t kVersionLarge = 0xE2;

// Tag ids (FileTags.h) and value types (TagTypes.h).
constexpr std::uint8_t kTagFileName = 0x01;
constexpr std::uint8_t kTagFileSize = 0x02;
constexpr std::uint8_t kTagStatus = 0x14;
// Not tag ids: these are the first character of a gap tag's longer name.
constexpr char kGapStart = 0x09;
constexpr char kGapEnd = 0x0A;

enum : std::uint8_t {
    kTypeHash16 = 0x01,
    kTypeString = 0x02,
    kTypeU32 = 0x03,
    kTypeFloat = 0x04,
    kTypeBool = 0x05,
    kTypeBoolArray = 0x06,
    kTypeBlob = 0x07,
    kTypeU16 = 0x08,
    kTypeU8 = 0x09,
    kTypeBsob = 0x0A,
    kTypeU64 = 0x0B,
    // From here to kTypeStr16 the type itself gives the string's length: 0x11 is one byte, 0x20
    // sixteen, with no length field before the text.
    kTypeStr1 = 0x11,
    kTypeStr16 = 0x20,
};

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Little-endian reads that fail, instead of running past the end, on a file cut short.
class Reader {
  public:
    explicit Reader(std::string_view bytes) : bytes_(bytes) {}

    std::optional<std::string_view> Take(std::size_t n) {
        // pos_ never passes the size, so the subtraction cannot wrap, while pos_ + n could for a
        // huge n. A refused Take leaves pos_ where it was.
        if (n > bytes_.size() - pos_) return std::nullopt;
        std::string_view out = bytes_.substr(pos_, n);
        pos_ += n;
        return out;
    }

    std::optional<std::uint64_t> Number(int width) {
        auto bytes = Take(static_cast<std::size_t>(width));
        if (!bytes) return std::nullopt;
        std::uint64_t v = 0;
        // Goes from the last byte to the first: 34 12 gives 0x1234. The cast keeps bytes from 0x80
        // up from being sign-extended into the higher bits. A width over 8 would lose the top
        // bytes.
        for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>((*bytes)[i]);
        return v;
    }

    std::size_t Left() const { return bytes_.size() - pos_; }

  private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
};

// name and text are views into the bytes being parsed, so whatever must outlive those has to be
// copied.
struct FileTag {
    std::uint8_t id = 0;    // when the tag has a one-byte name
    std::string_view name;  // otherwise
    std::optional<std::uint64_t> number;
    std::string_view text;
};

// The width of a number tag's value, or 0.
int NumberWidth(std::uint8_t type) {
    switch (type) {
        case kTypeU8:
            return 1;
        case kTypeU16:
            return 2;
        case kTypeU32:
            return 4;
        case kTypeU64:
            return 8;
        default:
            return 0;
    }
}

// Reads past a value that is neither a number nor a string; false for an unknown type.
bool SkipValue(Reader& in, std::uint8_t type) {
    std::optional<std::uint64_t> n;
    switch (type) {
        case kTypeHash16:
            return in.Take(16).has_value();
        case kTypeFloat:
            return in.Take(4).has_value();
        case kTypeBool:
            return in.Take(1).has_value();
        case kTypeBoolArray:
            n = in.Number(2);
            // The count is in bits, and the format takes n / 8 + 1 bytes even for a multiple of 8:
            // a count of 8 takes two bytes.
            return n && in.Take(*n / 8 + 1);
        case kTypeBlob:
            n = in.Number(4);
            return n && in.Take(*n);
        case kTypeBsob:
            n = in.Number(1);
            return n && in.Take(*n);
        default:
            // Without a known length the next tag cannot be found, so the whole file is refused.
            return false;
    }
}

std::optional<FileTag> ReadTag(Reader& in) {
    auto type = in.Number(1);
    if (!type) return std::nullopt;
    FileTag tag;
    if (*type & 0x80) {
        // The short form: the type's top bit set and a one-byte name.
        *type &= 0x7F;
        auto id = in.Number(1);
        if (!id) return std::nullopt;
        tag.id = static_cast<std::uint8_t>(*id);
    } else {
        auto length = in.Number(2);
        if (!length) return std::nullopt;
        auto name = in.Take(*length);
        if (!name) return std::nullopt;
        // A long-form name of one byte is the same id as in the short form, so callers need to
        // look only at id.
        if (name->size() == 1) {
            tag.id = static_cast<std::uint8_t>((*name)[0]);
        } else {
            tag.name = *name;
        }
    }
    const auto t = static_cast<std::uint8_t>(*type);
    if (const int width = NumberWidth(t)) {
        tag.number = in.Number(width);
        if (!tag.number) return std::nullopt;
    } else if (t == kTypeString || (t >= kTypeStr1 && t <= kTypeStr16)) {
        std::optional<std::uint64_t> length =
            t == kTypeString ? in.Number(2) : std::optional<std::uint64_t>(t - kTypeStr1 + 1);
        if (!length) return std::nullopt;
        auto text = in.Take(*length);
        if (!text) return std::nullopt;
        tag.text = *text;
    } else if (!SkipValue(in, t)) {
        return std::nullopt;
    }
    return tag;
}

struct GapEnds {
    std::optional<std::uint64_t> start, end;
};

// A gap tag's name: its mark and a decimal key, e.g. "\x09" "12".
bool GapKey(std::string_view name, char* mark, std::uint32_t* key) {
    // The mark and at most ten digits, as many as 4294967295 has, so k cannot overflow 64 bits
    // before the range check below.
    if (name.size() < 2 || name.size() > 11 || (name[0] != kGapStart && name[0] != kGapEnd))
        return false;
    std::uint64_t k = 0;
    for (char c : name.substr(1)) {
        if (!IsDigit(c)) return false;
        k = k * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (k > 0xFFFFFFFF) return false;
    *mark = name[0];
    *key = static_cast<std::uint32_t>(k);
    return true;
}

// Sorted, clamped to size, overlapping and touching ranges joined; nothing for a torn pair.
std::optional<std::vector<ByteRange>> MergedGaps(const std::map<std::uint32_t, GapEnds>& ends,
                                                 std::uint64_t size) {
    std::vector<ByteRange> gaps;
    for (const auto& [key, gap] : ends) {
        if (!gap.start || !gap.end) return std::nullopt;
        const std::uint64_t end = std::min(*gap.end, size);
        // Drops empty and reversed gaps and those that start at or past size.
        if (*gap.start < end) gaps.push_back({*gap.start, end});
    }
    // The map yields gaps by key, which says nothing about their place in the file.
    std::sort(gaps.begin(), gaps.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    std::vector<ByteRange> merged;
    for (const ByteRange& g : gaps) {
        // With size 100, gaps 20-30, 10-20 and 90-150 come out as 10-30 and 90-100. The max below
        // matters when one gap lies inside another: 10-20 after 0-50 must not shorten it.
        if (!merged.empty() && g.first <= merged.back().end) {
            merged.back().end = std::max(merged.back().end, g.end);
        } else {
            merged.push_back(g);
        }
    }
    return merged;
}

std::string_view WithoutBom(std::string_view text) {
    if (text.substr(0, kUtf8Bom.size()) == kUtf8Bom) text.remove_prefix(kUtf8Bom.size());
    return text;
}

}  // namespace

std::optional<PartMet> ParsePartMet(std::string_view bytes) {
    if (bytes.size() > kMaxPartMetBytes) return std::nullopt;
    Reader in(bytes);
    const auto version = in.Number(1);
    if (!version || (*version != kVersionPlain && *version != kVersionLarge)) return std::nullopt;
    const auto date = in.Number(4);
    const auto hash = in.Take(16);
    const auto part_hashes = in.Number(2);
    // A shorter read can still succeed after a longer one failed, so every result is checked, not
    // just the last.
    if (!date || !hash || !part_hashes || !in.Take(*part_hashes * 16)) return std::nullopt;
    const auto tag_count = in.Number(4);
    // Every tag takes at least three bytes, so a count beyond that is a lie.
    if (!tag_count || *tag_count > kMaxPartMetTags || *tag_count > in.Left() / 3)
        return std::nullopt;

    PartMet met;
    met.hash = HexEncode(*hash, false);
    bool have_size = false;
    // The two ends of a gap may come in either order, with other tags between them; a repeated end
    // replaces the earlier one.
    std::map<std::uint32_t, GapEnds> gap_ends;
    for (std::uint64_t i = 0; i < *tag_count; ++i) {
        const auto tag = ReadTag(in);
        if (!tag) return std::nullopt;
        char mark = 0;
        std::uint32_t key = 0;
        if (!tag->name.empty()) {
            if (tag->number && GapKey(tag->name, &mark, &key))
                (mark == kGapStart ? gap_ends[key].start : gap_ends[key].end) = tag->number;
        } else if (tag->id == kTagFileName && met.name.empty()) {
            met.name = std::string(WithoutBom(tag->text));
        } else if (tag->id == kTagFileSize && tag->number) {
            met.size = *tag->number;
            // Kept apart from met.size, since a stated size of 0 is accepted and a missing one is
            // not.
            have_size = true;
        } else if (tag->id == kTagStatus && tag->number) {
            met.paused = *tag->number == 1;
        }
    }
    if (!have_size) return std::nullopt;
    // Done only after the loop, since the size tag may follow the gap tags.
    auto gaps = MergedGaps(gap_ends, met.size);
    if (!gaps) return std::nullopt;
    met.gaps = std::move(*gaps);
    return met;
}

std::optional<PartMet> ReadPartMet(const std::string& path) {
    const WholeFile file = ReadFile(path, kMaxPartMetBytes);
    if (!file.ok()) return std::nullopt;
    return ParsePartMet(file.bytes);
}

std::uint64_t ReadyFrom(const PartMet& met, std::uint64_t offset) {
    // Also keeps the subtraction below from wrapping.
    if (offset >= met.size) return 0;
    // The first gap that ends after offset decides.
    const auto gap =
        std::upper_bound(met.gaps.begin(), met.gaps.end(), offset,
                         [](std::uint64_t at, const ByteRange& g) { return at < g.end; });
    if (gap == met.gaps.end()) return met.size - offset;
    // With size 100 and gaps 10-30 and 90-100, offset 0 gives 10, offset 10 gives 0 and offset 30
    // gives 60: a gap's end is itself present, so the search passes on to the next gap.
    if (gap->first <= offset) return 0;
    return gap->first - offset;
}

}  // namespace xl::cloud::ed2k
