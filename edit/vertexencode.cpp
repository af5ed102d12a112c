/*
 * Writes single vertex elements as raw bytes, looking up the layout for a type code in the table
 * behind FindVertexFormat. The size functions tell a caller how much room an element needs, and
 * the Put functions fill it without checking bounds. Multi-byte values end in Put16 or Put32,
 * which alone deal with byte order. Skinning takes two calls in order: PutWeights decides which
 * influences survive, and PutPalette then writes their slots in the same positions.
 */
#include "edit/vertexencode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "tmc/vertexformat.h"

namespace {

// 0x1234 is stored as 12 34 in big-endian order and as 34 12 otherwise.
void Put16(std::uint8_t* at, std::uint16_t v, bool bigEndian)
{
    at[bigEndian ? 0 : 1] = static_cast<std::uint8_t>(v >> 8);
    at[bigEndian ? 1 : 0] = static_cast<std::uint8_t>(v);
}

void Put32(std::uint8_t* at, std::uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i)
        at[bigEndian ? 3 - i : i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void PutFloat(std::uint8_t* at, float f, bool bigEndian)
{
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    Put32(at, bits, bigEndian);
}

// v * scale rounded, clamped to a signed field of `width` bits, as the field's bits.
std::uint32_t SignedField(float v, float scale, unsigned width)
{
    // Ten bits hold -512 to 511. With scale 511, -0.5 becomes -255.5, which lround takes away from
    // zero to -256; masked to ten bits that is 768.
    const long lo = -(1l << (width - 1)), hi = (1l << (width - 1)) - 1;
    const long q = std::clamp(std::lround(v * scale), lo, hi);
    return static_cast<std::uint32_t>(q) & ((1u << width) - 1u);
}

// The kind of a weight element of the type, when the family knows it.
bool WeightKind(bool ffFile, std::uint32_t type, ElementKind& kind)
{
    // `kind` stays untouched for an unknown type, so a caller must set it beforehand or check the
    // result.
    const VertexFormat* format = FindVertexFormat(kUsageWeight, type, ffFile);
    if (format)
        kind = format->m_kind;
    return format != nullptr;
}

} // namespace

std::uint16_t FloatToHalf(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const auto sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const double a = std::fabs(static_cast<double>(value));
    // Written as a negation so that NaN is caught along with zero; both give a zero with the sign
    // bit kept.
    if (!(a > 0.0))
        return sign;
    int e = 0;
    const double m = std::frexp(a, &e); // a = m * 2^e, m in [0.5, 1)
    // frexp's m is half the usual 1.x mantissa, hence the -1; 15 is the half's bias. For 1.0, m is
    // 0.5 and e is 1, so the exponent is 15 and the result 0x3C00.
    int exponent = e - 1 + 15;
    if (exponent < 1) {
        // Subnormal: a multiple of 2^-24; rounding up may reach the smallest normal number.
        const auto q = static_cast<std::uint32_t>(std::nearbyint(a * 16777216.0));
        return static_cast<std::uint16_t>(sign | (q >= 1024 ? 0x0400u : q));
    }
    auto mantissa = static_cast<std::uint32_t>(std::nearbyint((m * 2.0 - 1.0) * 1024.0));
    // Rounding up can fill the ten bits: 1.9999 gives 1023.9, so 1024, and must become 2.0
    // (0x4000). The range check has to follow, as this carry can raise the exponent from 31 to 32.
    if (mantissa == 1024) {
        mantissa = 0;
        ++exponent;
    }
    if (exponent > 31)
        return static_cast<std::uint16_t>(sign | 0x7FFFu);
    return static_cast<std::uint16_t>(sign | static_cast<std::uint32_t>(exponent) << 10 | mantissa);
}

std::uint32_t PositionBytes() { return 12; }

std::uint32_t NormalBytes(std::uint32_t type, bool ffFile)
{
    const VertexFormat* format = FindVertexFormat(kUsageNormal, type, ffFile);
    return format ? format->m_bytes : 0;
}

std::uint32_t TangentBytes(std::uint32_t type) { return FindVertexFormat(kUsageTangent, type, false)->m_bytes; }

std::uint32_t UvBytes(std::uint32_t type)
{
    // An unknown type counts as one pair of halves, the four bytes PutUvPair writes.
    const VertexFormat* format = FindVertexFormat(kUsageTexCoord, type, false);
    return format ? format->m_bytes : 4;
}

void PutPosition(std::uint8_t* at, const glm::vec3& p, bool bigEndian)
{
    for (int c = 0; c < 3; ++c)
        PutFloat(at + 4 * c, p[c], bigEndian);
}

bool PutNormal(std::uint8_t* at, const glm::vec3& n, std::uint32_t type, bool ffFile, bool bigEndian)
{
    const VertexFormat* format = FindVertexFormat(kUsageNormal, type, ffFile);
    if (!format)
        return false;
    switch (format->m_kind) {
    case ElementKind::kNormal111110:
        // x takes bits 0 to 10, y bits 11 to 21 and z bits 22 to 31; (0, 0, 1) becomes 511 << 22,
        // or 0x7FC00000.
        Put32(at, SignedField(n.x, 1023.0f, 11) | SignedField(n.y, 1023.0f, 11) << 11 | SignedField(n.z, 511.0f, 10) << 22,
              bigEndian);
        return true;
    case ElementKind::kShort3:
        for (int c = 0; c < 3; ++c)
            Put16(at + 2 * c, static_cast<std::uint16_t>(SignedField(n[c], 32767.0f, 16)), bigEndian);
        return true;
    case ElementKind::kFloat3:
        PutPosition(at, n, bigEndian);
        return true;
    case ElementKind::kHalf3:
        for (int c = 0; c < 3; ++c)
            Put16(at + 2 * c, FloatToHalf(n[c]), bigEndian);
        return true;
    default:
        // A type the table knows but this switch has no case for is refused as well, with nothing
        // written.
        return false;
    }
}

void PutTangent(std::uint8_t* at, const glm::vec4& t, std::uint32_t type, bool bigEndian)
{
    if (FindVertexFormat(kUsageTangent, type, false)->m_kind == ElementKind::kPacked1010102) {
        const std::uint32_t w = t.w < 0.0f ? 3u : 1u; // -1 or +1 as a signed 2-bit field
        Put32(at, SignedField(t.x, 511.0f, 10) | SignedField(t.y, 511.0f, 10) << 10 | SignedField(t.z, 511.0f, 10) << 20 |
                      w << 30,
              bigEndian);
        return;
    }
    // Every kind other than the packed one is written as four floats, so it needs 16 bytes at
    // `at`.
    for (int c = 0; c < 4; ++c)
        PutFloat(at + 4 * c, t[c], bigEndian);
}

void PutUvPair(std::uint8_t* at, const glm::vec2& uv, bool bigEndian)
{
    Put16(at, FloatToHalf(uv.x), bigEndian);
    Put16(at + 2, FloatToHalf(uv.y), bigEndian);
}

std::uint32_t WeightCapacity(bool ffFile, std::uint32_t type, std::uint32_t weightElements)
{
    ElementKind kind;
    if (!WeightKind(ffFile, type, kind))
        return 0;
    // Two half elements hold 8 influences and six still only 16, the size of the `stored` array in
    // PutWeights. The other kinds hold 4 whatever the element count.
    return kind == ElementKind::kHalf4 ? 4 * std::min(weightElements, 4u) : 4;
}

std::uint32_t WeightBytes(bool ffFile, std::uint32_t type, std::uint32_t weightElements)
{
    const VertexFormat* format = FindVertexFormat(kUsageWeight, type, ffFile);
    if (!format)
        return 0;
    return format->m_kind == ElementKind::kHalf4 ? format->m_bytes * std::min(weightElements, 4u) : format->m_bytes;
}

bool IsPaletteType(std::uint32_t type) { return FindVertexFormat(kUsagePalette, type, false) != nullptr; }

std::uint32_t PaletteBytes(std::uint32_t weightElements) { return 4 * std::min(weightElements, 4u); }

std::uint32_t PutWeights(std::uint8_t* at, bool ffFile, std::uint32_t type, std::uint32_t weightElements,
                         const float* weights, const std::uint8_t* slots, std::uint32_t count, bool bigEndian,
                         std::array<std::uint8_t, 16>& stored)
{
    const std::uint32_t capacity = WeightCapacity(ffFile, type, weightElements);
    // Influences beyond the capacity are dropped from the end, which is why the heaviest must come
    // first.
    count = std::min(count, capacity);
    // Clearing the whole range first makes the positions that get no weight read as zero.
    std::memset(at, 0, WeightBytes(ffFile, type, weightElements));
    stored = {};
    std::uint32_t kept = 0;
    ElementKind kind = ElementKind::kByte4;
    WeightKind(ffFile, type, kind);
    if (capacity > 0 && kind == ElementKind::kByte4) {
        // Bytes of weight * 255 that sum to 255: the rounding left over goes to the largest remainders.
        std::array<long, 4> q {};
        std::array<double, 4> rest {};
        long sum = 0;
        for (std::uint32_t k = 0; k < count; ++k) {
            // Negative and non-finite weights count as 0 here and end up left out.
            const double w = std::isfinite(weights[k]) ? std::clamp(static_cast<double>(weights[k]), 0.0, 1.0) : 0.0;
            const double scaled = w * 255.0;
            q[k] = static_cast<long>(std::floor(scaled));
            rest[k] = scaled - static_cast<double>(q[k]);
            sum += q[k];
        }
        std::array<std::uint32_t, 4> order {0, 1, 2, 3};
        // Weights 0.5, 0.25, 0.25 scale to 127.5, 63.75, 63.75 and floor to a sum of 253. The two
        // missing units go to the remainders of 0.75, giving 127, 64, 64. Equal remainders keep
        // their input order, so the result is repeatable.
        std::stable_sort(order.begin(), order.begin() + count, [&](std::uint32_t a, std::uint32_t b) { return rest[a] > rest[b]; });
        // Each weight gains at most one unit, so weights that sum to well under 1 stay below 255.
        for (std::uint32_t k = 0; k < count && sum < 255; ++k, ++sum)
            ++q[order[k]];
        for (std::uint32_t k = 0; k < count; ++k) {
            const long b = std::clamp(q[k], 0l, 255l);
            if (b == 0)
                continue;
            // `kept` indexes both arrays and moves only for a stored weight, so no gaps arise and
            // each weight keeps its own slot.
            at[kept] = static_cast<std::uint8_t>(b);
            stored[kept++] = slots[k];
        }
        return kept;
    }
    for (std::uint32_t k = 0; k < count; ++k) {
        if (!(weights[k] > 0.0f) || !std::isfinite(weights[k]))
            continue;
        if (kind == ElementKind::kFloat4) {
            PutFloat(at + 4 * kept, weights[k], bigEndian);
        } else {
            // A tiny positive weight, such as 2^-26, can still round to a zero half, so the test
            // has to be repeated after the conversion.
            const std::uint16_t half = FloatToHalf(weights[k]);
            if (half == 0 || (half & 0x8000u))
                continue;
            // Positions run on across elements: the fifth weight lands at byte 8, where the second
            // group of four halves begins.
            Put16(at + 2 * kept, half, bigEndian);
        }
        stored[kept++] = slots[k];
    }
    return kept;
}

void PutPalette(std::uint8_t* at, const std::array<std::uint8_t, 16>& stored, std::uint32_t count,
                std::uint32_t weightElements)
{
    // Pass the `stored`, `count` and `weightElements` of the matching PutWeights call, or slots
    // and weights no longer line up.
    const std::uint32_t bytes = PaletteBytes(weightElements);
    for (std::uint32_t p = 0; p < bytes; ++p)
        at[p] = p < count ? stored[p] : 0;
}
