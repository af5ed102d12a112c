// A whole model with every section kind of the model's own, cut short and damaged: reading must
// neither crash nor read outside the file, and what it keeps must stay consistent.
#include <gtest/gtest.h>

#include <random>

#include "fixture/model.h"

using namespace fixture;

namespace {

// The elements at 0, 12, 16 and 20 fill a 28-byte vertex, and the buffers hold six vertices and
// six indices. The skeleton is a chain, root to a to b, with -1 marking the bone without a parent.
// Its three bones need three boneExtra records, a number the test checks before it damages
// anything.
ModelDesc FullModel(int gameType, bool bigEndian)
{
    ModelDesc d;
    d.gameType = gameType;
    d.bigEndian = bigEndian;
    ObjectDesc o;
    o.name = "body";
    DeclDesc decl;
    decl.stride = 28;
    decl.elements = {{0, 2, 0}, {12, 4, 1}, {16, 5, 2}, {20, 7, 5}};
    DeclDesc placed = decl;
    placed.bufferPartOffset = 80;
    o.decls = {decl, placed};
    o.subsets = {SubsetDesc {1, {}, {{0, 0, 0}, {0, 1, 1}}, 0, 0, 3, 0, 3},
                 SubsetDesc {0, 0u, {{0, 2, 0}}, 1, 3, 3, 3, 3}};
    d.objects = {o};
    d.vertexBuffers = {Bytes(28 * 6, 1)};
    d.indexBuffers = {IndexBuffer({0, 1, 2, 0, 1, 2}, bigEndian)};
    d.materials = {MtrColDesc {}, MtrColDesc {{}, 1, {{1, 2}}}};
    d.info = {{0, {{1, 2, 3, 4}}}};
    SkeletonDesc s;
    s.nodes = {{"root", 0, {{0, {}, {0, 1, 2}}}}, {"a", 1, {}}, {"b", 2, {}}};
    LinkBones(s, {-1, 0, 1});
    s.unkValues = {1, 2};
    d.skeleton = s;
    d.boneExtra.assign(3, BoneExtraRecord {7});
    return d;
}

// Checks what other code relies on when it walks a model: stored counts equal array sizes,
// parallel arrays have equal length, and bone ids can index the node array. A failed ASSERT
// returns from this function only, so the caller goes on with its next input.
void ExpectConsistent(const TmcModel& m)
{
    const std::size_t bones = m.m_nodeLayer.m_nodeObjArr.size();
    for (const NodeObj& n : m.m_nodeLayer.m_nodeObjArr)
        for (const NodeObjData& d : n.m_objDataArr) {
            ASSERT_EQ(d.m_boneIdArr.size(), d.m_boneNameArr.size());
            ASSERT_EQ(d.m_boneCount, d.m_boneIdArr.size());
            // -1 is allowed and stands for no bone.
            for (auto k : d.m_boneIdArr)
                ASSERT_TRUE(k == -1 || (k >= 0 && static_cast<std::size_t>(k) < bones));
        }
    // Damage may cost the whole hierarchy, but a partly filled one is not accepted.
    ASSERT_TRUE(m.m_hieLayer.m_boneArr.empty() || m.m_hieLayer.m_boneArr.size() == bones);
    for (const BoneInfo& b : m.m_hieLayer.m_boneArr) {
        // Every negative parent id passes, so this rejects only ids at or beyond the bone count.
        ASSERT_TRUE(b.m_parentBoneId == -1 || (b.m_parentBoneId >= 0 && static_cast<std::size_t>(b.m_parentBoneId) < bones) ||
                    b.m_parentBoneId < -1);
        ASSERT_EQ(b.m_childBoneIdArr.size(), b.m_childNameArr.size());
        for (auto c : b.m_childBoneIdArr)
            ASSERT_TRUE(c == -1 || (c >= 0 && static_cast<std::size_t>(c) < bones));
    }
    for (const ObjGeo& o : m.m_mdlGeoArr)
        for (const VertexDecl& d : o.m_declBlock.m_declArr)
            ASSERT_EQ(d.m_elementCount, d.m_elementArr.size());
    for (const MtrColRecord& r : m.m_mtrColArr)
        ASSERT_EQ(r.m_pairCount, r.m_pairArr.size());
}

} // namespace

TEST(ModelHostile, CutShortAndDamaged)
{
    // The fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    for (int gameType : {0, 3, 5}) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "game type " << gameType << (bigEndian ? " big" : " little"));
            const Bytes whole = BuildModel(FullModel(gameType, bigEndian)).tmc.bytes;
            {
                // Without this, a reader that returned empty models would pass every check below.
                ReadBack intact = ReadTmcBytes(whole, gameType);
                ASSERT_EQ(intact.model->m_hieLayer.m_boneArr.size(), 3u);
                ASSERT_EQ(intact.model->m_boneExtraArr.size(), 3u);
            }
            // Starts with an empty file. As 13 is odd, the cuts fall at every position within a
            // four-byte word: 0, 13, 26, 39.
            for (std::size_t length = 0; length < whole.size(); length += 13) {
                ReadBack r = ReadTmcBytes(Bytes(whole.begin(), whole.begin() + length), gameType);
                ExpectConsistent(*r.model);
            }
            for (int variant = 0; variant < 150; ++variant) {
                Bytes damaged = whole;
                for (int k = 0; k < 6; ++k) {
                    // Picks a whole aligned word: for 1000 bytes the highest start is 249 * 4 =
                    // 996.
                    std::size_t at = random() % (damaged.size() / 4) * 4;
                    // About a third of the values are huge, or -16 to -1 when read as signed; the
                    // rest are below 4096 and can pass for plausible counts or offsets.
                    std::uint32_t value = (random() % 3 == 0) ? 0xFFFFFFF0u + random() % 16 : random() % 4096;
                    // The low byte goes first in both byte orders, so a big-endian model reads a
                    // written 5 as 0x05000000.
                    for (int b = 0; b < 4; ++b)
                        damaged[at + b] = static_cast<std::uint8_t>(value >> (8 * b));
                }
                ReadBack r = ReadTmcBytes(damaged, gameType);
                ExpectConsistent(*r.model);
            }
        }
    }
}
