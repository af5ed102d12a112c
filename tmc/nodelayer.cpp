/*
 * Reads the skeleton sections and the per-bone block that has no name. The node layer has to come
 * first: the hierarchy and the matrices are matched to its nodes by position and copy their names,
 * and the test for the unnamed block uses its bone count. Game types 0 and 1 carry 16 extra bytes
 * in several records, which moves the fields behind them. Indices that name no bone are reported
 * and replaced by -1, so later users need to test for -1 alone.
 */
#include <algorithm>

#include "base/paths.h"
#include "tmc/tmcreader.h"
#include "tmc/matrix.h"
#include "tmc/numbers.h"

static void ReadValues(const ByteReader& tmc, std::uint64_t pos, std::array<std::uint32_t, 4>& values)
{
    for (int i = 0; i < 4; ++i)
        values[i] = TruncateToU32(tmc.F32(pos + 4u * i));
}

// Works in two passes: the first reads every node with its palettes, the second turns palette
// indices into names. A palette may name a node stored after its own, so names cannot be filled in
// while the nodes are still being read.
void TmcModel::ParseNodeLayer(const ByteReader& tmc, std::uint32_t pos, NodeLayer& layer)
{
    ReadSectionHeader(tmc, pos, layer);
    Diag().Info(DiagCode::kBoneCount, m_tmcPath, "%s bone count: %u", FileNameOf(m_tmcPath).c_str(), layer.m_count1);
    // Table 1 at 64 instead of 48 leaves room for these two 16-bit words in front of it.
    if (layer.m_arrOffset1 == 64) {
        layer.m_extraWord0 = tmc.U16(pos + 48ull);
        layer.m_extraWord1 = tmc.U16(pos + 50ull);
    }

    layer.m_nodeObjArr.clear();
    std::uint64_t n = TakeRecords(layer.m_offsetArr1.size());
    for (std::uint64_t i = 0; i < n; ++i) {
        NodeObj node;
        ParseNodeObj(tmc, PositionOf(pos, layer.m_offsetArr1[i]), node);
        layer.m_nodeObjArr.push_back(std::move(node));
    }

    const std::size_t boneCount = layer.m_nodeObjArr.size();
    for (NodeObj& node : layer.m_nodeObjArr) {
        for (NodeObjData& data : node.m_objDataArr) {
            bool reported = false;
            data.m_boneNameArr.clear();
            // Taken by reference, because an index that names no bone is overwritten in
            // m_boneIdArr itself.
            for (std::int32_t& k : data.m_boneIdArr) {
                if (k >= 0 && static_cast<std::size_t>(k) < boneCount) {
                    data.m_boneNameArr.push_back(layer.m_nodeObjArr[k].m_name);
                    continue;
                }
                // One warning per palette, naming the first bad index; later ones are replaced
                // silently.
                if (!reported)
                    Diag().Warning(DiagCode::kPaletteBone, node.m_name,
                                   "Warning! Bone palette of node %s names bone %d, but the model has %zu bones.",
                                   node.m_name.c_str(), k, boneCount);
                reported = true;
                k = -1;
                // The empty name keeps m_boneNameArr parallel to m_boneIdArr.
                data.m_boneNameArr.emplace_back();
            }
        }
    }
}

void TmcModel::ParseNodeObj(const ByteReader& tmc, std::uint32_t pos, NodeObj& node)
{
    ReadRecordHeader(tmc, pos, node);
    // The node then keeps its default bone id and an empty name, but ParseNodeLayer still stores
    // it, so the nodes after it keep their indices.
    if (!node.NameIs("NodeObj"))
        return;

    const std::uint64_t p = pos;
    node.m_nodeWord0 = tmc.I32(p + 48);
    node.m_nodeWord1 = tmc.I32(p + 52);
    node.m_boneId = tmc.I32(p + 56);
    node.m_nodeWord3 = tmc.I32(p + 60);
    const bool extra = m_gameType == 0 || m_gameType == 1;
    std::uint32_t nameStart = 64;
    if (extra) {
        ReadValues(tmc, p + 64, node.m_nodeValues);
        nameStart = 80;
    }
    // The name field runs up to table 1; a table placed before the field leaves a huge
    // unsigned length, which the 255-byte limit cuts.
    std::uint32_t fieldLength = node.m_arrOffset1 - nameStart;
    // With nameStart 64, a table at 96 gives a length of 32, while a table at 48 wraps to
    // 4294967280 and is cut to 255.
    node.m_name = tmc.CString(p + nameStart, std::min<std::uint32_t>(fieldLength, 255));

    if (node.m_count1 > 1)
        Diag().Info(DiagCode::kNodeObjects, node.m_name, "Info: nodeObj.m_count1 > 1, boneName = %s",
                    node.m_name.c_str());

    // The extra values sit between the four leading words and the matrix, so the matrix starts at
    // 16 or 32 and the palette, 64 bytes later, at 80 or 96.
    const std::uint64_t g = extra ? 16 : 0;
    std::uint64_t n = TakeRecords(node.m_offsetArr1.size());
    for (std::uint64_t j = 0; j < n; ++j) {
        const std::uint64_t b = PositionOf(p, node.m_offsetArr1[j]);
        NodeObjData data;
        data.m_objGeoIndex = tmc.I32(b);
        data.m_boneCount = tmc.U32(b + 4);
        data.m_boneId2 = tmc.I32(b + 8);
        data.m_objWord3 = tmc.I32(b + 12);
        if (extra)
            ReadValues(tmc, b + 16, data.m_objValues);
        if (data.m_boneId2 != node.m_boneId)
            Diag().Warning(DiagCode::kNodeBoneMismatch, node.m_name,
                           "Warning! objData.m_boneId2 (%d) != nodeObj.m_boneId (%d), nodeName: %s", data.m_boneId2,
                           node.m_boneId, node.m_name.c_str());
        data.m_matrix = MatrixFromValues(tmc.Matrix(b + 16 + g));
        if (!IsIdentityBits(data.m_matrix))
            Diag().Warning(DiagCode::kNodeMatrix, node.m_name, "Warning! nodeObj matrix != 1.0, nodeName: %s",
                           node.m_name.c_str());

        const std::uint64_t idsPos = b + 80 + g;
        std::uint64_t count = Countable(tmc, idsPos, data.m_boneCount, 4);
        data.m_boneIdArr.resize(static_cast<std::size_t>(count));
        for (std::uint64_t k = 0; k < count; ++k)
            data.m_boneIdArr[k] = tmc.I32(idsPos + 4 * k);
        // The count describes the palette held in memory, also when the file was cut short.
        data.m_boneCount = static_cast<std::uint32_t>(count);
        node.m_objDataArr.push_back(std::move(data));
    }
}

