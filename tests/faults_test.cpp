// Failure injection for every command that writes: an output folder that cannot be used (a file
// stands where the folder should be, or a folder where a file should be), a file-size limit hit
// in the middle of a write (as a full disk would), and an input that disappears between being
// listed and being read. Each command must report the failure (exit status 1 and a message),
// and the files a user keeps (the archive of "ngpcImport", the section files "ngpcImportDDS"
// replaces) must stay as they were or be completely updated, never half written.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixture/builder.h"
#include "fixture/character.h"
#include "fixture/capture.h"
#include "fixture/databin.h"
#include "fixture/textures.h"
#include "base/paths.h"
#include "tmc/tmcreader.h"
#include "edit/unpack.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {


Bytes Numbered(std::size_t n, std::uint8_t seed)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    return b;
}

// A model whose TTDM (slot 1) holds two textures of 3000 bytes, so its section file and every
// rebuilt TMC are larger than the limits below; game type 3 keeps the textures in the companion.
void Model(int gameType = 0)
{
    Ttdm ttdm;
    ttdm.textures = {{Numbered(3000, 1), gameType == 3}, {Numbered(3000, 2), gameType == 3}};
    TtdmLayout t = BuildTtdm(ttdm, false);
    WriteModel("m.tmc", {{0, RawSection("MdlGeo", Bytes(32, 0))}, {1, t.section}, {2, RawSection("BldRev", Bytes(8, 3))}},
               {t.texBlock, Bytes(96, 0x5A), Bytes(40, 0x1D)});
}

// A skinned character, so that the conversion gets as far as writing its FBX file.
void Character() { WriteCharacter(SampleCharacter(), "m.tmc"); }

void Unpacked(int gameType = 0)
{
    Model(gameType);
    CommandResult r = RunTool({"tmcunpack", "m.tmc", std::to_string(gameType)});
    ASSERT_EQ(r.exitCode, 0) << r.output;
}

void DdsFolder()
{
    WriteFile("new/a.dds", Numbered(2500, 3));
    WriteFile("new/b.dds", Numbered(2600, 4));
}

Databin Archive()
{
    Databin archive;
    archive.entries = {{TmcEntry("body01", 5000)}, {Filler(6000, 1)}, {Filler(300, 2)}, {TmcEntry("head", 200)},
                       {Filler(4000, 3)}};
    return archive;
}

// Every file under the working directory with its bytes (folders as empty entries).
std::map<std::string, Bytes> Snapshot()
{
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::recursive_directory_iterator("."))
        files[e.path().generic_string()] = e.is_regular_file() ? ReadFile(e.path().string()) : Bytes();
    return files;
}

const rlim_t kNoLimit = RLIM_INFINITY;

struct Case {
    const char* what;
    std::function<void()> setup;
    std::vector<std::string> args;
    rlim_t fileSizeLimit;
    std::string message;               // must appear in the output
    std::vector<std::string> intact;   // files that must be byte-identical afterwards
};

} // namespace

