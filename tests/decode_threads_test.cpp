// The subsets are decoded on several threads; the FBX bytes and the messages must not depend on
// how many.
#include <gtest/gtest.h>

#include "fixture/capture.h"
#include "fbx/tmc2fbx.h"
#include "fixture/builder.h"
#include "fixture/character.h"

using namespace fixture;

namespace {

struct Converted {
    bool ok;
    std::string output;
    Bytes fbx;
};

Converted ConvertOn(const std::string& tmc, unsigned threads)
{
    TmcToFbx converter;
    converter.m_decodeThreads = threads;
    const std::string fbx = tmc + ".fbx"; // the same path each time: the messages name it
    Diagnostics diagnostics;
    bool ok = converter.Convert(tmc, fbx, 0, true, true, true, true, diagnostics);
    std::string output = fixture::TextOf(diagnostics);
    return {ok, output, ReadFile(fbx)};
}

} // namespace

TEST(DecodeThreads, SeveralSubsetsGiveTheSameFbxAndMessagesOnOneOrSeveralThreads)
{
    const std::string dir = ScratchDir("decode_threads");
    CharacterDesc c = SampleCharacter();
    // A third object whose normals have a type no family knows warns once per vertex, so the
    // messages of its subsets lie between those of the others.
    ObjectMesh odd = c.objects[0];
    odd.name = "cloak";
    for (ElementDesc& e : odd.elements)
        if (e.usage == kNormal)
            e.type = 0x7777;
    c.objects.insert(c.objects.begin() + 1, odd);
    WriteCharacter(c, dir + "m.tmc");

    Converted one = ConvertOn(dir + "m.tmc", 1);
    ASSERT_TRUE(one.ok) << one.output;
    EXPECT_NE(one.output.find("Unknown normal type 0x00007777, cloak_01_01"), std::string::npos) << one.output;
    for (unsigned threads : {2u, 3u, 8u}) {
        Converted many = ConvertOn(dir + "m.tmc", threads);
        ASSERT_TRUE(many.ok) << many.output;
        EXPECT_EQ(many.output, one.output) << threads << " threads";
        EXPECT_TRUE(many.fbx == one.fbx) << threads << " threads";
    }
}
