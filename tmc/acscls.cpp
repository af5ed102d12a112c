/*
 * Decodes a physics section and its four optional parts from the file's bytes into an AcsCls.
 * ParseAcsCls empties the target, reads the header and passes each part's position to a part
 * parser; those parsers append, so they rely on that emptying. Record counts taken from the file
 * go through CountableBytes or TakeBytes before a loop runs on them, which ties the work to the
 * file's size and to what TakeRecords grants. Bone indexes become names through PhysicsBoneName,
 * and faults that do not stop the read are reported once per kind.
 */
#include <algorithm>
#include <string>

#include "tmc/tmcreader.h"
#include "tmc/matrix.h"
#include "tmc/numbers.h"

static bool HasShortInfo(std::int32_t gameType) { return gameType == 5 || gameType == 6; }

// The springs of an object grouped by their point pair, in order; "3_5" and "5_3" are
// different pairs. Every spring after the first of a pair is a duplicate.
static void GroupSprings(PhysicsObj& object)
{
    // Groups hold indexes into m_springArr, so they stay right when the object is moved. Springs
    // 3-5, 5-3, 3-5 give "3_5" = {0, 2} and "5_3" = {1}, and spring 2 is marked. The map is not
    // emptied first: a second run on the same object would add each index again and mark every
    // spring.
    for (std::size_t i = 0; i < object.m_springArr.size(); ++i) {
        PhysSpring& spring = object.m_springArr[i];
        std::string key = std::to_string(spring.m_pointA) + "_" + std::to_string(spring.m_pointB);
        std::vector<std::size_t>& group = object.m_springMap[key];
        group.push_back(i);
        if (group.size() >= 2)
            spring.m_duplicate = 1;
    }
}

static Vec4 ReadVec4(ByteCursor& c)
{
    // The cursor comes by reference, so each call goes on where the last one stopped; the order of
    // the calls is the order of the vectors in the file.
    Vec4 v;
    for (float& f : v)
        f = c.F32();
    return v;
}

void TmcModel::ParseAcsCls(const ByteReader& tmc, std::uint32_t pos, const NodeLayer& nodeLayer, AcsCls& acsCls)
{
    acsCls.m_physObjSet.m_physObjArr.clear();
    acsCls.m_physObjInfo.m_infoArr.clear();
    acsCls.m_attachSet.m_attachArr.clear();
    acsCls.m_attachInfo.m_infoArr.clear();
    acsCls.m_boneListA.m_boneIdArr.clear();
    acsCls.m_boneListA.m_boneNameArr.clear();
    acsCls.m_boneListB.m_boneIdArr.clear();
    acsCls.m_boneListB.m_boneNameArr.clear();
    acsCls.m_value0 = 0;
    acsCls.m_value1 = 0;

    ReadRecordHeader(tmc, pos, acsCls);
    // Tested after the clearing and the header read, so a rejected section leaves empty lists and
    // zero values, not those of an earlier parse.
    if (acsCls.m_count1 <= 3) {
        Diag().Error(DiagCode::kPhysicsSetCount, acsCls.Name(), "ERROR! ACSCLS section count < 4");
        return;
    }
    ByteCursor c(tmc, std::uint64_t(pos) + acsCls.m_headerSize);
    acsCls.m_value0 = c.I32();
    acsCls.m_value1 = c.I32();

    // A table cut short by the end of the file leaves the parts it lacks absent.
    auto part = [&](std::size_t k) -> std::uint32_t {
        return k < acsCls.m_offsetArr1.size() ? acsCls.m_offsetArr1[k] : 0;
    };
    // An offset of 0 stands for an absent part, whose lists stay empty as cleared above. Offsets
    // count from the start of the section, hence pos in each PositionOf.
    if (part(0))
        ParsePhysicsObjSet(tmc, PositionOf(pos, part(0)), nodeLayer, acsCls.m_physObjSet, acsCls.m_physObjInfo);
    if (part(1))
        ParseAttachSet(tmc, PositionOf(pos, part(1)), nodeLayer, acsCls.m_attachSet, acsCls.m_attachInfo);
    if (part(2))
        ParseBoneList(tmc, PositionOf(pos, part(2)), nodeLayer, acsCls.m_boneListA);
    if (part(3))
        ParseBoneList(tmc, PositionOf(pos, part(3)), nodeLayer, acsCls.m_boneListB);
}

