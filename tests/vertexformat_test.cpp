// Every entry of the vertex-format table decodes what the encoder writes for it, and re-encodes
// the decoded value to the same bytes, in both byte orders; the sizes the encoder and the
// game-type scorer use are the table's.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

#include "edit/vertexencode.h"
#include "scene/vertexdecode.h"
#include "tmc/vertexformat.h"

namespace {

// Compares component by component, with the tolerance as an absolute bound. The condition is
// written as a negated "<=" so that a NaN, for which all such comparisons are false, counts as a
// mismatch.
bool Near(const glm::vec4& a, const glm::vec4& b, float tolerance)
{
    for (int c = 0; c < 4; ++c)
        if (!(std::fabs(a[c] - b[c]) <= tolerance))
            return false;
    return true;
}

// The element written, decoded and written again; `first` and `second` the two byte images.
struct RoundTrip {
    // Both images start with the same filler, so they can be compared whole and a byte that was
    // never written still holds 0xAB.
    std::vector<std::uint8_t> m_first = std::vector<std::uint8_t>(64, 0xAB);
    std::vector<std::uint8_t> m_second = std::vector<std::uint8_t>(64, 0xAB);
    bool m_big = false;
    // Reads the first image in the byte order m_big holds at the time of the call, so m_big has to
    // be set before a reader is made.
    ByteReader Reader() const { return ByteReader(m_first.data(), m_first.size(), m_big); }
};

// Labels a failure with the combination that caused it, since one test body runs them all. The
// longest text is about 60 characters and fits the buffer.
std::string Name(const VertexFormat& f, bool big, bool ff)
{
    char text[96];
    std::snprintf(text, sizeof text, "usage %u type 0x%X %s %s", unsigned(f.m_usage), unsigned(f.m_type),
                  big ? "big-endian" : "little-endian", ff ? "0xFF file" : "ordinary file");
    return text;
}

} // namespace

