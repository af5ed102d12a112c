/*
 * Runs the tool's commands with argument lists and compares the exit code and the full output
 * text, then checks the helpers that parse arguments and handle paths directly. The tests that
 * touch files call ScratchDir first and then use relative names, so the current folder is shared
 * state within a test. Expected messages are spelled out to the last newline, so a change of
 * wording in the tool needs the same change in these tables.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/commands.h"
#include "base/paths.h"
#include "fixture/builder.h"
#include "fixture/capture.h"

using namespace fixture;
namespace fs = std::filesystem;

TEST(Commands, UsageErrorsPrintTheUsageText)
{
    ScratchDir("commands");
    const std::string usage = UsageText();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{}, kExitUsage},
        {{"tmcunpack", "a.tmc"}, kExitUsage}, // no game type
        {{"tmc2fbx", "a.tmc"}, kExitUsage},
        {{"ngpcImport", "a", "b"}, kExitUsage},
        {{"ngpcImportDDS", "a", "b", "c"}, kExitUsage},
        {{"ngpcUnpack"}, kExitUsage},
        {{"--help"}, kExitSuccess},
        {{"-h"}, kExitSuccess},
    };
    for (const auto& c : cases) {
        CommandResult r = RunTool(c.args);
        // The first case has no arguments at all, so args[0] may not be touched before this check.
        SCOPED_TRACE(c.args.empty() ? "(none)" : c.args[0]);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.output, usage);
    }
    EXPECT_TRUE(fs::is_empty(fs::current_path()));
}

TEST(Commands, NamesMatchInAnyCase)
{
    ScratchDir("commands");
    // An unreadable model fails the same way whatever the spelling of the command.
    for (const char* name : {"tmcunpack", "TmcUnpack", "TMCUNPACK"}) {
        // missing.tmc is not created, so getting as far as "Model not found" instead of the usage
        // text shows that the command name was recognised.
        CommandResult r = RunTool({name, "missing.tmc", "0"});
        EXPECT_EQ(r.exitCode, kExitFailure) << name;
        EXPECT_EQ(r.output, "ERROR!! Model not found: missing.tmc\n") << name;
    }
    CommandResult notTmc;
    WriteFile("x.tmc", Bytes(64, 'x'));
    notTmc = RunTool({"tmcunpack", "x.tmc", "0"});
    EXPECT_EQ(notTmc.output, "Not a TMC file.\n\nFailed!!\n\n");
    EXPECT_EQ(notTmc.exitCode, kExitFailure);
}

TEST(Commands, MistakenArgumentsAreNamed)
{
    // What a new user gets wrong, each said in one line before anything is read or written.
    ScratchDir("commands-mistakes");
    // The files carry just enough of a beginning to be told apart: TMC and a zero byte, the glTF
    // magic with version 2, and JSON text. The blanks before the brace mean that a look at the
    // first byte alone would not find the JSON.
    WriteFile("m.tmc", Bytes {'T', 'M', 'C', 0, 1, 2, 3, 4});
    WriteFile("m.glb", Bytes {'g', 'l', 'T', 'F', 2, 0, 0, 0});
    WriteFile("m.gltf", Bytes {' ', '\n', '{', '"', 'a', '"', ':', '1', '}'});
    WriteFile("a.bin", Bytes(64, 0));
    WriteFile("new.dat", Bytes(8, 1));
    const std::string usage = UsageText();
    // In this table a missing file or folder gives kExitFailure, while an unknown command or a
    // file of the wrong kind gives kExitUsage. The usage text follows the message only for an
    // unknown command.
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string output;
    } cases[] = {
        {{"frobnicate", "x"}, kExitUsage, "ERROR!! Unknown command \"frobnicate\".\n" + usage},
        {{"frobnicate"}, kExitUsage, "ERROR!! Unknown command \"frobnicate\".\n" + usage},
        {{"tmc2glb", "none.tmc", "auto"}, kExitFailure, "ERROR!! Model not found: none.tmc\n"},
        {{"tmc2fbx", "none.tmc", "0"}, kExitFailure, "ERROR!! Model not found: none.tmc\n"},
        {{"info", "none.tmc", "0"}, kExitFailure, "ERROR!! Model not found: none.tmc\n"},
        {{"ngpcImportDDS", "new/", "none.tmc", "_unpack/", "0"}, kExitFailure, "ERROR!! Model not found: none.tmc\n"},
        {{"ngpcUnpack", "none.bin"}, kExitFailure, "ERROR!! Archive not found: none.bin\n"},
        {{"ngpcImport", "new.dat", "none.bin", "0"}, kExitFailure, "ERROR!! Archive not found: none.bin\n"},
        {{"ngpcImport", "none.dat", "a.bin", "0"}, kExitFailure, "ERROR!! File not found: none.dat\n"},
        {{"glb2tmc", "none.glb", "m.tmc", "0"}, kExitFailure, "ERROR!! glTF file not found: none.glb\n"},
        {{"glb2tmc", "m.glb", "none.tmc", "0"}, kExitFailure, "ERROR!! Model not found: none.tmc\n"},
        {{"tmc2glb", "m.glb", "0"}, kExitUsage,
         "ERROR!! m.glb is a glTF file, not a TMC model: give the model (.tmc) here.\n"},
        {{"tmcunpack", "m.gltf", "auto"}, kExitUsage,
         "ERROR!! m.gltf is a glTF file, not a TMC model: give the model (.tmc) here.\n"},
        {{"glb2tmc", "m.tmc", "m.glb", "0"}, kExitUsage,
         "ERROR!! The glTF and the model are swapped: m.glb is a glTF file and m.tmc a TMC model; glb2tmc takes "
         "the edited glTF first, then the original model.\n"},
        {{"glb2tmc", "m.glb", "m.gltf", "0"}, kExitUsage,
         "ERROR!! m.gltf is a glTF file, not a TMC model: give the model (.tmc) here.\n"},
        {{"glb2tmc", "m.glb", "m.tmc", "0", "nowhere/out.tmc"}, kExitFailure,
         "ERROR!! The output folder nowhere/ is missing.\n"},
        {{"ngpcImportDDS", "new/", "m.tmc", "nowhere/", "0"}, kExitFailure,
         "ERROR!! The output folder nowhere/ is missing.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        // Taken anew before each run and compared afterwards, so a command that wrote something
        // before refusing is caught in its own case. The cases share these files, and a stray
        // write would also disturb later ones.
        const auto before = FolderSnapshot(".");
        CommandResult r = RunTool(c.args);
        EXPECT_EQ(r.exitCode, c.exitCode);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(FolderSnapshot("."), before);
    }
}

TEST(Commands, NumericArgumentsFollowTheCLibrary)
{
    // Reading stops at the first character that is no digit, so 12abc gives 12 and abc gives 0. A
    // minus sign wraps around, and a value over 32 bits is clamped: 99999999999 cut to its low 32
    // bits would be 1215752191, not 0xFFFFFFFF.
    struct Case {
        const char* text;
        std::uint32_t value;
    } unsignedCases[] = {{"5", 5}, {"abc", 0}, {"", 0}, {"12abc", 12}, {" 7", 7}, {"-1", 0xFFFFFFFFu},
                         {"4294967295", 0xFFFFFFFFu}, {"99999999999", 0xFFFFFFFFu}};
    for (const auto& c : unsignedCases)
        EXPECT_EQ(ParseUnsigned(c.text), c.value) << c.text;
    EXPECT_EQ(static_cast<std::int32_t>(ParseUnsigned("-1")), -1);
    EXPECT_EQ(ParseSigned("-5"), -5);
    EXPECT_EQ(ParseSigned("x"), 0);
    EXPECT_EQ(ParseSigned("99999999999"), 2147483647);
}

TEST(Commands, SwitchesAreOffOnlyForAZero)
{
    std::vector<std::string> args = {"tmc2fbx", "a.tmc", "0", "0", "1", "1", "0"};
    EXPECT_FALSE(SwitchOn(args, 3));
    EXPECT_TRUE(SwitchOn(args, 4));
    EXPECT_FALSE(SwitchOn(args, 6));
    // The text is compared, not its numeric value: 00 and "0 " would both parse as 0, yet they
    // leave the switch on.
    std::vector<std::string> words = {"tmc2fbx", "a.tmc", "0", "false", "00", "", "0 "};
    for (std::size_t i = 3; i < 7; ++i)
        EXPECT_TRUE(SwitchOn(words, i)) << i;
    // Index 3 lies past the end of these three arguments; a switch that was not given counts as
    // on.
    EXPECT_TRUE(SwitchOn({"tmc2fbx", "a.tmc", "0"}, 3));
}

TEST(Paths, ListFilesSortsAndMatchesWithoutCase)
{
    std::string dir = ScratchDir("paths");
    for (const char* name : {"b.dds", "A.DDS", "c.txt", "a.dds2", "B.dds"})
        WriteFile(std::string("tex/") + name, Bytes {1});
    fs::create_directory("tex/sub.dds");
    for (const char* folder : {"tex", "tex/", "tex\\"}) {
        std::vector<std::string> out;
        ListFiles(folder, "*.dds", out);
        // A slash is added only when the folder text has no separator at its end; a closing
        // backslash is kept as it is, giving names such as tex\A.DDS.
        std::string base = std::string(folder) == "tex" ? "tex/" : folder;
        EXPECT_EQ(out, (std::vector<std::string> {base + "A.DDS", base + "B.dds", base + "b.dds"})) << folder;
    }

    testing::internal::CaptureStdout();
    std::vector<std::string> none = {"kept"};
    ListFiles("tex", "*.png", none);
    ListFiles("", "*.dds", none); // an empty folder text lists nothing, silently
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR!! No texture files found. \n");
    EXPECT_EQ(none, (std::vector<std::string> {"kept"}));

    DeleteFilesIn("tex");
    EXPECT_TRUE(fs::exists("tex/sub.dds"));
    // The one entry left is the folder: files go whatever their extension, subfolders stay.
    EXPECT_EQ(std::distance(fs::directory_iterator("tex"), fs::directory_iterator()), 1);
}

TEST(Paths, DirectoriesAndTextureFolders)
{
    ScratchDir("paths");
    // The folder is named, not made.
    EXPECT_EQ(TextureDirOf("model.tmc"), "dds/model/");
    // A backslash counts as a separator, and only the last extension is cut, so x.y.tmc gives the
    // folder x.y.
    EXPECT_EQ(TextureDirOf("m\\x.y.tmc"), "m\\dds/x.y/");
    EXPECT_FALSE(fs::exists("dds"));
    EXPECT_FALSE(fs::exists("m"));

    EXPECT_TRUE(MakeDirs("a/b\\c/"));
    EXPECT_TRUE(fs::is_directory("a/b/c"));
    EXPECT_TRUE(IsDirectory("a/b"));
    EXPECT_TRUE(IsDirectory("a/b/"));
    EXPECT_FALSE(IsDirectory(""));
    EXPECT_FALSE(IsDirectory("nothing"));
    WriteFile("file", Bytes {1});
    EXPECT_FALSE(IsDirectory("file"));
    EXPECT_FALSE(MakeDirs("file/sub"));

    // Longer text is cut to 1023 characters without an error, so messages built this way can lose
    // their end.
    EXPECT_EQ(FormatString("%s", std::string(2000, 'x').c_str()).size(), 1023u);
}