void TmcModel::ParsePhysicsObjSet(const ByteReader& tmc, std::uint32_t pos, const NodeLayer& nodeLayer,
                                  PhysicsObjSet& set, PhysicsInfoTable& info)
{
    ReadRecordHeader(tmc, pos, set);
    // The info table has a header of its own directly after the set's, so the set must be read
    // first to know m_headerSize.
    const std::uint32_t infoPos = PositionOf(pos, set.m_headerSize);
    ReadRecordHeader(tmc, infoPos, info);

    // Game types 5 and 6 space the entries by what the table's size leaves for each.
    std::uint64_t stride = 12;
    // The count is tested first because it divides. A table of size 96 with its array at 32 and 4
    // entries gives 64 / 4 = 16 bytes per entry, of which the loop below reads the first 12.
    if (HasShortInfo(m_gameType) && info.m_count1 != 0)
        stride = static_cast<std::uint32_t>(info.m_size - info.m_arrOffset1) / info.m_count1;
    const std::uint64_t base = std::uint64_t(infoPos) + info.m_arrOffset1;
    const std::uint64_t entries = CountableBytes(tmc, base, info.m_count1, stride, 12);
    for (std::uint64_t i = 0; i < entries; ++i) {
        ByteCursor c(tmc, base + stride * i);
        PhysicsInfo entry;
        entry.m_type = c.I32();
        entry.m_boneId = c.I32();
        entry.m_value = c.I32();
        entry.m_boneName = PhysicsBoneName(nodeLayer, entry.m_boneId);
        info.m_infoArr.push_back(std::move(entry));
    }

    // An object is charged at least its header and its bone words.
    const std::uint64_t objects = TakeBytes(set.m_offsetArr1.size(), 64);
    for (std::uint64_t j = 0; j < objects; ++j) {
        PhysicsObj object;
        // Without an info entry the object's type is unknown; it keeps its place, empty.
        if (j < info.m_infoArr.size())
            ParsePhysicsObj(tmc, PositionOf(pos, set.m_offsetArr1[j]), info.m_infoArr[j].m_type, nodeLayer, object);
        else
            ReportPhysicsFault(PhysicsFault::kShortInfoTable);
        set.m_physObjArr.push_back(std::move(object));
    }

    for (PhysicsObj& object : set.m_physObjArr)
        GroupSprings(object);
}

void TmcModel::ParseAttachSet(const ByteReader& tmc, std::uint32_t pos, const NodeLayer& nodeLayer, AttachSet& set,
                              PhysicsInfoTable& info)
{
    ReadRecordHeader(tmc, pos, set);
    const std::uint32_t infoPos = PositionOf(pos, set.m_headerSize);
    ReadRecordHeader(tmc, infoPos, info);

    // Game types 5 and 6 keep only the type here; the bone comes from the attachment itself.
    const bool typeOnly = HasShortInfo(m_gameType);
    const std::uint64_t entrySize = typeOnly ? 4 : 12;
    const std::uint64_t base = std::uint64_t(infoPos) + info.m_arrOffset1;
    const std::uint64_t entries = CountableBytes(tmc, base, info.m_count1, entrySize, entrySize);
    ByteCursor c(tmc, base);
    for (std::uint64_t i = 0; i < entries; ++i) {
        PhysicsInfo entry;
        entry.m_type = c.I32();
        if (!typeOnly) {
            entry.m_boneId = c.I32();
            entry.m_value = c.I32();
            entry.m_boneName = PhysicsBoneName(nodeLayer, entry.m_boneId);
        }
        info.m_infoArr.push_back(std::move(entry));
    }

    // 56 is what one attachment reads below: three vectors of 16 bytes and two integers of 4.
    const std::uint64_t attachments = TakeBytes(set.m_offsetArr1.size(), 56);
    for (std::uint64_t j = 0; j < attachments; ++j) {
        ByteCursor a(tmc, std::uint64_t(pos) + set.m_offsetArr1[j]);
        Attachment attachment;
        attachment.m_rotationRad = ReadVec4(a);
        attachment.m_vector1 = ReadVec4(a);
        attachment.m_vector2 = ReadVec4(a);
        attachment.m_boneId = a.I32();
        attachment.m_value = a.I32();
        attachment.m_boneName = PhysicsBoneName(nodeLayer, attachment.m_boneId);
        for (int k = 0; k < 3; ++k)
            attachment.m_rotationDeg[k] = DegreesOf(attachment.m_rotationRad[k]);
        if (typeOnly) {
            // Entry j belongs to attachment j. The loop above stored types alone for these game
            // types, so the table is complete only once this loop has run.
            if (j < info.m_infoArr.size()) {
                info.m_infoArr[j].m_boneId = attachment.m_boneId;
                info.m_infoArr[j].m_value = attachment.m_value;
                info.m_infoArr[j].m_boneName = attachment.m_boneName;
            } else {
                ReportPhysicsFault(PhysicsFault::kShortInfoTable);
            }
        }
        set.m_attachArr.push_back(std::move(attachment));
    }
}

