// Game type "auto": on the fixtures of every game type it finds the type the model was built for
// (or one that reads it the same way) and the commands write the same files as with that type;
// ties between types that read into different models are refused; a given type that reads with
// errors while another reads clean gets a warning; info reports the choice and the scores.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "fixture/acscls.h"
#include "fixture/capture.h"
#include "fixture/character.h"
#include "fixture/textures.h"
#include "tmc/gametype.h"

using namespace fixture;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Three bones, one object of two box subsets on bone 0, one texture; the element types given.
CharacterDesc Character(std::vector<ElementDesc> elements, bool ffFile)
{
    CharacterDesc c;
    c.ffFile = ffFile;
    c.boneNames = {"root", "spine", "head"};
    c.parents = {-1, 0, 1};
    ObjectMesh o;
    o.name = "body";
    o.palette = {0, 1, 2};
    o.elements = std::move(elements);
    for (int s = 0; s < 2; ++s)
        o.subsets.push_back(BoxSubset({0, 0, float(s)}, {1, 1, 1}, {1, 0, 0, 0}, {std::uint8_t(s), 0, 0, 0}, 0,
                                      {{0, 0, 0}}));
    c.objects.push_back(o);
    c.materials.resize(1);
    c.textures = {SolidDds(0x1234)};
    return c;
}

const std::vector<ElementDesc> kOrdinary = {{0, 2, kPosition, 0, 0},  {0, 3, kNormal, 0, 0},
                                            {0, 13, kWeight, 0, 0},   {0, 5, kPalette, 0, 0},
                                            {0, 0xA, kTexCoord, 0, 0}, {0, 0x20B, kTangent, 0, 0}};
// The 0xFF family's codes: 32-bit ones where elements are 12 bytes (game types 5 and 6), else
// those that fit in 16 bits.
const std::vector<ElementDesc> kFfWide = {{0, 0x2A23B9, kPosition, 0, 0}, {0, 0x2A2190, kNormal, 0, 0},
                                          {0, 0x1A2086, kWeight, 0, 0},   {0, 0x1A2286, kPalette, 0, 0},
                                          {0, 0x1A2360, kTexCoord, 0, 0}, {0, 0x1A2187, kTangent, 0, 0}};
const std::vector<ElementDesc> kFfNarrow = {{0, 0x811, kPosition, 0, 0}, {0, 0x20E, kNormal, 0, 0},
                                            {0, 10, kWeight, 0, 0},      {0, 0x10A, kPalette, 0, 0},
                                            {0, 0x80F, kTexCoord, 0, 0}, {0, 0x20B, kTangent, 0, 0}};

// Every section kind of the model's own: two declarations (one placing its buffer part further
// on), model info, the unnamed per-bone block, material colours with pairs.
ModelDesc Full(int gameType, bool big)
{
    ModelDesc d;
    d.gameType = gameType;
    d.bigEndian = big;
    ObjectDesc o;
    o.name = "body";
    DeclDesc decl;
    decl.stride = 28;
    decl.elements = {{0, 2, 0}, {12, 13, 1}, {16, 5, 2}, {20, 0xA, 5}};
    DeclDesc placed = decl;
    placed.bufferPartOffset = 80;
    o.decls = {decl, placed};
    o.subsets = {SubsetDesc {1, {}, {{0, 0, 0}, {0, 1, 1}}, 0, 0, 3, 0, 3}, SubsetDesc {0, 0u, {{0, 2, 0}}, 1, 3, 3, 3, 3}};
    d.objects = {o};
    d.vertexBuffers = {Bytes(28 * 6, 0)};
    d.indexBuffers = {IndexBuffer({0, 1, 2, 0, 1, 2}, big)};
    d.materials = {MtrColDesc {}, MtrColDesc {{}, 1, {{1, 2}}}};
    d.info = {{0, {{1, 2, 3, 4}}}};
    SkeletonDesc s;
    s.nodes = {{"root", 0, {{0, {}, {0, 1, 2}}}}, {"a", 1, {}}, {"b", 2, {}}};
    LinkBones(s, {-1, 0, 1});
    d.skeleton = s;
    d.boneExtra.assign(3, BoneExtraRecord {7});
    return d;
}

// Writes a fixture built for `gameType` as m.tmc (and its companion) into the working folder.
struct Fixture {
    const char* name;
    std::function<void(int gameType, bool big)> write;
};

