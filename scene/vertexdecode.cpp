/*
 * Turns raw vertex and index bytes into floats, normals, tangents, weights, palette slots and
 * triangles. Overloads that take a type code look up its format and pass it to the overload that
 * does the decoding, which picks the layout by element kind. For one vertex ReadWeights has to run
 * before ReadPaletteSlots, since the presence marks it leaves decide which palette bytes are kept.
 * No state is held between calls, and DecodeTriangles appends to the caller's vector without
 * clearing it.
 */
#include "scene/vertexdecode.h"

#include <cmath>
#include <cstring>

float HalfToFloat(std::uint16_t half)
{
    std::uint32_t sign = std::uint32_t(half >> 15) << 31;
    std::uint32_t exponent = (half >> 10) & 0x1Fu;
    std::uint32_t mantissa = half & 0x3FFu;
    std::uint32_t bits;
    if (exponent != 0) {
        // The exponent bias goes from 15 to 127, hence 112, and the 10-bit mantissa moves up to
        // the top of the 23-bit one. 0x3C00 has exponent 15, which becomes 127, so the result is
        // 1.0.
        bits = sign | (exponent + 112u) << 23 | mantissa << 13;
    } else if (mantissa != 0) {
        // Subnormal: normalise the mantissa, lowering the exponent once per shift.
        std::int32_t e = 1;
        // 0x0001 needs ten shifts, which leaves e at -9 and an exponent field of 103, that is
        // 2^-24.
        while ((mantissa & 0x400u) == 0) {
            mantissa <<= 1;
            --e;
        }
        // The leading one is implied in a normal float, so it is dropped before the bits are
        // packed.
        mantissa &= 0x3FFu;
        bits = sign | static_cast<std::uint32_t>(e + 112) << 23 | mantissa << 13;
    } else {
        // Zero keeps its sign: 0x8000 gives -0.0.
        bits = sign;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

bool IsAcceptedPositionType(bool ffFile, std::uint32_t type)
{
    return FindVertexFormat(kUsagePosition, type, ffFile) != nullptr;
}

glm::vec3 ReadPosition(const ByteReader& data, std::uint64_t pos)
{
    return {data.F32(pos), data.F32(pos + 4), data.F32(pos + 8)};
}

// The low `width` bits of v as a two's-complement number.
static std::int32_t SignedField(std::uint32_t v, unsigned shift, unsigned width)
{
    // The width has to stay below 32 for the shift to be valid. With width 10, a field of 0x3FF
    // has its sign bit 0x200 set and becomes 1023 - 1024 = -1.
    std::uint32_t field = (v >> shift) & ((1u << width) - 1u);
    if (field & (1u << (width - 1)))
        return static_cast<std::int32_t>(field) - static_cast<std::int32_t>(1u << width);
    return static_cast<std::int32_t>(field);
}

bool DecodeNormal(const ByteReader& data, std::uint64_t pos, std::uint32_t type, bool ffFile, glm::vec3& out)
{
    return DecodeNormal(data, pos, FindVertexFormat(kUsageNormal, type, ffFile), out);
}

bool DecodeNormal(const ByteReader& data, std::uint64_t pos, const VertexFormat* format, glm::vec3& out)
{
    // Set before any check, so a caller that ignores a false result still holds a unit normal.
    out = glm::vec3(0.0f, 0.0f, 1.0f);
    if (!format)
        return false;
    switch (format->m_kind) {
    case ElementKind::kNormal111110: {
        std::uint32_t v = data.U32(pos);
        // The fields can reach -1024 and -512, slightly beyond -1 after the division; dividing by
        // the length below takes that out. 0x000003FF decodes to (1, 0, 0).
        glm::vec3 n(static_cast<float>(SignedField(v, 0, 11)) / 1023.0f,
                    static_cast<float>(SignedField(v, 11, 11)) / 1023.0f,
                    static_cast<float>(SignedField(v, 22, 10)) / 511.0f);
        float length = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        // A zero normal has no direction; it stays zero rather than turning into NaN.
        out = length > 0.0f ? n / length : n;
        return true;
    }
    case ElementKind::kShort3:
        // Unlike the packed kind, this and the two float kinds below are returned as stored,
        // without being brought to unit length.
        out = glm::vec3(static_cast<float>(data.I16(pos) / 32767.0), static_cast<float>(data.I16(pos + 2) / 32767.0),
                        static_cast<float>(data.I16(pos + 4) / 32767.0));
        return true;
    case ElementKind::kFloat3:
        out = ReadPosition(data, pos);
        return true;
    case ElementKind::kHalf3:
        out = glm::vec3(HalfToFloat(data.U16(pos)), HalfToFloat(data.U16(pos + 2)), HalfToFloat(data.U16(pos + 4)));
        return true;
    default:
        return false;
    }
}

glm::vec4 DecodeTangent(const ByteReader& data, std::uint64_t pos, std::uint32_t type)
{
    // The type has to be a known tangent type, because the looked-up format is used without a null
    // test.
    return DecodeTangent(data, pos, *FindVertexFormat(kUsageTangent, type, false));
}

glm::vec4 DecodeTangent(const ByteReader& data, std::uint64_t pos, const VertexFormat& format)
{
    if (format.m_kind == ElementKind::kPacked1010102) {
        std::uint32_t v = data.U32(pos);
        // The two-bit w ranges from -2 to 1 and takes part in the length. Fields x = 511 and w = 1
        // therefore give about 0.707 for both, not 1.
        glm::vec4 t(static_cast<float>(SignedField(v, 0, 10)) / 511.0f, static_cast<float>(SignedField(v, 10, 10)) / 511.0f,
                    static_cast<float>(SignedField(v, 20, 10)) / 511.0f, static_cast<float>(SignedField(v, 30, 2)));
        float length = std::sqrt(t.x * t.x + t.y * t.y + t.z * t.z + t.w * t.w);
        return length > 0.0f ? t / length : t;
    }
    // Any other kind is read as sixteen bytes of floats and is not normalised.
    return {data.F32(pos), data.F32(pos + 4), data.F32(pos + 8), data.F32(pos + 12)};
}

bool IsHalfPairUvType(std::uint32_t type) { return FindVertexFormat(kUsageTexCoord, type, false) != nullptr; }

bool HasSecondUvPair(std::uint32_t type)
{
    const VertexFormat* format = FindVertexFormat(kUsageTexCoord, type, false);
    return format && format->m_kind == ElementKind::kHalfPairs2;
}

glm::vec2 ReadUvPair(const ByteReader& data, std::uint64_t pos, bool flipV)
{
    float u = HalfToFloat(data.U16(pos));
    float v = HalfToFloat(data.U16(pos + 2));
    return {u, flipV ? 1.0f - v : v};
}

bool ReadWeights(const ByteReader& data, std::uint64_t pos, bool ffFile, std::uint32_t type,
                 std::uint32_t weightElements, VertexWeights& out)
{
    return ReadWeights(data, pos, FindVertexFormat(kUsageWeight, type, ffFile), weightElements, out);
}

bool ReadWeights(const ByteReader& data, std::uint64_t pos, const VertexFormat* format, std::uint32_t weightElements,
                 VertexWeights& out)
{
    // Cleared first, so a reused `out` keeps no weights of the previous vertex, even on failure.
    out = VertexWeights();
    if (!format)
        return false;
    switch (format->m_kind) {
    case ElementKind::kByte4: {
        // Four bytes that are both the presence flags and the weights (byte / 255).
        std::uint8_t b[4];
        data.Read(pos, b, 4);
        for (int k = 0; k < 4; ++k) {
            // Presence stays at the byte's own position while the weights are packed together.
            // Bytes 128, 0, 127, 0 mark positions 0 and 2 and give weights 0.502 and 0.498 with a
            // count of 2.
            out.m_present[k] = b[k];
            if (b[k] != 0)
                out.m_weights[out.m_count++] = static_cast<float>(b[k] / 255.0);
        }
        return true;
    }
    case ElementKind::kFloat4:
        for (int k = 0; k < 4; ++k) {
            // Any non-zero bit pattern counts, so -0.0 is a weight too.
            std::uint32_t bits = data.U32(pos + 4u * k);
            if (bits == 0)
                continue;
            out.m_present[k] = 1;
            out.m_weights[out.m_count++] = data.F32(pos + 4u * k);
        }
        return true;
    case ElementKind::kHalf4: {
        // The per-vertex buffers hold four elements of four weights.
        std::uint32_t elements = weightElements < 4 ? weightElements : 4;
        for (std::uint32_t e = 0; e < elements; ++e)
            for (std::uint32_t k = 0; k < 4; ++k) {
                // An element is four halves, or eight bytes, so component 2 of element 1 lies at
                // pos + 12.
                std::uint16_t half = data.U16(pos + 8u * e + 2u * k);
                if (half == 0)
                    continue;
                out.m_present[4 * e + k] = 1;
                out.m_weights[out.m_count++] = HalfToFloat(half);
            }
        return true;
    }
    default:
        return false;
    }
}

bool ReadPaletteSlots(const ByteReader& data, std::uint64_t pos, std::uint32_t type, std::uint32_t weightElements,
                      const VertexWeights& weights, std::array<std::uint8_t, 16>& slots)
{
    return ReadPaletteSlots(data, pos, FindVertexFormat(kUsagePalette, type, false), weightElements, weights, slots);
}

bool ReadPaletteSlots(const ByteReader& data, std::uint64_t pos, const VertexFormat* format,
                      std::uint32_t weightElements, const VertexWeights& weights, std::array<std::uint8_t, 16>& slots)
{
    slots = {};
    if (!format)
        return false;
    // Sixteen palette bytes belong to the vertex, but only those of the weight positions are
    // used; reading no further keeps a palette at the very end of the data inside it.
    std::uint64_t positions = std::uint64_t(weightElements) * 4u;
    if (positions > 16)
        positions = 16;
    std::uint8_t bytes[16] = {};
    data.Read(pos, bytes, static_cast<std::size_t>(positions));
    std::size_t n = 0;
    // Slots are packed in the same position order as the weights, so slots[i] goes with
    // m_weights[i]. With positions 0 and 2 present, slots[1] comes from bytes[2].
    for (std::uint64_t p = 0; p < positions; ++p)
        if (weights.m_present[p])
            slots[n++] = bytes[p];
    return true;
}

void DecodeTriangles(const ByteReader& indices, std::uint64_t pos, std::uint32_t indexCount, std::uint16_t base,
                     bool strips, std::vector<Triangle>& out)
{
    // Turned before each use, so the first triangle after a start or restart keeps its index
    // order.
    int sign = -1;
    std::uint64_t c = 0;
    // A strip window that starts in the last two indices can add nothing; it is not read, so a
    // subset that ends with its data reads nothing past it.
    const std::uint64_t end = strips ? (indexCount >= 2 ? indexCount - 2u : 0u) : indexCount;
    while (c < end) {
        std::uint64_t at = pos + c * 2;
        std::uint16_t i0 = indices.U16(at), i1 = indices.U16(at + 2), i2 = indices.U16(at + 4);
        // Tested on the stored values, before `base` is taken off and changes them. In the strip 0
        // 1 2 0xFFFF 3 4 5 the three windows that touch the marker are skipped and (3, 4, 5)
        // starts afresh.
        if (i0 == 0xFFFFu || i1 == 0xFFFFu || i2 == 0xFFFFu) {
            sign = -1;
            ++c;
            continue;
        }
        // Turned before the degenerate test, so a skipped window still counts for the winding. The
        // strip 0 1 2 3 gives (0, 1, 2) and then (2, 1, 3).
        sign = -sign;
        std::uint16_t a0 = static_cast<std::uint16_t>(i0 - base);
        std::uint16_t a1 = static_cast<std::uint16_t>(i1 - base);
        std::uint16_t a2 = static_cast<std::uint16_t>(i2 - base);
        if (strips) {
            if (a0 != a1 && a0 != a2 && a1 != a2)
                out.push_back(sign > 0 ? Triangle {a0, a1, a2} : Triangle {a1, a0, a2});
            ++c;
        } else {
            out.push_back({a0, a1, a2});
            c += 3;
        }
    }
}
