// The companion in another letter case: archive extractions name it ".TMCL" while the reader
// asks for the TMC's stem + ".tmcl" (".ttgl" for game types 5 and 6). The one file whose name
// differs only in letter case is read, two or more are an error naming them, and game types 5
// and 6 fall back to the ".tmcl" when there is no ".ttgl".
#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "app/commands.h"
#include "fixture/capture.h"
#include "fixture/character.h"
#include "fixture/databin.h"
#include "tmc/companion.h"

using namespace fixture;
namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

// Only the game type varies; the skeleton, mesh and material are the same for each call, so two
// builds for one game type can be compared through the FBX they give.
CharacterDesc Character(int gameType)
{
    CharacterDesc c;
    c.gameType = gameType;
    c.boneNames = {"root", "spine", "head"};
    c.parents = {-1, 0, 1};
    ObjectMesh o;
    o.name = "body";
    o.palette = {0, 1, 2};
    o.elements = {{0, 2, kPosition, 0, 0}, {0, 3, kNormal, 0, 0}, {0, 13, kWeight, 0, 0},
                  {0, 5, kPalette, 0, 0},  {0, 0xA, kTexCoord, 0, 0}};
    o.subsets.push_back(BoxSubset({0, 0, 0}, {1, 1, 1}, {1, 0, 0, 0}, {0, 0, 0, 0}, 0, {}));
    c.objects.push_back(o);
    c.materials.resize(1);
    return c;
}

// The FBX of the model when its companion has the name the reader asks for.
Bytes ReferenceFbx(const CharacterDesc& c, const std::string& tmc)
{
    // This switches to another scratch folder. A caller has to enter its own folder after this
    // call, or have read what it needs from there before it.
    ScratchDir("companion-reference");
    WriteCharacter(c, tmc);
    EXPECT_EQ(RunTool({"tmc2fbx", tmc, std::to_string(c.gameType)}).exitCode, 0);
    return ReadFile(tmc + ".fbx");
}

} // namespace

