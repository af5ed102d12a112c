/*
 * Checks the vertex and index decoders against values worked out by hand. The decoding tests write
 * numbers into a Buffer, take a ByteReader over the result and compare what the decoder returns.
 * They do so once little-endian and once big-endian, so a value read with the wrong width or byte
 * order shows up. Weights come before palette slots, because the weights that ReadWeights kept
 * decide which palette bytes ReadPaletteSlots picks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "scene/vertexdecode.h"
#include "base/bytewriter.h"

namespace {

float Bits(std::uint32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Comparing bit patterns tells 0.0 from -0.0, which == treats as equal. The copy through memcpy
// avoids reading a float through an integer pointer.
std::uint32_t BitsOf(float f)
{
    std::uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Pairs a writer with a reader of the same byte order. The tests finish writing before they call
// Reader().
struct Buffer {
    ByteWriter w;
    explicit Buffer(bool big = false) : w(big) {}
    ByteReader Reader() const { return ByteReader(w.Bytes(), w.BigEndian()); }
};

} // namespace

TEST(HalfToFloat, NormalSubnormalZeroAndTopExponent)
{
    // The top exponent is decoded as an ordinary one: 0x7C00 gives 65536, not infinity. Subnormals
    // are multiples of 2^-24, so 0x0200 is 512 * 2^-24 = 2^-15. The sign of zero survives.
    struct Case {
        std::uint16_t half;
        std::uint32_t bits;
    } cases[] = {
        {0x3C00, BitsOf(1.0f)},     {0x3400, BitsOf(0.25f)},      {0xC000, BitsOf(-2.0f)},
        {0x3800, BitsOf(0.5f)},     {0x0001, BitsOf(std::ldexp(1.0f, -24))},
        {0x03FF, BitsOf(std::ldexp(1023.0f, -24))}, {0x0200, BitsOf(std::ldexp(1.0f, -15))},
        {0x0000, 0x00000000u},      {0x8000, 0x80000000u},
        {0x7C00, BitsOf(65536.0f)}, {0xFC00, BitsOf(-65536.0f)}, {0x7BFF, BitsOf(65504.0f)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BitsOf(HalfToFloat(c.half)), c.bits) << std::hex << c.half;
}

TEST(VertexDecode, PositionTypesByFamily)
{
    // The first argument selects the family, and the two families accept different types: 2 is
    // good only for false, 0x2A23B9 only for true.
    EXPECT_TRUE(IsAcceptedPositionType(true, 0x2A23B9));
    EXPECT_TRUE(IsAcceptedPositionType(true, 0x811));
    EXPECT_FALSE(IsAcceptedPositionType(true, 2));
    EXPECT_TRUE(IsAcceptedPositionType(false, 2));
    EXPECT_TRUE(IsAcceptedPositionType(false, 3));
    EXPECT_FALSE(IsAcceptedPositionType(false, 0x2A23B9));
    EXPECT_FALSE(IsAcceptedPositionType(false, 0));
}

TEST(VertexDecode, NormalTable)
{
    struct Case {
        std::uint32_t type;
        bool ff;
        std::vector<std::uint16_t> halves; // written as 16-bit words
        bool known;
        glm::vec3 expect;
    };
    auto inv = 1.0f / std::sqrt(2.0f);
    // Type 0x2A2190 packs signed fields of 11, 11 and 10 bits and is scaled to length 1, so x =
    // 0x7FF, which is -1 as a field, becomes -1.0. The 16-bit types are not rescaled: (1, -0.5,
    // 0.25) comes back as stored, and their fourth word is ignored. An unknown type, or 11 with ff
    // set, returns false and gives (0, 0, 1).
    Case cases[] = {
        {0x2A2190, false, {0x07FF, 0x0000}, true, {-1, 0, 0}},
        {0x2A2190, true, {0x03FF, 0x0000}, true, {1, 0, 0}},
        // y = 1023 at bits 11..21, z = 511 at bits 22..31: (0, 1, 1) scaled to length 1
        {0x2A2190, false, {0xF800, 0x7FDF & 0xFFFF}, true, {0, inv, inv}},
        {0x2A2190, false, {0x0000, 0x0000}, true, {0, 0, 0}}, // zero stays zero
        {0x20E, true, {0x7FFF, 0x8001, 0x0000, 0x1234}, true, {1, -1, 0}},
        {11, false, {0x3C00, 0xB800, 0x3400, 0x7777}, true, {1, -0.5f, 0.25f}},
        {11, true, {0x3C00, 0xB800, 0x3400, 0x7777}, false, {0, 0, 1}},
        {0x1234, false, {0x3C00, 0, 0, 0}, false, {0, 0, 1}},
    };
    for (bool big : {false, true})
        for (const Case& c : cases) {
            Buffer b(big);
            // Starting at offset 3 shows that the decoder needs no alignment.
            b.w.Zeros(3);
            // The packed normal is one 32-bit word and must be written as one. Two 16-bit writes
            // would put the low half first in the big-endian buffer too.
            if (c.type == 0x2A2190)
                b.w.U32(std::uint32_t(c.halves[1]) << 16 | c.halves[0]);
            else
                for (auto h : c.halves)
                    b.w.U16(h);
            // Left unset on purpose of the check below: DecodeNormal has to fill it even when it
            // returns false.
            glm::vec3 n;
            EXPECT_EQ(DecodeNormal(b.Reader(), 3, c.type, c.ff, n), c.known) << std::hex << c.type;
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(n[k], c.expect[k], 1e-6) << std::hex << c.type << " " << k << " big " << big;
        }
}

TEST(VertexDecode, FloatNormalAndTangents)
{
    for (bool big : {false, true}) {
        Buffer b(big);
        // These four floats fill bytes 0 to 15, so the packed tangents that follow lie at offsets
        // 16, 20 and 24.
        for (float f : {0.25f, -0.5f, 2.0f, 7.0f})
            b.w.F32(f);
        b.w.U32(511u | 1u << 30);  // (1, 0, 0, 1) before scaling
        b.w.U32(0u);                // zero stays zero
        b.w.U32(0x1FFu << 10 | 3u << 30); // (0, 1, 0, -1) before scaling
        ByteReader r = b.Reader();
        glm::vec3 n;
        ASSERT_TRUE(DecodeNormal(r, 0, 2, true, n));
        // Float normals are returned unscaled; this one is longer than 1.
        EXPECT_EQ(n, glm::vec3(0.25f, -0.5f, 2.0f));
        EXPECT_TRUE(DecodeNormal(r, 0, 3, false, n));
        EXPECT_EQ(DecodeTangent(r, 0, 0x30), glm::vec4(0.25f, -0.5f, 2.0f, 7.0f));
        for (std::uint32_t type : {0x1A2187u, 0x20Bu}) {
            // The scaling counts w in the length: (1, 0, 0, 1) has length sqrt(2), so x and w both
            // become 0.7071. The two-bit w is signed, which makes the stored 3 a -1.
            glm::vec4 t = DecodeTangent(r, 16, type);
            EXPECT_NEAR(t.x, 0.70710678f, 1e-6);
            EXPECT_EQ(t.y, 0.0f);
            EXPECT_NEAR(t.w, 0.70710678f, 1e-6);
            // A zero vector has no length to divide by and must come back as zero, not NaN.
            EXPECT_EQ(DecodeTangent(r, 20, type), glm::vec4(0.0f));
            glm::vec4 u = DecodeTangent(r, 24, type);
            EXPECT_NEAR(u.y, 0.70710678f, 1e-6);
            EXPECT_NEAR(u.w, -0.70710678f, 1e-6);
        }
    }
}

TEST(VertexDecode, TexCoordPairs)
{
    for (std::uint32_t type : {0x1A2360u, 0x2C235Fu, 0x80Fu, 0x808u, 0xAu, 0xBu})
        EXPECT_TRUE(IsHalfPairUvType(type)) << std::hex << type;
    EXPECT_FALSE(IsHalfPairUvType(2));
    EXPECT_TRUE(HasSecondUvPair(0x80F));
    EXPECT_TRUE(HasSecondUvPair(0xB));
    EXPECT_FALSE(HasSecondUvPair(0xA));
    for (bool big : {false, true}) {
        Buffer b(big);
        b.w.U16(0x3C00);
        b.w.U16(0x3400);
        EXPECT_EQ(ReadUvPair(b.Reader(), 0, false), glm::vec2(1.0f, 0.25f));
        // The last argument flips v: 0x3400 is 0.25, so 1 - 0.25 = 0.75, while u stays 1.
        EXPECT_EQ(ReadUvPair(b.Reader(), 0, true), glm::vec2(1.0f, 0.75f));
    }
}

TEST(VertexDecode, WeightTableAndPaletteSlots)
{
    // One weight stream and what should be left of it. Zero weights are dropped and the palette
    // bytes at the same positions go with them.
    struct Case {
        const char* what;
        bool ff;
        std::uint32_t type;
        std::uint32_t elements;
        std::vector<std::uint8_t> weightBytes; // little-endian picture of the stored values
        std::vector<float> weights;
        std::vector<std::uint8_t> slots; // from palette bytes 0..15 = 3 9 5 7 then 10 + p
    };
    auto le16 = [](std::vector<std::uint16_t> v) {
        std::vector<std::uint8_t> out;
        for (auto h : v) {
            out.push_back(static_cast<std::uint8_t>(h));
            out.push_back(static_cast<std::uint8_t>(h >> 8));
        }
        return out;
    };
    auto le32f = [](std::vector<std::uint32_t> v) {
        std::vector<std::uint8_t> out;
        for (auto x : v)
            for (int i = 0; i < 4; ++i)
                out.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
        return out;
    };
    // In the first case the bytes 0x80, 0, 0x7F, 0 keep positions 0 and 2, so the slots are
    // palette bytes 0 and 2, which are 3 and 5. The float case shows that only positive zero is
    // dropped: -0.0 at position 3 stays and takes slot 7. With two elements, positions 4 to 7
    // continue into palette bytes 4 to 7.
    Case cases[] = {
        {"ff bytes", true, 0x1A2086, 1, {0x80, 0, 0x7F, 0}, {float(128 / 255.0), float(127 / 255.0)}, {3, 5}},
        {"ff 10", true, 10, 1, {0, 0xFF, 0, 0}, {1.0f}, {9}},
        {"ordinary 13", false, 13, 1, {0x80, 0, 0x7F, 0}, {float(128 / 255.0), float(127 / 255.0)}, {3, 5}},
        {"ordinary bytes type in ff", true, 13, 1, {1, 1, 1, 1}, {}, {}},
        {"float", false, 3, 1, le32f({BitsOf(0.5f), 0, BitsOf(0.5f), 0x80000000u}), {0.5f, 0.5f, -0.0f}, {3, 5, 7}},
        {"half", false, 11, 1, le16({0x3800, 0, 0x3800, 0}), {0.5f, 0.5f}, {3, 5}},
        {"half two elements", false, 11, 2, le16({0x3C00, 0x3C00, 0x3C00, 0x3C00, 0x3800, 0x3800, 0x3800, 0x3800}),
         {1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 0.5f}, {3, 9, 5, 7, 14, 15, 16, 17}},
        {"half in ff", true, 11, 1, le16({0x3800, 0, 0, 0}), {}, {}},
        {"unknown", false, 0x99, 1, {1, 1, 1, 1}, {}, {}},
    };
    for (bool big : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (big ? " big" : " little"));
            // Store the values in the buffer's byte order: reverse each 16- or 32-bit unit.
            std::vector<std::uint8_t> stored = c.weightBytes;
            // Type 11 holds 16-bit halves and type 3 holds 32-bit floats. The others are single
            // bytes, which byte order does not touch.
            std::size_t unit = c.type == 11 ? 2 : c.type == 3 ? 4 : 1;
            if (big)
                for (std::size_t i = 0; i + unit <= stored.size(); i += unit)
                    std::reverse(stored.begin() + i, stored.begin() + i + unit);
            Buffer b(big);
            b.w.Raw(stored);
            // The longest weight data here is 16 bytes, so padding puts the palette at offset 32
            // in all cases.
            b.w.PadTo(32);
            for (std::uint8_t p : {3, 9, 5, 7})
                b.w.U8(p);
            for (int p = 4; p < 16; ++p)
                b.w.U8(static_cast<std::uint8_t>(10 + p));
            ByteReader r = b.Reader();
            VertexWeights w;
            bool known = ReadWeights(r, 0, c.ff, c.type, c.elements, w);
            // An unknown type must also leave no weights, which the empty lists in the table
            // check.
            EXPECT_EQ(known, c.type != 0x99 && !(c.ff && (c.type == 13 || c.type == 11)));
            // Stops here on a mismatch, since the loop below indexes both arrays by the expected
            // count.
            ASSERT_EQ(w.m_count, c.weights.size());
            for (std::size_t k = 0; k < c.weights.size(); ++k)
                EXPECT_EQ(BitsOf(w.m_weights[k]), BitsOf(c.weights[k])) << k;
            std::array<std::uint8_t, 16> slots;
            for (std::uint32_t palType : {0x1A2286u, 0x182886u, 0x10Au, 5u}) {
                ASSERT_TRUE(ReadPaletteSlots(r, 32, palType, c.elements, w, slots));
                for (std::size_t k = 0; k < c.slots.size(); ++k)
                    EXPECT_EQ(slots[k], c.slots[k]) << k;
            }
            // A refused palette type must clear all 16 slots, including those filled by the calls
            // above.
            EXPECT_FALSE(ReadPaletteSlots(r, 32, 7, c.elements, w, slots));
            EXPECT_EQ(slots, (std::array<std::uint8_t, 16> {}));
        }
}

TEST(VertexDecode, StripsAndLists)
{
    struct Case {
        std::vector<std::uint16_t> indices;
        std::uint16_t base;
        bool strips;
        std::vector<Triangle> expect;
    };
    // Every second strip window swaps its first two indices to keep the winding: (1, 2, 3) becomes
    // (2, 1, 3). A window with a repeat is dropped but still counts for this, so 0, 0, 1, 2 gives
    // (1, 0, 2). The restart mark 0xFFFF is tested on the stored index, before the base is
    // subtracted, so 1 - 2 = 0xFFFF is still a valid corner.
    Case cases[] = {
        {{0, 1, 2, 3}, 0, true, {{0, 1, 2}, {2, 1, 3}}},
        {{0, 1, 2, 0xFFFF, 3, 4, 5}, 0, true, {{0, 1, 2}, {3, 4, 5}}},
        {{0, 0, 1, 2}, 0, true, {{1, 0, 2}}},
        {{10, 11, 12, 13}, 10, true, {{0, 1, 2}, {2, 1, 3}}},
        {{1, 2, 3}, 2, true, {{0xFFFF, 0, 1}}}, // the base is subtracted modulo 2^16
        {{0, 1, 2, 2, 1, 3}, 0, false, {{0, 1, 2}, {2, 1, 3}}},
        {{0, 0, 0}, 0, false, {{0, 0, 0}}}, // lists are not tested for repeats
        {{5, 6, 7, 8}, 5, false, {{0, 1, 2}, {3, 0xFFFB, 0xFFFB}}}, // the last window reads past the end (zeros)
        {{}, 0, true, {}},
    };
    for (bool big : {false, true})
        for (const Case& c : cases) {
            Buffer b(big);
            b.w.U16(0x4242); // the subset starts after one index
            for (auto i : c.indices)
                b.w.U16(i);
            std::vector<Triangle> out;
            ByteReader r = b.Reader();
            // The start is given in bytes, so 2 skips the one index written first.
            DecodeTriangles(r, 2, static_cast<std::uint32_t>(c.indices.size()), c.base, c.strips, out);
            EXPECT_EQ(out, c.expect) << c.indices.size() << " strips " << c.strips;
            // Strips ending with the data read nothing past it; only a ragged list does.
            EXPECT_EQ(r.Overrun(), !c.strips && c.indices.size() % 3 != 0);
        }
}

TEST(VertexDecode, MeshKey)
{
    EXPECT_EQ(MeshKey(0, 0), 0u);
    // 3 * 1000 + 7 = 3007.
    EXPECT_EQ(MeshKey(3, 7), 3007u);
}
