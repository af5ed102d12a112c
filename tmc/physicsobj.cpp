/*
 * Reads one physics object: its parameters and bone, then either the mixer blocks or, for the
 * other types, points, springs and collision lists. Points are read before springs, because a
 * spring looks up the levels of its points, and the global matrices must already be in m_glblMtx
 * for the rest lengths. Offsets are relative to the block that stores them, so each nested header
 * is read before its data can be found. Damage is reported through ReportPhysicsFault and reading
 * goes on with what is left.
 */
#include <cmath>
#include <cstring>

#include <glm/gtc/quaternion.hpp>

#include "tmc/tmcreader.h"
#include "tmc/matrix.h"
#include "tmc/numbers.h"

// Game types 5 and 6 store points and springs in their own layouts.
static bool HasShortLayout(std::int32_t gameType) { return gameType == 5 || gameType == 6; }

// Returns 0 for an entry past the table as well as for a stored 0, so callers treat both as a part
// that is not there.
static std::uint32_t EntryOf(const SectionHeader& header, std::size_t k)
{
    return k < header.m_offsetArr1.size() ? header.m_offsetArr1[k] : 0;
}

static Vec4 ReadVec4(ByteCursor& c)
{
    Vec4 v;
    for (float& f : v)
        f = c.F32();
    return v;
}

// Objects stored without a concrete block get the one a stored block would have: a 48-byte
// header and one 16-bit entry per point that has a parent, rounded up to 16 bytes, placed
// right after the link header, which moves the points behind it.
static void MakeConcreteBlock(PhysicsObj& object)
{
    const std::uint64_t n = object.m_pointArr.size();
    // The sum is 48 for the header, 2 * (n - 1) for the entries and 15 for rounding. Ten points
    // need 48 + 18 = 66 bytes, and (20 + 61) & ~15 gives 80.
    const std::uint32_t q = static_cast<std::uint32_t>((2 * n + 61) & ~std::uint64_t(15));
    const std::uint32_t entries = static_cast<std::uint32_t>(n - 1);

    object.m_linkHeader.m_size = q + 64;
    object.m_linkHeader.m_count1 = 1;
    object.m_linkHeader.m_count2 = 1;
    if (object.m_linkHeader.m_offsetArr1.empty())
        object.m_linkHeader.m_offsetArr1.resize(1);
    // The link header and its table take 64 bytes, so the concrete block starts at 64 within it.
    object.m_linkHeader.m_offsetArr1[0] = 64;

    // The points now follow the 48-byte point header, the 64 bytes of the link header and the
    // concrete block: 192 for ten points. This replaces the offset ParsePhysicsPoints reads from,
    // so the points must be loaded before it changes.
    object.m_pointBlock.m_arrOffset1 = q + 64 + 48;

    SectionHeader& concrete = object.m_concreteHeader;
    std::memcpy(concrete.m_sectionName, "CONCRETE", 8);
    std::memcpy(concrete.m_version, object.m_version, 4);
    concrete.m_headerSize = 48;
    concrete.m_size = q;
    concrete.m_arrOffset1 = 48;
    concrete.m_count2 = entries;
    concrete.m_count1 = entries;

    object.m_concreteArr.clear();
    for (std::size_t k = 0; k < object.m_pointArr.size(); ++k)
        if (object.m_pointArr[k].m_parentIndex != k)
            object.m_concreteArr.push_back(static_cast<std::uint16_t>(k));
}