TEST(VertexFormat, EveryEntryDecodesWhatIsEncodedAndReencodesToTheSameBytes)
{
    const auto formats = VertexFormats();
    // An empty table would let the loops pass without checking anything.
    ASSERT_FALSE(formats.empty());
    for (const VertexFormat& f : formats)
        for (bool big : {false, true})
            for (bool ff : {false, true}) {
                // Packed entries run only as 0xFF files and ordinary ones only as the others,
                // which leaves two runs each, one per byte order. An entry of neither family runs
                // in both kinds of file, so four times.
                if ((f.m_family == VertexFamily::kPacked && !ff) || (f.m_family == VertexFamily::kOrdinary && ff))
                    continue;
                SCOPED_TRACE(Name(f, big, ff));
                // Compares addresses: the lookup must return this very entry, not one that looks
                // the same. This works only while VertexFormats() gives a view of the table rather
                // than a copy.
                ASSERT_EQ(FindVertexFormat(f.m_usage, f.m_type, ff), &f);
                EXPECT_EQ(f.m_bytes, ElementKindBytes(f.m_kind));
                RoundTrip t;
                t.m_big = big;
                // One element by default; the weight and palette case replaces this because it
                // writes more.
                std::uint32_t written = f.m_bytes;
                switch (f.m_usage) {
                case kUsagePosition: {
                    // These numbers have exact float representations, so the position can be
                    // compared for equality without a tolerance.
                    const glm::vec3 p(1.5f, -2.25f, 1000.125f);
                    EXPECT_TRUE(IsAcceptedPositionType(ff, f.m_type));
                    EXPECT_EQ(PositionBytes(), f.m_bytes);
                    PutPosition(t.m_first.data(), p, big);
                    const glm::vec3 back = ReadPosition(t.Reader(), 0);
                    EXPECT_EQ(back, p);
                    PutPosition(t.m_second.data(), back, big);
                    break;
                }
                case kUsageNormal: {
                    // Normalised first because the decoded direction is compared with it directly;
                    // the tolerance of 0.002 leaves room for formats that round the components.
                    const glm::vec3 n = glm::normalize(glm::vec3(0.3f, -0.5f, 0.8f));
                    EXPECT_EQ(NormalBytes(f.m_type, ff), f.m_bytes);
                    ASSERT_TRUE(PutNormal(t.m_first.data(), n, f.m_type, ff, big));
                    glm::vec3 back;
                    ASSERT_TRUE(DecodeNormal(t.Reader(), 0, f.m_type, ff, back));
                    EXPECT_TRUE(Near(glm::vec4(back, 0.0f), glm::vec4(n, 0.0f), 2e-3f));
                    // Encodes the decoded normal, not the original: a value that already went
                    // through rounding must land on the same bytes again.
                    ASSERT_TRUE(PutNormal(t.m_second.data(), back, f.m_type, ff, big));
                    break;
                }
                case kUsageTangent: {
                    // Already of unit length (0.36 + 0.64 = 1), so it can be compared with the
                    // normalised result. The negative w checks that the sign survives: losing it
                    // would make a difference of 2, far above the tolerance.
                    const glm::vec4 tangent(0.6f, 0.0f, -0.8f, -1.0f);
                    EXPECT_EQ(TangentBytes(f.m_type), f.m_bytes);
                    PutTangent(t.m_first.data(), tangent, f.m_type, big);
                    glm::vec4 back = DecodeTangent(t.Reader(), 0, f.m_type);
                    // The writers take the direction of xyz and the sign of w.
                    back = glm::vec4(glm::normalize(glm::vec3(back)), back.w < 0.0f ? -1.0f : 1.0f);
                    EXPECT_TRUE(Near(back, tangent, 2e-3f));
                    PutTangent(t.m_second.data(), back, f.m_type, big);
                    break;
                }
                case kUsageTexCoord: {
                    // All four values are exact in half precision, so equality is expected. They
                    // include a negative one and one above 1, which a format clamped to 0..1 would
                    // lose.
                    const glm::vec2 uv[2] = {{0.25f, 0.75f}, {-1.5f, 2.0f}};
                    // A type with a second pair stores it 4 bytes after the first, hence the
                    // offsets 4 * k below.
                    const int pairs = HasSecondUvPair(f.m_type) ? 2 : 1;
                    EXPECT_TRUE(IsHalfPairUvType(f.m_type));
                    EXPECT_EQ(UvBytes(f.m_type), f.m_bytes);
                    for (int k = 0; k < pairs; ++k)
                        PutUvPair(t.m_first.data() + 4 * k, uv[k], big);
                    for (int k = 0; k < pairs; ++k) {
                        const glm::vec2 back = ReadUvPair(t.Reader(), 4u * k, false);
                        EXPECT_EQ(back, uv[k]);
                        PutUvPair(t.m_second.data() + 4 * k, back, big);
                    }
                    break;
                }
                // The two usages share a case because palette slots are read with the help of the
                // weights decoded before them.
                case kUsageWeight:
                case kUsagePalette: {
                    // Weights of the family's weight code (the one under test, or the first one
                    // for a palette), then the palette bytes behind them.
                    std::uint32_t weightType = f.m_type;
                    // The code of a palette entry says nothing about weights, so a weight code is
                    // looked up. Asking FindVertexFormat for the same entry back skips weight
                    // entries that do not apply to this kind of file.
                    if (f.m_usage == kUsagePalette)
                        for (const VertexFormat& w : formats)
                            if (w.m_usage == kUsageWeight && FindVertexFormat(kUsageWeight, w.m_type, ff) == &w) {
                                weightType = w.m_type;
                                break;
                            }
                    const std::uint32_t elements = 2;
                    // All four influences have to fit into the two elements, or the counts of 4
                    // expected below could not be reached.
                    const std::uint32_t capacity = WeightCapacity(ff, weightType, elements);
                    ASSERT_GE(capacity, 4u);
                    const std::uint32_t bytes = WeightBytes(ff, weightType, elements);
                    // The weights add up to 1 and are in descending order, and the slots are all
                    // different, so a swapped slot shows up in the comparison.
                    const float weights[4] = {0.5f, 0.25f, 0.125f, 0.125f};
                    const std::uint8_t slots[4] = {7, 3, 9, 1};
                    std::array<std::uint8_t, 16> stored {};
                    // Besides writing the weights, the call fills the slot array that PutPalette
                    // takes afterwards, so it has to run first.
                    ASSERT_EQ(PutWeights(t.m_first.data(), ff, weightType, elements, weights, slots, 4, big, stored), 4u);
                    if (f.m_usage == kUsagePalette) {
                        EXPECT_TRUE(IsPaletteType(f.m_type));
                        // The table gives the size of a single element, so the size is asked for 1
                        // here although two elements are written.
                        EXPECT_EQ(PaletteBytes(1), f.m_bytes);
                        PutPalette(t.m_first.data() + bytes, stored, 4, elements);
                    } else {
                        EXPECT_EQ(WeightBytes(ff, f.m_type, 1), f.m_bytes);
                    }
                    VertexWeights back;
                    // The weights must be decoded before the palette, because ReadPaletteSlots
                    // takes them as input.
                    ASSERT_TRUE(ReadWeights(t.Reader(), 0, ff, weightType, elements, back));
                    ASSERT_EQ(back.m_count, 4u);
                    // The tolerance is one step of an 8-bit weight: 0.5 would be 127.5 steps of
                    // 255 and cannot be held exactly in that form.
                    for (int k = 0; k < 4; ++k)
                        EXPECT_NEAR(back.m_weights[k], weights[k], 1.0 / 255.0);
                    std::array<std::uint8_t, 16> backSlots {};
                    std::array<std::uint8_t, 16> again {};
                    // Uses the decoded weights but the original slots, since a weight entry on its
                    // own has no palette to read slots from.
                    ASSERT_EQ(PutWeights(t.m_second.data(), ff, weightType, elements, back.m_weights.data(), slots, 4, big,
                                         again),
                              4u);
                    if (f.m_usage == kUsagePalette) {
                        ASSERT_TRUE(ReadPaletteSlots(t.Reader(), bytes, f.m_type, elements, back, backSlots));
                        for (int k = 0; k < 4; ++k)
                            EXPECT_EQ(backSlots[k], slots[k]);
                        // Writes the slots that were read back, so the comparison of the two
                        // images also covers the palette reader.
                        PutPalette(t.m_second.data() + bytes, backSlots, 4, elements);
                    }
                    // The filler check below starts here, so the length has to include the palette
                    // when one was written behind the weights.
                    written = bytes + (f.m_usage == kUsagePalette ? PaletteBytes(elements) : 0);
                    break;
                }
                default:
                    // A table entry with a usage that has no case above fails here instead of
                    // passing unchecked.
                    ADD_FAILURE() << "a usage the test does not know";
                }
                // Compares all 64 bytes, filler included, so a stray write in only one image is
                // found here; one made in both is left to the loop below.
                EXPECT_EQ(t.m_first, t.m_second);
                // Nothing past the element was touched.
                for (std::size_t i = written; i < t.m_first.size(); ++i)
                    ASSERT_EQ(t.m_first[i], 0xAB) << "byte " << i;
            }
}

