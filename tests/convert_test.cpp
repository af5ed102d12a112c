// tmckit convert through the executable: folders, archives and single models, each output equal
// to the single-file command's, the summary and the exit codes, and the same files whatever -j.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "fixture/builder.h"
#include "fixture/capture.h"
#include "fixture/character.h"
#include "fixture/databin.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// Every file under a folder, by its path relative to the folder.
std::map<std::string, Bytes> Tree(const std::string& folder)
{
    // A folder that does not exist gives an empty map, so a run that wrote nothing shows up as
    // missing entries instead of an exception. generic_string keeps forward slashes in the keys,
    // which the callers rely on for prefixes such as dds/.
    std::map<std::string, Bytes> files;
    if (!fs::exists(folder))
        return files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files[fs::relative(e.path(), folder).generic_string()] = ReadFile(e.path().string());
    return files;
}

CharacterDesc Model(int gameType)
{
    CharacterDesc c = SampleCharacter();
    c.gameType = gameType;
    return c;
}

// The files the single-file commands write for a copy of the model in `folder`.
std::map<std::string, Bytes> SingleFileOutputs(const std::string& folder, const CharacterDesc& c,
                                               const std::string& name)
{
    // The commands run inside the folder on a bare name, so their outputs land there, and the old
    // current folder is put back before the results are read. The checks in between are EXPECT,
    // not ASSERT, so a failed command does not skip that step.
    const std::string here = fs::current_path().string();
    fs::create_directories(folder);
    WriteCharacter(c, folder + "/" + name);
    fs::current_path(folder);
    EXPECT_EQ(RunExe({"tmc2fbx", name, std::to_string(c.gameType)}).exitCode, 0);
    EXPECT_EQ(RunExe({"tmc2glb", name, std::to_string(c.gameType)}).exitCode, 0);
    fs::current_path(here);
    std::map<std::string, Bytes> files;
    // Keeps what the commands wrote and leaves out the model and companion that were put there as
    // input.
    for (auto& [path, bytes] : Tree(folder))
        if (path.ends_with(".fbx") || path.ends_with(".glb") || path.starts_with("dds/"))
            files[path] = bytes;
    return files;
}

} // namespace

TEST(Convert, FolderOfModelsWithABrokenOne)
{
    std::string root = ScratchDir("convert-folder");
    WriteCharacter(Model(0), root + "in/a.tmc");
    WriteCharacter(Model(2), root + "in/sub/b.tmc");
    WriteCharacter(Model(5), root + "in/sub/deep/c.TMC");
    // The first 120 bytes of a real model still look like a TMC, so this one counts as failed. The
    // four bytes of notes.tmc do not, so that one is skipped and does not count as a failure.
    Bytes broken = ReadFile(root + "in/a.tmc");
    broken.resize(120);
    WriteFile(root + "in/sub/broken.tmc", broken);
    WriteFile(root + "in/notes.tmc", Bytes {'n', 'o', 't', 'e'});

    CommandResult r = RunExe({"convert", "--format", "fbx", "--format", "glb", "--game", "auto", "--out", "out", "-j", "8", "in"});
    // One broken model is enough for exit code 1, though the other three are converted.
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("\nconverted: 3, failed: 1, skipped: 1, time: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("  failed: in/sub/broken.tmc: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("  skipped: in/notes.tmc: not a TMC model\n"), std::string::npos) << r.output;
    // On a pipe: no progress display, and each model's block ends in its result line.
    EXPECT_EQ(r.output.find('\r'), std::string::npos);
    // The two lines must stand next to each other, which output mixed from several of the eight
    // jobs would break.
    EXPECT_NE(r.output.find("game type: auto -> 2\nInfo: Parsing in/sub/b.tmc....\n"), std::string::npos) << r.output;

    std::map<std::string, Bytes> out = Tree(root + "out");
    EXPECT_FALSE(out.count("sub/broken.tmc.glb"));
    const struct {
        const char* dir;
        const char* name;
        int gameType;
    } models[] = {{"", "a.tmc", 0}, {"sub/", "b.tmc", 2}, {"sub/deep/", "c.TMC", 5}};
    // The output tree repeats the folders below in/: in/sub/b.tmc gives out/sub/b.tmc.fbx, and its
    // textures go under out/sub/dds/.
    for (const auto& m : models) {
        SCOPED_TRACE(m.name);
        auto single = SingleFileOutputs(root + "single/" + m.name, Model(m.gameType), m.name);
        ASSERT_EQ(single.size(), 6u); // FBX, GLB and four textures
        for (const auto& [path, bytes] : single) {
            ASSERT_TRUE(out.count(m.dir + path)) << path;
            // Compared inside EXPECT_TRUE, so a mismatch reports the path and does not print two
            // whole files.
            EXPECT_TRUE(out[m.dir + path] == bytes) << path;
        }
    }
    // No _unpack without --unpack; the same files with one job.
    for (const auto& [path, bytes] : out)
        EXPECT_EQ(path.find("_unpack"), std::string::npos) << path;
    // This run also leaves out --game, so equal trees need the default to choose the same game
    // types as auto did.
    RunExe({"convert", "--format", "fbx", "--format", "glb", "--out", "out1", "-j", "1", "in"});
    EXPECT_TRUE(Tree(root + "out1") == out);
}