// The type decides what follows the common head: a mixer has its own blocks and returns early, all
// other known types share the point and spring layout. An unknown type is reported and returns
// before anything is read into the object.
void TmcModel::ParsePhysicsObj(const ByteReader& tmc, std::uint32_t pos, std::int32_t type,
                               const NodeLayer& nodeLayer, PhysicsObj& object)
{
    if (type == kPhysicsHair) {
        Diag().Info(DiagCode::kPhysics, m_tmcPath, "Info: ParsePhysicsObj, HAIR found, %s", m_tmcPath.c_str());
    } else if (type < 0 || type > kPhysicsMixer) {
        Diag().Error(DiagCode::kUnknownPhysicsType, m_tmcPath, "ERROR! Unknown PhysicsObj type = %u",
                     static_cast<unsigned>(type));
        return;
    }

    ReadRecordHeader(tmc, pos, object);
    // The parameters fill the room between the header and the four words before the table.
    std::int64_t room = std::int64_t(object.m_arrOffset1) - object.m_headerSize - 16;
    // A table at 112 behind a 48-byte header leaves 112 - 48 - 16 = 48 bytes, which is 12
    // parameters. The subtraction is signed so that a table placed too early shows as a negative
    // room instead of a huge count.
    if (room < 0) {
        ReportPhysicsFault(PhysicsFault::kParamCount);
        room = 0;
    }
    const std::uint64_t paramCount = static_cast<std::uint64_t>(room) / 4;
    const std::uint64_t paramPos = std::uint64_t(pos) + object.m_headerSize;
    const std::uint64_t params = CountableBytes(tmc, paramPos, paramCount, 4, 4);
    for (std::uint64_t i = 0; i < params; ++i)
        object.m_paramArr.push_back(tmc.F32(paramPos + 4 * i));
    // The position uses the full paramCount, not the limited params, so the bone fields are looked
    // for where the header puts them even when fewer parameters could be read.
    ByteCursor c(tmc, paramPos + 4 * paramCount);
    object.m_boneId = c.I32();
    object.m_word0 = c.U16();
    object.m_word1 = c.U16();
    object.m_value = c.I32();
    object.m_boneName = PhysicsBoneName(nodeLayer, object.m_boneId);

    if (type == kPhysicsMixer) {
        Diag().Info(DiagCode::kPhysics, m_tmcPath, "Info: ParsePhysicsObj, MIXER found, %s", m_tmcPath.c_str());
        const std::uint64_t blocks = TakeBytes(object.m_offsetArr1.size(), 48);
        for (std::uint64_t i = 0; i < blocks; ++i) {
            // An offset of 0 marks an unused slot; it is skipped, so positions in m_mixerArr can
            // differ from those in the table.
            if (object.m_offsetArr1[i] == 0)
                continue;
            MixerBlock block;
            ReadRecordHeader(tmc, PositionOf(pos, object.m_offsetArr1[i]), block);
            const std::uint64_t at = std::uint64_t(block.m_filePos) + block.m_headerSize;
            const std::uint64_t n = CountableBytes(tmc, at, block.m_count1, 64, 64);
            ByteCursor e(tmc, at);
            for (std::uint64_t k = 0; k < n; ++k) {
                MixerEntry entry;
                entry.m_rotation = ReadVec4(e);
                entry.m_vector1 = ReadVec4(e);
                entry.m_vector2 = ReadVec4(e);
                entry.m_boneId = e.I32();
                entry.m_word0 = e.U16();
                entry.m_word1 = e.U16();
                entry.m_value0 = e.I32();
                entry.m_value1 = e.I32();
                const Vec4& r = entry.m_rotation;
                // The file stores x, y, z, w, while the glm constructor takes w first.
                entry.m_rotationDeg = DegreesOf(EulerRadians(glm::quat(r[3], r[0], r[1], r[2])));
                entry.m_boneName = PhysicsBoneName(nodeLayer, entry.m_boneId);
                block.m_entryArr.push_back(std::move(entry));
            }
            object.m_mixerArr.push_back(std::move(block));
        }
        return;
    }

    // Hair-like objects: part 0 holds the points, part 1 the springs.
    if (object.m_offsetArr1.size() < 2)
        ReportPhysicsFault(PhysicsFault::kMissingParts);
    if (!object.m_offsetArr1.empty()) {
        const std::uint32_t p = PositionOf(pos, object.m_offsetArr1[0]);
        ReadRecordHeader(tmc, p, object.m_pointBlock);
        // The link header directly follows the point block's header, and its table entries count
        // from the link header, not from the point block.
        const std::uint32_t link = PositionOf(p, object.m_pointBlock.m_headerSize);
        ReadRecordHeader(tmc, link, object.m_linkHeader);
        if (std::uint32_t e = EntryOf(object.m_linkHeader, 0))
            ParseU16List(tmc, PositionOf(link, e), object.m_concreteHeader, object.m_concreteArr);
        ParsePhysicsPoints(tmc, p, nodeLayer, object);
        // Runs after the points are read, because it is built from their parent indices. A single
        // point has no parent to list and gets no block.
        if (object.m_concreteHeader.m_count1 == 0 && object.m_pointArr.size() > 1)
            MakeConcreteBlock(object);
    }

    if (object.m_offsetArr1.size() >= 2) {
        const std::uint32_t s = PositionOf(pos, object.m_offsetArr1[1]);
        ReadRecordHeader(tmc, s, object.m_springBlock);
        const std::uint32_t link = PositionOf(s, object.m_springBlock.m_headerSize);
        ReadRecordHeader(tmc, link, object.m_springLinkHeader);
        // Entry 1 of the spring link header leads to the marks; the point link header uses entry
        // 0.
        if (std::uint32_t f = EntryOf(object.m_springLinkHeader, 1))
            ParseU16List(tmc, PositionOf(link, f), object.m_markHeader, object.m_markArr);
        ParsePhysicsSprings(tmc, s, object);
    }

    // The marks are indices into the springs, so they are applied after ParsePhysicsSprings has
    // filled m_springArr.
    for (std::uint16_t v : object.m_markArr) {
        if (v < object.m_springArr.size())
            object.m_springArr[v].m_marked = 1;
        else
            ReportPhysicsFault(PhysicsFault::kPointIndex);
    }

    if (object.m_count2 < 3)
        return;

    const std::uint8_t family = object.m_version[0];
    const std::uint32_t parts = object.m_count1;
    // The first version byte and the part count together tell whether part 2 holds triples.
    const bool hasTriples = (family == 0xFF && parts == 5) || (family == 0 && parts == 6);
    if (hasTriples && EntryOf(object, 2) != 0) {
        ReadRecordHeader(tmc, PositionOf(pos, EntryOf(object, 2)), object.m_tripleHeader);
        const std::uint64_t at = std::uint64_t(object.m_tripleHeader.m_filePos) + object.m_tripleHeader.m_arrOffset1;
        const std::uint64_t n = CountableBytes(tmc, at, object.m_tripleHeader.m_count1, 6, 6);
        ByteCursor t(tmc, at);
        for (std::uint64_t i = 0; i < n; ++i) {
            Triple triple;
            for (std::uint16_t& v : triple)
                v = t.U16();
            object.m_tripleArr.push_back(triple);
        }
    }

    // Game types 5 and 6 store one part fewer before the collision lists.
    const std::uint32_t first = HasShortLayout(m_gameType) ? 4 : 5;
    std::size_t disColPart = 0;
    // For game type 5 or 6, four parts put the two collision lists at entries 2 and 3, and five
    // parts put them at 3 and 4. The other game types need five and six parts for the same places.
    // With any other count the lists cannot be located; the points and springs read so far are
    // kept.
    if (parts == first)
        disColPart = 2;
    else if (parts == first + 1)
        disColPart = 3;
    else {
        Diag().Error(DiagCode::kPhysicsFault, object.Name(), "ERROR! Unknown EnaCol offset index. %s, offset= 0x%X",
                     object.Name().c_str(), pos);
        return;
    }

    auto readList = [&](std::uint32_t entry, SectionHeader& header, std::vector<std::int32_t>& values) {
        ReadRecordHeader(tmc, PositionOf(pos, entry), header);
        const std::uint64_t at = std::uint64_t(header.m_filePos) + header.m_arrOffset1;
        const std::uint64_t n = CountableBytes(tmc, at, header.m_count1, 4, 4);
        for (std::uint64_t i = 0; i < n; ++i)
            values.push_back(tmc.I32(at + 4 * i));
    };
    if (std::uint32_t entry = EntryOf(object, disColPart)) {
        Diag().Info(DiagCode::kPhysics, m_tmcPath, "Info: DisCol found, %s", m_tmcPath.c_str());
        readList(entry, object.m_disColHeader, object.m_disColArr);
    }
    if (std::uint32_t entry = EntryOf(object, disColPart + 1)) {
        Diag().Info(DiagCode::kPhysics, m_tmcPath, "Info: EnaCol found, %s", m_tmcPath.c_str());
        readList(entry, object.m_enaColHeader, object.m_enaColArr);
    }
}