void WriteCharacterAs(CharacterDesc c, int gameType, bool big)
{
    c.gameType = gameType;
    c.bigEndian = big;
    WriteCharacter(c, "m.tmc");
}

const Fixture kFixtures[] = {
    {"character", [](int t, bool big) { WriteCharacterAs(Character(kOrdinary, false), t, big); }},
    {"character with 0xFF type codes",
     [](int t, bool big) { WriteCharacterAs(Character(t == 5 || t == 6 ? kFfWide : kFfNarrow, true), t, big); }},
    {"character with its buffers in the TMC",
     [](int t, bool big) {
         CharacterDesc c = Character(kOrdinary, false);
         c.buffersInCompanion = false;
         WriteCharacterAs(c, t, big);
     }},
    {"sample", [](int t, bool big) { WriteCharacterAs(SampleCharacter(), t, big); }},
    {"every section kind", [](int t, bool big) { WriteModel(Full(t, big), "m.tmc"); }},
    {"physics sets", [](int t, bool big) { WriteModel(PhysicsModel(EveryPart(big), t, big), "m.tmc"); }},
    {"textures only",
     [](int t, bool big) {
         Ttdm ttdm;
         ttdm.textures = {{SolidDds(0x0F0F), false}, {SolidDds(0xF0F0), true}};
         TtdmLayout layout = BuildTtdm(ttdm, big);
         WriteModel("m.tmc", {{1, layout.section}}, {layout.texBlock, {}, {}, big}, big);
         if (t == 5 || t == 6)
             fs::rename("m.tmcl", "m.ttgl");
     }},
};

// Every file under `dir`, by relative path.
std::map<std::string, Bytes> FilesUnder(const std::string& dir)
{
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[fs::relative(e.path(), dir).generic_string()] = ReadFile(e.path().string());
    return files;
}

// Runs the command in a fresh folder holding the fixture; the files it leaves there and what it printed.
struct Outcome {
    CommandResult result;
    std::map<std::string, Bytes> files;
};

Outcome RunOn(const Fixture& fixture, int gameType, bool big, const std::vector<std::string>& args)
{
    std::string dir = ScratchDir("gametype");
    fixture.write(gameType, big);
    Outcome o;
    o.result = RunTool(args);
    o.files = FilesUnder(dir);
    return o;
}

std::string ScoresOf(const GameTypeChoice& c)
{
    std::string text;
    for (const GameTypeScore& s : c.m_scores)
        text += " " + std::to_string(s.m_type) + ":" + (s.m_read ? std::to_string(s.m_score) : "-");
    return text;
}

} // namespace

TEST(GameTypeAuto, FindsTheTypeOfEveryFixtureAndWritesTheSameFiles)
{
    const std::pair<const char*, GameTypeUse> commands[] = {
        {"tmc2fbx", GameTypeUse::kConvert}, {"tmc2glb", GameTypeUse::kConvert}, {"tmcunpack", GameTypeUse::kUnpack}};
    for (const Fixture& fixture : kFixtures)
        for (int t = 0; t < kGameTypeCount; ++t)
            for (bool big : {false, true}) {
                SCOPED_TRACE(testing::Message() << fixture.name << ", game type " << t << (big ? ", big-endian" : ""));
                ScratchDir("gametype");
                fixture.write(t, big);
                for (const auto& [command, use] : commands) {
                    SCOPED_TRACE(command);
                    GameTypeChoice choice = ChooseGameType("m.tmc", use);
                    ASSERT_GE(choice.m_type, 0) << ScoresOf(choice);
                    // The type taken reads the model as the type it was built for does.
                    EXPECT_EQ(choice.m_scores[choice.m_type].m_digest, choice.m_scores[t].m_digest) << ScoresOf(choice);
                    EXPECT_EQ(choice.m_scores[t].m_score, choice.m_bestScore) << ScoresOf(choice);

                    Outcome given = RunOn(fixture, t, big, {command, "m.tmc", std::to_string(t)});
                    Outcome automatic = RunOn(fixture, t, big, {command, "m.tmc", "auto"});
                    EXPECT_EQ(automatic.result.exitCode, given.result.exitCode);
                    EXPECT_EQ(automatic.result.output,
                              "game type: auto -> " + std::to_string(choice.m_type) + "\n" + given.result.output);
                    EXPECT_TRUE(automatic.files == given.files);
                    EXPECT_GT(given.files.size(), 2u);
                }
            }
}