void TmcModel::ParseBoneList(const ByteReader& tmc, std::uint32_t pos, const NodeLayer& nodeLayer, BoneList& list)
{
    ReadRecordHeader(tmc, pos, list);
    const std::uint64_t base = std::uint64_t(pos) + list.m_arrOffset1;
    // The two arrays grow together, so one index serves both; a bone that cannot be resolved still
    // adds an empty name to keep them in step.
    const std::uint64_t n = CountableBytes(tmc, base, list.m_count1, 4, 4);
    for (std::uint64_t i = 0; i < n; ++i) {
        std::int32_t boneId = tmc.I32(base + 4 * i);
        list.m_boneIdArr.push_back(boneId);
        list.m_boneNameArr.push_back(PhysicsBoneName(nodeLayer, boneId));
    }
}

std::string TmcModel::PhysicsBoneName(const NodeLayer& nodeLayer, std::int32_t boneId)
{
    // The id is a position in the node array. With 10 nodes, 0 to 9 resolve, while -1 and 10 give
    // an empty name; the callers keep the id as it was read.
    if (boneId >= 0 && static_cast<std::size_t>(boneId) < nodeLayer.m_nodeObjArr.size())
        return nodeLayer.m_nodeObjArr[static_cast<std::size_t>(boneId)].m_name;
    ReportPhysicsFault(PhysicsFault::kBoneIndex);
    return {};
}

void TmcModel::ReportPhysicsFault(PhysicsFault fault)
{
    // One bit per kind of fault, so repeats return before any text is chosen. A new kind needs a
    // value below 32 and a case in the switch, or its warning would carry no reason.
    const std::uint32_t bit = 1u << static_cast<std::uint32_t>(fault);
    if (m_physicsFaults & bit)
        return;
    m_physicsFaults |= bit;
    const char* what = "";
    switch (fault) {
    case PhysicsFault::kShortInfoTable:
        what = "a physics info table has fewer entries than its set has members; those members are left without type or bone";
        break;
    case PhysicsFault::kBoneIndex:
        what = "a physics set names a bone that the node layer does not have; its bone name is left empty";
        break;
    case PhysicsFault::kPointIndex:
        what = "a physics object names a point or spring that it does not have; that index is ignored";
        break;
    case PhysicsFault::kUnknownLevel:
        what = "a physics point's parent comes after it or lies in a loop; such points get level 0";
        break;
    case PhysicsFault::kNoGlobalMatrix:
        what = "a spring joins a point that has no global bone matrix; its rest length is left 0";
        break;
    case PhysicsFault::kParamCount:
        what = "a physics object's header leaves room for fewer than no parameters; none are read";
        break;
    case PhysicsFault::kMissingParts:
        what = "a physics object's table is too short to locate its points or springs; they are left empty";
        break;
    }
    Diag().Warning(DiagCode::kPhysicsFault, m_tmcPath, "Warning! %s: %s.", m_tmcPath.c_str(), what);
}

std::uint64_t TmcModel::TakeBytes(std::uint64_t count, std::uint64_t size)
{
    // The allowance is asked for in bytes and the division turns the grant back into whole
    // records: 150 granted out of 3 * 64 = 192 gives 2. A size of 0 is charged one unit per
    // record, which also keeps it out of the division.
    if (count == 0 || size == 0)
        return count == 0 ? 0 : TakeRecords(count);
    // Counts here are already clipped to the file, so the product cannot wrap.
    return TakeRecords(count * size) / size;
}

std::uint64_t TmcModel::CountableBytes(const ByteReader& tmc, std::uint64_t pos, std::uint64_t count,
                                       std::uint64_t stride, std::uint64_t length)
{
    // The last record needs only its length, not a full stride. In a file of 100 bytes, pos 40,
    // stride 16 and length 12 give (100 - 40 - 12) / 16 + 1 = 4 records, the last at 88 to 100.
    // Has must hold first, or the subtraction could wrap. With a stride of 0 all records share the
    // same bytes, so if one fits, all do.
    std::uint64_t fit = 0;
    if (count != 0 && tmc.Has(pos, length))
        fit = stride == 0 ? count : std::min(count, (tmc.Size() - pos - length) / stride + 1);
    if (fit < count)
        tmc.MarkOverrun();
    return TakeBytes(fit, std::max(stride, length));
}