TEST(VertexFormat, FamiliesAndTheTangentDefault)
{
    // One lookup and its expected result. With known false the size is not compared, and the 0 is
    // only a placeholder.
    struct Case {
        std::uint16_t usage;
        std::uint32_t type;
        bool ff;
        bool known;
        std::uint32_t bytes;
    } cases[] = {
        {kUsagePosition, 0x2A23B9, true, true, 12},  {kUsagePosition, 0x2A23B9, false, false, 0},
        {kUsagePosition, 2, false, true, 12},        {kUsagePosition, 2, true, false, 0},
        {kUsageNormal, 11, false, true, 6},          {kUsageNormal, 11, true, false, 0},
        {kUsageWeight, 10, true, true, 4},           {kUsageWeight, 10, false, false, 0},
        {kUsageWeight, 11, false, true, 8},          {kUsageTangent, 0x1A2187, true, true, 4},
        {kUsageTangentAlt, 0x20B, false, true, 4},   {kUsageTangent, 0x30, false, true, 16},
        {kUsageTangentAlt, 0, true, true, 16},       {4, 2, false, false, 0},
        {kUsageTexCoord, 2, false, false, 0},        {kUsagePalette, 7, true, false, 0},
    };
    // The rows show that a code has meaning only together with its usage and kind of file: 11 is a
    // 6-byte normal and an 8-byte weight in ordinary files, but no normal in 0xFF files.
    for (const Case& c : cases) {
        const VertexFormat* f = FindVertexFormat(c.usage, c.type, c.ff);
        EXPECT_EQ(f != nullptr, c.known) << c.usage << " " << std::hex << c.type;
        // A lookup that wrongly found nothing has already been reported above, so the guard only
        // keeps the null pointer from being read.
        if (f)
            EXPECT_EQ(f->m_bytes, c.bytes) << c.usage << " " << std::hex << c.type;
    }
    // The alternative tangent usage shares the plain tangent's name, and a usage without a name of
    // its own gives "other" rather than null.
    EXPECT_STREQ(VertexUsageName(kUsageTangentAlt), "tangent");
    EXPECT_STREQ(VertexUsageName(4), "other");
}