// Needs the parsed node layer, since bone i takes its name from node i and parent and child links
// are resolved against the same array. When the two counts differ nothing can be matched, and
// m_boneArr stays empty.
void TmcModel::ParseHierarchyLayer(const ByteReader& tmc, std::uint32_t pos, const NodeLayer& nodeLayer, HieLayer& hie)
{
    ReadSectionHeader(tmc, pos, hie);
    hie.m_boneArr.clear();
    const std::uint64_t p = pos;

    if (!hie.m_offsetArr1.empty() && hie.m_offsetArr1[0] > hie.m_arrOffset3) {
        // The words fill the gap between m_arrOffset3 and the first bone record: offsets 96 and
        // 112 give (112 - 96) / 4 = 4 words. The limit of 8 is the size of m_unkArr.
        std::uint32_t n = (hie.m_offsetArr1[0] - hie.m_arrOffset3) / 4;
        if (n > 8) {
            Diag().Warning(DiagCode::kHierarchyCount, hie.Name(), "Warning!! HieLay unkCount > 8");
            n = 8;
        }
        for (std::uint32_t i = 0; i < n; ++i)
            hie.m_unkArr[i] = tmc.I32(p + hie.m_arrOffset3 + 4ull * i);
    }

    const std::vector<NodeObj>& nodes = nodeLayer.m_nodeObjArr;
    if (hie.m_offsetArr1.size() != nodes.size()) {
        Diag().Error(DiagCode::kSectionCountMismatch, hie.Name(),
                     "ERROR! ParseHierarchyLayer, hieLayer.m_offsetArr1.size() != nodeLayer.m_nodeObjArr.size()");
        return;
    }

    const bool extra = m_gameType == 0 || m_gameType == 1;
    const std::size_t boneCount = nodes.size();
    auto inRange = [&](std::int32_t k) { return k >= 0 && static_cast<std::size_t>(k) < boneCount; };
    // Some files widen every entry; the first entry tells which layout the whole section uses.
    bool extended = false;
    for (std::size_t i = 0; i < boneCount; ++i) {
        const std::uint64_t x = PositionOf(p, hie.m_offsetArr1[i]);
        BoneInfo bone;
        bone.m_matrix = MatrixFromValues(tmc.Matrix(x));
        MatrixParts parts = DecomposeMatrix(bone.m_matrix);
        bone.m_translation = parts.m_translation;
        bone.m_rotation = parts.m_rotation;
        bone.m_scale = parts.m_scale;

        // 0x3F800000 is the bit pattern of 1.0f. In the narrow layout this word is the parent
        // index of the first bone, which could not sensibly be that large, so a float here means
        // the links start 128 bytes later, at 192.
        if (i == 0 && tmc.U32(x + 64) == 0x3F800000u)
            extended = true;
        std::uint64_t cur = extended ? x + 192 : x + 64;
        bone.m_parentBoneId = tmc.I32(cur);
        bone.m_childCount = tmc.U32(cur + 4);
        bone.m_depth = tmc.I32(cur + 8);
        bone.m_boneWord3 = tmc.I32(cur + 12);
        cur += 16;
        if (extra) {
            ReadValues(tmc, cur, bone.m_boneValues);
            cur += 16;
        }

        bone.m_name = nodes[i].m_name;
        // A negative parent passes both branches untouched and marks a bone without a parent; an
        // index at or above the bone count is reported and becomes -1.
        if (inRange(bone.m_parentBoneId)) {
            bone.m_parentName = nodes[bone.m_parentBoneId].m_name;
        } else if (bone.m_parentBoneId >= 0) {
            Diag().Warning(DiagCode::kBoneParent, bone.m_name,
                           "Warning! Bone %s names parent %d, but the model has %zu bones.", bone.m_name.c_str(),
                           bone.m_parentBoneId, boneCount);
            bone.m_parentBoneId = -1;
        }
        if (i == 0 && !IsIdentityBits(bone.m_matrix))
            Diag().Warning(DiagCode::kRootBoneMatrix, bone.m_name, "Warning! Root bone mat != 1.0, boneName: %s",
                           bone.m_name.c_str());

        // By now cur is past the extra values, so the child list starts here in both layouts. The
        // count is limited before the loop, and m_childCount is set from it afterwards to match
        // the arrays.
        std::uint64_t count = Countable(tmc, cur, bone.m_childCount, 4);
        bool reported = false;
        for (std::uint64_t k = 0; k < count; ++k) {
            std::int32_t child = tmc.I32(cur + 4 * k);
            if (inRange(child)) {
                bone.m_childBoneIdArr.push_back(child);
                bone.m_childNameArr.push_back(nodes[child].m_name);
                continue;
            }
            if (!reported)
                Diag().Warning(DiagCode::kBoneChild, bone.m_name,
                               "Warning! Bone %s names child %d, but the model has %zu bones.", bone.m_name.c_str(),
                               child, boneCount);
            reported = true;
            // A bad child still takes a place in both arrays, so they stay parallel and as long as
            // m_childCount says.
            bone.m_childBoneIdArr.push_back(-1);
            bone.m_childNameArr.emplace_back();
        }
        bone.m_childCount = static_cast<std::uint32_t>(count);
        hie.m_boneArr.push_back(std::move(bone));
    }
}