TEST(CompanionCase, TheOneFileInAnotherLetterCaseIsRead)
{
    struct Case {
        const char* what;
        int gameType;
        std::string tmc;
        std::vector<std::string> names; // the companion's bytes go to the first, empty files to the others
        std::string read;               // the companion read; empty: the read fails
    } cases[] = {
        {"as an archive extraction names it", 2, "00012_pl.TMC", {"00012_pl.TMCL"}, "00012_pl.TMCL"},
        {"upper-case extension", 2, "m.tmc", {"m.TMCL"}, "m.TMCL"},
        {"in a folder", 0, "sub/m.tmc", {"sub/m.Tmcl"}, "sub/m.Tmcl"},
        {"the exact name comes first", 2, "m.tmc", {"m.tmcl", "m.TMCL"}, "m.tmcl"},
        {"a folder of that name is no file", 2, "m.tmc", {"m.tmcL", "m.TMCL/"}, "m.tmcL"},
        {"ttgl in another case", 5, "m.tmc", {"m.TTGL"}, "m.TTGL"},
        {"no ttgl: the tmcl", 6, "m.tmc", {"m.TMCL"}, "m.TMCL"},
        {"a ttgl comes before a tmcl", 5, "m.tmc", {"m.ttgl", "m.tmcl"}, "m.ttgl"},
        {"two in other cases", 2, "m.tmc", {"m.TMCL", "m.Tmcl"}, ""},
        {"two tmcl without a ttgl", 6, "m.TMC", {"m.tmcL", "m.TMCL"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CharacterDesc character = Character(c.gameType);
        // Made under the same TMC name and path as the file under test, which lets the two FBX
        // files be compared byte for byte.
        const Bytes reference = ReferenceFbx(character, c.tmc);
        const ModelFiles files = BuildModel(CharacterModel(character));

        std::string dir = ScratchDir("companion");
        WriteFile(c.tmc, files.tmc.bytes);
        // Just the first name gets real companion bytes. The other files are empty, so reading the
        // wrong one could not give the reference FBX.
        WriteFile(c.names[0], files.companion.bytes);
        for (std::size_t i = 1; i < c.names.size(); ++i) {
            // A name with a closing slash stands for a folder, which the search must pass over
            // even though its name fits.
            if (c.names[i].ends_with("/"))
                fs::create_directories(c.names[i]);
            else
                WriteFile(c.names[i], {});
        }

        CommandResult info = RunTool({"info", c.tmc, std::to_string(c.gameType), "--json"});
        CommandResult convert = RunTool({"tmc2fbx", c.tmc, std::to_string(c.gameType)});
        if (c.read.empty()) {
            // The error names every candidate, and nothing is converted.
            std::vector<std::string> sorted = c.names;
            // The message lists the candidates in byte order, upper case before lower: m.TMCL
            // comes before m.Tmcl. Both failing cases have exactly two names, so sorted[0] and
            // sorted[1] cover them.
            std::sort(sorted.begin(), sorted.end());
            // With game type 6 and no .ttgl the reader has already fallen back to the .tmcl, so
            // the message is about that name. Passing game type 0 to CompanionPathOf yields it:
            // m.TMC gives m.tmcl.
            const std::string line = "ERROR!! " + c.tmc + " has no companion file " +
                                     TmcModel::CompanionPathOf(c.tmc, c.gameType == 6 ? 0 : c.gameType) +
                                     ", but several that differ from it only in letter case: " + sorted[0] + ", " +
                                     sorted[1] + ". Keep one of them.\n";
            EXPECT_NE(convert.output.find("Info: Parsing " + c.tmc + "....\n" + line), std::string::npos)
                << convert.output;
            EXPECT_EQ(convert.exitCode, kExitFailure);
            EXPECT_FALSE(fs::exists(c.tmc + ".fbx"));
            EXPECT_EQ(Json::parse(info.output)["ok"], false);
            continue;
        }
        EXPECT_EQ(convert.exitCode, kExitSuccess) << convert.output;
        // An exit code of 0 would not show which file was read; the equal bytes do.
        EXPECT_EQ(ReadFile(c.tmc + ".fbx"), reference);
        Json companion = Json::parse(info.output)["companion"];
        // The reported path is the name found on disk, such as m.TMCL, not the m.tmcl that was
        // asked for.
        EXPECT_EQ(companion["path"], c.read);
        EXPECT_EQ(companion["found"], true);
        EXPECT_EQ(companion["blocks"][1]["loaded"], files.companion.sizes[1]);
    }
}

TEST(CompanionCase, MessagesNameTheFileRead)
{
    ScratchDir("companion");
    const ModelFiles files = BuildModel(CharacterModel(Character(2)));
    WriteFile("m.tmc", files.tmc.bytes);
    Bytes cut = files.companion.bytes;
    // Ten bytes short, the companion is still read, with a warning; the point is that the warning
    // carries the name on disk.
    cut.resize(cut.size() - 10);
    WriteFile("m.TMCL", cut);
    for (const char* command : {"tmcunpack", "tmc2fbx"}) {
        CommandResult r = RunTool({command, "m.tmc", "2"});
        EXPECT_NE(r.output.find("Warning! m.TMCL is shorter than its contents say; the missing bytes were read as zero.\n"),
                  std::string::npos)
            << r.output;
    }
}

TEST(CompanionCase, AnArchiveExtractionConvertsAsItIs)
{
    const CharacterDesc character = Character(2);
    const ModelFiles files = BuildModel(CharacterModel(character));
    ScratchDir("companion-databin");
    Databin archive;
    // The companion follows its model directly, and both come out under the number 00000, with
    // .TMC and .TMCL as extensions.
    archive.entries = {{files.tmc.bytes}, {files.companion.bytes}};
    WriteDatabin("databin", BuildDatabin(archive));
    ASSERT_EQ(RunTool({"ngpcUnpack", "databin"}).exitCode, kExitSuccess);
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator("_outData"))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    ASSERT_EQ(names, (std::vector<std::string> {"00000_fixture.TMC", "00000_fixture.TMCL"}));

    CommandResult r = RunTool({"tmc2fbx", "_outData/00000_fixture.TMC", "auto"});
    EXPECT_TRUE(r.output.starts_with("game type: auto -> 2\n")) << r.output;
    EXPECT_EQ(r.exitCode, kExitSuccess) << r.output;
    // Read before ReferenceFbx runs, since that call moves to another scratch folder.
    const Bytes converted = ReadFile("_outData/00000_fixture.TMC.fbx");
    EXPECT_EQ(converted, ReferenceFbx(character, "_outData/00000_fixture.TMC"));
}

TEST(CompanionCase, MatchesOnlyNamesThatDifferInLetterCase)
{
    ScratchDir("companion");
    // a.tmcl2 begins with a wanted name and ab.tmcl ends with one, so they show that the whole
    // name is compared and not a part of it.
    for (const char* name : {"a.TMCL", "a.tmcl2", "b.tmcl", "ab.tmcl"})
        WriteFile(name, {1});
    struct Case {
        std::string name;
        std::string found;
        std::vector<std::string> clashes;
    } cases[] = {
        {"a.tmcl", "a.TMCL", {}}, {"A.TMCL", "a.TMCL", {}}, {"B.TMCL", "b.tmcl", {}}, {"c.tmcl", "", {}},
        {"a.tmc", "", {}},
    };
    for (const Case& c : cases) {
        CompanionMatch m = MatchFileName("", c.name);
        EXPECT_EQ(m.m_found, c.found) << c.name;
        EXPECT_EQ(m.m_clashes, c.clashes) << c.name;
    }
    WriteFile("sub/x.tmcl", {1});
    WriteFile("sub/X.TMCL", {1});
    CompanionMatch both = MatchFileName("sub/", "x.Tmcl");
    EXPECT_EQ(both.m_found, "");
    // The clashes are bare, sorted file names, whereas m_found carries the folder, as the next
    // check shows.
    EXPECT_EQ(both.m_clashes, (std::vector<std::string> {"X.TMCL", "x.tmcl"}));
    EXPECT_EQ(MatchFileName("sub/", "x.tmcl").m_found, "sub/x.tmcl");

    // Within a listing scope the folder is listed once: a file made later is not seen in it.
    {
        CompanionListingScope scope;
        // This miss makes the scope's listing, so the lookup after the write still answers from
        // it.
        EXPECT_EQ(MatchFileName("", "d.tmcl").m_found, "");
        WriteFile("D.TMCL", {1});
        EXPECT_EQ(MatchFileName("", "d.tmcl").m_found, "");
    }
    // The scope has ended, so the folder is listed again and the new file is found.
    EXPECT_EQ(MatchFileName("", "d.tmcl").m_found, "D.TMCL");
}
