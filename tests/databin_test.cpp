/*
 * Checks extraction of databin archives, and the refusal to import into a file that is not one,
 * mostly by running the command-line tool and comparing its exit code, exact output and the files
 * it leaves. A test enters a scratch folder before it touches files, because the archive, the tool
 * and _outData go by relative names. Archives are described as lists of items, laid out by the
 * fixture builder and, where damage is wanted, patched at byte offsets before being written. The
 * last test calls the archive class directly instead, over many truncated and corrupted copies.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <random>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/platform.h"
#include "fixture/databin.h"
#include "archive/databin.h"

using fixture::Bytes;
using fixture::Databin;
using fixture::DatabinItem;
namespace fs = std::filesystem;

namespace {

// A code of -1 means the tool did not exit normally; a real exit status lies between 0 and 255, so
// the two cannot be confused.
struct RunResult {
    int code = -1;
    std::string out;
};

// The command goes through the shell, which splits args at spaces and folds stderr into the same
// pipe, so errors and normal output are compared as one text.
RunResult Tool(const std::string& args)
{
    RunResult r;
    std::FILE* p = ::popen((std::string(TMCKIT_EXE) + " " + args + " 2>&1").c_str(), "r");
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, n);
    // The pipe is drained first, so the child cannot block on a full pipe while pclose waits for
    // it. pclose returns a wait status rather than an exit code, hence the macros; death by a
    // signal gives -1.
    int status = ::pclose(p);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// Bare file names in a sorted set, so comparisons do not depend on directory order. The iterator
// throws when _outData is missing, so a call also requires that the folder exists.
std::set<std::string> OutFiles()
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator("_outData"))
        names.insert(e.path().filename().string());
    return names;
}

// Sets only the data and the compression choice. Tests that need a lying size or a ready-made
// stream overwrite size or stored afterwards, before the archive is built.
DatabinItem Item(Bytes data, bool compress = true)
{
    DatabinItem item;
    item.data = std::move(data);
    item.compress = compress;
    return item;
}

// Filler that is not a model. The seed comes first here but second in Filler; different seeds let
// a test tell which entry ended up in a file.
Bytes Junk(std::uint32_t seed, std::size_t size = 300) { return fixture::Filler(size, seed); }

// Returns a TMC-looking entry whose byte 80 is the given (non-name) byte.
Bytes UnnamedTmc(std::uint8_t at80)
{
    // The model name starts at byte 80, so overwriting that byte spoils the first character of the
    // name and leaves the rest of the entry as it was.
    Bytes b = fixture::TmcEntry("x");
    b[80] = at80;
    return b;
}

} // namespace

TEST(DatabinUnpack, PrintsProgressEveryHundredEntries)
{
    fixture::ScratchDir("databin-progress");
    Databin archive;
    // 250 entries give progress lines at 100 and 200 but none at the end. None of them is a model,
    // so no file is written, yet the exit code is 0.
    for (int i = 0; i < 250; ++i)
        archive.entries.push_back(Item(Junk(i, 20), i % 2 == 0));
    fixture::WriteDatabin("a.bin", fixture::BuildDatabin(archive));
    RunResult r = Tool("ngpcUnpack a.bin");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "---Unpacked DataFile Count: 100\n---Unpacked DataFile Count: 200\n"
                     "Unpacked 250 entries of a.bin: 0 files written into _outData/\n");
    EXPECT_TRUE(OutFiles().empty());
}

TEST(DatabinUnpack, WritesModelsAndTheirCompanions)
{
    fixture::ScratchDir("databin-models");
    Bytes longName = fixture::TmcEntry("sixteen_chars_ab");
    // The 16 characters fill bytes 80 to 95. A reader that ran on to a NUL would take byte 96 too
    // and put a Z at the end of the file name.
    longName[96] = 'Z'; // the name field is 16 bytes without a terminator
    Bytes shortStored = Junk(15, 100);
    // The entry directly after a model is its companion unless it is a model itself, and a
    // companion ends the pair. So 1 has none, 3 belongs to 2, and 4 and 11 are passed over.
    std::vector<DatabinItem> items = {
        Item(Junk(0)),                             // 0 not a model
        Item(fixture::TmcEntry("a")),              // 1 a model followed by a model
        Item(fixture::TmcEntry("b"), false),       // 2 stored model
        Item(Junk(3), false),                      // 3 its companion, stored
        Item(Junk(4)),                             // 4 after a companion: passed over
        Item(UnnamedTmc(' ')),                     // 5 byte 80 a space: not a model
        Item(Junk(6)),                             // 6 so no companion either
        Item(UnnamedTmc(0)),                       // 7 byte 80 a NUL: not a model
        Item(Junk(8)),                             // 8
        Item(longName),                            // 9
        Item(Junk(10)),                            // 10
        Item(Junk(11)),                            // 11
        Item(fixture::TmcEntry("body01")),         // 12
        Item(Junk(13)),                            // 13
        Item(fixture::TmcEntry("d")),              // 14
        Item(shortStored, false),                  // 15 stored bytes longer than the size
    };
    // Only the first 60 of the 100 stored bytes count: for an uncompressed entry the declared size
    // decides how much is written.
    items[15].size = 60;
    Databin archive;
    archive.entries = items;
    fixture::WriteDatabin("a.bin", fixture::BuildDatabin(archive));
    RunResult r = Tool("ngpcUnpack a.bin");
    EXPECT_EQ(r.code, 0);
    // Five models (1, 2, 9, 12, 14) and four companions (3, 10, 13, 15) make the 9 files; the 16
    // counts the passed-over entries as well.
    EXPECT_EQ(r.out, "Unpacked 16 entries of a.bin: 9 files written into _outData/\n");

    // A companion takes the index and name of its model, not its own index: entry 3 becomes
    // 00002_b.TMCL.
    std::map<std::string, Bytes> expected = {
        {"00001_a.TMC", items[1].data},
        {"00002_b.TMC", items[2].data},
        {"00002_b.TMCL", items[3].data},
        {"00009_sixteen_chars_ab.TMC", items[9].data},
        {"00009_sixteen_chars_ab.TMCL", items[10].data},
        {"00012_body01.TMC", items[12].data},
        {"00012_body01.TMCL", items[13].data},
        {"00014_d.TMC", items[14].data},
        {"00014_d.TMCL", Bytes(shortStored.begin(), shortStored.begin() + 60)},
    };
    std::set<std::string> names;
    for (const auto& [name, bytes] : expected) {
        names.insert(name);
        EXPECT_EQ(fixture::ReadFile("_outData/" + name), bytes) << name;
    }
    // Comparing whole sets also catches files that should not have been written, which the loop
    // above would miss.
    EXPECT_EQ(OutFiles(), names);
}

TEST(DatabinUnpack, EmptyArchiveStillCreatesTheFolder)
{
    fixture::ScratchDir("databin-empty");
    fixture::WriteDatabin("a.bin", fixture::BuildDatabin(Databin {}));
    RunResult r = Tool("ngpcUnpack a.bin");
    EXPECT_EQ(r.code, 1); // nothing was extracted
    EXPECT_EQ(r.out, "");
    // Must be an ASSERT: without the folder, the listing on the next line would throw instead of
    // reporting a plain failure.
    ASSERT_TRUE(fs::is_directory("_outData"));
    EXPECT_TRUE(OutFiles().empty());
}

TEST(DatabinUnpack, ReportsArchivesItCannotRead)
{
    fixture::ScratchDir("databin-unreadable");
    // The entry table starts at byte 48, so 20 bytes do not even hold the header.
    fixture::WriteFile("short.bin", Bytes(20, 0));
    Bytes table = fixture::BuildDatabin(Databin {}).bytes;
    // Byte 32 is the low byte of the entry count. A hundred entries of 4 bytes each would need the
    // file to reach byte 448.
    table[32] = 100; // a hundred entries, no table
    fixture::WriteFile("table.bin", table);
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"missing.bin", "ERROR!! Archive not found: missing.bin\n"},
        {"short.bin", "ERROR!! Databin file short.bin is damaged: its header or entry table lies past the end.\n"},
        {"table.bin", "ERROR!! Databin file table.bin is damaged: its header or entry table lies past the end.\n"},
    };
    for (const auto& c : cases) {
        RunResult r = Tool(std::string("ngpcUnpack ") + c.file);
        EXPECT_EQ(r.code, 1) << c.file;
        EXPECT_EQ(r.out, c.message);
    }
}

TEST(DatabinUnpack, AFileThatIsNoArchiveIsRefusedAndNothingIsCreated)
{
    fixture::ScratchDir("databin-notarchive");
    // A model (what an archive's first entry would hold), and a file whose table points at
    // records whose data all lie past its end.
    fixture::WriteFile("model.tmc", fixture::TmcEntry("pl0010", 2000));
    Databin far;
    far.entries = {Item(Junk(1)), Item(Junk(2))};
    fixture::DatabinLayout layout = fixture::BuildDatabin(far);
    ByteWriter patch;
    // Loading the finished bytes into a writer lets PutU32 overwrite single words at absolute
    // offsets, leaving the rest of the layout alone.
    patch.Bytes() = layout.bytes;
    for (std::size_t i = 0; i < 2; ++i)
        patch.PutU32(layout.recordPos[i], 0x7FFFFF00u);
    fixture::WriteFile("far.bin", patch.Bytes());
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"model.tmc", "ERROR!! model.tmc is not a databin archive: it is a TMC model.\n"},
        {"far.bin", "ERROR!! far.bin is not a databin archive: none of its 2 entries lies inside the file.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Equal snapshots before and after show that the refusal comes before any output is made,
        // not after a partial write.
        const auto before = fixture::FolderSnapshot(".");
        RunResult r = Tool(std::string("ngpcUnpack ") + c.file);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, c.message);
        EXPECT_EQ(fixture::FolderSnapshot("."), before);
        // Nor does anything go into it.
        fixture::WriteFile("new.dat", Junk(3));
        // Taken again because new.dat itself has just been added; comparing with the first
        // snapshot would fail on that file.
        const auto withNew = fixture::FolderSnapshot(".");
        r = Tool(std::string("ngpcImport new.dat ") + c.file + " 0");
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.out, c.message);
        EXPECT_EQ(fixture::FolderSnapshot("."), withNew);
        fs::remove("new.dat");
    }
}

TEST(DatabinUnpack, ModelNamesStayInsideTheOutputFolder)
{
    // Each forbidden character becomes one underscore, so the length stays the same. A single dot
    // inside a name is kept (v1.2), but each dot of a run is replaced: "a..b..." gives "a__b___".
    struct Case {
        const char* name;
        const char* safe;
    } cases[] = {
        {"body01", "body01"},       {"../../evil", "______evil"}, {"a/b", "a_b"},
        {"a\\b", "a_b"},            {"c:d*?", "c_d__"},           {"x\x01y\x7f", "x_y_"},
        {"v1.2", "v1.2"},           {"a..b...", "a__b___"},       {"<>|\"", "____"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeModelName(c.name), c.safe) << c.name;

    std::string dir = fixture::ScratchDir("databin-names");
    Databin archive;
    archive.entries = {Item(fixture::TmcEntry("../../evil")), Item(Junk(1)), Item(fixture::TmcEntry("..\\x"))};
    fixture::WriteDatabin("a.bin", fixture::BuildDatabin(archive));
    EXPECT_EQ(Tool("ngpcUnpack a.bin").code, 0);
    // The underscore after the index adds to those from the name: "../../evil" turns into six,
    // making seven in the file name.
    EXPECT_EQ(OutFiles(), (std::set<std::string> {"00000_______evil.TMC", "00000_______evil.TMCL", "00002____x.TMC"}));
    // A name that still climbed out of _outData would show up here, next to the archive.
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(dir))
        top.insert(e.path().filename().string());
    EXPECT_EQ(top, (std::set<std::string> {"_outData", "a.bin"}));
}

TEST(DatabinUnpack, SkipsBrokenEntriesAndNeverPairsAcrossThem)
{
    fixture::ScratchDir("databin-broken");
    Bytes companion = Junk(1);
    Bytes broken = fixture::Zlib(companion);
    // XOR with a nonzero value is certain to change the byte, so the stream in the archive differs
    // from a valid one.
    broken[broken.size() / 2] ^= 0x5A;
    std::vector<DatabinItem> items = {
        Item(fixture::TmcEntry("a")), // 0
        Item(companion),              // 1 stream damaged
        Item(Junk(2), false),         // 2 not a companion of 0
        Item(Junk(3)),                // 3 data past the end (patched below)
        Item(fixture::TmcEntry("b")), // 4
        Item(Junk(5)),                // 5 size beyond what its stream can hold
        Item(Junk(6)),                // 6
        Item(fixture::TmcEntry("c")), // 7
        Item(Junk(8)),                // 8 stream ends short of the size
        Item(fixture::TmcEntry("e")), // 9
        Item(Junk(10)),               // 10
        Item(Junk(11)),               // 11 record past the end (patched below)
    };
    // Sets the bytes that go into the archive, while data keeps the undamaged content.
    items[1].stored = broken;
    // Deflate expands by roughly 1032 to 1 at most, so a stream made from 300 bytes cannot yield
    // nearly 4 GiB.
    items[5].size = 0xFFFFFFF0u;
    // Declares 301 bytes for a stream that yields 300; coming up one byte short is enough for the
    // entry to be skipped.
    items[8].size = static_cast<std::uint32_t>(items[8].data.size() + 1);
    Databin archive;
    archive.entries = items;
    fixture::DatabinLayout layout = fixture::BuildDatabin(archive);
    ByteWriter patch;
    patch.Bytes() = layout.bytes;
    // Two different links are broken: the data position inside the record of entry 3, and the
    // table slot of entry 11 at 48 + 44 = 92, which says where its record lies.
    patch.PutU32(layout.recordPos[3] + 12, 0x7FFFFFF0u);
    patch.PutU32(48 + 4 * 11, 0x7FFFFFF0u);
    fixture::WriteFile("a.bin", patch.Bytes());

    RunResult r = Tool("ngpcUnpack a.bin");
    EXPECT_EQ(r.code, 0);
    // Damage to single entries gives warnings in index order and still exit code 0. A skipped
    // entry keeps its place: 2 follows the broken 1, so it is not taken as the companion of 0, and
    // likewise 6 is not given to 4.
    EXPECT_EQ(r.out, "WARNING!! Entry 1 does not decompress, skipped.\n"
                     "WARNING!! Entry 3 lies outside the archive, skipped.\n"
                     "WARNING!! Entry 5 does not decompress, skipped.\n"
                     "WARNING!! Entry 8 does not decompress, skipped.\n"
                     "WARNING!! Entry 11 lies outside the archive, skipped.\n"
                     "Unpacked 12 entries of a.bin: 5 files written into _outData/\n");
    EXPECT_EQ(OutFiles(), (std::set<std::string> {"00000_a.TMC", "00004_b.TMC", "00007_c.TMC", "00009_e.TMC",
                                                  "00009_e.TMCL"}));
    EXPECT_EQ(fixture::ReadFile("_outData/00009_e.TMCL"), items[10].data);
}

TEST(DatabinUnpack, DamagedArchivesNeitherCrashNorWriteElsewhere)
{
    std::string dir = fixture::ScratchDir("databin-hostile");
    Databin archive;
    archive.entries = {Item(fixture::TmcEntry("m")), Item(Junk(1)), Item(fixture::TmcEntry("n"), false),
                       Item(Junk(2), false)};
    const Bytes good = fixture::BuildDatabin(archive).bytes;
    // Runs in this process, so a crash ends the test program itself. The outcome of Open is
    // ignored, since damaged input may or may not be readable; only where files land is checked.
    auto extract = [&](const Bytes& bytes) {
        fixture::WriteFile("a.bin", bytes);
        testing::internal::CaptureStdout();
        Diagnostics unread;
        DatabinArchive().Open("a.bin", true, unread);
        testing::internal::GetCapturedStdout();
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            std::string rel = fs::relative(e.path(), dir).generic_string();
            // "_outData/" is 9 characters long, so a slash found from position 9 on would mean a
            // nested folder.
            EXPECT_TRUE(rel == "a.bin" || rel == "_outData" ||
                        (rel.rfind("_outData/", 0) == 0 && rel.find('/', 9) == std::string::npos))
                << rel;
        }
        // Cleared after each round so that files from one damaged archive are not checked again
        // with the next.
        fs::remove_all("_outData");
    };
    // Cuts at 0, 7, 14 and so on, from the empty file up to just short of the full archive.
    for (std::size_t length = 0; length < good.size(); length += 7)
        extract(Bytes(good.begin(), good.begin() + length));
    // The fixed seed makes the same damage on each run, so a failing round can be repeated.
    std::mt19937 random(1234);
    // Each round starts again from the good bytes, so damage does not pile up. The aimed write
    // below needs at least 200 bytes, which the uncompressed 300-byte entry alone guarantees.
    for (int round = 0; round < 300; ++round) {
        Bytes bytes = good;
        for (int k = 0; k < 4; ++k)
            bytes[random() % bytes.size()] = static_cast<std::uint8_t>(random());
        // Aim some damage at the header words and the records, where it matters most.
        bytes[random() % 200] = static_cast<std::uint8_t>(random());
        extract(bytes);
    }
}
