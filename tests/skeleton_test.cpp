/*
 * These tests build a skeleton, read it back and check how the node layer, the bone hierarchy, the
 * matrices and the per-bone block fit together. ChainModel supplies an intact three-bone model,
 * and a test then changes what it is about before calling ReadModel. Nodes, bones and matrices are
 * matched by index: names come from the nodes and are copied to bones, parents, children and
 * palettes. For damaged input the tests expect a message and neutral values, -1 and an empty name,
 * while the intact parts of the model are still read.
 */
#include <gtest/gtest.h>

#include <string>

#include "fixture/model.h"
#include "tmc/matrix.h"

using namespace fixture;

namespace {

// The offsets land in the fourth column, the one the tests read back as [3] of a global or offset
// matrix.
Matrix Translation(float x, float y, float z)
{
    Matrix m = Identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

// Three bones in a chain, a geometry object on the middle one with a palette of all three.
ModelDesc ChainModel(int gameType, bool bigEndian)
{
    // The ids 10, 11 and 12 differ on purpose from the indices 0, 1 and 2, so mixing up an id and
    // an index shows. Parents and palettes use indices. LinkBones comes before the local matrices
    // because they are written into the bones it sets up. Added up along the chain, the head ends
    // at (0, 2 + 1.5, 0.25).
    ModelDesc d;
    d.gameType = gameType;
    d.bigEndian = bigEndian;
    SkeletonDesc s;
    s.nodes = {{"root", 10, {}}, {"spine", 11, {{4, {}, {0, 1, 2}}}}, {"head", 12, {}}};
    LinkBones(s, {-1, 0, 1});
    s.bones[1].local = Translation(0, 2, 0);
    s.bones[2].local = Translation(0, 1.5f, 0.25f);
    d.skeleton = s;
    return d;
}

bool Has(const std::string& messages, const std::string& text) { return messages.find(text) != std::string::npos; }

} // namespace

TEST(Skeleton, LayoutsOfEveryGameTypeAndByteOrder)
{
    for (int gameType = 0; gameType <= 6; ++gameType) {
        for (bool bigEndian : {false, true}) {
            SCOPED_TRACE(::testing::Message() << "game type " << gameType << (bigEndian ? " big" : " little"));
            ModelDesc d = ChainModel(gameType, bigEndian);
            BoneExtraRecord extra {};
            // Each word gets its own value, so a word read from the wrong place or in the wrong
            // byte order fails the comparison.
            for (std::uint32_t w = 0; w < 20; ++w)
                extra[w] = 0x100 + w;
            d.boneExtra = {extra, extra, extra};
            ReadBack r = ReadModel(d);
            ASSERT_TRUE(r.ok);
            const TmcModel& m = *r.model;
            EXPECT_EQ(m.m_bigEndian, bigEndian);
            EXPECT_TRUE(Has(r.messages, "model.tmc bone count: 3\n")) << r.messages;

            // Types 0 and 1 store four more words in each node, object entry and bone. The other
            // types lack them, so the same fields must read as zero there.
            const bool gt01 = gameType == 0 || gameType == 1;
            const auto& nodes = m.m_nodeLayer.m_nodeObjArr;
            ASSERT_EQ(nodes.size(), 3u);
            EXPECT_EQ(nodes[0].m_name, "root");
            EXPECT_EQ(nodes[2].m_name, "head");
            EXPECT_EQ(nodes[1].m_boneId, 11);
            EXPECT_EQ(nodes[1].m_nodeWord0, 0x4E30);
            EXPECT_EQ(nodes[1].m_nodeWord3, 0x4E33);
            const std::array<std::uint32_t, 4> nodeValues = gt01 ? std::array<std::uint32_t, 4> {1, 2, 3, 4}
                                                                 : std::array<std::uint32_t, 4> {};
            EXPECT_EQ(nodes[1].m_nodeValues, nodeValues);
            ASSERT_EQ(nodes[1].m_objDataArr.size(), 1u);
            const NodeObjData& data = nodes[1].m_objDataArr[0];
            EXPECT_EQ(data.m_objGeoIndex, 4);
            // The description leaves this id unset, and the fixture then writes the node's own,
            // which is the consistent case that gives no warning.
            EXPECT_EQ(data.m_boneId2, 11);
            EXPECT_EQ(data.m_objWord3, 0x0B03);
            EXPECT_EQ(data.m_objValues[2], gt01 ? 7u : 0u);
            EXPECT_TRUE(IsIdentityBits(data.m_matrix));
            EXPECT_EQ(data.m_boneIdArr, (std::vector<std::int32_t> {0, 1, 2}));
            EXPECT_EQ(data.m_boneNameArr, (std::vector<std::string> {"root", "spine", "head"}));

            const auto& bones = m.m_hieLayer.m_boneArr;
            ASSERT_EQ(bones.size(), 3u);
            EXPECT_EQ(bones[0].m_parentBoneId, -1);
            EXPECT_EQ(bones[0].m_parentName, "");
            EXPECT_EQ(bones[2].m_parentBoneId, 1);
            EXPECT_EQ(bones[2].m_parentName, "spine");
            // Depth counts the links up to the root: head to spine to root makes 2.
            EXPECT_EQ(bones[2].m_depth, 2);
            EXPECT_EQ(bones[1].m_childBoneIdArr, (std::vector<std::int32_t> {2}));
            EXPECT_EQ(bones[1].m_childNameArr, (std::vector<std::string> {"head"}));
            EXPECT_EQ(bones[1].m_boneWord3, 0xB3);
            EXPECT_EQ(bones[1].m_boneValues[3], gt01 ? 12u : 0u);
            EXPECT_EQ(bones[2].m_translation, glm::vec3(0, 1.5f, 0.25f));
            EXPECT_EQ(bones[2].m_scale, glm::vec3(1));

            ASSERT_EQ(m.m_glblMtx.m_matrixArr.size(), 3u);
            EXPECT_EQ(m.m_glblMtx.m_nameArr[2], "head");
            // The global matrix is the product of the local ones along the chain: y is 2 + 1.5 =
            // 3.5 and z is 0.25.
            EXPECT_EQ(m.m_glblMtx.m_matrixArr[2][3], glm::vec4(0, 3.5f, 0.25f, 1));
            ASSERT_EQ(m.m_bnOfsMtx.m_matrixArr.size(), 3u);
            // The offset matrix undoes the global one, so for pure translations it has the same
            // numbers with the sign changed.
            EXPECT_EQ(m.m_bnOfsMtx.m_matrixArr[2][3], glm::vec4(0, -3.5f, -0.25f, 1));

            // The block is described for all types, but types 2 and 4 must not give any records.
            const bool hasExtra = gameType != 2 && gameType != 4;
            ASSERT_EQ(m.m_boneExtraArr.size(), hasExtra ? 3u : 0u);
            if (hasExtra)
                EXPECT_EQ(m.m_boneExtraArr[2], extra);
        }
    }
}

// The block has nothing that names it, so the reader compares a section's size with the size
// expected for the bone count and the game type. Two bones under type 0 must give 224 bytes and
// three under type 3 must give 272.
TEST(Skeleton, PerBoneBlockIsToldBySizeAlone)
{
    EXPECT_EQ(BoneExtraSize(2, 0), 224u);
    EXPECT_EQ(BoneExtraSize(3, 3), 272u);
    struct Case {
        int gameType;
        std::size_t nodes;
        // Zero is expected in two situations: a single node, whose block has a size that fits
        // nothing, and game type 2, which has no such block.
        std::size_t expected;
    } cases[] = {{0, 2, 2}, {3, 3, 3}, {5, 2, 2}, {0, 1, 0}, {2, 3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "game type " << c.gameType << ", nodes " << c.nodes);
        ModelDesc d = ChainModel(c.gameType, false);
        LinkBones(*d.skeleton, c.nodes == 1 ? std::vector<std::int32_t> {-1} : std::vector<std::int32_t>(c.nodes, -1));
        d.skeleton->nodes.resize(c.nodes);
        d.skeleton->nodes[0].objData.clear();
        // The first word is the bone's number counted from 1, so a record that is missing, zeroed
        // or out of order is noticed.
        for (std::size_t k = 0; k < c.nodes; ++k)
            d.boneExtra.push_back(BoneExtraRecord {static_cast<std::uint32_t>(k + 1)});
        // A per-bone block built for one node has a size that matches nothing.
        ReadBack r = ReadModel(d);
        ASSERT_EQ(r.model->m_boneExtraArr.size(), c.expected);
        for (std::size_t k = 0; k < c.expected; ++k)
            EXPECT_EQ(r.model->m_boneExtraArr[k][0], k + 1);
    }
}

TEST(Skeleton, ExtendedHierarchyLayout)
{
    for (int gameType : {0, 2}) {
        SCOPED_TRACE(gameType);
        ModelDesc d = ChainModel(gameType, gameType == 0);
        // This selects another arrangement of the same hierarchy, so parents, children and depth
        // must come out as in the plain layout. Type 0 is read big-endian and type 2
        // little-endian.
        d.skeleton->extendedHieLay = true;
        ReadBack r = ReadModel(d);
        const auto& bones = r.model->m_hieLayer.m_boneArr;
        ASSERT_EQ(bones.size(), 3u);
        EXPECT_EQ(bones[1].m_parentBoneId, 0);
        EXPECT_EQ(bones[2].m_parentBoneId, 1);
        EXPECT_EQ(bones[1].m_childBoneIdArr, (std::vector<std::int32_t> {2}));
        EXPECT_EQ(bones[2].m_depth, 2);
        EXPECT_EQ(bones[0].m_boneValues[0], gameType == 0 ? 9u : 0u);
    }
}

TEST(Skeleton, ValuesBeforeTheFirstEntry)
{
    // Up to eight values are kept. Ten give a warning and lose the last two, while eight, the
    // limit itself, must stay silent.
    struct Case {
        std::size_t count;
        bool warned;
        std::size_t kept;
    } cases[] = {{3, false, 3}, {8, false, 8}, {10, true, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        ModelDesc d = ChainModel(2, false);
        for (std::size_t k = 0; k < c.count; ++k)
            d.skeleton->unkValues.push_back(static_cast<std::int32_t>(k + 1));
        ReadBack r = ReadModel(d);
        EXPECT_EQ(Has(r.messages, "Warning!! HieLay unkCount > 8\n"), c.warned);
        const auto& unk = r.model->m_hieLayer.m_unkArr;
        // The stored values start at 1, so a slot that was never filled, which stays 0, cannot be
        // mistaken for a kept one.
        for (std::size_t k = 0; k < 8; ++k)
            EXPECT_EQ(unk[k], k < c.kept ? static_cast<std::int32_t>(k + 1) : 0);
        // The bones follow these values, so a full count here shows that even surplus values do
        // not upset the reading of the entries.
        EXPECT_EQ(r.model->m_hieLayer.m_boneArr.size(), 3u);
    }
}

TEST(Skeleton, MatrixCountMismatch)
{
    ModelDesc d = ChainModel(2, false);
    // Two matrices face three nodes, while the offset matrices below match. A list of the wrong
    // length is dropped whole, since its entries can no longer be matched to nodes, and the other
    // layers must not suffer from it.
    d.skeleton->global = {Identity(), Identity()};
    d.skeleton->offset = {Identity(), Identity(), Identity()};
    ReadBack r = ReadModel(d);
    EXPECT_TRUE(Has(r.messages, "ERROR! ParseGlblMtx, matrixData.m_offsetArr1.size(2) != nodeLayer.m_nodeObjArr.size(3), " +
                                    r.tmcPath + "\n"))
        << r.messages;
    EXPECT_TRUE(r.model->m_glblMtx.m_matrixArr.empty());
    EXPECT_TRUE(r.model->m_glblMtx.m_nameArr.empty());
    EXPECT_EQ(r.model->m_bnOfsMtx.m_matrixArr.size(), 3u);
    EXPECT_EQ(r.model->m_hieLayer.m_boneArr.size(), 3u);
}

TEST(Skeleton, HierarchyCountMismatchLeavesNoBones)
{
    ModelDesc d = ChainModel(2, false);
    // Two bones remain for three nodes. Bones take their names from the nodes by index, so the
    // whole hierarchy is given up and not just the missing bone.
    d.skeleton->bones.pop_back();
    ReadBack r = ReadModel(d);
    EXPECT_TRUE(Has(r.messages,
                    "ERROR! ParseHierarchyLayer, hieLayer.m_offsetArr1.size() != nodeLayer.m_nodeObjArr.size()\n"));
    EXPECT_TRUE(r.model->m_hieLayer.m_boneArr.empty());
}

TEST(Skeleton, NodeNames)
{
    ModelDesc d = ChainModel(0, false);
    std::string longName(300, 'n');
    // The different first letter shows that the name is cut at its end: the first 255 of the 300
    // characters stay.
    longName[0] = 'L';
    d.skeleton->nodes[0].name = longName;
    // A block with another name is not read as a node, but its slot stays, with an empty name and
    // id -1, so the indices of other nodes do not move.
    d.skeleton->nodes[2].blockName = "NodeOb"; // not "NodeObj"
    ReadBack r = ReadModel(d);
    const auto& nodes = r.model->m_nodeLayer.m_nodeObjArr;
    ASSERT_EQ(nodes.size(), 3u);
    EXPECT_EQ(nodes[0].m_name, longName.substr(0, 255));
    EXPECT_EQ(nodes[2].m_name, "");
    EXPECT_EQ(nodes[2].m_boneId, -1);
    EXPECT_TRUE(nodes[2].m_objDataArr.empty());
    EXPECT_EQ(r.model->m_hieLayer.m_boneArr[2].m_name, "");
    // The parent name is copied from the node as read, so it is the shortened one.
    EXPECT_EQ(r.model->m_hieLayer.m_boneArr[1].m_parentName, longName.substr(0, 255));
}

TEST(Skeleton, DamagedLinksAreReportedOnceAndNeverFollowed)
{
    ModelDesc d = ChainModel(2, false);
    SkeletonDesc& s = *d.skeleton;
    // With three bones the valid indices are 0 to 2, so 7 and 9 are both bad. One message per
    // palette is enough: 7 is reported and 9 is not.
    s.nodes[1].objData[0].palette = {0, 7, 9, 2};
    s.nodes[1].objData[0].boneId2 = 5;
    s.bones[2].parent = 40;
    // Values below zero and above the range are both tried. The first bad child, -3, is reported
    // and 99 is passed over in silence.
    s.bones[0].children = {1, -3, 99};
    ReadBack r = ReadModel(d);
    const std::string& out = r.messages;
    EXPECT_TRUE(Has(out, "Warning! objData.m_boneId2 (5) != nodeObj.m_boneId (11), nodeName: spine\n")) << out;
    EXPECT_TRUE(Has(out, "Warning! Bone palette of node spine names bone 7, but the model has 3 bones.\n")) << out;
    EXPECT_FALSE(Has(out, "names bone 9"));
    EXPECT_TRUE(Has(out, "Warning! Bone head names parent 40, but the model has 3 bones.\n")) << out;
    EXPECT_TRUE(Has(out, "Warning! Bone root names child -3, but the model has 3 bones.\n")) << out;
    EXPECT_FALSE(Has(out, "names child 99"));

    const NodeObjData& data = r.model->m_nodeLayer.m_nodeObjArr[1].m_objDataArr[0];
    // Bad entries become -1 but are not removed, so the last entry, bone 2, keeps its position 3
    // in the palette and the name list stays in step.
    EXPECT_EQ(data.m_boneIdArr, (std::vector<std::int32_t> {0, -1, -1, 2}));
    EXPECT_EQ(data.m_boneNameArr, (std::vector<std::string> {"root", "", "", "head"}));
    const auto& bones = r.model->m_hieLayer.m_boneArr;
    // A parent outside the range becomes -1, the value a root has, so nothing later uses 40 as an
    // index.
    EXPECT_EQ(bones[2].m_parentBoneId, -1);
    EXPECT_EQ(bones[2].m_parentName, "");
    EXPECT_EQ(bones[0].m_childBoneIdArr, (std::vector<std::int32_t> {1, -1, -1}));
    EXPECT_EQ(bones[0].m_childNameArr, (std::vector<std::string> {"spine", "", ""}));
}

TEST(Skeleton, IdentityWarningsAndNotes)
{
    ModelDesc d = ChainModel(2, false);
    SkeletonDesc& s = *d.skeleton;
    // Negative zero equals zero in a float comparison but has its sign bit set, so this warning
    // appears only if the matrix is compared by its bits.
    s.bones[0].local[4] = -0.0f;                        // differs from the identity bit for bit
    s.nodes[1].objData.push_back({4, {}, {1}, Translation(1, 0, 0)}); // two objects on one node
    ReadBack r = ReadModel(d);
    EXPECT_TRUE(Has(r.messages, "Warning! Root bone mat != 1.0, boneName: root\n"));
    EXPECT_TRUE(Has(r.messages, "Info: nodeObj.m_count1 > 1, boneName = spine\n"));
    EXPECT_TRUE(Has(r.messages, "Warning! nodeObj matrix != 1.0, nodeName: spine\n"));
    EXPECT_EQ(r.model->m_nodeLayer.m_nodeObjArr[1].m_objDataArr.size(), 2u);

    // The unchanged model is the counter-check: it must give none of these warnings, otherwise the
    // searches above would prove nothing.
    ModelDesc plain = ChainModel(2, false);
    ReadBack quiet = ReadModel(plain);
    EXPECT_FALSE(Has(quiet.messages, "Warning"));
    EXPECT_FALSE(Has(quiet.messages, "Info: nodeObj"));
}

TEST(Skeleton, NodeLayerExtraWords)
{
    ModelDesc d = ChainModel(2, true);
    // Both words change when their bytes are swapped, so reading them in the wrong order in this
    // big-endian file would fail.
    d.skeleton->extraWords = std::make_pair(std::uint16_t(0x1234), std::uint16_t(0xBEEF));
    ReadBack r = ReadModel(d);
    // The node table moves to offset 64 to make room for the extra words, and all three nodes must
    // still be found from there.
    EXPECT_EQ(r.model->m_nodeLayer.m_arrOffset1, 64u);
    EXPECT_EQ(r.model->m_nodeLayer.m_extraWord0, 0x1234);
    EXPECT_EQ(r.model->m_nodeLayer.m_extraWord1, 0xBEEF);
    EXPECT_EQ(r.model->m_nodeLayer.m_nodeObjArr.size(), 3u);
}

TEST(Skeleton, NeedsHierarchyAndNodeLayer)
{
    // Without HieLay the layers are only located.
    ModelDesc d = ChainModel(2, false);
    // The section is built from the skeleton before that is reset, then added by itself, so the
    // model has a NodeLay and no HieLay.
    Bytes nodeLay = NodeLaySection(*d.skeleton, 2, false);
    d.skeleton.reset();
    d.extraSections[kSlotNodeLay] = nodeLay;
    ReadBack noHierarchy = ReadModel(d);
    EXPECT_EQ(noHierarchy.model->m_nodeLayer.m_sectionIndex, 0);
    // The count comes from the section's header, which is read when the section is located. The
    // nodes themselves stay unread without a hierarchy.
    EXPECT_EQ(noHierarchy.model->m_nodeLayer.m_count1, 3u);
    EXPECT_TRUE(noHierarchy.model->m_nodeLayer.m_nodeObjArr.empty());

    // HieLay without NodeLay: the skeleton is skipped.
    ModelDesc h = ChainModel(2, false);
    Bytes hieLay = HieLaySection(*h.skeleton, 2, false);
    h.skeleton.reset();
    h.extraSections[kSlotHieLay] = hieLay;
    ReadBack noNodes = ReadModel(h);
    // A skeleton that cannot be built does not make the whole read fail.
    EXPECT_TRUE(noNodes.ok);
    EXPECT_TRUE(Has(noNodes.messages, "Warning! The model has a HieLay section but no NodeLay section"));
    EXPECT_TRUE(noNodes.model->m_hieLayer.m_boneArr.empty());
}
