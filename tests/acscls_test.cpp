/*
 * Checks how the physics section of a model is read, by building models from descriptions and
 * comparing what comes back. A test fills an AcsClsDesc, PhysicsModel wraps it in a whole model,
 * and ReadModel returns the parsed model together with the messages printed on the way. Damage is
 * mostly made in the description before building; the truncation test instead alters the finished
 * bytes. The last test writes a model to disk and checks the text and JSON of the info command.
 * The tests share helper functions but no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "fixture/acscls.h"
#include "fixture/capture.h"
#include "tmc/tmcreader.h"

using namespace fixture;

namespace {

constexpr float kPi = 3.14159265358979f;

// Lets a test demand that a message came exactly once, which a plain find cannot show. The search
// resumes one character after each hit, so overlapping matches count: "aa" occurs twice in "aaa".
std::size_t Occurrences(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// One hair object with two springs, one attachment and both bone lists. Several tests compare
// against these numbers, so a change here has to be carried into their expectations.
AcsClsDesc FullDesc()
{
    AcsClsDesc d;
    PhysicsObjDesc hair = ThreePointHair();
    hair.springs = {{0, 1}, {1, 2}};
    d.objects = std::vector<PhysicsObjDesc> {hair};
    // Four rotation values come first, then bone 2, value 9 and type 4. The first three are angles
    // in radians; the fourth, 7, is expected back unchanged in m_rotationRad[3].
    d.attachments = std::vector<AttachmentDesc> {{{kPi, 0.0f, kPi / 2, 7.0f}, 2, 9, 4}};
    d.boneListA = std::vector<std::int32_t> {3, 1};
    d.boneListB = std::vector<std::int32_t> {5};
    return d;
}

} // namespace

TEST(AcsCls, EveryPartInBothByteOrders)
{
    // The expected values are the same for both orders, so a field read without its byte swap
    // fails in one of the passes.
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        ReadBack r = ReadModel(PhysicsModel(FullDesc(), 2, big));
        ASSERT_TRUE(r.ok);
        const AcsCls& a = r.model->m_acsCls;
        // FullDesc does not set these two; they come from the fixture. The bytes of 0x1234 differ,
        // so a swapped read is noticed, and -7 shows that the sign survives.
        EXPECT_EQ(a.m_value0, 0x1234);
        EXPECT_EQ(a.m_value1, -7);

        // Sizes are asserted rather than expected, because a failed assert ends the test before
        // the element access below goes out of range.
        ASSERT_EQ(a.m_physObjInfo.m_infoArr.size(), 1u);
        const PhysicsInfo& info = a.m_physObjInfo.m_infoArr[0];
        EXPECT_EQ(info.m_type, 3);
        EXPECT_EQ(info.m_boneId, 1);
        EXPECT_EQ(info.m_value, 0x7777);
        // The description gives bone numbers only; the name is found from the number, here 1 to
        // "h1", and 3 to "h3" in bone list A.
        EXPECT_EQ(info.m_boneName, "h1");

        ASSERT_EQ(a.m_physObjSet.m_physObjArr.size(), 1u);
        const PhysicsObj& o = a.m_physObjSet.m_physObjArr[0];
        EXPECT_EQ(o.m_paramArr, (std::vector<float> {0.5f, 2.0f}));
        EXPECT_EQ(o.m_boneId, 1);
        EXPECT_EQ(o.m_boneName, "h1");
        EXPECT_EQ(o.m_word0, 0x4141);
        EXPECT_EQ(o.m_word1, 0x4242);
        EXPECT_EQ(o.m_value, 0x43434343);
        EXPECT_EQ(o.m_pointArr.size(), 3u);
        EXPECT_EQ(o.m_springArr.size(), 2u);

        ASSERT_EQ(a.m_attachInfo.m_infoArr.size(), 1u);
        EXPECT_EQ(a.m_attachInfo.m_infoArr[0].m_type, 4);
        EXPECT_EQ(a.m_attachInfo.m_infoArr[0].m_boneId, 2);
        EXPECT_EQ(a.m_attachInfo.m_infoArr[0].m_value, 9);
        EXPECT_EQ(a.m_attachInfo.m_infoArr[0].m_boneName, "h2");
        ASSERT_EQ(a.m_attachSet.m_attachArr.size(), 1u);
        const Attachment& at = a.m_attachSet.m_attachArr[0];
        EXPECT_EQ(at.m_boneName, "h2");
        EXPECT_EQ(at.m_value, 9);
        EXPECT_EQ(at.m_rotationRad[3], 7.0f);
        EXPECT_EQ(at.m_vector1, PointVec(1));
        EXPECT_EQ(at.m_vector2, PointVec(2));
        // (pi, 0, pi/2) radians within single precision.
        EXPECT_FLOAT_EQ(at.m_rotationDeg.x, 180.0f);
        // Zero can be compared exactly since scaling leaves it zero, while the other two angles
        // carry rounding from single precision.
        EXPECT_EQ(at.m_rotationDeg.y, 0.0f);
        EXPECT_FLOAT_EQ(at.m_rotationDeg.z, 90.0f);

        EXPECT_EQ(a.m_boneListA.m_boneIdArr, (std::vector<std::int32_t> {3, 1}));
        EXPECT_EQ(a.m_boneListA.m_boneNameArr, (std::vector<std::string> {"h3", "h1"}));
        EXPECT_EQ(a.m_boneListB.m_boneIdArr, (std::vector<std::int32_t> {5}));
        EXPECT_EQ(a.m_boneListB.m_boneNameArr, (std::vector<std::string> {"h5"}));
        EXPECT_EQ(r.messages.find("Warning"), std::string::npos) << r.messages;
    }
}

// Parts left unset in the description have to come back as empty arrays while the physics objects
// are still read.
TEST(AcsCls, OnlyThePhysicsObjectsWhenTheOtherEntriesAreZero)
{
    AcsClsDesc d;
    d.objects = std::vector<PhysicsObjDesc> {ThreePointHair()};
    ReadBack r = ReadModel(PhysicsModel(d));
    const AcsCls& a = r.model->m_acsCls;
    EXPECT_EQ(a.m_physObjSet.m_physObjArr.size(), 1u);
    EXPECT_TRUE(a.m_attachSet.m_attachArr.empty());
    EXPECT_TRUE(a.m_attachInfo.m_infoArr.empty());
    EXPECT_TRUE(a.m_boneListA.m_boneIdArr.empty());
    EXPECT_TRUE(a.m_boneListB.m_boneIdArr.empty());
}

TEST(AcsCls, FewerThanFourPartsReadNothingElse)
{
    AcsClsDesc d = FullDesc();
    // Overrides the part count that is written, although the description still holds all its
    // parts. The reader has to go by the count.
    d.count1 = 3;
    ReadBack r = ReadModel(PhysicsModel(d));
    const AcsCls& a = r.model->m_acsCls;
    EXPECT_EQ(Occurrences(r.messages, "ERROR! ACSCLS section count < 4\n"), 1u);
    EXPECT_EQ(a.m_value0, 0);
    EXPECT_TRUE(a.m_physObjSet.m_physObjArr.empty());
    EXPECT_TRUE(a.m_attachSet.m_attachArr.empty());
    // A hair object that is read prints "HAIR found", so its absence shows that reading stopped
    // before the objects.
    EXPECT_EQ(r.messages.find("HAIR"), std::string::npos);
}

TEST(AcsCls, WithoutHieLayOnlyTheHeaderIsRead)
{
    ModelDesc m = PhysicsModel(FullDesc());
    // Takes away the node layer, which the bone names are looked up in.
    m.skeleton.reset();
    ReadBack r = ReadModel(m);
    const AcsCls& a = r.model->m_acsCls;
    // The section is found and its count of 4 is read, yet m_value0 stays 0 where the same
    // description gives 0x1234 in the first test.
    EXPECT_NE(a.m_sectionIndex, -1);
    EXPECT_EQ(a.m_count1, 4u);
    EXPECT_EQ(a.m_value0, 0);
    EXPECT_TRUE(a.m_physObjSet.m_physObjArr.empty());
}

// Game types 5 and 6 space the physics info entries by the table's size, and keep only the
// types in the attachment table: bone, value and name come from the attachments.
TEST(AcsCls, InfoTablesOfGameTypes5And6)
{
    for (int gameType : {5, 6}) {
        SCOPED_TRACE(gameType);
        AcsClsDesc d;
        PhysicsObjDesc mixer;
        mixer.type = 2;
        mixer.boneId = 4;
        d.objects = std::vector<PhysicsObjDesc> {ThreePointHair(), mixer};
        // The second entry's type 2 and bone "h4", checked below, depend on this spacing being
        // worked out from the table.
        d.infoStride = 20;
        // The two attachments turn about different axes, so mixed-up components would show: pi
        // about y becomes 180 and -pi/2 about z becomes -90.
        d.attachments = std::vector<AttachmentDesc> {{{0, kPi, 0, 0}, 3, 11, 1}, {{0, 0, -kPi / 2, 0}, 5, 12, 2}};
        ReadBack r = ReadModel(PhysicsModel(d, gameType));
        const AcsCls& a = r.model->m_acsCls;

        ASSERT_EQ(a.m_physObjInfo.m_infoArr.size(), 2u);
        EXPECT_EQ(a.m_physObjInfo.m_infoArr[1].m_type, 2);
        EXPECT_EQ(a.m_physObjInfo.m_infoArr[1].m_boneName, "h4");
        ASSERT_EQ(a.m_physObjSet.m_physObjArr.size(), 2u);
        EXPECT_EQ(a.m_physObjSet.m_physObjArr[0].m_pointArr.size(), 3u);
        EXPECT_EQ(Occurrences(r.messages, "MIXER found"), 1u);

        const auto& info = a.m_attachInfo.m_infoArr;
        ASSERT_EQ(info.size(), 2u);
        EXPECT_EQ(info[0].m_type, 1);
        EXPECT_EQ(info[0].m_boneId, 3);
        EXPECT_EQ(info[0].m_value, 11);
        EXPECT_EQ(info[0].m_boneName, "h3");
        EXPECT_EQ(info[1].m_type, 2);
        EXPECT_EQ(info[1].m_boneName, "h5");
        ASSERT_EQ(a.m_attachSet.m_attachArr.size(), 2u);
        EXPECT_FLOAT_EQ(a.m_attachSet.m_attachArr[0].m_rotationDeg.y, 180.0f);
        EXPECT_FLOAT_EQ(a.m_attachSet.m_attachArr[1].m_rotationDeg.z, -90.0f);
    }
}

// An empty info table gives no stride: nothing is divided by its count, and the objects are
// kept empty.
TEST(AcsCls, EmptyInfoTableOfGameType5)
{
    AcsClsDesc d;
    d.objects = std::vector<PhysicsObjDesc> {ThreePointHair()};
    // Empties the info table while the set keeps its one object, which gives the mismatch reported
    // below.
    d.infoCount = 0;
    ReadBack r = ReadModel(PhysicsModel(d, 5));
    const AcsCls& a = r.model->m_acsCls;
    EXPECT_TRUE(a.m_physObjInfo.m_infoArr.empty());
    ASSERT_EQ(a.m_physObjSet.m_physObjArr.size(), 1u);
    EXPECT_TRUE(a.m_physObjSet.m_physObjArr[0].m_pointArr.empty());
    EXPECT_EQ(Occurrences(r.messages, "fewer entries than its set has members"), 1u);
}

TEST(AcsCls, SpringsOfTheSamePairInTheSameOrderAreDuplicates)
{
    AcsClsDesc d;
    PhysicsObjDesc hair = ThreePointHair();
    // The pair (0, 2) stands at indices 0, 1 and 4: the first is not a duplicate and the later two
    // are. (2, 0) joins the same points in the other order and counts as a different spring.
    hair.springs = {{0, 2}, {0, 2}, {2, 0}, {1, 2}, {0, 2}};
    // The same hair twice shows that pairs are tracked per object; otherwise the second object's
    // first spring would be marked as a duplicate.
    d.objects = std::vector<PhysicsObjDesc> {hair, hair};
    ReadBack r = ReadModel(PhysicsModel(d));
    for (const PhysicsObj& o : r.model->m_acsCls.m_physObjSet.m_physObjArr) {
        ASSERT_EQ(o.m_springArr.size(), 5u);
        std::vector<int> duplicate;
        for (const PhysSpring& s : o.m_springArr)
            duplicate.push_back(s.m_duplicate);
        EXPECT_EQ(duplicate, (std::vector<int> {0, 1, 0, 0, 1}));
        using Group = std::vector<std::size_t>;
        // The key is the two point numbers in stored order, and a group lists all its springs, the
        // first included.
        EXPECT_EQ(o.m_springMap, (std::map<std::string, Group> {{"0_2", {0, 1, 4}}, {"2_0", {2}}, {"1_2", {3}}}));
    }
}

// Each kind of damage is reported once, however often it occurs, and nothing is read from
// outside the arrays.
TEST(AcsCls, DamageIsReportedOnce)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*damage)(AcsClsDesc&);
        const char* message;
    };
    const Case cases[] = {
        {"info table shorter than the objects", [](AcsClsDesc& d) { d.infoCount = 1; },
         "fewer entries than its set has members"},
        {"bone outside the node layer",
         [](AcsClsDesc& d) {
             // Together with the attachment's bone 40 this makes three bad bones, 6, -1 and 40, in
             // two different parts, and they still have to share one message. Bone 2 is valid.
             d.boneListA = std::vector<std::int32_t> {6, -1, 2};
             d.attachments = std::vector<AttachmentDesc> {{{}, 40, 0, 0}};
         },
         "names a bone that the node layer does not have"},
        {"parent outside the object", [](AcsClsDesc& d) { (*d.objects)[0].points[1].parent = 9; },
         "names a point or spring that it does not have"},
        {"spring point outside the object", [](AcsClsDesc& d) { (*d.objects)[0].springs = {{0, 7}, {7, 0}}; },
         "names a point or spring that it does not have"},
        {"mark outside the springs", [](AcsClsDesc& d) { (*d.objects)[0].marks = {0, 30}; },
         "names a point or spring that it does not have"},
        {"negative parameter count", [](AcsClsDesc& d) { (*d.objects)[0].arrOffset1 = 52; },
         "room for fewer than no parameters"},
        {"points only", [](AcsClsDesc& d) { (*d.objects)[0].table = std::vector<std::uint32_t> {0}; },
         "too short to locate its points or springs"},
        {"no parts", [](AcsClsDesc& d) { (*d.objects)[0].table = std::vector<std::uint32_t> {}; },
         "too short to locate its points or springs"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built anew for each case, so one kind of damage cannot carry over into the next.
        AcsClsDesc d;
        PhysicsObjDesc hair = ThreePointHair();
        hair.springs = {{0, 1}};
        // Three objects let a fault repeat: with infoCount 1, two of them lack an entry and the
        // message may still appear just once.
        d.objects = std::vector<PhysicsObjDesc> {hair, hair, hair};
        c.damage(d);
        ReadBack r = ReadModel(PhysicsModel(d));
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(Occurrences(r.messages, c.message), 1u) << r.messages;
        // A damaged object is kept in the array, so the objects after it keep their indices.
        EXPECT_EQ(r.model->m_acsCls.m_physObjSet.m_physObjArr.size(), 3u);
    }
}

TEST(AcsCls, ObjectsWithoutAnInfoEntryStayEmpty)
{
    AcsClsDesc d;
    d.objects = std::vector<PhysicsObjDesc> {ThreePointHair(), ThreePointHair()};
    // Covers the first object and leaves the second without an entry.
    d.infoCount = 1;
    ReadBack r = ReadModel(PhysicsModel(d));
    const auto& objects = r.model->m_acsCls.m_physObjSet.m_physObjArr;
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0].m_pointArr.size(), 3u);
    EXPECT_TRUE(objects[1].m_pointArr.empty());
    // An empty name shows that not even the start of the second object was read.
    EXPECT_EQ(objects[1].m_sectionName[0], 0);
    EXPECT_EQ(Occurrences(r.messages, "HAIR found"), 1u);
}

TEST(AcsCls, PointLevelsThatCannotBeKnownAreZero)
{
    struct Case {
        std::vector<std::uint16_t> parents;
        // A point that is its own parent is a root with level 1, and a child of a root has level
        // 2. In the first row point 2 is the root and point 1 gets 2 although its parent comes
        // later, but point 0 gets 0 because its later parent is no root.
        std::vector<std::int32_t> levels;
    };
    const Case cases[] = {
        {{1, 2, 2}, {0, 2, 1}}, // point 0's parent comes after it; point 1's parent is a root
        {{1, 0, 2}, {0, 0, 1}}, // a loop
        {{0, 5, 1}, {1, 0, 0}}, // a parent outside the object, and its child
    };
    for (const Case& c : cases) {
        AcsClsDesc d;
        PhysicsObjDesc hair = ThreePointHair();
        for (std::size_t k = 0; k < 3; ++k)
            hair.points[k].parent = c.parents[k];
        d.objects = std::vector<PhysicsObjDesc> {hair};
        ReadBack r = ReadModel(PhysicsModel(d));
        // at() throws when there is no object, where an index would read outside the array.
        const auto& points = r.model->m_acsCls.m_physObjSet.m_physObjArr.at(0).m_pointArr;
        ASSERT_EQ(points.size(), 3u);
        for (std::size_t k = 0; k < 3; ++k)
            EXPECT_EQ(points[k].m_level, c.levels[k]) << "point " << k;
    }
}

// Cut or scrambled sections read without fault; whatever is read stays inside the file.
TEST(AcsCls, TruncatedAndScrambledSectionsReadSafely)
{
    AcsClsDesc d = EveryPart(false);
    ModelFiles files = BuildModel(PhysicsModel(d));
    const Bytes& full = files.tmc.bytes;
    const std::uint32_t start = files.tmc.positions.at(kSlotAcsCls);
    // Cuts start 4 bytes into the section. A step of 37 moves the cut by one byte against 4-byte
    // alignment each time, so fields are also split in the middle.
    for (std::size_t cut = start + 4; cut < full.size(); cut += 37) {
        Bytes bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        ReadBack r = ReadTmcBytes(bytes, 2);
        // A cut section must not make the whole read fail.
        EXPECT_TRUE(r.ok);
    }
    for (std::size_t at = start; at + 4 <= full.size(); at += 4) {
        Bytes bytes = full;
        // Inverts three bytes of the word and flips the top bit of the fourth. A little-endian 1
        // becomes 0x80FFFFFE, far too large for a count or an offset.
        for (int k = 0; k < 4; ++k)
            bytes[at + k] = static_cast<std::uint8_t>(bytes[at + k] ^ (k == 3 ? 0x80 : 0xFF));
        // With a start aligned to 4 bytes, neighbouring words alternate between game types 2 and
        // 5, so both layouts of the info tables meet damaged values.
        ReadBack r = ReadTmcBytes(bytes, at % 8 == 0 ? 2 : 5);
        EXPECT_TRUE(r.ok);
    }
}

TEST(AcsCls, InfoCommandShowsThePhysicsSets)
{
    AcsClsDesc d = FullDesc();
    PhysicsObjDesc mixer;
    mixer.type = 2;
    mixer.boneId = 4;
    // Three block places with the middle one absent: the command is to count 2 blocks and 2 + 1 =
    // 3 entries.
    mixer.mixerBlocks = {std::vector<MixerEntryDesc> {{}, {}}, std::nullopt, std::vector<MixerEntryDesc> {{}}};
    d.objects->push_back(mixer);
    const std::string path = ScratchDir("physics-info", false) + "m.tmc";
    WriteModel(PhysicsModel(d), path);

    CommandResult r = RunExe({"info", path, "2", "--json"});
    // Asserted before parsing, as the JSON parser throws on output that is not JSON.
    ASSERT_EQ(r.exitCode, 0) << r.output;
    const nlohmann::json physics = nlohmann::json::parse(r.output)["physics"];
    ASSERT_EQ(physics["objects"].size(), 2u);
    EXPECT_EQ(physics["objects"][0]["typeName"], "hair");
    EXPECT_EQ(physics["objects"][0]["boneName"], "h1");
    EXPECT_EQ(physics["objects"][0]["pointCount"], 3);
    EXPECT_EQ(physics["objects"][0]["springCount"], 2);
    EXPECT_EQ(physics["objects"][1]["typeName"], "mixer");
    EXPECT_EQ(physics["objects"][1]["mixerBlockCount"], 2);
    EXPECT_EQ(physics["objects"][1]["mixerEntryCount"], 3);
    ASSERT_EQ(physics["attachments"].size(), 1u);
    EXPECT_EQ(physics["attachments"][0]["boneName"], "h2");
    // The angle has passed through single precision, so a small tolerance is allowed.
    EXPECT_NEAR(physics["attachments"][0]["rotation"][0].get<double>(), 180.0, 1e-4);
    // List A is stored as 3, 1, so index 1 being "h1" shows that the order is kept and not sorted.
    EXPECT_EQ(physics["boneListA"][1]["boneName"], "h1");
    EXPECT_EQ(physics["boneListB"][0]["bone"], 5);

    r = RunExe({"info", path, "2"});
    // One search string spans the heading and both object lines, which also fixes their order and
    // that nothing is printed between them.
    EXPECT_NE(r.output.find("physics objects: 2\n  object 0 hair on bone 1 \"h1\": 3 points, 2 springs\n"
                            "  object 1 mixer on bone 4 \"h4\": 2 blocks, 3 entries\n"),
              std::string::npos)
        << r.output;
    // Three angles in degrees are printed; the fourth rotation value, 7, does not appear on the
    // line.
    EXPECT_NE(r.output.find("attachment 0 type 4 on bone 2 \"h2\": rotation 180 0 90\n"), std::string::npos);
    // The number after each list's name is its length, followed by the bone names in stored order.
    EXPECT_NE(r.output.find("boneListA: 2 h3 h1\nboneListB: 1 h5\n"), std::string::npos);
}
