// Numeric arguments: the game type, ngpcImport's entry number and tmcrepack's last slot are
// decimal integers in their range, or the command is a usage error that names the argument,
// reads nothing and changes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "app/commands.h"
#include "fixture/capture.h"
#include "fixture/character.h"
#include "fixture/databin.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// Snapshots the regular files below dir, keyed by relative path with forward slashes. Two equal
// snapshots mean no file was added, removed or altered; a new empty directory would go unnoticed.
std::map<std::string, Bytes> FilesUnder(const std::string& dir)
{
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files[fs::relative(e.path(), dir).generic_string()] = ReadFile(e.path().string());
    return files;
}

} // namespace

TEST(Arguments, IntegersAreDecimalDigitsWithAnOptionalSign)
{
    // Values too large for 64 bits are not refused but stop at the nearest limit, so twenty nines
    // give INT64_MAX. Narrower ranges, such as 0 to 6 for a game type, are enforced separately.
    struct Case {
        const char* text;
        bool ok;
        std::int64_t value;
    } cases[] = {
        {"0", true, 0},          {"7", true, 7},       {"+7", true, 7},    {"-7", true, -7},
        {"007", true, 7},        {"-0", true, 0},      {"4294967296", true, 4294967296ll},
        {"99999999999999999999", true, INT64_MAX},     {"-99999999999999999999", true, INT64_MIN},
        {"", false, 0},          {"-", false, 0},      {"+", false, 0},    {"abc", false, 0},
        {"12abc", false, 0},     {" 7", false, 0},     {"7 ", false, 0},   {"0x10", false, 0},
        {"1e3", false, 0},       {"1.0", false, 0},    {"--1", false, 0},  {"+-1", false, 0},
    };
    for (const Case& c : cases) {
        // A preset that no case expects, so a success that leaves value unwritten is caught.
        std::int64_t value = 12345;
        EXPECT_EQ(ParseInteger(c.text, value), c.ok) << c.text;
        if (c.ok)
            EXPECT_EQ(value, c.value) << c.text;
    }
    for (const char* text : {"0", "6", "auto", "AUTO", "Auto"}) {
        std::int32_t type = 99;
        EXPECT_TRUE(ParseGameType(text, type)) << text;
        EXPECT_EQ(type, text[0] == '0' ? 0 : text[0] == '6' ? 6 : kAutoGameType) << text;
    }
    // 7 and -1 lie one past each end of the range, while "autox" and "3 " begin well: the whole
    // argument has to match.
    for (const char* text : {"7", "-1", "autox", "", "3 "}) {
        std::int32_t type = 99;
        EXPECT_FALSE(ParseGameType(text, type)) << text;
    }
}

TEST(Arguments, RefusedNumbersAreUsageErrorsThatChangeNothing)
{
    std::string dir = ScratchDir("arguments");
    WriteCharacter(SampleCharacter(), "m.tmc");
    // Unpacked before the snapshot is taken, so the files it writes belong to the state that
    // refused commands must preserve.
    ASSERT_EQ(RunTool({"tmcunpack", "m.tmc", "0"}).exitCode, 0);
    Databin archive;
    archive.entries = {{TmcEntry("model", 300)}, {Filler(200, 1)}};
    WriteDatabin("a.bin", BuildDatabin(archive));
    WriteFile("new.dat", Filler(100, 5));
    WriteFile("tex/a.dds", SolidDds(0x1234));
    // Has to follow the last write of the setup, or the setup itself would look like a change.
    const auto before = FilesUnder(dir);

    const std::string gameType = "; it must be a number from 0 to 6, or auto.\n";
    // line is the entire expected output, so these refusals name the argument without printing the
    // general usage text. The entry cases straddle the range: -1 and 4294967296 lie just outside 0
    // to 4294967295.
    struct Case {
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {{"tmc2fbx", "m.tmc", "9"}, "ERROR!! gameType is \"9\"" + gameType},
        {{"tmc2fbx", "m.tmc", "-1", "0"}, "ERROR!! gameType is \"-1\"" + gameType},
        {{"tmc2fbx", "m.tmc", "abc"}, "ERROR!! gameType is \"abc\"" + gameType},
        {{"tmcunpack", "m.tmc", "2x"}, "ERROR!! gameType is \"2x\"" + gameType},
        {{"tmcunpack", "m.tmc", ""}, "ERROR!! gameType is \"\"" + gameType},
        {{"tmcunpack", "m.tmc", " 2"}, "ERROR!! gameType is \" 2\"" + gameType},
        {{"info", "m.tmc", "7", "--json"}, "ERROR!! gameType is \"7\"" + gameType},
        {{"ngpcImportDDS", "tex/", "m.tmc", "_unpack/", "automatic"}, "ERROR!! gameType is \"automatic\"" + gameType},
        {{"ngpcImport", "new.dat", "a.bin", "abc"},
         "ERROR!! entry is \"abc\"; it must be a number from 0 to 4294967295.\n"},
        {{"ngpcImport", "new.dat", "a.bin", "-1"}, "ERROR!! entry is \"-1\"; it must be a number from 0 to 4294967295.\n"},
        {{"ngpcImport", "new.dat", "a.bin", "4294967296"},
         "ERROR!! entry is \"4294967296\"; it must be a number from 0 to 4294967295.\n"},
        {{"tmcrepack", "x", "abc"}, "ERROR!! lastSlot is \"abc\"; it must be a whole number (negative for all slots).\n"},
        {{"tmcrepack", "x", "2.5"}, "ERROR!! lastSlot is \"2.5\"; it must be a whole number (negative for all slots).\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.args[0] + " " + k.args.back());
        CommandResult r = RunTool(k.args);
        EXPECT_EQ(r.exitCode, kExitUsage);
        EXPECT_EQ(r.output, k.line);
        // Compared as a plain bool, so a mismatch does not print the contents of the files.
        EXPECT_TRUE(FilesUnder(dir) == before);
    }

    // Numbers in their range are taken, with a sign or leading zeros too; a last slot past the
    // end, or negative, takes every slot.
    EXPECT_EQ(RunTool({"tmcunpack", "m.tmc", "+00"}).exitCode, kExitSuccess);
    EXPECT_EQ(RunTool({"ngpcImport", "new.dat", "a.bin", "01"}).exitCode, kExitSuccess);
    // "01" is entry 1, which started as 200 bytes of other filler and now holds the 100 bytes of
    // new.dat.
    EXPECT_EQ(DatabinDataOf(ReadFile("a.bin"), 1), Filler(100, 5));
    EXPECT_EQ(RunTool({"tmcrepack", "x", "99999999999"}).exitCode, kExitSuccess);
    // Kept in memory because the next repack writes to the same file name; the two results are
    // then compared whole.
    const Bytes all = ReadFile("_repack.tmc");
    EXPECT_EQ(RunTool({"tmcrepack", "x", "-99999999999"}).exitCode, kExitSuccess);
    EXPECT_EQ(ReadFile("_repack.tmc"), all);
    EXPECT_EQ(RunTool({"tmcrepack", "x", "+0"}).exitCode, kExitSuccess);
    // Last slot 0 takes fewer slots than a full repack, so the file must be smaller.
    EXPECT_LT(ReadFile("_repack.tmc").size(), all.size());
}
