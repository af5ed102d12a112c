/*
 * Maps a vertex usage and element type code to the element's layout and byte size. The table and
 * an index of each usage's run of entries are both built at compile time, so a lookup scans one
 * short run. The returned pointers refer to constants and stay valid for the whole run of the
 * program.
 */
#include "tmc/vertexformat.h"

#include <array>
#include <utility>

namespace {

using enum ElementKind;
using enum VertexFamily;

constexpr std::uint32_t Bytes(ElementKind kind)
{
    switch (kind) {
    case kFloat3: return 12;
    case kFloat4: return 16;
    case kNormal111110: return 4;
    case kShort3: return 6;
    case kHalf3: return 6;
    case kPacked1010102: return 4;
    case kHalfPair: return 4;
    case kHalfPairs2: return 8;
    case kByte4: return 4;
    case kHalf4: return 8;
    }
    return 0;
}

// Takes the size from the kind, so an entry's m_bytes cannot disagree with its m_kind.
constexpr VertexFormat Entry(VertexUsage usage, std::uint32_t type, VertexFamily family, ElementKind kind)
{
    return {usage, type, family, kind, Bytes(kind)};
}

// The entries of one usage stand together; a new code goes among its usage's.
constexpr std::array kFormats = {
    Entry(kUsagePosition, 0x2A23B9u, kPacked, kFloat3),
    Entry(kUsagePosition, 0x811u, kPacked, kFloat3),
    Entry(kUsagePosition, 2u, kOrdinary, kFloat3),
    Entry(kUsagePosition, 3u, kOrdinary, kFloat3),

    Entry(kUsageNormal, 0x2A2190u, kBoth, kNormal111110),
    Entry(kUsageNormal, 0x20Eu, kBoth, kShort3),
    Entry(kUsageNormal, 2u, kBoth, kFloat3),
    Entry(kUsageNormal, 3u, kBoth, kFloat3),
    Entry(kUsageNormal, 11u, kOrdinary, kHalf3),

    Entry(kUsageTangent, 0x1A2187u, kBoth, kPacked1010102),
    Entry(kUsageTangent, 0x20Bu, kBoth, kPacked1010102),

    Entry(kUsageTexCoord, 0x1A2360u, kBoth, kHalfPair),
    Entry(kUsageTexCoord, 0x2C235Fu, kBoth, kHalfPair),
    Entry(kUsageTexCoord, 0x808u, kBoth, kHalfPair),
    Entry(kUsageTexCoord, 0xAu, kBoth, kHalfPair),
    Entry(kUsageTexCoord, 0x80Fu, kBoth, kHalfPairs2),
    Entry(kUsageTexCoord, 0xBu, kBoth, kHalfPairs2),

    Entry(kUsageWeight, 0x1A2086u, kPacked, kByte4),
    Entry(kUsageWeight, 10u, kPacked, kByte4),
    Entry(kUsageWeight, 13u, kOrdinary, kByte4),
    Entry(kUsageWeight, 3u, kOrdinary, kFloat4),
    Entry(kUsageWeight, 11u, kOrdinary, kHalf4),

    Entry(kUsagePalette, 0x1A2286u, kBoth, kByte4),
    Entry(kUsagePalette, 0x182886u, kBoth, kByte4),
    Entry(kUsagePalette, 0x10Au, kBoth, kByte4),
    Entry(kUsagePalette, 5u, kBoth, kByte4),
};

// Where each usage's entries lie in the table (its entries stand together).
constexpr auto kUsageRanges = [] {
    // Indexed by usage, 0 to 6. Usage 4 has no entries and keeps {0, 0}, so a search for it visits
    // nothing.
    std::array<std::pair<std::size_t, std::size_t>, kUsageTangent + 1> ranges {};
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        auto& r = ranges[kFormats[i].m_usage];
        // An empty range means the usage has not been met yet; the normals, at indices 4 to 8, end
        // up as {4, 9}.
        if (r.first == r.second)
            r = {i, i};
        // An entry placed away from its usage's run would stretch the range over other usages'
        // entries, which the lookup would then accept, since it does not compare m_usage.
        r.second = i + 1;
    }
    return ranges;
}();

// A tangent whose code is not in the table.
constexpr VertexFormat kOtherTangent = Entry(kUsageTangent, 0u, kBoth, kFloat4);

} // namespace

const char* VertexUsageName(std::uint16_t usage)
{
    switch (usage) {
    case kUsagePosition: return "position";
    case kUsageWeight: return "blendWeight";
    case kUsagePalette: return "blendIndices";
    case kUsageNormal: return "normal";
    case kUsageTexCoord: return "texCoord";
    case kUsageTangent:
    case kUsageTangentAlt: return "tangent";
    default: return "other";
    }
}

std::uint32_t ElementKindBytes(ElementKind kind) { return Bytes(kind); }

std::span<const VertexFormat> VertexFormats() { return kFormats; }

const VertexFormat* FindVertexFormat(std::uint16_t usage, std::uint32_t type, bool ffFile)
{
    // This must precede the bounds check: 11 lies past the end of the seven ranges and would
    // return nullptr.
    if (usage == kUsageTangentAlt)
        usage = kUsageTangent;
    // Decoders look a code up for every vertex: only the entries of the usage are searched.
    if (usage >= kUsageRanges.size())
        return nullptr;
    // The family to reject, so kBoth entries pass in either kind of file. Weight code 11 gives
    // kHalf4 in an ordinary file but nullptr in a 0xFF file.
    const VertexFamily other = ffFile ? kOrdinary : kPacked;
    const auto [first, last] = kUsageRanges[usage];
    for (std::size_t i = first; i < last; ++i)
        if (kFormats[i].m_type == type && kFormats[i].m_family != other)
            return &kFormats[i];
    return usage == kUsageTangent ? &kOtherTangent : nullptr;
}
