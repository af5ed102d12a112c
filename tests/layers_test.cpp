/*
 * Builds small TMC models from descriptions, reads them back and compares the buffer layers,
 * material colour records and model info entries with what went in. Well-formed cases run
 * ModelDesc through ReadModel, with a second BuildModel of the same description supplying section
 * positions and raw bytes. The malformed cases assemble one section by hand, wrap it with BuildTmc
 * and pass the bytes to ReadTmcBytes. Those cases also look at the messages the reader collected,
 * since damaged input is meant to be reported and still leave a usable model.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixture/model.h"

using namespace fixture;

namespace {

bool Has(const std::string& messages, const std::string& text) { return messages.find(text) != std::string::npos; }

// Expected for an IdxLay section as well as a VtxLay one: the text is the same for both, so it
// does not tell which layer was at fault.
const char* kMismatch = "ParseVtxLayer Error!! header.m_offsetArr1.size() != header.m_offsetArr2.size()\n";

} // namespace

TEST(Layers, BuffersInTheCompanionOrInTheTmc)
{
    for (bool inCompanion : {true, false}) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (inCompanion ? "companion" : "tmc") << (bigEndian ? " big" : ""));
            ModelDesc d;
            d.bigEndian = bigEndian;
            d.buffersInCompanion = inCompanion;
            d.vertexBuffers = {Bytes(40, 1), Bytes(24, 2)};
            d.indexBuffers = {IndexBuffer({0, 1, 2, 2, 1, 3}, bigEndian)};
            ModelFiles files = BuildModel(d);
            ReadBack r = ReadModel(d);
            const TmcModel& m = *r.model;
            ASSERT_EQ(m.m_vtxLayer.m_bufferArr.size(), 2u);
            ASSERT_EQ(m.m_idxLayer.m_bufferArr.size(), 1u);
            EXPECT_EQ(m.m_vtxLayer.m_bufferArr[1].m_size, 24u);
            // Six indices of two bytes each.
            EXPECT_EQ(m.m_idxLayer.m_bufferArr[0].m_size, 12u);
            EXPECT_EQ(m.m_vtxLayer.m_sectionIndex, 0);
            EXPECT_EQ(m.m_idxLayer.m_sectionIndex, 1);
            const std::uint32_t vtxPos = files.tmc.positions.at(kSlotVtxLay);
            if (inCompanion) {
                // Buffers are placed relative to the companion's blocks.
                EXPECT_EQ(m.m_vtxLayer.m_filePos, 0u);
                EXPECT_EQ(m.m_vtxLayer.m_bufferArr[0].m_offset, 0u);
                // The first buffer's 40 bytes are padded to the next multiple of 16, so the second
                // starts at 48. Nothing is padded after the last one, which makes the block 48 +
                // 24 = 72 bytes.
                EXPECT_EQ(m.m_vtxLayer.m_bufferArr[1].m_offset, 48u);
                EXPECT_EQ(m.m_vtxBlockData.size(), 72u);
            } else {
                EXPECT_EQ(m.m_vtxLayer.m_filePos, vtxPos);
                // Inside the TMC, offsets count from the start of the file, so the section's own
                // position is added. The first buffer begins 48 bytes into its section.
                EXPECT_EQ(m.m_vtxLayer.m_bufferArr[0].m_offset, vtxPos + 48);
                EXPECT_EQ(m.m_idxLayer.m_bufferArr[0].m_offset, files.tmc.positions.at(kSlotIdxLay) + 48);
            }
        }
    }
}

// Two tables of unequal length leave the layer without buffers and give the message. Two empty
// tables are equal in length, so the last case expects no buffers and no message either.
TEST(Layers, TableLengthMismatch)
{
    struct Case {
        const char* name;
        std::vector<std::uint32_t> offsets, sizes;
        bool mismatch;
    } cases[] = {
        {"VtxLay", {0x40, 0x80}, {}, true}, // table 2 absent: its position is 0
        {"IdxLay", {0x40}, {}, true},
        {"VtxLay", {}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Tmc tmc;
        tmc.sections[0] = LayerSection(c.name, c.offsets, c.sizes, false);
        ReadBack r = ReadTmcBytes(BuildTmc(tmc).bytes, 2);
        EXPECT_EQ(Has(r.messages, kMismatch), c.mismatch) << r.messages;
        EXPECT_TRUE(r.model->m_vtxLayer.m_bufferArr.empty());
        EXPECT_TRUE(r.model->m_idxLayer.m_bufferArr.empty());
    }
}

TEST(MaterialColours, RecordsInBothByteOrders)
{
    for (bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian);
        ModelDesc d;
        d.bigEndian = bigEndian;
        MtrColDesc a;
        a.colors[0] = {0.25f, 0.5f, 0.75f, 1.0f};
        a.colors[2] = {1, 1, 1, 30.0f};
        a.colors[12] = {-1, 2, 3, 4};
        a.word = 0xC0FFEE;
        a.pairs = {{1, 2}, {3, 4}};
        // Thirteen colours of 16 bytes take 208 bytes, then the word sits at 208 and the pair
        // count at 212.
        MtrColDesc b; // no pairs: the record ends at 216
        b.colors[1] = {0, 0, 1, 0.5f};
        d.materials = {a, b};
        ModelFiles files = BuildModel(d);
        // The bytes of 1.0f, 0x3F800000. Looking at the file itself catches a builder and a reader
        // that both use the wrong byte order, which reading back alone would let through.
        const Bytes one = bigEndian ? Bytes {0x3F, 0x80, 0, 0} : Bytes {0, 0, 0x80, 0x3F};
        const std::uint32_t at = files.tmc.positions.at(kSlotMtrCol) + 64 + 12; // record 0, colour 0, alpha
        EXPECT_TRUE(std::equal(one.begin(), one.end(), files.tmc.bytes.begin() + at));

        ReadBack r = ReadModel(d);
        const auto& records = r.model->m_mtrColArr;
        ASSERT_EQ(records.size(), 2u);
        EXPECT_EQ(r.model->m_mtrCol.m_sectionIndex, 0);
        EXPECT_EQ(records[0].m_colors[0], (std::array<float, 4> {0.25f, 0.5f, 0.75f, 1.0f}));
        EXPECT_EQ(records[0].m_colors[2][3], 30.0f);
        EXPECT_EQ(records[0].m_colors[12][0], -1.0f);
        EXPECT_EQ(records[0].m_mtrColWord, 0xC0FFEEu);
        EXPECT_EQ(records[0].m_pairCount, 2u);
        EXPECT_EQ(records[0].m_pairArr[1], std::make_pair(3u, 4u));
        EXPECT_EQ(records[1].m_colors[1][3], 0.5f);
        EXPECT_EQ(records[1].m_pairCount, 0u);
        EXPECT_TRUE(records[1].m_pairArr.empty());
        EXPECT_EQ(MtrColOf(records, 1), &records[1]);
        // An index one past the last record gives null.
        EXPECT_EQ(MtrColOf(records, 2), nullptr);
    }
}

TEST(MaterialColours, PairCountBeyondTheFileIsClipped)
{
    MtrColDesc a;
    a.pairs = {{1, 2}};
    Bytes section = MtrColSection({a}, false);
    // Record 0 lies at 64; its pair count at 64 + 212 claims four billion pairs.
    section[64 + 212 + 3] = 0xFF;
    // With the low bytes still holding the true count of 1, the little-endian value becomes
    // 0xFFFF0001, or 4294901761.
    section[64 + 212 + 2] = 0xFF;
    Tmc tmc;
    tmc.sections[0] = section;
    ReadBack r = ReadTmcBytes(BuildTmc(tmc).bytes, 2);
    ASSERT_EQ(r.model->m_mtrColArr.size(), 1u);
    // The stored count must be lowered to the pairs really read, so that loops over m_pairCount
    // stay inside m_pairArr. The limit of 16 is loose because the number depends on how many bytes
    // follow the count.
    EXPECT_EQ(r.model->m_mtrColArr[0].m_pairCount, r.model->m_mtrColArr[0].m_pairArr.size());
    EXPECT_LT(r.model->m_mtrColArr[0].m_pairCount, 16u);
    EXPECT_TRUE(Has(r.messages, "is shorter than its contents say")) << r.messages;
}

TEST(ModelInfo, EntriesByGameType)
{
    struct Case {
        int gameType;
        // What 2.75 reads back as: types 0 and 1 cut it to 2, where rounding would give 3. Types 3
        // and 5 still keep the entry, but its values are 0.
        std::uint32_t expected;
    } cases[] = {{0, 2}, {1, 2}, {3, 0}, {5, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gameType);
        ModelDesc d;
        d.gameType = c.gameType;
        d.info = {{3, {{2.75f, 1.0f, 0.5f, 7.0f}}}, {4, {}}};
        ReadBack r = ReadModel(d);
        const auto& info = r.model->m_mdlInfoArr;
        ASSERT_EQ(info.size(), 2u);
        EXPECT_EQ(r.model->m_mdlInfo.m_sectionIndex, 0);
        EXPECT_EQ(info[0].m_objGeoIndex, 3);
        EXPECT_EQ(info[0].m_infoShorts[1], 0xC2C2);
        ASSERT_EQ(info[0].m_entryArr.size(), 1u);
        EXPECT_EQ(info[0].m_entryArr[0].m_entryValues[0], c.expected);
        EXPECT_EQ(info[0].m_entryArr[0].m_entryValues[3], c.expected ? 7u : 0u);
        EXPECT_TRUE(info[1].m_entryArr.empty());
        EXPECT_EQ(info[1].m_objGeoIndex, 4);
    }
}
