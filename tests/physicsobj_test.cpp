/*
 * Each test describes physics objects, lets the fixture build a model around them, reads that
 * model back with the real reader and compares both the parsed fields and the message text.
 * ReadObjects covers the common path, while tests that change more of the model call PhysicsModel
 * and ReadModel themselves. Most of them start from ThreePointHair and alter a few fields, so an
 * expectation not explained by the test itself comes from that description. The ReadBack owns what
 * the tests look at and has to outlive references into its model.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/paths.h"
#include "fixture/acscls.h"
#include "tmc/tmcreader.h"

using namespace fixture;

namespace {

// The object list replaces the description's own, and everything else in the model stays at the
// fixture's defaults. A test that names no game type or byte order therefore runs as type 2,
// little-endian.
ReadBack ReadObjects(const std::vector<PhysicsObjDesc>& objects, int gameType = 2, bool bigEndian = false)
{
    AcsClsDesc d;
    d.objects = objects;
    return ReadModel(PhysicsModel(d, gameType, bigEndian));
}

// at(0) throws when the reader returned no object, so the test fails there instead of reading past
// an empty array. The reference points into the model of r, so r must be a named variable, not a
// temporary.
const PhysicsObj& First(const ReadBack& r) { return r.model->m_acsCls.m_physObjSet.m_physObjArr.at(0); }

// Matrices are stored by columns, so elements 12 to 14 are the first three of the fourth column,
// which is where the reader takes the translation from.
Matrix Translation(float x, float y, float z)
{
    Matrix m = Identity();
    m[12] = x;
    m[13] = y;
    m[14] = z;
    return m;
}

} // namespace

// The hair line comes before the object's own fields are read (a bad bone shows when they
// are); the mixer line comes after them.
TEST(PhysicsObj, HairLineBeforeTheObjectMixerLineAfterIt)
{
    PhysicsObjDesc hair = ThreePointHair();
    // No bone of the fixture's skeleton has index 60, so reading this field produces a message.
    // Its place in the text marks the moment the object's fields were read.
    hair.boneId = 60;
    hair.infoBoneId = 1;
    ReadBack r = ReadObjects({hair});
    const std::size_t hairAt = r.messages.find("Info: ParsePhysicsObj, HAIR found, " + r.tmcPath + "\n");
    const std::size_t boneAt = r.messages.find("names a bone");
    ASSERT_NE(hairAt, std::string::npos) << r.messages;
    // npos is the largest size_t, so without this check a missing bone message would satisfy the
    // comparison that follows.
    ASSERT_NE(boneAt, std::string::npos);
    EXPECT_LT(hairAt, boneAt);

    PhysicsObjDesc mixer;
    mixer.type = 2;
    mixer.boneId = 60;
    mixer.infoBoneId = 1;
    r = ReadObjects({mixer});
    const std::size_t mixerAt = r.messages.find("Info: ParsePhysicsObj, MIXER found, " + r.tmcPath + "\n");
    // The mixer position is the right-hand side of the comparison here, so this is the one that
    // must not be npos. A missing bone message fails by itself, because npos is not less than a
    // real position.
    ASSERT_NE(mixerAt, std::string::npos) << r.messages;
    EXPECT_LT(r.messages.find("names a bone"), mixerAt);
    EXPECT_EQ(r.messages.find("HAIR"), std::string::npos);
}

TEST(PhysicsObj, MixerSkipsZeroEntries)
{
    PhysicsObjDesc mixer;
    mixer.type = 2;
    // The square root of one half is both the sine and the cosine of 45 degrees, so a quaternion
    // (0, 0, h, h) with w last turns by 90 degrees about z, and (h, 0, 0, h) does the same about
    // x.
    const float h = std::sqrt(0.5f);
    // The middle block is absent and becomes a zero entry in the mixer's table. Two blocks are
    // expected back, and the third description moves up to index 1, so positions in m_mixerArr do
    // not match those in the table.
    mixer.mixerBlocks = {std::vector<MixerEntryDesc> {{{0, 0, h, h}, 4}, {{h, 0, 0, h}, 5}}, std::nullopt,
                         std::vector<MixerEntryDesc> {{{0, 0, 0, 1}, 1}}};
    for (bool big : {false, true}) {
        AcsClsDesc d;
        d.objects = std::vector<PhysicsObjDesc> {mixer};
        ReadBack r = ReadModel(PhysicsModel(d, 2, big));
        const PhysicsObj& o = First(r);
        ASSERT_EQ(o.m_mixerArr.size(), 2u);
        ASSERT_EQ(o.m_mixerArr[0].m_entryArr.size(), 2u);
        ASSERT_EQ(o.m_mixerArr[1].m_entryArr.size(), 1u);
        const MixerEntry& e = o.m_mixerArr[0].m_entryArr[0];
        EXPECT_EQ(e.m_boneName, "h4");
        EXPECT_EQ(e.m_vector2, PointVec(2));
        EXPECT_EQ(e.m_word0, 0x6161);
        EXPECT_EQ(e.m_word1, 0x6262);
        EXPECT_EQ(e.m_value1, 0x64646464);
        // The angle has been through a square root and an inverse trigonometric step in floating
        // point, so it is compared with a tolerance.
        EXPECT_NEAR(e.m_rotationDeg.z, 90.0f, 1e-4);
        EXPECT_NEAR(o.m_mixerArr[0].m_entryArr[1].m_rotationDeg.x, 90.0f, 1e-4);
        EXPECT_EQ(o.m_mixerArr[1].m_entryArr[0].m_boneName, "h1");
        EXPECT_TRUE(o.m_pointArr.empty());
    }
}

TEST(PhysicsObj, PointLayoutsOfTheGameTypes)
{
    // Odd types are read big-endian and even ones little-endian. That gives the short layout (5
    // and 6) and the long one (0, 2 and 3) a run in both byte orders.
    for (int gameType : {0, 2, 3, 5, 6}) {
        const bool big = gameType % 2 == 1;
        SCOPED_TRACE(::testing::Message() << "game type " << gameType << (big ? " big" : " little"));
        // The short layout has no third vector and no second word. Those fields must come back as
        // zero, and the fields after them must still be read from the right place.
        const bool isShort = gameType == 5 || gameType == 6;
        PhysicsObjDesc hair = ThreePointHair();
        hair.points[2].matrix = Translation(1.5f, -2, 4);
        ReadBack r = ReadObjects({hair}, gameType, big);
        const auto& points = First(r).m_pointArr;
        ASSERT_EQ(points.size(), 3u);
        const PhysPoint& p = points[2];
        EXPECT_EQ(p.m_vec0, PointVec(0));
        EXPECT_EQ(p.m_vec2, PointVec(2));
        EXPECT_EQ(p.m_vec3, isShort ? Floats4 {} : PointVec(3));
        EXPECT_EQ(p.m_word0, kPointWord0);
        EXPECT_EQ(p.m_word1, isShort ? 0u : kPointWord1);
        EXPECT_EQ(p.m_boneId, 2);
        EXPECT_EQ(p.m_boneName, "h2");
        EXPECT_EQ(p.m_short0, kPointShort0);
        EXPECT_EQ(p.m_parentIndex, 0);
        EXPECT_EQ(p.m_short2, kPointShort2);
        EXPECT_EQ(p.m_translation, glm::vec3(1.5f, -2, 4));
        EXPECT_EQ(p.m_scale, glm::vec3(1));
        // The name is found through the parent index: parent 0 is the first point, and that
        // point's bone is root.
        EXPECT_EQ(p.m_parentBoneName, "root");
        // Point 0 names itself as parent, which marks a root, so it gets an empty parent name and
        // not its own bone's name.
        EXPECT_EQ(points[0].m_parentBoneName, "");
    }
}

// Point 0 is its own parent, points 1 and 2 hang on it, and no concrete block is stored.
TEST(PhysicsObj, ThreePointsGetLevelsAndAMadeUpConcreteBlock)
{
    PhysicsObjDesc hair = ThreePointHair();
    // Four different bytes show that the made-up header takes over the object's version instead of
    // a fixed one.
    hair.version = {0x00, 0x07, 0x02, 0x03};
    ReadBack r = ReadObjects({hair});
    const PhysicsObj& o = First(r);
    ASSERT_EQ(o.m_pointArr.size(), 3u);
    // Levels count from 1 at a root, and a child is one level below its parent, so both points
    // hanging on point 0 get 2.
    EXPECT_EQ(o.m_pointArr[0].m_level, 1);
    EXPECT_EQ(o.m_pointArr[1].m_level, 2);
    EXPECT_EQ(o.m_pointArr[2].m_level, 2);

    const SectionHeader& c = o.m_concreteHeader;
    EXPECT_EQ(c.Name(), "CONCRETE");
    EXPECT_EQ(std::vector<std::uint8_t>(c.m_version, c.m_version + 4), (std::vector<std::uint8_t> {0, 7, 2, 3}));
    EXPECT_EQ(c.m_headerSize, 48u);
    // The same 64 follows from the 48-byte header plus two 16-bit entries, 52 bytes, rounded up to
    // a multiple of 16.
    EXPECT_EQ(c.m_size, 64u); // (6 + 61) AND NOT 15
    EXPECT_EQ(c.m_arrOffset1, 48u);
    EXPECT_EQ(c.m_count1, 2u);
    EXPECT_EQ(c.m_count2, 2u);
    EXPECT_EQ(o.m_concreteArr, (std::vector<std::uint16_t> {1, 2}));
    // The link section grows with the block made up for it: 64 bytes of its own plus 64 for the
    // concrete block, which then starts at offset 64.
    EXPECT_EQ(o.m_linkHeader.m_size, 128u);
    EXPECT_EQ(o.m_linkHeader.m_count1, 1u);
    EXPECT_EQ(o.m_linkHeader.m_count2, 1u);
    EXPECT_EQ(o.m_linkHeader.m_offsetArr1, (std::vector<std::uint32_t> {64}));
    EXPECT_EQ(o.m_pointBlock.m_arrOffset1, 176u);
}

TEST(PhysicsObj, StoredConcreteBlockAndSinglePointsAreKept)
{
    PhysicsObjDesc stored = ThreePointHair();
    // The list differs from the {1, 2} that would be made up for three points in order, length and
    // values, so a stored block that got replaced would show at once.
    stored.concrete = std::vector<std::uint16_t> {2, 1, 9};
    PhysicsObjDesc single = ThreePointHair();
    // With one point there is nothing besides the root to list, so no block may be made up and the
    // header stays at zero.
    single.points.resize(1);
    ReadBack r = ReadObjects({stored, single});
    const auto& objects = r.model->m_acsCls.m_physObjSet.m_physObjArr;
    EXPECT_EQ(objects[0].m_concreteArr, (std::vector<std::uint16_t> {2, 1, 9}));
    EXPECT_EQ(objects[0].m_concreteHeader.m_count1, 3u);
    EXPECT_EQ(objects[0].m_linkHeader.m_size, 128u); // as stored: 64 plus the 64-byte block
    EXPECT_EQ(objects[1].m_pointArr.size(), 1u);
    EXPECT_EQ(objects[1].m_concreteHeader.m_count1, 0u);
    EXPECT_TRUE(objects[1].m_concreteArr.empty());
}

TEST(PhysicsObj, SpringLevelsRestLengthsAndMarks)
{
    for (int gameType : {2, 5}) {
        SCOPED_TRACE(gameType);
        PhysicsObjDesc hair = ThreePointHair();
        // The four numbers of a spring are point indices A, B, C and D, and the last entry leaves
        // C and D at their defaults. Point 0 is the root at level 1, points 1 and 2 are at level
        // 2, and the expected levels follow from that.
        hair.springs = {{0, 1, 1, 2}, {1, 2, 0, 0}, {2, 2, 0, 2}, {0, 2}};
        hair.marks = {1, 3};
        ReadBack r = ReadObjects({hair}, gameType, gameType == 5);
        const auto& s = First(r).m_springArr;
        ASSERT_EQ(s.size(), 4u);

        EXPECT_EQ(s[0].m_levelA, 1);
        EXPECT_EQ(s[0].m_levelB, 2);
        EXPECT_EQ(s[0].m_levelC, 2);
        EXPECT_EQ(s[0].m_levelD, 2);
        EXPECT_EQ(s[0].m_rootAttached, 1);
        EXPECT_EQ(s[0].m_restLength, 3.0f); // root at the origin, h1 at (1, 2, 2)

        EXPECT_EQ(s[1].m_rootAttached, 0);
        EXPECT_EQ(s[1].m_levelC, 0); // C and D equal
        // The difference is (-1, 1, 2), whose squares add up to 6. The root is taken in double and
        // then narrowed, and the exact comparison depends on the reader rounding the same way.
        EXPECT_EQ(s[1].m_restLength, static_cast<float>(std::sqrt(6.0))); // (1, 2, 2) to (0, 3, 4)

        // Equal points: no levels, not attached to the root, no length.
        EXPECT_EQ(s[2].m_levelA, 0);
        EXPECT_EQ(s[2].m_levelB, 0);
        EXPECT_EQ(s[2].m_rootAttached, 0);
        // Equal A and B clear only that pair's levels. C and D are 0 and 2 here, so C still gets
        // the root's level.
        EXPECT_EQ(s[2].m_levelC, 1);
        EXPECT_EQ(s[2].m_restLength, 0.0f);
        EXPECT_EQ(s[3].m_restLength, 5.0f);

        std::vector<int> marked;
        for (const PhysSpring& spring : s)
            marked.push_back(spring.m_marked);
        // The mark list holds spring indices, so {1, 3} sets the flag on the second and fourth
        // springs.
        EXPECT_EQ(marked, (std::vector<int> {0, 1, 0, 1}));
        EXPECT_EQ(s[0].m_vec4, PointVec(14));
        EXPECT_EQ(s[0].m_word1, 0x5252);
        EXPECT_EQ(s[0].m_vec5, gameType == 5 ? PointVec(20) : Floats4 {});
    }
}

TEST(PhysicsObj, RestLengthWithoutGlobalMatricesIsZero)
{
    PhysicsObjDesc hair = ThreePointHair();
    hair.springs = {{0, 1}, {1, 2}};
    AcsClsDesc d;
    d.objects = std::vector<PhysicsObjDesc> {hair};
    ModelDesc m = PhysicsModel(d);
    // Rest lengths are measured between the bones' global positions, so this takes away their
    // source while the points and springs stay intact.
    m.skeleton->withGlblMtx = false;
    ReadBack r = ReadModel(m);
    const auto& s = First(r).m_springArr;
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].m_restLength, 0.0f);
    // Levels come from the point hierarchy and must survive the missing matrices.
    EXPECT_EQ(s[0].m_levelB, 2);
    std::size_t first = r.messages.find("has no global bone matrix");
    ASSERT_NE(first, std::string::npos);
    // Both springs lack their matrices, but a second search starting after the first hit must find
    // nothing: the message is given once, not per spring.
    EXPECT_EQ(r.messages.find("has no global bone matrix", first + 1), std::string::npos);
}

// The part count chooses the DisCol and EnaCol parts, by game type; part k of the object
// holds the list {k}, so the lists read tell which parts were taken.
TEST(PhysicsObj, CollisionListChoice)
{
    // parts is how many parts the object really gets, and count2 is the count stored in its
    // header. They differ in the last row, where six parts with a count of 2 give neither lists
    // nor an error.
    struct Case {
        int gameType;
        std::uint8_t family;
        std::uint32_t parts;
        std::uint32_t count2;
        bool triples;
        int disCol; // 0: neither list is read
        bool unknown;
    };
    // The second and third rows differ in the family byte alone, and that turns the triples on.
    // The seventh shows that triples can be read even when the list choice is unknown.
    const Case cases[] = {
        {2, 0x00, 6, 6, true, 3, false}, {2, 0x00, 5, 5, false, 2, false}, {2, 0xFF, 5, 5, true, 2, false},
        {0, 0xFF, 6, 6, false, 3, false}, {5, 0x00, 4, 4, false, 2, false}, {6, 0x00, 5, 5, false, 3, false},
        {6, 0x00, 6, 6, true, 0, true}, {2, 0x00, 4, 4, false, 0, true}, {2, 0x00, 7, 7, false, 0, true},
        {2, 0x00, 6, 2, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "game type " << c.gameType << ", " << c.parts << " parts, count2 "
                                          << c.count2 << ", family " << int(c.family));
        PhysicsObjDesc hair = ThreePointHair();
        hair.version[0] = c.family;
        hair.count2 = c.count2;
        // Parts 0 and 1 belong to the object itself, so the extra ones start at 2; six parts means
        // adding 2 to 5. The block name does not decide the role: in the first row DisCol is
        // expected from part 3, which is named EnaCol.
        for (std::uint32_t k = 2; k < c.parts; ++k)
            hair.extraParts.push_back(IntList(k == 2 ? "DisCol" : "EnaCol", {static_cast<std::int32_t>(k)}, false));
        ReadBack r = ReadObjects({hair}, c.gameType);
        const PhysicsObj& o = First(r);

        EXPECT_EQ(o.m_tripleArr.size(), c.triples ? 1u : 0u);
        const std::string unknown = FormatString("ERROR! Unknown EnaCol offset index. PHYSOBJ, offset= 0x%X\n",
                                                 o.m_filePos);
        EXPECT_EQ(r.messages.find(unknown) != std::string::npos, c.unknown) << r.messages;
        if (c.disCol) {
            // The EnaCol list sits in the part right after DisCol, so a choice of 3 must give {3}
            // and {4}.
            EXPECT_EQ(o.m_disColArr, (std::vector<std::int32_t> {c.disCol}));
            EXPECT_EQ(o.m_enaColArr, (std::vector<std::int32_t> {c.disCol + 1}));
            EXPECT_NE(r.messages.find("Info: DisCol found, " + r.tmcPath + "\n"), std::string::npos);
            EXPECT_LT(r.messages.find("Info: DisCol found"), r.messages.find("Info: EnaCol found, " + r.tmcPath + "\n"));
        } else {
            EXPECT_TRUE(o.m_disColArr.empty());
            EXPECT_TRUE(o.m_enaColArr.empty());
            EXPECT_EQ(r.messages.find("Col found"), std::string::npos);
        }
    }
}

TEST(PhysicsObj, EmptyCollisionEntriesAreSkipped)
{
    PhysicsObjDesc hair = ThreePointHair();
    // Five parts under game type 2 put DisCol in part 2 and EnaCol in part 3. The empty part 2
    // must leave its list empty without a message and without shifting EnaCol.
    hair.extraParts = {Bytes {}, IntList("EnaCol", {8}, false), Bytes {}};
    ReadBack r = ReadObjects({hair});
    const PhysicsObj& o = First(r);
    EXPECT_TRUE(o.m_disColArr.empty());
    EXPECT_EQ(o.m_enaColArr, (std::vector<std::int32_t> {8}));
    EXPECT_EQ(r.messages.find("DisCol found"), std::string::npos);
}

TEST(PhysicsObj, UnknownTypeKeepsAnEmptyObject)
{
    PhysicsObjDesc odd = ThreePointHair();
    // The message prints the type as an unsigned 32-bit number, so -2 appears as 2^32 - 2 =
    // 4294967294.
    odd.type = -2;
    PhysicsObjDesc typeOne = ThreePointHair();
    typeOne.type = 1;
    ReadBack r = ReadObjects({odd, typeOne});
    const auto& objects = r.model->m_acsCls.m_physObjSet.m_physObjArr;
    // The unknown object keeps its slot, so the index of the object after it does not change.
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_NE(r.messages.find("ERROR! Unknown PhysicsObj type = 4294967294\n"), std::string::npos) << r.messages;
    EXPECT_TRUE(objects[0].m_pointArr.empty());
    EXPECT_TRUE(objects[0].m_paramArr.empty());
    EXPECT_EQ(objects[0].m_headerSize, 0u);
    // Type 1 is read with the same point layout as hair but prints no HAIR line.
    EXPECT_EQ(objects[1].m_pointArr.size(), 3u);
    EXPECT_EQ(r.messages.find("HAIR"), std::string::npos);
}