TEST(Faults, EveryWritingCommandReportsFailureAndKeepsTheUsersFiles)
{
    const Case cases[] = {
        {"tmcunpack: a file where _unpack/ should be", [] { Model(); WriteFile("_unpack", Bytes(5, 1)); },
         {"tmcunpack", "m.tmc", "0"}, kNoLimit, "Cannot write", {"_unpack", "m.tmc", "m.tmcl"}},
        {"tmcunpack: the texture folder cannot be made", [] { Model(); WriteFile("dds", Bytes(5, 1)); },
         {"tmcunpack", "m.tmc", "0"}, kNoLimit, "ERROR!! Cannot write dds/: it is not a folder\n", {"dds", "m.tmc"}},
        {"tmcunpack: file size limit", [] { Model(); }, {"tmcunpack", "m.tmc", "0"}, 2048, ".dat: File too large\n",
         {"m.tmc", "m.tmcl"}},
        {"tmc2fbx: a folder where the FBX file should be", [] { Character(); fs::create_directory("m.tmc.fbx"); },
         {"tmc2fbx", "m.tmc", "0"}, kNoLimit, "ERROR!! Cannot write m.tmc.fbx: it is a folder\n", {"m.tmc", "m.tmcl"}},
        {"tmc2fbx: the texture folder cannot be made", [] { Model(); WriteFile("dds", Bytes(5, 1)); },
         {"tmc2fbx", "m.tmc", "0"}, kNoLimit, "ERROR!! Cannot write dds/: it is not a folder\n", {"dds", "m.tmc"}},
        {"tmc2fbx: file size limit", [] { Character(); }, {"tmc2fbx", "m.tmc", "0"}, 2048,
         "ERROR!! Writing the FBX file failed. m.tmc.fbx (cannot write m.tmc.fbx: File too large)\n", {"m.tmc", "m.tmcl"}},
        {"tmc2glb: file size limit", [] { Character(); }, {"tmc2glb", "m.tmc", "0"}, 2048,
         "ERROR!! Writing the GLB file failed. m.tmc.glb (cannot write m.tmc.glb: File too large)\n", {"m.tmc", "m.tmcl"}},
        {"glb2tmc: file size limit",
         [] { Character(); ASSERT_EQ(RunTool({"tmc2glb", "m.tmc", "0"}).exitCode, 0); fs::copy_file("m.tmc.glb", "e.glb"); },
         {"glb2tmc", "e.glb", "m.tmc", "0"}, 2048, "ERROR!! Cannot write m.mod.tmc: File too large\n", {"m.tmc", "m.tmcl", "e.glb"}},
        {"convert: file size limit", [] { Character(); }, {"convert", "--format", "fbx", "--format", "glb", "--out", "out", "m.tmc"},
         2048, ".fbx: File too large)\n", {"m.tmc", "m.tmcl"}},
        {"tmcrepack: a folder where _repack.tmc should be", [] { Unpacked(); fs::create_directory("_repack.tmc"); },
         {"tmcrepack"}, kNoLimit, "ERROR!! Cannot write _repack.tmc", {"_unpack/_hdr.dat", "_unpack/01.dat"}},
        {"tmcrepack: file size limit", [] { Unpacked(); }, {"tmcrepack"}, 4096, "ERROR!! Cannot write _repack.tmc: File too large\n",
         {"_unpack/_hdr.dat", "_unpack/01.dat"}},
        {"ngpcImportDDS: file size limit while writing the new TTDM", [] { Unpacked(); DdsFolder(); },
         {"ngpcImportDDS", "new/", "m.tmc", "_unpack/", "0"}, 4096, "ERROR!! Create TTDM dat file failed! _unpack/01.dat: File too large\n",
         {"_unpack/01.dat", "_unpack/_hdr.dat"}},
        {"ngpcImportDDS: a listed DDS file is gone when it is read",
         [] { Unpacked(); DdsFolder(); fs::create_symlink("gone.dds", "new/c.dds"); },
         {"ngpcImportDDS", "new/", "m.tmc", "_unpack/", "0"}, kNoLimit, "ERROR!! Can't open dds file for reading! new/c.dds",
         {"_unpack/01.dat"}},
        {"ngpcImportDDS: a file where the section folder should be", [] { Unpacked(); DdsFolder(); WriteFile("blocked", Bytes(3, 0)); },
         {"ngpcImportDDS", "new/", "m.tmc", "blocked/", "0"}, kNoLimit, "ERROR!! Cannot write blocked/: it is not a folder\n",
         {"blocked", "_unpack/01.dat"}},
        {"ngpcImportDDS: game type 3, a folder where _repack.tmcl should be",
         [] { Unpacked(3); DdsFolder(); fs::create_directory("_repack.tmcl"); },
         {"ngpcImportDDS", "new/", "m.tmc", "_unpack/", "3"}, kNoLimit, "ERROR!! Create _repack.tmcl file failed!",
         {"_unpack/07.dat"}},
        {"ngpcImportDDS: repack under a file size limit", [] { Unpacked(); WriteFile("new/a.dds", Bytes(16, 1)); },
         {"ngpcImportDDS", "new/", "m.tmc", "_unpack/", "0"}, 8192, "ERROR!! Cannot write _repack.tmc: File too large\n", {}},
        {"ngpcUnpack: a file where _outData/ should be", [] { WriteDatabin("databin", BuildDatabin(Archive())); WriteFile("_outData", Bytes(2, 0)); },
         {"ngpcUnpack", "databin"}, kNoLimit, "Cannot write", {"databin", "_outData"}},
        {"ngpcUnpack: file size limit", [] { WriteDatabin("databin", BuildDatabin(Archive())); },
         {"ngpcUnpack", "databin"}, 4096, ": File too large\n", {"databin"}},
        {"ngpcImport: file size limit while appending", [] { WriteDatabin("databin", BuildDatabin(Archive())); WriteFile("new.dat", Filler(9000, 9, false)); },
         {"ngpcImport", "new.dat", "databin", "1"}, 0, "ERROR!! Cannot write databin: File too large\n\nFailed!!\n\n", {"databin"}},
        {"ngpcImport: file size limit while replacing the last entry", [] { WriteDatabin("databin", BuildDatabin(Archive())); WriteFile("new.dat", Filler(9000, 9, false)); },
         {"ngpcImport", "new.dat", "databin", "4"}, 0, "ERROR!! Cannot write databin: File too large\n\nFailed!!\n\n", {"databin"}},
        {"ngpcImport: the file to import is gone", [] { WriteDatabin("databin", BuildDatabin(Archive())); fs::create_symlink("gone.dat", "new.dat"); },
         {"ngpcImport", "new.dat", "databin", "1"}, kNoLimit, "ERROR!! File not found: new.dat", {"databin"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDir("faults");
        c.setup();
        std::map<std::string, Bytes> before = Snapshot();
        // A limit of 0 means: the archive's present size, so that only growing it fails.
        rlim_t limit = c.fileSizeLimit == 0 ? static_cast<rlim_t>(fs::file_size("databin")) : c.fileSizeLimit;
        CommandResult r = RunExeLimited(c.args, limit);
        EXPECT_EQ(r.exitCode, 1) << r.output;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
        std::map<std::string, Bytes> after = Snapshot();
        for (const std::string& name : c.intact) {
            ASSERT_TRUE(before.count("./" + name)) << name;
            EXPECT_TRUE(after.count("./" + name) && after["./" + name] == before["./" + name]) << name << " changed";
        }
        // No temporary or half-made copy of a kept file is left behind.
        for (const auto& [name, bytes] : after)
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
    }
}

// The unpack reads the TMC again after the model was parsed: a TMC removed in between makes it
// fail, and nothing is written.
TEST(Faults, UnpackOfATmcRemovedAfterParsing)
{
    ScratchDir("faults");
    Model();
    TmcModel model;
    Diagnostics diagnostics;
    ASSERT_TRUE(ReadTmc("m.tmc", TmcReadOptions {}, diagnostics, model));
    fs::remove("m.tmc");
    EXPECT_FALSE(UnpackTmc(model, diagnostics));
    EXPECT_FALSE(fs::exists("_unpack"));
}

namespace {

// Runs the command with the failure hook of base/'s file layer set ("kill:N" or "fail:N").
CommandResult RunWithFault(const std::vector<std::string>& args, const std::string& fault)
{
    ::setenv("TMCKIT_FAULT", fault.c_str(), 1);
    CommandResult r = RunExeLimited(args);
    ::unsetenv("TMCKIT_FAULT");
    return r;
}

constexpr int kKilled = 99; // the hook's exit status

} // namespace

// ngpcImport into the first, a middle and the last entry, killed before each of its writes, flushes
// and truncations in turn: the archive always reads, the entry is the old or the whole new one and
// every other entry is as it was. Made to fail at each step instead, it reports the reason and
// leaves the archive byte for byte as it was.
TEST(Faults, NgpcImportKilledOrFailingAtEveryStepKeepsTheArchive)
{
    const struct {
        std::uint32_t entry;
        Bytes data;
    } cases[] = {{0, TmcEntry("body02", 7000)}, {2, Filler(9000, 9, false)}, {4, Filler(9000, 8, false)},
                 {4, Filler(100, 7, false)}};
    for (const auto& c : cases) {
        SCOPED_TRACE("entry " + std::to_string(c.entry) + ", " + std::to_string(c.data.size()) + " bytes");
        ScratchDir("faults-import");
        const Bytes original = BuildDatabin(Archive()).bytes;
        WriteFile("new.dat", c.data);
        const std::uint32_t count = DatabinCount(original);
        int steps = 0;
        for (int n = 1; n < 64; ++n) {
            SCOPED_TRACE("kill at step " + std::to_string(n));
            WriteFile("databin", original);
            CommandResult r = RunWithFault({"ngpcImport", "new.dat", "databin", std::to_string(c.entry)},
                                           "kill:" + std::to_string(n));
            const Bytes after = ReadFile("databin");
            ASSERT_EQ(DatabinCount(after), count);
            for (std::uint32_t i = 0; i < count; ++i) {
                Bytes data;
                ASSERT_NO_THROW(data = DatabinDataOf(after, i)) << "entry " << i;
                if (i == c.entry)
                    EXPECT_TRUE(data == DatabinDataOf(original, i) || data == c.data) << "entry " << i;
                else
                    EXPECT_EQ(data, DatabinDataOf(original, i)) << "entry " << i;
            }
            CommandResult unpack = RunExeLimited({"ngpcUnpack", "databin"});
            EXPECT_EQ(unpack.exitCode, 0) << unpack.output;
            if (r.exitCode != kKilled) {
                EXPECT_EQ(r.exitCode, 0) << r.output;
                steps = n - 1;
                break;
            }
        }
        EXPECT_GE(steps, 2);
        const Bytes done = ReadFile("databin");
        for (int n = 1; n <= steps; ++n) {
            SCOPED_TRACE("fail at step " + std::to_string(n));
            WriteFile("databin", original);
            CommandResult r = RunWithFault({"ngpcImport", "new.dat", "databin", std::to_string(c.entry)},
                                           "fail:" + std::to_string(n));
            EXPECT_EQ(r.exitCode, 1) << r.output;
            EXPECT_NE(r.output.find("ERROR!! Cannot write databin: No space left on device\n\nFailed!!\n"),
                      std::string::npos) << r.output;
            EXPECT_EQ(ReadFile("databin"), original);
        }
        // Uninterrupted, the archive is what it always was: the last entry ends the file.
        if (c.entry == 4)
            EXPECT_EQ(done.size(), DatabinRecordOf(done, 4).dataPos + DatabinRecordOf(done, 4).storedSize);
    }
}

// Each writer killed at the steps of its file layer (every one of the first 24, where the files are
// opened and the first bytes go, then every 6th through its many small writes to the end): its
// output is the old file or the whole new one, never a part, and a later run in the same folder is
// not troubled by what was left.
TEST(Faults, WritersKilledAtEveryStepLeaveTheOldOrTheWholeNewFile)
{
    const struct {
        std::vector<std::string> args;
        std::string output;
    } cases[] = {
        {{"tmc2glb", "m.tmc", "0"}, "m.tmc.glb"},
        {{"tmc2fbx", "m.tmc", "0"}, "m.tmc.fbx"},
        {{"tmcrepack"}, "_repack.tmc"},
        {{"glb2tmc", "e.glb", "m.tmc", "0"}, "m.mod.tmc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        ScratchDir("faults-kill");
        Character();
        if (c.args[0] == "tmcrepack")
            ASSERT_EQ(RunTool({"tmcunpack", "m.tmc", "0"}).exitCode, 0);
        if (c.args[0] == "glb2tmc") {
            ASSERT_EQ(RunTool({"tmc2glb", "m.tmc", "0"}).exitCode, 0);
            fs::rename("m.tmc.glb", "e.glb");
        }
        CommandResult clean = RunExeLimited(c.args);
        ASSERT_EQ(clean.exitCode, 0) << clean.output;
        const Bytes whole = ReadFile(c.output);
        const Bytes old(100, 0x4F);
        bool finished = false;
        for (int n = 1; n < 1000 && !finished; n += n < 24 ? 1 : 6) {
            SCOPED_TRACE("kill at step " + std::to_string(n));
            WriteFile(c.output, old);
            CommandResult r = RunWithFault(c.args, "kill:" + std::to_string(n));
            const Bytes now = ReadFile(c.output);
            EXPECT_TRUE(now == old || now == whole) << now.size() << " bytes";
            finished = r.exitCode != kKilled;
        }
        EXPECT_TRUE(finished);
        EXPECT_EQ(ReadFile(c.output), whole);
        // A run after the kills writes the same file again.
        CommandResult again = RunExeLimited(c.args);
        EXPECT_EQ(again.exitCode, 0) << again.output;
        EXPECT_EQ(ReadFile(c.output), whole);
    }
}

namespace {

// A started tmckit process whose output is read as it comes.
struct Child {
    pid_t pid = -1;
    int out = -1;
    std::string output;

    explicit Child(const std::vector<std::string>& args)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        pid = ::fork();
        if (pid == 0) {
            ::dup2(fds[1], 1);
            ::dup2(fds[1], 2);
            ::close(fds[0]);
            ::close(fds[1]);
            std::vector<char*> argv = {const_cast<char*>(TMCKIT_EXE)};
            for (const auto& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(TMCKIT_EXE, argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        out = fds[0];
    }
    // Reads until `text` has appeared (or the output ends).
    void ReadUntil(const std::string& text)
    {
        char buf[4096];
        ssize_t n;
        while (output.find(text) == std::string::npos && (n = ::read(out, buf, sizeof buf)) > 0)
            output.append(buf, static_cast<std::size_t>(n));
    }
    int Wait()
    {
        ReadUntil(std::string(1, '\0')); // to the end
        ::close(out);
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

// A folder of `count` copies of the character, and an archive holding them with their companions.
void ManyModels(int count)
{
    Character();
    const Bytes model = ReadFile("m.tmc"), companion = ReadFile("m.tmcl");
    Databin archive;
    for (int i = 0; i < count; ++i) {
        const std::string name = FormatString("in/m%02d", i);
        WriteFile(name + ".tmc", model);
        WriteFile(name + ".tmcl", companion);
        archive.entries.push_back({model});
        archive.entries.push_back({companion});
    }
    WriteDatabin("models.bin", BuildDatabin(archive));
}

// Names of temporary files ReplaceFile leaves while it writes ("<name>.tmckit-<process>-<n>.tmp").
std::vector<std::string> TemporaryFilesIn(const std::string& dir)
{
    std::vector<std::string> found;
    for (const auto& [name, bytes] : FolderSnapshot(dir))
        if (name.find(".tmckit-") != std::string::npos)
            found.push_back(name);
    return found;
}

} // namespace

// Two convert runs into one output folder at the same time: both succeed and every output is the
// one a single run writes (never a mix of both runs' bytes), with nothing temporary left.
TEST(Faults, TwoConvertRunsIntoOneFolder)
{
    ScratchDir("faults-two-runs");
    ManyModels(12);
    const std::vector<std::string> args = {"convert", "--format", "fbx", "--format", "glb", "--unpack", "-j", "2", "--quiet", "in"};
    auto into = [&](const std::string& out) {
        std::vector<std::string> a = args;
        a.insert(a.end() - 1, {"--out", out});
        return a;
    };
    ASSERT_EQ(RunExeLimited(into("single")).exitCode, 0);
    const auto single = FolderSnapshot("single");
    Child first(into("both")), second(into("both"));
    EXPECT_EQ(first.Wait(), 0) << first.output;
    EXPECT_EQ(second.Wait(), 0) << second.output;
    EXPECT_EQ(FolderSnapshot("both"), single);
    EXPECT_TRUE(TemporaryFilesIn("both").empty());
}

// SIGINT or SIGTERM while convert works through an archive: it stops starting models, prints the
// summary so far and exits 128 + the signal, and leaves no temporary file or folder (its extraction
// folder included); what it converted is whole.
TEST(Faults, ConvertStopsOnASignalAndLeavesNothingTemporary)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal);
        const std::string dir = ScratchDir("faults-signal");
        ManyModels(30);
        fs::create_directory("tmp");
        ::setenv("TMPDIR", (dir + "tmp").c_str(), 1);
        Child run({"convert", "-j", "1", "--out", "out", "models.bin"});
        run.ReadUntil("converted models.bin:");
        ::kill(run.pid, signal);
        const int status = run.Wait();
        ::unsetenv("TMPDIR");
        EXPECT_EQ(status, 128 + signal) << run.output;
        EXPECT_NE(run.output.find(signal == SIGINT ? "\nStopped by SIGINT: " : "\nStopped by SIGTERM: "), std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find("\nconverted: "), std::string::npos) << run.output;
        EXPECT_TRUE(fs::is_empty("tmp"));
        EXPECT_TRUE(TemporaryFilesIn("out").empty());
        const auto written = FolderSnapshot("out/models");
        std::size_t glbs = 0;
        for (const auto& [name, bytes] : written)
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".glb") == 0) {
                ++glbs;
                // Whole: as long as its header says.
                ASSERT_GT(bytes.size(), 12u);
                EXPECT_EQ(bytes.size(), std::size_t(bytes[8]) | std::size_t(bytes[9]) << 8 | std::size_t(bytes[10]) << 16 |
                                            std::size_t(bytes[11]) << 24);
            }
        EXPECT_GE(glbs, 1u);
        EXPECT_LT(glbs, 30u);
    }
}

// What a killed run left (its archive's extraction folder, a half-written output) is removed by the
// next run once its process is gone; what a running process owns stays.
TEST(Faults, ConvertRemovesWhatKilledRunsLeft)
{
    const std::string dir = ScratchDir("faults-leftovers");
    Character();
    fs::create_directories("tmp");
    pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const std::string dead = std::to_string(gone), alive = std::to_string(::getpid());
    WriteFile("tmp/tmckit-archive-" + dead + "-0/00000_x.TMC", Bytes(10, 1));
    WriteFile("tmp/tmckit-textures-" + dead + "-3/a.dds", Bytes(10, 1));
    WriteFile("tmp/tmckit-archive-" + alive + "-0/00000_x.TMC", Bytes(10, 1));
    WriteFile("tmp/tmckit-notours-" + dead + "-0", Bytes(10, 1));
    WriteFile("out/m.tmc.glb.tmckit-" + dead + "-7.tmp", Bytes(10, 1));
    WriteFile("out/m.tmc.glb.tmckit-" + alive + "-7.tmp", Bytes(10, 1));
    ::setenv("TMPDIR", (dir + "tmp").c_str(), 1);
    CommandResult r = RunExeLimited({"convert", "--out", "out", "m.tmc"});
    ::unsetenv("TMPDIR");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_FALSE(fs::exists("tmp/tmckit-archive-" + dead + "-0"));
    EXPECT_FALSE(fs::exists("tmp/tmckit-textures-" + dead + "-3"));
    EXPECT_TRUE(fs::exists("tmp/tmckit-archive-" + alive + "-0/00000_x.TMC"));
    EXPECT_TRUE(fs::exists("tmp/tmckit-notours-" + dead + "-0"));
    EXPECT_FALSE(fs::exists("out/m.tmc.glb.tmckit-" + dead + "-7.tmp"));
    EXPECT_TRUE(fs::exists("out/m.tmc.glb.tmckit-" + alive + "-7.tmp"));
    EXPECT_TRUE(fs::exists("out/m.tmc.glb"));
}

// A temporary folder too small for an archive's models is named in the failure, with the system's
// reason, and none of the archive's models is reported as a model that failed to read.
TEST(Faults, ConvertNamesAFullTemporaryFolder)
{
    ScratchDir("faults-full-temp");
    ManyModels(3);
    CommandResult r = RunExeLimited({"convert", "--out", "out", "models.bin"}, 2048);
    EXPECT_EQ(r.exitCode, 1) << r.output;
    EXPECT_NE(r.output.find("ERROR!! Cannot extract the archive's models into the temporary folder "), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find(": File too large\n"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("parse"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("converted: 0, failed: 1, skipped: 0"), std::string::npos) << r.output;
}

// An output that exists and is not a regular file (a folder, a symbolic link, a FIFO) is refused by
// every command that would write it, with its reason, before anything is written.
TEST(Faults, OutputsThatAreNotFilesAreRefusedBeforeAnythingIsWritten)
{
    const struct {
        std::vector<std::string> args;
        std::string output;
    } commands[] = {
        {{"tmc2glb", "m.tmc", "0"}, "m.tmc.glb"},
        {{"tmc2fbx", "m.tmc", "0"}, "m.tmc.fbx"},
        {{"glb2tmc", "e.glb", "m.tmc", "0", "edits"}, "edits"},
        {{"tmcrepack"}, "_repack.tmc"},
        {{"convert", "--out", "out", "m.tmc"}, "out/m.tmc.glb"},
    };
    const struct {
        const char* kind;
        std::function<void(const std::string&)> make;
        std::string reason;
    } kinds[] = {
        {"folder", [](const std::string& p) { fs::create_directories(p + "/inside"); }, "it is a folder"},
        {"link", [](const std::string& p) { WriteFile("target", Bytes(7, 1)); fs::create_symlink(fs::absolute("target"), p); },
         "it is a symbolic link"},
        {"fifo", [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }, "it is not a regular file"},
    };
    for (const auto& c : commands)
        for (const auto& k : kinds) {
            SCOPED_TRACE(c.args[0] + std::string(", a ") + k.kind);
            ScratchDir("faults-not-files");
            Character();
            ASSERT_EQ(RunTool({"tmc2glb", "m.tmc", "0"}).exitCode, 0);
            fs::rename("m.tmc.glb", "e.glb");
            fs::remove_all("dds");
            fs::remove_all("_unpack");
            if (c.args[0] == "tmcrepack")
                ASSERT_EQ(RunTool({"tmcunpack", "m.tmc", "0"}).exitCode, 0);
            fs::create_directories("out");
            k.make(c.output);
            const auto before = Snapshot();
            CommandResult r = RunExeLimited(c.args);
            EXPECT_EQ(r.exitCode, 1) << r.output;
            EXPECT_NE(r.output.find("Cannot write " + (c.args[0] == "convert" ? fs::absolute(c.output).lexically_normal().string()
                                                                               : c.output) +
                                    ": " + k.reason + "\n"),
                      std::string::npos)
                << r.output;
            EXPECT_EQ(Snapshot(), before) << "nothing is written";
        }
}