// The concrete block and the spring marks: a header whose table 1 holds 16-bit values.
void TmcModel::ParseU16List(const ByteReader& tmc, std::uint32_t pos, SectionHeader& header,
                            std::vector<std::uint16_t>& out)
{
    ReadRecordHeader(tmc, pos, header);
    const std::uint64_t at = std::uint64_t(header.m_filePos) + header.m_arrOffset1;
    const std::uint64_t n = CountableBytes(tmc, at, header.m_count1, 2, 2);
    for (std::uint64_t i = 0; i < n; ++i)
        out.push_back(tmc.U16(at + 2 * i));
}

void TmcModel::ParsePhysicsPoints(const ByteReader& tmc, std::uint32_t pos, const NodeLayer& nodeLayer,
                                  PhysicsObj& object)
{
    const bool isShort = HasShortLayout(m_gameType);
    const std::uint64_t stride = isShort ? 144 : 160;
    const std::uint64_t base = std::uint64_t(pos) + object.m_pointBlock.m_arrOffset1;
    // The loop reads 126 or 146 bytes of a record: the 64-byte matrix, three or four vectors and
    // the small fields. The rest of the stride is padding, skipped because the cursor is placed
    // anew for each point.
    const std::uint64_t n = CountableBytes(tmc, base, object.m_pointBlock.m_count1, stride, isShort ? 126 : 146);
    for (std::uint64_t k = 0; k < n; ++k) {
        ByteCursor c(tmc, base + stride * k);
        PhysPoint point;
        point.m_matrix = MatrixFromValues(c.Matrix());
        point.m_vec0 = ReadVec4(c);
        point.m_vec1 = ReadVec4(c);
        point.m_vec2 = ReadVec4(c);
        if (!isShort)
            point.m_vec3 = ReadVec4(c);
        point.m_word0 = c.U32();
        if (!isShort)
            point.m_word1 = c.U32();
        point.m_boneId = c.I32();
        point.m_short0 = static_cast<std::int16_t>(c.U16());
        point.m_parentIndex = c.U16();
        point.m_short2 = static_cast<std::int16_t>(c.U16());

        const MatrixParts parts = DecomposeMatrix(point.m_matrix);
        point.m_translation = parts.m_translation;
        point.m_scale = parts.m_scale;
        point.m_rotation = parts.m_rotation;
        point.m_boneName = PhysicsBoneName(nodeLayer, point.m_boneId);
        // A point that is its own parent is a root and has level 1; 0 means not known yet.
        point.m_level = point.m_parentIndex == k ? 1 : 0;
        object.m_pointArr.push_back(std::move(point));
    }

    // Parents are stored before their children, so one pass in index order finds every
    // level; a point whose parent has none yet (stored after it, or in a loop) keeps level 0.
    std::vector<PhysPoint>& points = object.m_pointArr;
    // With parents 0, 0, 1 the levels become 1, 2, 3. With parents 0, 2, 1 the last two points
    // name each other, so both stay at 0 and are reported.
    for (std::size_t k = 0; k < points.size(); ++k) {
        const std::size_t parent = points[k].m_parentIndex;
        if (parent == k)
            continue;
        if (parent >= points.size()) {
            ReportPhysicsFault(PhysicsFault::kPointIndex);
            continue;
        }
        // Set before the level is looked at, so a point in a loop still gets its parent's name.
        points[k].m_parentBoneName = points[parent].m_boneName;
        if (points[k].m_level != 0)
            continue;
        if (points[parent].m_level == 0)
            ReportPhysicsFault(PhysicsFault::kUnknownLevel);
        else
            points[k].m_level = points[parent].m_level + 1;
    }
}