// Reads one matrix per node and copies the node's name beside it. The arrays are cleared first and
// stay empty when the counts differ, so a caller finds either a matrix for every node or none.
void TmcModel::ParseGlblMtx(const ByteReader& tmc, std::uint32_t pos, const NodeLayer& nodeLayer, MatrixData& matrices)
{
    ReadSectionHeader(tmc, pos, matrices);
    matrices.m_matrixArr.clear();
    matrices.m_nameArr.clear();
    const std::vector<NodeObj>& nodes = nodeLayer.m_nodeObjArr;
    if (matrices.m_offsetArr1.size() != nodes.size()) {
        Diag().Error(DiagCode::kSectionCountMismatch, matrices.Name(),
                     "ERROR! ParseGlblMtx, matrixData.m_offsetArr1.size(%u) != nodeLayer.m_nodeObjArr.size(%u), %s",
                     static_cast<unsigned>(matrices.m_offsetArr1.size()), static_cast<unsigned>(nodes.size()),
                     m_tmcPath.c_str());
        return;
    }
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        matrices.m_matrixArr.push_back(MatrixFromValues(tmc.Matrix(PositionOf(pos, matrices.m_offsetArr1[i]))));
        matrices.m_nameArr.push_back(nodes[i].m_name);
    }
}

void TmcModel::ParseBoneExtra(const ByteReader& tmc, std::uint32_t pos, std::uint32_t count,
                              std::vector<BoneExtraRecord>& records)
{
    if (count == 0)
        return;
    // Game types 0 and 1 pad every record to 96 bytes.
    const std::uint64_t stride = (m_gameType == 0 || m_gameType == 1) ? 96 : 80;
    // The block starts with the offset of its records, relative to the block itself.
    const std::uint64_t base = PositionOf(pos, tmc.U32(pos));
    std::uint64_t n = Countable(tmc, base, count, stride);
    for (std::uint64_t k = 0; k < n; ++k) {
        BoneExtraRecord record;
        // A record holds 20 words, 80 bytes; with a stride of 96 the last 16 bytes are skipped.
        for (std::uint64_t w = 0; w < record.size(); ++w)
            record[w] = tmc.U32(base + k * stride + 4 * w);
        records.push_back(record);
    }
}

// Recognises the block by its size, as it has no name to go by, so m_nodeLayer must be read before
// this is called. The expected size is a 16-byte start and one 4-byte word per bone, rounded up to
// 16, then the records. For 10 bones of 80 bytes the inner part is (40 + 31) & mask = 64, and (800
// + 15 + 64) & mask = 864. A model with fewer than two bones never matches.
bool TmcModel::IsBoneExtraBlock(const SectionHeader& section) const
{
    if (m_gameType != 0 && m_gameType != 1 && m_gameType != 3 && m_gameType != 5 && m_gameType != 6)
        return false;
    const std::uint64_t d = m_nodeLayer.m_count1;
    const std::uint64_t s = (m_gameType == 0 || m_gameType == 1) ? 96 : 80;
    const std::uint64_t mask = ~std::uint64_t(15);
    return d > 1 && section.m_size == ((d * s + 15 + ((4 * d + 31) & mask)) & mask);
}