TEST(GameTypeAuto, InfoReportsTheChoiceAndTheScores)
{
    ScratchDir("gametype");
    WriteCharacterAs(Character(kOrdinary, false), 3, true);
    CommandResult r = RunTool({"info", "m.tmc", "AUTO", "--json"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    Json info = Json::parse(r.output);
    EXPECT_EQ(info["gameType"], 3);
    const Json& choice = info["gameTypeChoice"];
    EXPECT_EQ(choice["given"], "auto");
    EXPECT_EQ(choice["detected"], 3);
    EXPECT_EQ(choice["ambiguous"], false);
    ASSERT_EQ(choice["candidates"].size(), 7u);
    for (const Json& c : choice["candidates"]) {
        EXPECT_EQ(c["read"], true);
        EXPECT_EQ(c["score"] == 0, c["gameType"] == 3) << c;
    }
    // Game types 0 and 1 read every model the same way, and so do 2 and 4, 5 and 6.
    EXPECT_EQ(choice["candidates"][1]["sameAs"], 0);
    EXPECT_EQ(choice["candidates"][4]["sameAs"], 2);
    EXPECT_EQ(choice["candidates"][6]["sameAs"], 5);

    // The rest of the JSON is what the type given would print.
    Json given = Json::parse(RunTool({"info", "m.tmc", "3", "--json"}).output);
    info.erase("gameTypeChoice");
    EXPECT_EQ(info, given);

    CommandResult text = RunTool({"info", "m.tmc", "auto"});
    EXPECT_TRUE(text.output.starts_with("game type: auto -> 3\nmodel: m.tmc (game type 3, big-endian)\n")) << text.output;
    EXPECT_NE(text.output.find("\ngame type scores (problems found reading with each type; 0 is clean):\n"
                               "  type 0: "),
              std::string::npos)
        << text.output;
    EXPECT_NE(text.output.find("\n  type 3: 0\n  type 4: "), std::string::npos) << text.output;
    EXPECT_NE(text.output.find(" (the same model as type 5)\nmessages: "), std::string::npos) << text.output;
}

TEST(GameTypeAuto, TypesThatReadAlikeIntoDifferentModelsAreRefused)
{
    // Textures only, in the TMC and in the companion: every type reads the model cleanly.
    auto write = [](bool bothCompanions) {
        Ttdm ttdm;
        ttdm.textures = {{SolidDds(0x0F0F), false}, {SolidDds(0xF0F0), true}};
        TtdmLayout layout = BuildTtdm(ttdm, false);
        WriteModel("m.tmc", {{1, layout.section}}, {layout.texBlock, {}, {}, false});
        if (bothCompanions) {
            // The ".ttgl" of game types 5 and 6 holds other texture bytes.
            Ttdm other = ttdm;
            other.textures[1].data = SolidDds(0x7777);
            TtdmLayout l2 = BuildTtdm(other, false);
            WriteModel("x.tmc", {{1, l2.section}}, {l2.texBlock, {}, {}, false});
            fs::rename("x.tmcl", "m.ttgl");
            fs::remove("x.tmc");
        }
    };
    struct Case {
        const char* what;
        bool bothCompanions;
        std::vector<std::string> args;
        std::string candidates;
    } cases[] = {
        // Game type 3 moves the textures into a new companion; no other type does.
        {"DDS import", false, {"ngpcImportDDS", "dds/", "m.tmc", "_unpack/", "auto"}, "0 and 3"},
        {"two companions", true, {"tmc2fbx", "m.tmc", "auto"}, "0 and 5"},
        {"two companions, info", true, {"info", "m.tmc", "auto"}, "0 and 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string dir = ScratchDir("gametype");
        write(c.bothCompanions);
        WriteFile("dds/a.dds", SolidDds(0x1111));
        auto before = FilesUnder(dir);
        CommandResult r = RunTool(c.args);
        EXPECT_EQ(r.exitCode, kExitUsage);
        const std::string line = "ERROR!! game type: auto cannot tell which game m.tmc comes from: game types " +
                                 c.candidates +
                                 " read it equally well into different models. Give one of them as the game type.\n";
        EXPECT_TRUE(r.output.starts_with(line)) << r.output;
        EXPECT_TRUE(FilesUnder(dir) == before);
    }
    // With only the ".tmcl", game types 5 and 6 read it too: one model.
    ScratchDir("gametype");
    write(false);
    GameTypeChoice one = ChooseGameType("m.tmc", GameTypeUse::kConvert);
    EXPECT_EQ(one.m_type, 0) << ScoresOf(one);
    EXPECT_EQ(one.m_scores[5].m_sameAs, 0);
}

TEST(GameTypeAuto, AGivenTypeThatReadsWithErrorsIsNamedAndKept)
{
    struct Case {
        int built, given;
        std::string warning; // empty: none
        bool sample = false;
    } cases[] = {
        {3, 2, "Warning! m.tmc reads with errors as game type 2 but cleanly as game type 3; going on with game type 2.\n"},
        {0, 5, "Warning! m.tmc reads with errors as game type 5 but cleanly as game type 0; going on with game type 5.\n"},
        {3, 3, ""},
        // The sample's right type has a benign remark ("Root bone mat != 1.0"), which every type
        // shares: the structural problems decide.
        {3, 2, "Warning! m.tmc reads with errors as game type 2 but cleanly as game type 3; going on with game type 2.\n",
         true},
        {3, 3, "", true},
        {0, 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.built << " given as " << c.given << (c.sample ? ", the sample" : ""));
        ScratchDir("gametype");
        WriteCharacterAs(c.sample ? SampleCharacter() : Character(kOrdinary, false), c.built, false);
        for (const char* command : {"tmcunpack", "info"}) {
            CommandResult r = RunTool({command, "m.tmc", std::to_string(c.given)});
            EXPECT_EQ(r.output.starts_with(c.warning + (command[0] == 'i' ? "model: " : "Info: Parsing m.tmc")),
                      true)
                << r.output.substr(0, 400);
        }
        if (!c.warning.empty()) {
            Json info = Json::parse(RunTool({"info", "m.tmc", std::to_string(c.given), "--json"}).output);
            EXPECT_EQ(info["gameType"], c.given);
            EXPECT_EQ(info["gameTypeWarning"].get<std::string>() + "\n", c.warning);
        }
    }
}

TEST(GameTypeAuto, DamagedModelsAreScoredWithoutHarm)
{
    // Cut short and with bytes changed, in both byte orders: every type is tried on each.
    ScratchDir("gametype");
    std::mt19937 random(15);
    for (int t : {0, 3, 5})
        for (bool big : {false, true}) {
            SCOPED_TRACE(testing::Message() << t << big);
            const ModelFiles files = BuildModel(Full(t, big));
            const Bytes& whole = files.tmc.bytes;
            WriteFile(TmcModel::CompanionPathOf("m.tmc", t), files.companion.bytes);
            for (int k = 0; k < 96; ++k) {
                Bytes damaged = whole;
                if (k < 32) {
                    damaged.resize(whole.size() * k / 32);
                } else {
                    for (int flips = 0; flips < 1 + k % 8; ++flips)
                        damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
                }
                WriteFile("m.tmc", damaged);
                GameTypeChoice choice = ChooseGameType("m.tmc", GameTypeUse::kInfo);
                ASSERT_EQ(choice.m_scores.size(), 7u);
                EXPECT_EQ(choice.m_ambiguous, choice.m_candidates.size() > 1);
            }
        }
}

TEST(GameTypeAuto, AModelEveryTypeReadsAlikeTakesTheLowest)
{
    // Textures only, no object: every type writes the same files, so auto takes 0 (and says so)
    // instead of "cannot tell", whether the textures lie in the TMC or in the companion.
    for (bool inCompanion : {false, true}) {
        SCOPED_TRACE(inCompanion ? "textures in the companion" : "textures in the TMC");
        for (const char* command : {"tmcunpack", "info", "tmc2fbx"}) {
            SCOPED_TRACE(command);
            ScratchDir("gametype-alike");
            Ttdm ttdm;
            ttdm.textures = {{SolidDds(0x0F0F), inCompanion}, {SolidDds(0xF0F0), inCompanion}};
            TtdmLayout layout = BuildTtdm(ttdm, false);
            WriteModel("m.tmc", {{1, layout.section}}, {layout.texBlock, {}, {}, false});
            CommandResult r = RunTool({command, "m.tmc", "auto"});
            EXPECT_TRUE(r.output.starts_with("game type: auto -> 0\n")) << r.output;
            EXPECT_EQ(r.output.find("cannot tell"), std::string::npos) << r.output;
        }
    }
}