// Uses object.m_pointArr for the levels and m_glblMtx for the rest lengths, so both must be filled
// before the call. A spring with bad indices is still stored, which keeps spring indices, and the
// marks that use them, in step with the file.
void TmcModel::ParsePhysicsSprings(const ByteReader& tmc, std::uint32_t pos, PhysicsObj& object)
{
    const bool isShort = HasShortLayout(m_gameType);
    const std::uint64_t stride = isShort ? 112 : 96;
    const std::uint64_t base = std::uint64_t(pos) + object.m_springBlock.m_arrOffset1;
    const std::uint64_t n = CountableBytes(tmc, base, object.m_springBlock.m_count1, stride, stride);

    // A missing point yields level 0, the same value as a point whose level could not be found.
    auto levelOf = [&](std::uint16_t index) -> std::int32_t {
        if (index < object.m_pointArr.size())
            return object.m_pointArr[index].m_level;
        ReportPhysicsFault(PhysicsFault::kPointIndex);
        return 0;
    };
    const std::vector<glm::mat4>& global = m_glblMtx.m_matrixArr;

    for (std::uint64_t k = 0; k < n; ++k) {
        ByteCursor c(tmc, base + stride * k);
        PhysSpring spring;
        spring.m_vec0 = ReadVec4(c);
        spring.m_vec1 = ReadVec4(c);
        spring.m_vec2 = ReadVec4(c);
        spring.m_vec3 = ReadVec4(c);
        spring.m_vec4 = ReadVec4(c);
        spring.m_pointA = c.U16();
        spring.m_pointB = c.U16();
        spring.m_pointC = c.U16();
        spring.m_pointD = c.U16();
        spring.m_word0 = c.I32();
        spring.m_word1 = c.I32();
        if (isShort)
            spring.m_vec5 = ReadVec4(c);

        // A pair that names one point twice joins nothing, so its levels are not looked up.
        if (spring.m_pointA != spring.m_pointB) {
            spring.m_levelA = levelOf(spring.m_pointA);
            spring.m_levelB = levelOf(spring.m_pointB);
        }
        if (spring.m_pointC != spring.m_pointD) {
            spring.m_levelC = levelOf(spring.m_pointC);
            spring.m_levelD = levelOf(spring.m_pointD);
        }
        // Level 1 is a root point, so this is set when A or B is one.
        spring.m_rootAttached = (spring.m_levelA == 1 || spring.m_levelB == 1) ? 1 : 0;

        // The point indices are taken as bone indices into the global matrices, as the games do.
        if (spring.m_pointA < global.size() && spring.m_pointB < global.size()) {
            const glm::mat4& a = global[spring.m_pointA];
            const glm::mat4& b = global[spring.m_pointB];
            // Column 3 of a glm matrix holds the translation. Offsets of 3, 4 and 0 between the
            // two bones give a rest length of 5.
            const float dy = a[3][1] - b[3][1];
            const float dx = a[3][0] - b[3][0];
            const float dz = a[3][2] - b[3][2];
            double sum = double(dy) * dy;
            sum += double(dx) * dx;
            sum += double(dz) * dz;
            spring.m_restLength = static_cast<float>(std::sqrt(sum));
        } else {
            // m_restLength keeps its default here, as there are no two positions to measure
            // between.
            ReportPhysicsFault(PhysicsFault::kNoGlobalMatrix);
        }
        object.m_springArr.push_back(spring);
    }
}