TEST(Convert, ArchiveIsOnlyRead)
{
    std::string root = ScratchDir("convert-archive");
    WriteCharacter(Model(0), root + "m.tmc");
    Databin archive;
    archive.entries = {{ReadFile(root + "m.tmc")}, {ReadFile(root + "m.tmcl")}, {Filler(64, 3)}};
    WriteDatabin(root + "data.bin", BuildDatabin(archive));
    const Bytes before = ReadFile(root + "data.bin");

    // Without --out and --format the results go into a folder named after the archive, data for
    // data.bin, and the models become GLB files. The filler entry is no model and must not turn
    // the exit code into 1.
    CommandResult r = RunExe({"convert", "--unpack", "data.bin"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(ReadFile(root + "data.bin") == before);
    std::map<std::string, Bytes> out = Tree(root + "data");
    EXPECT_TRUE(out.count("00000_fixture.TMC.glb")) << r.output;
    EXPECT_TRUE(out.count("_unpack/00000_fixture/_hdr.dat"));
    for (const auto& [path, bytes] : out)
        EXPECT_FALSE(path.starts_with("dds/")) << path; // a GLB holds its images
    // _outData is where ngpcUnpack writes; a conversion must leave no such folder.
    EXPECT_FALSE(fs::exists(root + "_outData"));
    EXPECT_NE(r.output.find("converted data.bin:00000_fixture.TMC -> "), std::string::npos) << r.output;

    // An archive named without an extension cannot have a folder of its own name beside it.
    fs::copy_file(root + "data.bin", root + "databin");
    r = RunExe({"convert", "--quiet", "databin"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(fs::exists(root + "databin_out/00000_fixture.TMC.glb")) << r.output;
}

TEST(Convert, TwoModelsForOneOutputAndUsageErrors)
{
    std::string root = ScratchDir("convert-clash");
    WriteCharacter(Model(0), root + "a/m.tmc");
    WriteCharacter(Model(0), root + "b/m.tmc");
    // Both inputs lead to out/m.tmc.glb. The first one keeps that name and the second fails, so
    // nothing is overwritten without notice.
    CommandResult r = RunExe({"convert", "--game", "0", "--out", "out", "a/m.tmc", "b/m.tmc"});
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("FAILED b/m.tmc: its outputs would replace those of a/m.tmc in "), std::string::npos)
        << r.output;
    EXPECT_TRUE(fs::exists(root + "out/m.tmc.glb"));

    // In turn: no input, an unknown format, a game type that is not accepted, zero jobs, an
    // unknown option and a path that does not exist.
    const std::vector<std::vector<std::string>> usage = {
        {"convert"}, {"convert", "--format", "obj", "a/m.tmc"}, {"convert", "--game", "9", "a/m.tmc"},
        {"convert", "-j", "0", "a/m.tmc"}, {"convert", "--bogus", "a/m.tmc"}, {"convert", "nowhere.tmc"}};
    for (const auto& args : usage) {
        SCOPED_TRACE(args.back());
        CommandResult u = RunExe(args);
        EXPECT_EQ(u.exitCode, 2) << u.output;
        EXPECT_EQ(u.output.find("converted:"), std::string::npos);
    }
    EXPECT_EQ(RunExe({"convert", "--help"}).exitCode, 0);

    // Both formats in one option, as two options.
    for (const std::vector<std::string>& format : {std::vector<std::string> {"--format", "fbx,glb"},
                                                   std::vector<std::string> {"--format", "glb", "--format", "fbx"}}) {
        SCOPED_TRACE(format[1]);
        // Emptied for the second round, or the files of the first would satisfy the checks below.
        fs::remove_all(root + "both");
        std::vector<std::string> args = {"convert", "--game", "0", "--out", "both"};
        args.insert(args.end(), format.begin(), format.end());
        args.push_back("a/m.tmc");
        CommandResult both = RunExe(args);
        EXPECT_EQ(both.exitCode, 0) << both.output;
        EXPECT_TRUE(fs::exists(root + "both/m.tmc.glb"));
        EXPECT_TRUE(fs::exists(root + "both/m.tmc.fbx"));
    }
    // An empty item before or after a comma is refused too, as is one good name beside a bad one,
    // and a space is not a separator.
    for (const char* bad : {"fbx,", "fbx,obj", ",glb", "glb fbx"}) {
        CommandResult u = RunExe({"convert", "--format", bad, "a/m.tmc"});
        EXPECT_EQ(u.exitCode, 2) << bad;
        EXPECT_NE(u.output.find("it must be fbx, glb or fbx,glb."), std::string::npos) << u.output;
    }
}

TEST(Convert, VersionAndADroppedModel)
{
    std::string root = ScratchDir("convert-drop");
    CommandResult v = RunExe({"--version"});
    EXPECT_EQ(v.exitCode, 0);
    EXPECT_TRUE(v.output.starts_with("tmckit ")) << v.output;
    // A path as the only argument is what Explorer passes for a file dropped on the program.
    WriteCharacter(Model(0), root + "m.tmc");
    CommandResult r = RunExe({"m.tmc"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_TRUE(fs::exists(root + "m.tmc.glb"));
    EXPECT_EQ(r.output.find("Press Enter"), std::string::npos); // no console of its own here
}

TEST(Convert, AbsoluteTexturePathsAsTheSingleFileCommandWritesThem)
{
    std::string root = ScratchDir("convert-absolute");
    WriteCharacter(Model(2), root + "in/m.tmc");
    CommandResult r = RunExe({"convert", "--format", "fbx", "--absolute-texture-paths", "--out", "out", "in/m.tmc"});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Read now, because the single-file run below writes to the same path.
    const Bytes batch = ReadFile(root + "out/m.tmc.fbx");
    // The single-file command, run in the output folder on a copy of the model there.
    WriteCharacter(Model(2), root + "out/m.tmc");
    // Absolute paths depend on the folder, so the two files can match only when both commands
    // write into the same one.
    fs::current_path(root + "out");
    ASSERT_EQ(RunExe({"tmc2fbx", "m.tmc", "2", "1", "1", "0"}).exitCode, 0);
    EXPECT_TRUE(ReadFile(root + "out/m.tmc.fbx") == batch);
}
